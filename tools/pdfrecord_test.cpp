// Tests of the recording PDF output: its lines for device changes, misuse, pages and their copies, and the interpreter's behaviour while one of its devices is current.
#include "tools/pdfrecord.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/pdfdevice.h"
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
  // The job's device is its page device, P1; nulldevice makes a second one.
  std::vector<std::string> job = From("P1 beginpage leave");
  ASSERT_GE(job.size(), 6u);
  ASSERT_EQ(job[1].substr(0, 7), "clear D");
  std::string outer = job[1].substr(6);
  ASSERT_EQ(job[2].substr(0, 8), "select D");
  std::string inner = job[2].substr(7);
  EXPECT_NE(inner, outer);
  EXPECT_EQ(job[3], "clear " + inner);
  EXPECT_EQ(job[4], "select " + outer + " P1");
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
  // Another procedure after transform is not skipped (the page device's
  // space: y down from the top, x from the left, centred on the page).
  EXPECT_EQ(RunHostJob(&host, "10.3 20.6 transform round exch round exch == ==").output, "375.0\n-296.0\n");
  g_pdfDeviceClass->ClearCurrentPDFDevice(d);
  g_pdfDeviceClass->DestroyPDFDevice(d->pdfDevice);
  d->pdfDevice = nullptr;
  PDFRecordEndJob();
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
  ASSERT_LT(begin + 1, lines.size());
  EXPECT_EQ(lines[begin + 1], "page D3 P1 size 612 792");
  while (begin < lines.size() && lines[begin] != "P1 beginpage leave") ++begin;
  ASSERT_LT(begin + 5, lines.size());
  EXPECT_EQ(lines[begin + 1].substr(0, 7), "clear D");
  EXPECT_EQ(lines[begin + 3], "clear " + lines[begin + 2].substr(7));
  EXPECT_EQ(lines[begin + 4], "select " + lines[begin + 1].substr(6) + " P1");
  EXPECT_EQ(lines.back(), "job end");
}

// psrun with the log: the job's output, exit status and the log's lines.
struct LoggedRun {
  int status = -1;
  std::string out;
  std::vector<std::string> lines;
  // The lines that hold the text.
  std::vector<std::string> With(const std::string& part) const {
    std::vector<std::string> found;
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) found.push_back(l);
    return found;
  }
};

LoggedRun RunLogged(const std::string& input) {
  std::string base = BuildDir() + "/pdfrecord_test_" + std::to_string(getpid());
  std::ofstream(base + ".ps", std::ios::binary) << input;
  std::string cmd = BuildDir() + "/bin/psrun --pdf-log " + base + ".log - < " + base + ".ps 2>/dev/null";
  LoggedRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream in(base + ".log");
  for (std::string l; std::getline(in, l);) r.lines.push_back(l);
  std::remove((base + ".ps").c_str());
  std::remove((base + ".log").c_str());
  return r;
}

TEST(PsrunPDFLogTest, EachCopyIsReportedAndThePageOutputOnce) {
  LoggedRun r = RunLogged("<< /NumCopies 3 >> setpagedevice showpage currentsystemparams /PageCount get ==");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3\n");
  EXPECT_EQ(r.With(" showpage "),
            std::vector<std::string>{"P2 showpage D4 copies 3 size 612 792 res 72 72 orientation 0"});
  EXPECT_EQ(r.With("progress"), std::vector<std::string>(3, "progress 612 792"));
}

TEST(PsrunPDFLogTest, CopypageIsFlaggedAndBeginPageFollowsEveryPage) {
  LoggedRun r = RunLogged("<< /BeginPage { (bp ) print == } >> setpagedevice showpage copypage showpage");
  EXPECT_EQ(r.out, "bp 0\nbp 1\nbp 1\nbp 2\n");
  std::vector<std::string> pages;
  for (const std::string& l : r.lines)
    if (l.find(" showpage ") != std::string::npos || l.find(" copypage ") != std::string::npos)
      pages.push_back(l.substr(0, l.find(" D")));
  EXPECT_EQ(pages, (std::vector<std::string>{"P2 showpage", "P2 copypage", "P2 showpage"}));
  EXPECT_EQ(r.With("P2 beginpage enter").size(), 4u);
}

TEST(PsrunPDFLogTest, APageThatEndPageKeepsBackIsNotOutput) {
  LoggedRun r = RunLogged("<< /EndPage { pop pop false } >> setpagedevice showpage");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.With(" showpage ").empty());
  EXPECT_TRUE(r.With("progress").empty());
  EXPECT_EQ(r.With("P2 beginpage enter").size(), 2u) << "BeginPage still runs after showpage";
}

TEST(PsrunPDFLogTest, TheDeviceSizeFollowsTheResolution) {
  LoggedRun r = RunLogged("<< /HWResolution [144 144] /Orientation 1 >> setpagedevice showpage");
  EXPECT_EQ(r.With("page D4 P2"), std::vector<std::string>{"page D4 P2 size 1584 1224"});
  EXPECT_EQ(r.With(" showpage "),
            std::vector<std::string>{"P2 showpage D4 copies 1 size 612 792 res 144 144 orientation 1"});
  EXPECT_EQ(r.With("progress"), std::vector<std::string>{"progress 1584 1224"});
}

// The sample print files with the path and font operators they use stood in for.
TEST(PsrunPDFLogTest, SampleFilesRunToTheirEndOnTheirPageDevice) {
  std::ifstream standIns(SourceDir() + "/tests/corpus-standins.ps", std::ios::binary);
  ASSERT_TRUE(standIns);
  std::string prefix(std::istreambuf_iterator<char>(standIns), {});
  struct Sample {
    const char* file;
    size_t pages;
  } samples[] = {{"groff-man-ls.ps", 4}, {"groffdoc-color_boxes.ps", 1}, {"enscript-gpl.ps", 10}};
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.file);
    std::ifstream in(SourceDir() + "/../shared/corpus/ps/" + s.file, std::ios::binary);
    if (!in) GTEST_SKIP() << "no sample files beside the source tree";
    std::string text(std::istreambuf_iterator<char>(in), {});
    LoggedRun r = RunLogged(prefix + text);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.With("size 595 842").size(), s.pages + 1) << "the page device and each page";
    EXPECT_EQ(r.With(" showpage ").size(), s.pages);
    EXPECT_EQ(r.With("progress 595 842").size(), s.pages);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "job end");
  }
}

}  // namespace
