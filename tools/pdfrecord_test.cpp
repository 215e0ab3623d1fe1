// Tests of the recording PDF output: its lines for device changes, misuse, and the interpreter's behaviour while one of its devices is current.
#include "tools/pdfrecord.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/pdfdevice.h"
#include "interp/standins.h"
#include "tests/hostinterp.h"
#include "tests/testsupport.h"

namespace {

std::vector<std::string> g_lines;
void Collect(const char* line, void*) { g_lines.emplace_back(line); }

class PDFRecordTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    g_lines.clear();
    ResetPDFRecorder(Collect, nullptr);
    InitHostInterpreterConfig(&host);
    host.config.callbacks.attach = PDFRecordAttach;
    ASSERT_TRUE(StartHostInterpreter(&host));
    g_lines.clear();
  }
  void TearDown() override {
    ForgetHostInterpreter();
    ResetPDFRecorder(nullptr, nullptr);
    g_pdfDeviceClass = nullptr;
    g_currentPDFDevice = nullptr;
  }
  bool Logged(const std::string& line) {
    for (const std::string& l : g_lines)
      if (l == line) return true;
    return false;
  }
};

// The lines of the log from the first that starts with the prefix.
std::vector<std::string> From(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : g_lines)
    if (!out.empty() || l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

TEST_F(PDFRecordTest, AnInstalledDeviceIsClearedAndTheRestoredOneSelected) {
  PDFRecordStartJob();
  ASSERT_EQ(RunHostJob(&host, "gsave nulldevice grestore").result, 1);
  PDFRecordEndJob();
  // The job's device is the executive context's; nulldevice makes a second one.
  std::vector<std::string> job = From("clear");
  ASSERT_GE(job.size(), 5u);
  ASSERT_EQ(job[0].substr(0, 7), "clear D");
  std::string outer = job[0].substr(6);
  ASSERT_EQ(job[1].substr(0, 8), "select D");
  std::string inner = job[1].substr(7);
  EXPECT_NE(inner, outer);
  EXPECT_EQ(job[2], "clear " + inner);
  EXPECT_EQ(job[3], "select " + outer);
  EXPECT_EQ(job.back(), "job end");
}

TEST_F(PDFRecordTest, MisuseIsMarked) {
  PDFRecordStartJob();
  DeviceRecord* d = GetGStateDevice();
  const PDFDeviceClass* c = g_pdfDeviceClass;
  ASSERT_NE(c, nullptr);
  PDFDevice* page = c->CreatePDFPageDevice(d);
  ASSERT_NE(page, nullptr);
  d->pdfDevice = page;
  c->SelectPDFDevice(d);
  EXPECT_EQ(g_currentPDFDevice, page);
  PDFDevice* form = c->BeginPDFForm(MakeNull(), &kIdentityMatrix);
  ASSERT_NE(form, nullptr);
  EXPECT_NE(c->EndPDFForm(form, MakeNull()), nullptr);
  EXPECT_EQ(c->EndPDFForm(form, MakeNull()), nullptr);
  c->DestroyPDFDevice(form);
  c->DestroyPDFDevice(form);
  PDFDevice* pattern = c->BeginPDFPattern(MakeNull(), &kIdentityMatrix, &kIdentityMatrix);
  PDFResumeMarks();
  PDFLeaveBeginPage();
  PDFRecordEndJob();
  EXPECT_TRUE(Logged("!! form end of P2 without begin"));
  EXPECT_TRUE(Logged("!! P2 destroyed twice"));
  EXPECT_TRUE(Logged("!! P1 resume without suppress"));
  EXPECT_TRUE(Logged("!! P1 beginpage leave without enter"));
  EXPECT_TRUE(Logged("!! P3 (pattern) alive at job end"));
  EXPECT_FALSE(Logged("!! P1 (page) alive at job end"));
  c->DestroyPDFDevice(pattern);
  c->ClearCurrentPDFDevice(d);
  d->pdfDevice = nullptr;
  c->DestroyPDFDevice(page);
}

TEST_F(PDFRecordTest, CoordinatesAreInDefaultUserSpace) {
  PDFRecordStartJob();
  DeviceRecord* d = GetGStateDevice();
  const PDFDeviceClass* c = g_pdfDeviceClass;
  PDFDevice* page = c->CreatePDFPageDevice(d);
  d->pdfDevice = page;
  c->SelectPDFDevice(d);
  Matrix twice = {2.0f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f};
  PDFRectFill(1.0f, 2.0f, 3.0f, 4.0f, &twice);
  EXPECT_TRUE(Logged("P1 rectfill 3.000 5.000 9.000 13.000")) << From("P1").back();
  c->ClearCurrentPDFDevice(d);
  d->pdfDevice = nullptr;
  c->DestroyPDFDevice(page);
  PDFRecordEndJob();
}

TEST_F(PDFRecordTest, TransformSkipsTheSnappingIdiomWhileAPDFDeviceIsCurrent) {
  const char* job = "{10.3 20.6 transform round exch round exch itransform} exec exch == ==";
  EXPECT_EQ(RunHostJob(&host, job).output, "10.0\n21.0\n");
  PDFRecordStartJob();
  DeviceRecord* d = GetGStateDevice();
  d->pdfDevice = g_pdfDeviceClass->CreatePDFPageDevice(d);
  g_pdfDeviceClass->SelectPDFDevice(d);
  EXPECT_EQ(RunHostJob(&host, job).output, "10.3\n20.6\n");
  // Another procedure after transform is not skipped.
  EXPECT_EQ(RunHostJob(&host, "10.3 20.6 transform round exch round exch == ==").output, "21.0\n10.0\n");
  g_pdfDeviceClass->ClearCurrentPDFDevice(d);
  g_pdfDeviceClass->DestroyPDFDevice(d->pdfDevice);
  d->pdfDevice = nullptr;
  PDFRecordEndJob();
}

// Painting operators as the fill and stroke front ends will call the PDF
// device, without painting and without ending the path.
void TellFill() { PDFFill(0); }
void TellEoFill() { PDFFill(1); }
void TellStroke() { PDFStroke(); }
void TellRectFill() {
  float h = PopNumber(), w = PopNumber(), y = PopNumber(), x = PopNumber();
  PDFRectFill(x, y, w, h, &g_gstate->ctm);
}
const NamedHandler kTellers[] = {{"fill", TellFill}, {"eofill", TellEoFill}, {"stroke", TellStroke}};
const NamedHandler kTellers2[] = {{"rectfill", TellRectFill}};

class PDFRecordMarksTest : public PDFRecordTest {
 protected:
  DeviceRecord* device = nullptr;
  void SetUp() override {
    PDFRecordTest::SetUp();
    InstallSetHandlers(kOpSetGraphics, kTellers, 3);
    InstallSetHandlers(kOpSetGraphicsLevel2, kTellers2, 1);
    PDFRecordStartJob();
    device = GetGStateDevice();
    device->pdfDevice = g_pdfDeviceClass->CreatePDFPageDevice(device);
    g_pdfDeviceClass->SelectPDFDevice(device);
  }
  void TearDown() override {
    SetCharPathShowHookForTest(nullptr);
    g_pdfDeviceClass->ClearCurrentPDFDevice(device);
    g_pdfDeviceClass->DestroyPDFDevice(device->pdfDevice);
    device->pdfDevice = nullptr;
    PDFRecordEndJob();
    PDFRecordTest::TearDown();
  }
  // The listing of the marks when the page is output.
  std::vector<std::string> PageEnd() {
    g_lines.clear();
    PDFOutputPage(device, 0, 1);
    return g_lines;
  }
};

TEST_F(PDFRecordMarksTest, MarksAreEnumeratedWhenThePageEndsAsTheyWereMade) {
  // Each change after a mark must leave the kept copy as it was.
  const char* job =
      "0 0 moveto 10 0 lineto 10 10 lineto fill "
      "closepath 3 setlinewidth 1 setlinecap 2 setlinejoin [2 1] 0 setdash stroke "
      "reversepath eofill "
      "5 5 rlineto 0 0 100 100 setbbox 50 50 20 0 90 arc fill "
      "newpath 1 2 3 4 rectfill";
  ASSERT_EQ(RunHostJob(&host, job).result, 1);
  std::vector<std::string> page = PageEnd();
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page[0].substr(0, 13), "P1 showpage D");
  page.erase(page.begin());
  const std::vector<std::string> expected = {
      "P1 mark 1 fill nonzero",
      "P1   m 0.000 0.000",
      "P1   l 10.000 0.000",
      "P1   l 10.000 10.000",
      "P1   clip serial 0",
      "P1   clip 0 rect 0.000 0.000 1.000 1.000",
      "P1 mark 2 stroke",
      "P1   m 0.000 0.000",
      "P1   l 10.000 0.000",
      "P1   l 10.000 10.000",
      "P1   h",
      "P1   clip serial 0",
      "P1   clip 0 rect 0.000 0.000 1.000 1.000",
      "P1   line width 3.000 miter 10.000 cap 1 join 2 adjust 1 dash [2.000 1.000] 0.000",
      "P1 mark 3 fill evenodd",
      "P1   m 10.000 10.000",
      "P1   l 10.000 0.000",
      "P1   l 0.000 0.000",
      "P1   h",
      "P1   clip serial 0",
      "P1   clip 0 rect 0.000 0.000 1.000 1.000",
      "P1 mark 4 fill nonzero",
      "P1   m 10.000 10.000",
      "P1   l 10.000 0.000",
      "P1   l 0.000 0.000",
      "P1   h",
      "P1   m 10.000 10.000",
      "P1   l 15.000 15.000",
      "P1   l 70.000 50.000",
      "P1   c 70.000 61.040 61.040 70.000 50.000 70.000",
      "P1   clip serial 0",
      "P1   clip 0 rect 0.000 0.000 1.000 1.000",
      "P1 mark 5 rectfill",
      "P1   quad 1.000 2.000 4.000 2.000 4.000 6.000 1.000 6.000",
      "P1   clip serial 0",
      "P1   clip 0 rect 0.000 0.000 1.000 1.000",
  };
  EXPECT_EQ(page, expected);
  // The marks went with the page.
  EXPECT_EQ(PageEnd().size(), 1u);
}

