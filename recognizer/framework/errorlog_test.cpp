/*
 * Checks both logs by reading back the files they leave in the state folder. The fixture fixes the
 * clock, so the times in debug lines can be compared as text. Resetting the recognizer state
 * stands for a new process: it makes the error log reopen its file and the debug log read its
 * settings again.
 */
#include "recognizer/framework/errorlog.h"

#include <string>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/testks/recenv.h"

namespace {

class ErrorLogTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    SetRecognizerClock(FixedClock);
  }
};

TEST_F(ErrorLogTest, ErrorLogLinesNameTheirPlace) {
  WriteErrorLogLine("page has no image", 120, "recognizer/app/job.cpp");
  // The long number shows that no digit grouping gets into the log.
  WriteErrorLogLine("second", 1234567, "b.cpp");
  EXPECT_EQ(State("kwlog.txt"), "(recognizer/app/job.cpp, 120) page has no image\n(b.cpp, 1234567) second\n");
  ResetRecognizerState();  // a new process appends
  WriteErrorLogLine("third", 3, "c.cpp");
  EXPECT_EQ(State("kwlog.txt"), "(recognizer/app/job.cpp, 120) page has no image\n(b.cpp, 1234567) second\n(c.cpp, 3) third\n");
  // The stream is the one the line writer uses, so raw text lands after the lines already there.
  std::ostream* out = GetErrorLogStream();
  ASSERT_NE(out, nullptr);
  *out << "report";
  FlushLogStream(out);
  // A null stream is accepted and ignored.
  FlushLogStream(nullptr);
  EXPECT_EQ(State("kwlog.txt").substr(State("kwlog.txt").size() - 6), "report");
}

TEST_F(ErrorLogTest, TheDebugLogTakesTheLevelsTheSettingsAllow) {
  struct Case {
    const char* settings;
    const char* expected;
  } cases[] = {
      {"", "<missing>"},
      {"[Tessaly]\nLog=0\nLogLevel=5\n", "<missing>"},
      {"[Tessaly]\nLog=1\nLogLevel=0\n", "zero.cpp,12       {10:20:30, 03/05/26}    level zero\n"},
      {"[Tessaly]\nLog=1\nLogLevel=1\n",
       "zero.cpp,12       {10:20:30, 03/05/26}    level zero\none.cpp,7         {10:20:30, 03/05/26}    level one\n"},
  };
  for (const Case& c : cases) {
    // Without the reset, the settings cached by the previous case would still apply; the clock is
    // then set again for the expected times.
    ResetRecognizerState();
    SetRecognizerClock(FixedClock);
    home_.Write("config/quorinth/scrivserve.conf", c.settings);
    // The debug log is opened for appending, so lines of the previous case must go first.
    std::remove(home_.At("state/quorinth/scrivserve-debug.log").c_str());
    WriteDebugLog("/src/recognizer/zero.cpp", 12, "level zero", 0);
    WriteDebugLog("one.cpp", 7, "level one", 1);
    EXPECT_EQ(State("scrivserve-debug.log"), c.expected) << c.settings;
  }
  // The settings are read once per process.
  home_.Write("config/quorinth/scrivserve.conf", "[Tessaly]\nLog=0\n");
  // There is no reset before this call, so the cached Log=1 of the last case still decides.
  WriteDebugLog("two.cpp", 1, "still on", 0);
  EXPECT_NE(State("scrivserve-debug.log").find("still on"), std::string::npos);
}

TEST_F(ErrorLogTest, DebugHeadsArePaddedTo17) {
  struct Case {
    const char* path;
    int32_t line;
    const char* head;
  } cases[] = {
      {"a/b/abcd.cpp", 12, "abcd.cpp,12      "},
      {"abcd", 12, "abcd,12          "},
      {"x/very_long_module_name.cpp", 1234, "very_long_module_name.cpp,1234"},
  };
  // "abcd,12" has 7 characters and gets 10 blanks, while the 30 characters of the long name stay
  // unpadded and uncut.
  for (const Case& c : cases) {
    char head[256];
    FormatDebugHead(c.path, c.line, head, sizeof head);
    EXPECT_STREQ(head, c.head);
  }
}

}  // namespace
