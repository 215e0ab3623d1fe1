/*
 * Tests how a message code becomes text and where the finished message goes, depending on its
 * kind: to an installed handler, to a status callback, to a box or to stderr and the log. The
 * handler and callback are plain functions, so they record into file-level vectors that the
 * fixture empties before each test. A stub window view records boxes in the same way. The cases
 * run from text formatting, through routing by kind, to boxes with and without a window and the
 * class that ends the event loop.
 */
#include "recognizer/framework/messages.h"

#include <string>
#include <vector>

#include "platform/eventloop.h"
#include "platform/ui.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/framework/messageargs.h"
#include "recognizer/testks/recenv.h"

namespace {

std::vector<std::string> g_handled;
std::vector<std::string> g_status;

// A null message marks a poll. Others are recorded as class/code:text, so class 0 with code 1
// reads "0/1:Opening a.tif...".
int32_t Handler(kwMessage* m) {
  g_handled.push_back(m ? std::to_string(m->GetClass()) + "/" + std::to_string(m->GetCode()) + ":" +
                              m->GetText().GetText()
                        : "poll");
  // An arbitrary value, so that a poll returning 17 must have come through this handler.
  return 17;
}
void Callback(Status code, const char* text) { g_status.push_back(std::to_string(code) + ":" + text); }

// A window view that records its boxes and answers Yes.
class RecordingView : public ShellView {
 public:
  void ShowInfo(const std::string&) override {}
  bool Ask(const std::string&, bool answer) override { return answer; }
  bool HasWindow() const override { return true; }
  int32_t CaptionedBox(const std::string& caption, const std::string& text, BoxButtons buttons, BoxIcon icon,
                       int32_t) override {
    // Buttons and icon are stored as the numbers of their enum values, so expected strings must
    // cast them in the same way.
    boxes.push_back(caption + "|" + text + "|" + std::to_string(static_cast<int>(buttons)) + "|" +
                    std::to_string(static_cast<int>(icon)));
    return kBoxYes;
  }
  std::vector<std::string> boxes;
};

class MessageTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // The vectors outlive the fixture object, so entries of an earlier test would otherwise show
    // up in this one.
    g_handled.clear();
    g_status.clear();
    SetRecognizerClock(FixedClock);
  }
};

TEST_F(MessageTest, TextsOfCodesWithAndWithoutTheirOwn) {
  struct Case {
    const char* name;
    Status code;
    const char* t1;
    const char* expected;
  } cases[] = {
      {"own text", 9011, nullptr, "Out of memory."},
      {"no text of its own", 1234, nullptr, "Error 1234."},
      {"no text, texts forgotten", 1234, "ignored", "Error 1234."},
      {"a text argument", 9094, "/out/a.pdf", "/out/a.pdf cannot be written."},
      {"the empty code", -1, "x", ""},
  };
  for (const Case& c : cases) {
    // The old content shows that the result replaces the string, also for code -1, whose text is
    // empty.
    kwString out("old");
    EXPECT_EQ(FormatMessageText(c.code, c.t1, nullptr, nullptr, &out), kStatusOk) << c.name;
    EXPECT_STREQ(out.GetText(), c.expected) << c.name;
  }
  // Without texts a text with '%' takes the last message argument texts.
  SetErrorMessageArgs("/in/page.tif", nullptr, nullptr);
  kwString out;
  FormatMessageText(9094, nullptr, nullptr, nullptr, &out);
  EXPECT_STREQ(out.GetText(), "/in/page.tif cannot be written.");
  // A null leaves the stored argument as it was: the first text is still "/in/page.tif" below,
  // while the second and third become "b" and "c".
  SetErrorMessageArgs(nullptr, "b", "c");
  FormatMessageText(2319, nullptr, nullptr, nullptr, &out);
  EXPECT_STREQ(out.GetText(), "/in/page.tif was written by version b of the document format. Convert it to version c?");
}

TEST_F(MessageTest, ALanguageLibraryTextIsNeverAFormatOfTheCRunTime) {
  // Only %s, %d and %% are replaced here, while %n and %x stay as written. The four %s take "a",
  // "b", "c" and nothing, and %d takes the code, which gives "abc 9011".
  home_.Write("data/scrivserve.lng", "9011\tOut %n of %x memory %% %s%s%s%s %d\n");
  ASSERT_EQ(LoadLanguageLibrary(home_.At("data/scrivserve.lng").c_str()), kStatusOk);
  kwString out;
  FormatMessageText(9011, "a", "b", "c", &out);
  EXPECT_STREQ(out.GetText(), "Out %n of %x memory % abc 9011");
}