TEST_F(PDFRecordMarksTest, AFlattenedReferenceIsKeptAsItsSource) {
  ASSERT_EQ(RunHostJob(&host, "0 0 moveto 0 10 10 10 10 0 curveto flattenpath fill").result, 1);
  std::vector<std::string> page = PageEnd();
  ASSERT_GE(page.size(), 4u);
  EXPECT_EQ(page[2], "P1   m 0.000 0.000");
  EXPECT_EQ(page[3], "P1   c 0.000 10.000 10.000 10.000 10.000 0.000") << "the writer flattens with its own flatness";
}

TEST_F(PDFRecordMarksTest, CharpathAttachesOneRecordingReleasedWithItsStorage) {
  SetCharPathShowHookForTest([](const PSObject&, int32_t) { RaiseRangeCheck(); });
  ASSERT_EQ(RunHostJob(&host, "0 0 moveto {(ab) true charpath} stopped pop 5 5 lineto fill").result, 1);
  EXPECT_TRUE(Logged("P1 charpath C1"));
  EXPECT_FALSE(Logged("C1 released")) << "the kept mark holds the storage";
  std::vector<std::string> page = PageEnd();
  EXPECT_EQ(std::count(page.begin(), page.end(), "P1   charpath C1"), 1);
  EXPECT_EQ(std::count(page.begin(), page.end(), "C1 released"), 1);
  // A second charpath on the same storage attaches nothing more.
  g_lines.clear();
  ASSERT_EQ(RunHostJob(&host, "0 0 moveto {(a) true charpath} stopped pop {(b) true charpath} stopped pop").result,
            1);
  EXPECT_EQ(std::count(g_lines.begin(), g_lines.end(), "P1 charpath C2"), 1);
  EXPECT_FALSE(Logged("P1 charpath C3"));
  EXPECT_EQ(std::count(g_lines.begin(), g_lines.end(), "C2 released"), 1);
}

// psrun --pdf-log writes the log to a file.
TEST(PsrunPDFLogTest, WritesOneLinePerCall) {
  std::string log = BuildDir() + "/pdfrecord_test_" + std::to_string(getpid()) + ".log";
  std::string cmd = BuildDir() + "/bin/psrun --pdf-log " + log + " -e 'gsave nulldevice grestore' >/dev/null 2>&1";
  int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::remove(log.c_str());
  size_t begin = 0;
  while (begin < lines.size() && lines[begin] != "job begin") ++begin;
  ASSERT_LT(begin + 5, lines.size());
  EXPECT_EQ(lines[begin + 1].substr(0, 7), "clear D");
  EXPECT_EQ(lines[begin + 3], "clear " + lines[begin + 2].substr(7));
  EXPECT_EQ(lines[begin + 4], "select " + lines[begin + 1].substr(6));
  EXPECT_EQ(lines.back(), "job end");
}

}  // namespace
