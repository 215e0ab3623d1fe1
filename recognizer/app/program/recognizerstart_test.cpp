// The recognizer as the server starts it: the debugging frame's memory
// report is the blackboard's.
#include "recognizer/app/program/recognizerstart.h"

#include <fstream>
#include <sstream>
#include <string>

#include "recognizer/app/debugframe.h"
#include "recognizer/app/w3util.h"
#include "recognizer/testks/recenv.h"

namespace {

using RecognizerStartTest = RecTest;

TEST_F(RecognizerStartTest, TheMemoryReportsAreTheBlackboardsInBothStyles) {
  SetMemoryReportWriter(nullptr);
  StartServerRecognizer();
  ASSERT_NE(GetMemoryReportWriter(), nullptr);
  ASSERT_EQ(WriteIniString("Misc", "Viewer", "/bin/true"), kStatusOk);
  for (const char* name : {"memory.txt", "memlong.txt"}) {
    const std::string path = DebugReportPath(name);
    ASSERT_EQ(WriteDebugReport(path.c_str(), kReportMemory, name[3] == 'l' ? 1 : 0), kStatusOk);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind("BlackBoard Memory By BBOs & KSEntries:\n", 0), 0u) << name << ": " << text.str();
  }
  SetMemoryReportWriter(nullptr);
  StopServerRecognizer();
}

}  // namespace