TEST_F(MessageTest, KindsReachTheHandlerTheCallbackOrNothing) {
  CreatePools();
  // Kinds 6, 13 and -1 are not accepted by ReportMessage. Class 6 exists all the same, but is made
  // directly, as further down.
  EXPECT_EQ(ReportMessage(9011, 6), kStatusNoMemory);
  EXPECT_EQ(ReportMessage(9011, 13), kStatusNoMemory);
  EXPECT_EQ(ReportMessage(9011, -1), kStatusNoMemory);
  EXPECT_EQ(ReportMessage(-100, 12), kStatusOk);  // no callback installed
  EXPECT_EQ(ReportMessage(9011, 0), kStatusOk);   // no handler installed
  EXPECT_EQ(PollMessageCallback(), 0);
  SetMessageHandler(Handler);
  SetMessageCallback(Callback);
  // Kind 12 hands the callback "$" in place of the text given, whereas kinds 10 and 11 pass their
  // first text on.
  EXPECT_EQ(ReportMessage(-100, 12, "ignored"), kStatusOk);
  EXPECT_EQ(ReportMessage(2617, 10, "ten"), kStatusOk);
  EXPECT_EQ(ReportMessage(2617, 11, "eleven"), kStatusOk);
  EXPECT_EQ(g_status, (std::vector<std::string>{"-100:$", "2617:ten", "2617:eleven"}));
  // Six kinds go in and five entries come out: kind 7 returns kStatusOk without reaching the
  // handler. The message code differs by class, for example 1 for class 0 and 10 for class 3.
  for (int32_t kind : {0, 1, 3, 7, 8, 9}) EXPECT_EQ(ReportMessage(2615, kind, "a.tif", "two"), kStatusOk);
  EXPECT_EQ(g_handled, (std::vector<std::string>{"0/1:Opening a.tif...", "1/9:Opening a.tif...",
                                                 "3/10:Opening a.tif...", "8/9:Opening a.tif...",
                                                 "9/9:Opening a.tif..."}));
  EXPECT_EQ(PollMessageCallback(), 17);
  EXPECT_EQ(g_handled.back(), "poll");
  MakeMessageSev6 question(9026);
  EXPECT_EQ(question.GetClass(), 6);
  EXPECT_EQ(question.GetCode(), 1);
  EXPECT_EQ(HandleMessage(&question), kStatusOk);
  // Five messages and one poll make six, so the class 6 question did not go to the handler.
  EXPECT_EQ(g_handled.size(), 6u);
  // A message that cannot be made is 9011 and shows nothing.
  PoolFailNthAllocation(PoolGlobals().utilPool, 1);
  EXPECT_EQ(ReportMessage(9011, 0), kStatusNoMemory);
  EXPECT_EQ(g_handled.size(), 6u);
}

TEST_F(MessageTest, BoxesWithoutAWindowGoToStderrAndTheLog) {
  BuildFileTables();
  FillFileKindTable();
  // The place and status set here are what the failure log line checked below is made of:
  // "rec/page.cpp-12 (9011)".
  SetErrorStatus(kStatusNoMemory, "rec/page.cpp", 12);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReportMessage(9011, 4), kStatusOk);
  EXPECT_EQ(ReportMessage(2607, 2), kStatusOk);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Quorinth Scrivan: Out of memory.\nQuorinth Scrivan: Image opened.\n");
  std::string log = State("kwlog.txt");
  EXPECT_NE(log.find(") Out of memory.\n"), std::string::npos) << log;
  EXPECT_NE(log.find(") Image opened.\n"), std::string::npos) << log;
  // Class 4 wrote the failure log when it was made; class 2 did not.
  EXPECT_EQ(State("log/030526.log"), "Failure [rec/page.cpp-12 (9011)]\n");
  int32_t answer = 0;
  MakeMessageSev6 ask(2319, "a.qsd", "1.00", "1.03");
  testing::internal::CaptureStderr();
  // With no window nobody can answer, so asking still succeeds and the answer is cancel.
  EXPECT_EQ(AskMessage(ask, &answer), kStatusOk);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, kDialogCancel);  // the answer that changes nothing
  MakeMessageSev2 info(2607);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShowMessageBox(kBoxTypeOkCancel, info, &answer, false), kStatusOk);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, kDialogCancel);
}

TEST_F(MessageTest, BoxesOfAWindowCarryCaption2602AndTheIconOfTheClass) {
  RecordingView view;
  SetRecognizerView(&view);
  int32_t answer = 0;
  MakeMessageSev6 ask(2319, "a.qsd", "1.00", "1.03");
  EXPECT_EQ(AskMessage(ask, &answer), kStatusOk);
  // The view's kBoxYes comes back unchanged as the answer.
  EXPECT_EQ(answer, kBoxYes);
  MakeMessageSev4 failure(9016);
  EXPECT_EQ(HandleMessage(&failure), kStatusOk);
  ASSERT_EQ(view.boxes.size(), 2u);
  EXPECT_EQ(view.boxes[0],
            "Quorinth Scrivan|a.qsd was written by version 1.00 of the document format. Convert it to version 1.03?|" +
                std::to_string(static_cast<int>(BoxButtons::kYesNoCancel)) + "|" +
                std::to_string(static_cast<int>(BoxIcon::kQuestion)));
  // A class 4 message gets a single OK button and the warning icon, where the class 6 question
  // above gets yes, no, cancel and the question icon.
  EXPECT_EQ(view.boxes[1], "Quorinth Scrivan|A file operation failed.|" +
                               std::to_string(static_cast<int>(BoxButtons::kOk)) + "|" +
                               std::to_string(static_cast<int>(BoxIcon::kWarning)));
}

TEST_F(MessageTest, AClassFiveMessageEndsTheEventLoop) {
  EventLoopInit();
  bool after = false;
  EventLoopPost([] {
    testing::internal::CaptureStderr();
    ReportMessage(9022, 5);
    testing::internal::GetCapturedStderr();
  });
  // A backstop: if the class 5 message did not end the loop, this timer would end it and set the
  // flag, so the test fails instead of hanging.
  EventLoopSetTimer(99, 5000, [&](uint32_t) {
    after = true;
    EventLoopQuit();
  });
  EventLoopRun();
  // The timer's function refers to a local variable, so it must not stay installed after the test
  // returns.
  EventLoopKillTimer(99);
  EXPECT_FALSE(after);
}

}  // namespace
