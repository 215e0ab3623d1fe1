// Tests of the message channels and the fatal-error report.
#include "interp/base/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakehost.h"
#include "tests/testsupport.h"

namespace {

// MessageProc is a plain function pointer and cannot carry state, so the received texts are
// collected in a global.
std::vector<std::string> g_texts;
void RecordText(const char* text) { g_texts.push_back(text); }

struct MessageTest : ::testing::Test {
  void SetUp() override {
    g_texts.clear();
    SetMessageProc(RecordText);
  }
  // The procedure, the hooks and the nesting count are process-wide and would leak into the next
  // test. The fault address hook is not reset here, so a test that sets it must clear it itself.
  void TearDown() override {
    SetMessageProc(nullptr);
    SetFatalErrorHook(nullptr);
    SetFatalResumeProc(nullptr);
    ResetFatalErrorState();
  }
};

TEST_F(MessageTest, DeliversOnlyEnabledClasses) {
  // Class 4 is not among the system channel's start classes 1 and 2, so this text is dropped.
  PrintMessage(SystemMessageChannel(), 4, "four %d\n", 4);
  PrintMessage(SystemMessageChannel(), 2, "two %d\n", 2);
  // The ODM channel starts with mask 0, so even a request for sixteen classes shares no bit with
  // it until class 8 is enabled.
  PrintMessage(ODMMessageChannel(), 0xffff, "odm\n");
  EnableMessageClass(ODMMessageChannel(), 8);
  PrintMessage(ODMMessageChannel(), 0xffff, "odm %s\n", "on");
  *EnableMessageClass(ODMMessageChannel(), 0) = 0;
  EXPECT_EQ(g_texts, (std::vector<std::string>{"two 2\n", "odm on\n"}));
}

TEST_F(MessageTest, WithoutAProcedureNothingIsFormatted) {
  SetMessageProc(nullptr);
  // The missing argument is never read.
  PrintMessage(SystemMessageChannel(), 1, "%s %s %d");
  EXPECT_TRUE(g_texts.empty());
}

TEST_F(MessageTest, LongTextsAreCutToTheBuffer) {
  std::string longText(400, 'm');
  // The formatted text would have 402 characters; 259 and the terminating zero fit.
  PrintMessage(SystemMessageChannel(), 1, "<%s>", longText.c_str());
  ASSERT_EQ(g_texts.size(), 1u);
  EXPECT_EQ(g_texts[0].size(), static_cast<size_t>(kMessageTextSize - 1));
  EXPECT_EQ(g_texts[0][0], '<');
}

std::vector<uint32_t> g_hookIds;
int64_t ResumeWith7() { return 7; }

// Runs at nesting level 1, so its own report must neither call this hook again nor send a text,
// yet still answer 7.
void NestingHook(uint32_t id) {
  g_hookIds.push_back(id);
  // A fatal error while the hook runs goes straight to the resume step.
  EXPECT_EQ(ReportFatalSystemError(0x99), 7);
}

TEST_F(MessageTest, FatalReportReachesTheHookOnceAndTellsTheId) {
  g_hookIds.clear();
  SetFatalErrorHook(NestingHook);
  SetFatalResumeProc(ResumeWith7);
  // Three reports cover the three texts: a given id, no id and no fault address, and no id with a
  // fault address, which then also becomes the hook's id. Each must start at nesting 0, so the
  // result also shows that the count was taken back.
  EXPECT_EQ(ReportFatalSystemError(0x2A000007), 7);
  EXPECT_EQ(ReportFatalSystemError(0), 7);
  SetFaultAddressHook([](uint32_t*, int, int) -> uint32_t { return 0xbeef; });
  EXPECT_EQ(ReportFatalSystemError(0), 7);
  SetFaultAddressHook(nullptr);
  EXPECT_EQ(g_hookIds, (std::vector<uint32_t>{0x2A000007, 0, 0xbeef}));
  EXPECT_EQ(g_texts, (std::vector<std::string>{"Fatal System Error ID = 0x2a000007\n",
                                               "Fatal System Error at Unknown Address\n",
                                               "Fatal System Error at 0xbeef\n"}));
}

TEST_F(MessageTest, FatalIdIsObservable) {
  // The helper is expected to answer the reported id, and -1 when the function returns without a
  // report.
  EXPECT_EQ(FatalIdOf([] { FatalSystemError(0x1234); }), 0x1234);
  EXPECT_EQ(FatalIdOf([] {}), -1);
}

TEST_F(MessageTest, FatalErrorReachesTheHostOnce) {
  FakeHost host;
  InitFakeHost(&host);
  InstallFakeHostFatalHook(&host);
  // The host's fatal hook leaves by throwing FatalCaught, so the abort in FatalSystemError is not
  // reached. The nesting count stays raised until TearDown resets it.
  try {
    FatalSystemError(0x2A00000D);
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.id, 0x2A00000Du);
  }
  EXPECT_EQ(host.fatalCodes, (std::vector<uint32_t>{0x2A00000D}));
  // The host's callback did not return, so the report text never went out.
  EXPECT_TRUE(g_texts.empty());
}

}  // namespace
