// The recognizer as the server starts it: the debugging frame's memory
// report is the blackboard's.
#include "recognizer/app/program/recognizerstart.h"

#include <fstream>
#include <sstream>
#include <string>

#include "recognizer/app/debugframe.h"
#include "recognizer/app/w3util.h"
#include "recognizer/app/wordview.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/matcher/prototype.h"
#include "recognizer/testks/recenv.h"

namespace {

using RecognizerStartTest = RecTest;

TEST_F(RecognizerStartTest, TheMemoryReportsAreTheBlackboardsInBothStyles) {
  // Clearing the writer first proves that the one found below was installed by the start and not
  // left by an earlier test.
  SetMemoryReportWriter(nullptr);
  StartServerRecognizer();
  ASSERT_NE(GetMemoryReportWriter(), nullptr);
  // As the viewer, /bin/true ends at once with success, so a report that is shown leaves no
  // program waiting.
  ASSERT_EQ(WriteIniString("Misc", "Viewer", "/bin/true"), kStatusOk);
  for (const char* name : {"memory.txt", "memlong.txt"}) {
    const std::string path = DebugReportPath(name);
    // The fourth letter tells the names apart: memory.txt has an o and asks for style 0,
    // memlong.txt has an l and asks for style 1.
    ASSERT_EQ(WriteDebugReport(path.c_str(), kReportMemory, name[3] == 'l' ? 1 : 0), kStatusOk);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // A backward search from position 0 can match only at the very beginning, so this tests how
    // the report starts.
    EXPECT_EQ(text.str().rfind("BlackBoard Memory By BBOs & KSEntries:\n", 0), 0u) << name << ": " << text.str();
  }
  SetMemoryReportWriter(nullptr);
  StopServerRecognizer();
}

TEST_F(RecognizerStartTest, TheWordWindowReadsAFontSamplesUnshiftedImage) {
  SetSamplePictureReader(nullptr);
  StartServerRecognizer();
  kwSamplePictureReader reader = GetSamplePictureReader();
  ASSERT_NE(reader, nullptr);
  {
    // The inner block ends the sample's life, and with it the borrowed picture, before the
    // recognizer is stopped.
    kwCharPrototype sample;
    kwTemplatePicture picture;
    EXPECT_FALSE(reader(&sample, &picture));  // no image yet
    // A row of 40 one-bit pixels fills 5 bytes; the 8 expected below shows that rows are padded.
    ASSERT_EQ(sample.image.SetSize(40, 12), kStatusOk);
    for (uint8_t*& bitmap : sample.image.bitmaps)
      bitmap = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(sample.image.totalBytes), 0, GetDefaultPool()));
    ASSERT_TRUE(reader(&sample, &picture));
    EXPECT_EQ(picture.width, 40);
    EXPECT_EQ(picture.height, 12);
    EXPECT_EQ(picture.rowBytes, 8);
    // Comparing the addresses proves both that the kImage bitmap was chosen among those filled
    // above and that it was not copied.
    EXPECT_EQ(picture.bits, sample.image.bitmaps[kImage]);
  }
  // The matching template comes from the character matcher, which has no
  // database before a job: none for any reference.
  ASSERT_NE(GetMatchingTemplateFinder(), nullptr);
  EXPECT_EQ(GetMatchingTemplateFinder()(0), nullptr);
  // The hooks outlive the test, so they are cleared for whichever test comes next.
  SetSamplePictureReader(nullptr);
  SetMatchingTemplateFinder(nullptr);
  SetMemoryReportWriter(nullptr);
  StopServerRecognizer();
}

}  // namespace
