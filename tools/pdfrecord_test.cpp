// Tests of the recording PDF output: its lines for device changes, misuse, pages and their copies, and the interpreter's behaviour while one of its devices is current.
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

#include "interp/fonts/showops.h"
#include "interp/base/errors.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/pdfoperands.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/paths/painting.h"
#include "interp/paths/pathops.h"
#include "interp/paths/strokeparams.h"
#include "interp/pdfdevice.h"
#include "tests/hostinterp.h"
#include "tests/testsupport.h"

namespace {

// Checks the recorder in two ways. The fixtures run jobs in an interpreter inside the process and
// collect the recorder's lines in g_lines; the psrun tests start the shell with --pdf-log and read
// back its output, exit status and log file through LoggedRun. Some tests call the device class
// directly to provoke misuse, others compare whole listings of marks or count lines of one kind.
// Device numbers depend on what ran before, so several tests take them from the log instead of
// fixing them.
std::vector<std::string> g_lines;
void Collect(const char* line, void*) { g_lines.emplace_back(line); }

class PDFRecordTest : public ::testing::Test {
 protected:
  FakeHost host;
  // The sink and the attach callback must be in place before the interpreter starts, because that
  // is when the packages install the recorder's class. The lines written during the start are then
  // thrown away, though the D numbers given out in them remain taken.
  void SetUp() override {
    g_lines.clear();
    ResetPDFRecorder(Collect, nullptr);
    InitHostInterpreterConfig(&host);
    host.config.callbacks.attach = PDFRecordAttach;
    ASSERT_TRUE(StartHostInterpreter(&host));
    g_lines.clear();
  }
  // The interpreter goes first, while the device objects it may still point to exist. The globals
  // are then cleared so that nothing of this test's class or device is left for the next one.
  void TearDown() override {
    ForgetHostInterpreter();
    ResetPDFRecorder(nullptr, nullptr);
    g_pdfDeviceClass = nullptr;
    g_currentPDFDevice = nullptr;
  }
  // Compares whole lines, so a number or kind that differs makes the line count as absent.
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

// Follows gsave, nulldevice and grestore through the class: the outer device is cleared and the
// null device selected, then the same pair in reverse brings back the outer one with its P1.
TEST_F(PDFRecordTest, AnInstalledDeviceIsClearedAndTheRestoredOneSelected) {
  PDFRecordStartJob();
  ASSERT_EQ(RunHostJob(&host, "gsave nulldevice grestore").result, 1);
  PDFRecordEndJob();
  // The job's device is its page device, P1; nulldevice makes a second one.
  std::vector<std::string> job = From("P1 beginpage leave");
  ASSERT_GE(job.size(), 6u);
  ASSERT_EQ(job[1].substr(0, 7), "clear D");
  // Skips the 6 characters of "clear " and, two lines below, the 7 of "select ", leaving the D
  // numbers. The null device has no PDF device, so its select line ends there and the rest can be
  // matched against its clear line.
  std::string outer = job[1].substr(6);
  ASSERT_EQ(job[2].substr(0, 8), "select D");
  std::string inner = job[2].substr(7);
  EXPECT_NE(inner, outer);
  EXPECT_EQ(job[3], "clear " + inner);
  EXPECT_EQ(job[4], "select " + outer + " P1");
  EXPECT_EQ(job.back(), "job end");
}

// Calls the class directly in wrong orders and checks the "!!" lines. The page is P1, the form P2
// and the pattern P3, by order of creation.
TEST_F(PDFRecordTest, MisuseIsMarked) {
  PDFRecordStartJob();
  DeviceRecord* d = GetGStateDevice();
  const PDFDeviceClass* c = g_pdfDeviceClass;
  ASSERT_NE(c, nullptr);
  PDFDevice* page = c->CreatePDFPageDevice(d);
  ASSERT_NE(page, nullptr);
  // Selecting reads the PDF device from the interpreter's device, so it has to be stored there
  // before the call.
  d->pdfDevice = page;
  c->SelectPDFDevice(d);
  EXPECT_EQ(g_currentPDFDevice, page);
  PDFDevice* form = c->BeginPDFForm(MakeNull(), &kIdentityMatrix);
  ASSERT_NE(form, nullptr);
  EXPECT_NE(c->EndPDFForm(form, MakeNull()), nullptr);
  // The first end closed the form's content, so this one is refused and yields null instead of a
  // second tag.
  EXPECT_EQ(c->EndPDFForm(form, MakeNull()), nullptr);
  c->DestroyPDFDevice(form);
  c->DestroyPDFDevice(form);
  // Left open until after the job's end, so that the pattern shows up as still alive; the page
  // device, also alive, must not.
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
  // Undone by hand, as the interpreter did not make these devices: the pointer in the graphics
  // state's device is cleared before the page device is destroyed.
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
  // Doubles and then adds 1, so the corner 1 2 goes to 3 5, and the opposite one, 4 6, goes to 9
  // 13. These are the numbers in the expected line, so the default matrix of this device leaves
  // them unchanged.
  Matrix twice = {2.0f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f};
  PDFPaintOperands paint;
  ReadPDFPaintOperands(&paint);
  // The matrix is a local that the operands point to, so it has to outlive the PDFRectFill call.
  paint.ctm = &twice;
  PDFRectFill(1.0f, 2.0f, 3.0f, 4.0f, &paint);
  EXPECT_TRUE(Logged("P1 rectfill 3.000 5.000 9.000 13.000")) << From("P1").back();
  c->ClearCurrentPDFDevice(d);
  d->pdfDevice = nullptr;
  c->DestroyPDFDevice(page);
  PDFRecordEndJob();
}

TEST_F(PDFRecordTest, TransformSkipsTheSnappingIdiomWhileAPDFDeviceIsCurrent) {
  // The usual way to snap a point to whole device pixels. Without a PDF device 10.3 20.6 becomes
  // 10 21; with one current the point comes back as it was. The exch before the two prints makes x
  // come out first.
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

// Painting operators as the fill and stroke front ends will call the PDF
// device, without painting and without ending the path.
void TellFillRule(int32_t evenOdd) {
  PDFPaintOperands paint;
  ReadPDFPaintOperands(&paint);
  PDFFill(evenOdd, &paint);
}
void TellFill() { TellFillRule(0); }
void TellEoFill() { TellFillRule(1); }
// Both locals have to live until PDFStroke returns, since the recorder reads the line state
// through the paint operands.
void TellStroke() {
  PDFPaintOperands paint;
  StrokeParams line;
  ReadPDFStrokeOperands(&paint, &line);
  PDFStroke(&paint);
}
void TellRectFill() {
  // Operands come off the stack in reverse, the height first, and the declarators run from left to
  // right, so the order in this line matters.
  float h = PopNumber(), w = PopNumber(), y = PopNumber(), x = PopNumber();
  PDFPaintOperands paint;
  ReadPDFPaintOperands(&paint);
  PDFRectFill(x, y, w, h, &paint);
}
const NamedHandler kTellers[] = {{"fill", TellFill}, {"eofill", TellEoFill}, {"stroke", TellStroke}};
const NamedHandler kTellers2[] = {{"rectfill", TellRectFill}};

class PDFRecordMarksTest : public PDFRecordTest {
 protected:
  // The handlers replace the painting operators of an interpreter that is already running, so the
  // base set-up comes first. The job is started last, which lets RunHostJob get a page device that
  // records.
  void SetUp() override {
    PDFRecordTest::SetUp();
    InstallSetHandlers(kOpSetGraphics, kTellers, 3);
    InstallSetHandlers(kOpSetGraphicsLevel2, kTellers2, 1);
    PDFRecordStartJob();
  }
  // Ends the job while the sink is still set; the base class then drops the sink and the
  // interpreter. The charpath hook is global and would otherwise reach the next test.
  void TearDown() override {
    SetCharPathShowHookForTest(nullptr);
    PDFRecordEndJob();
    PDFRecordTest::TearDown();
  }
  // Each page the job's page device output: its showpage line and the
  // listing of its marks after it, up to the page device's next procedure.
  static std::vector<std::vector<std::string>> Pages() {
    std::vector<std::vector<std::string>> pages;
    bool listing = false;
    for (const std::string& l : g_lines) {
      const bool showpage = l.find(" showpage D") != std::string::npos;
      if (showpage) pages.emplace_back();
      const bool pageProcedure = l[0] == 'P' && l.find(" mark ") == std::string::npos &&
                                 l.find("   ") == std::string::npos;
      if (showpage || (listing && !pageProcedure)) {
        pages.back().push_back(l);
        listing = true;
      } else {
        listing = false;
      }
    }
    return pages;
  }
  static size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }
};

// Paints one growing path four times and a rectangle once, changing path and line state after each
// mark. A listing taken from live data would show the last state for all of them.
TEST_F(PDFRecordMarksTest, MarksAreEnumeratedWhenThePageEndsAsTheyWereMade) {
  // Each change after a mark must leave the kept copy as it was.
  const char* job =
      "0 0 moveto 10 0 lineto 10 10 lineto fill "
      "closepath 3 setlinewidth 1 setlinecap 2 setlinejoin [2 1] 0 setdash stroke "
      "reversepath eofill "
      "5 5 rlineto 0 0 100 100 setbbox 50 50 20 0 90 arc fill "
      "newpath 1 2 3 4 rectfill showpage showpage";
  ASSERT_EQ(RunHostJob(&host, job).result, 1);
  std::vector<std::vector<std::string>> pages = Pages();
  ASSERT_EQ(pages.size(), 2u);
  std::vector<std::string> page = pages[0];
  EXPECT_EQ(page[0].substr(0, 13), "P1 showpage D");
  page.erase(page.begin());
  // Mark 1 has no "h", as the path was not yet closed. Mark 3 is the closed path reversed. In mark
  // 4, rlineto after the close starts again at 10 10, and the arc's curve has its first control
  // point at 50 + 20 * 0.552, that is 61.04.
  const std::vector<std::string> expected = {
      "P1 mark 1 fill nonzero",
      "P1   m 0.000 0.000",
      "P1   l 10.000 0.000",
      "P1   l 10.000 10.000",
      "P1   clip serial 0",
      "P1   clip 0 rect 0.000 0.000 612.000 792.000",
      "P1 mark 2 stroke",
      "P1   m 0.000 0.000",
      "P1   l 10.000 0.000",
      "P1   l 10.000 10.000",
      "P1   h",
      "P1   clip serial 0",
      "P1   clip 0 rect 0.000 0.000 612.000 792.000",
      "P1   line width 3.000 miter 10.000 cap 1 join 2 adjust 1 dash [2.000 1.000] 0.000",
      "P1 mark 3 fill evenodd",
      "P1   m 10.000 10.000",
      "P1   l 10.000 0.000",
      "P1   l 0.000 0.000",
      "P1   h",
      "P1   clip serial 0",
      "P1   clip 0 rect 0.000 0.000 612.000 792.000",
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
      "P1   clip 0 rect 0.000 0.000 612.000 792.000",
      "P1 mark 5 rectfill",
      "P1   quad 1.000 2.000 4.000 2.000 4.000 6.000 1.000 6.000",
      "P1   clip serial 0",
      "P1   clip 0 rect 0.000 0.000 612.000 792.000",
  };
  EXPECT_EQ(page, expected);
  // The marks went with the page.
  EXPECT_EQ(pages[1].size(), 1u);
}

TEST_F(PDFRecordMarksTest, AFlattenedReferenceIsKeptAsItsSource) {
  ASSERT_EQ(RunHostJob(&host, "0 0 moveto 0 10 10 10 10 0 curveto flattenpath fill showpage").result, 1);
  std::vector<std::vector<std::string>> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  const std::vector<std::string>& page = pages[0];
  ASSERT_GE(page.size(), 4u);
  EXPECT_EQ(page[2], "P1   m 0.000 0.000");
  EXPECT_EQ(page[3], "P1   c 0.000 10.000 10.000 10.000 10.000 0.000") << "the writer flattens with its own flatness";
}

TEST_F(PDFRecordMarksTest, CharpathAttachesOneRecordingReleasedWithItsStorage) {
  // Showing fails at once, but by then charpath has attached its recording to the path. The
  // stopped in the job catches the error, and the path with its recording can still be extended
  // and filled.
  SetCharPathShowHookForTest([](const PSObject&, int32_t) { RaiseRangeCheck(); });
  ASSERT_EQ(RunHostJob(&host, "0 0 moveto {(ab) true charpath} stopped pop 5 5 lineto fill newpath showpage").result,
            1);
  EXPECT_TRUE(Logged("P1 charpath C1"));
  std::vector<std::vector<std::string>> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  const std::vector<std::string>& page = pages[0];
  // The mark is a copy of the path, yet it names the same recording, so the storage is shared or
  // retained and not recorded anew.
  EXPECT_EQ(Count(page, "P1   charpath C1"), 1u);
  // Past newpath the kept mark alone holds the storage, until the page ends.
  EXPECT_EQ(Count(page, "C1 released"), 1u);
  EXPECT_EQ(Count(g_lines, "C1 released"), 1u);
  // A second charpath on the same storage attaches nothing more (the second
  // job's page device is P2).
  g_lines.clear();
  // Here nothing is painted, so no mark holds the recording and it goes with the path. Its number
  // is C2 because the numbering runs on between jobs, although g_lines was cleared.
  ASSERT_EQ(RunHostJob(&host, "0 0 moveto {(a) true charpath} stopped pop {(b) true charpath} stopped pop").result,
            1);
  EXPECT_EQ(Count(g_lines, "P2 charpath C2"), 1u);
  EXPECT_FALSE(Logged("P2 charpath C3"));
  EXPECT_EQ(Count(g_lines, "C2 released"), 1u);
}

// A known outline shown by charpath: a filled triangle and a stroked line
// (device space runs downwards: -6 and -10 in the log).
void ShowKnownOutline(const PSObject&, int32_t) {
  PathRecord glyph{};
  const FloatPoint at = g_gstate->currentPoint;
  PathMoveTo(at.x, at.y, &glyph);
  PathLineTo(at.x + 4, at.y, &glyph);
  PathLineTo(at.x + 4, at.y + 6, &glyph);
  FillPath(&glyph, 0);
  PathMoveTo(at.x, at.y + 10, &glyph);
  PathLineTo(at.x + 4, at.y + 10, &glyph);
  StrokePath(&glyph);
  // The path is a local record whose storage is not freed by leaving the function, so it is
  // cleared by hand.
  ClearPathRecord(&glyph);
  g_gstate->currentPoint = FloatPoint{at.x + 5, at.y};
}

// Fills inside charpath close their outline into the recording; strokes add
// the path as it is, or its outline when charpath's boolean is true; the
// recording attached to the path goes once its last holder does.
TEST_F(PDFRecordMarksTest, CharpathRecordsWhatTheGlyphsPaint) {
  SetCharPathShowHookForTest(ShowKnownOutline);
  ASSERT_EQ(RunHostJob(&host, "0 0 moveto (a) false charpath fill newpath 3 setlinewidth 0 0 moveto (a) true charpath fill newpath "
                              "showpage").result,
            1);
  std::vector<std::vector<std::string>> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::vector<std::string>> marks;
  // Cuts the page into one vector for each mark; the showpage line before the first mark is
  // skipped.
  for (const std::string& l : pages[0]) {
    if (l.find(" mark ") != std::string::npos) marks.emplace_back();
    if (!marks.empty()) marks.back().push_back(l);
  }
  ASSERT_EQ(marks.size(), 2u);
  // Gives the index of a line, or the size of the mark if it is absent. "Less than the size" below
  // therefore means present, and "equal to the size" means missing.
  auto at = [](const std::vector<std::string>& m, const std::string& line) {
    return std::find(m.begin(), m.end(), line) - m.begin();
  };
  const std::vector<std::string>& plain = marks[0];
  // The order shows the closing: the triangle's last corner, then the "h" that the fill added,
  // then the stroked line, which stays open as the single "h" confirms.
  EXPECT_LT(at(plain, "P1   l 4.000 -6.000"), at(plain, "P1   h"));
  EXPECT_LT(at(plain, "P1   h"), at(plain, "P1   l 4.000 -10.000"));
  EXPECT_LT(at(plain, "P1   l 4.000 -10.000"), static_cast<long>(plain.size()));
  EXPECT_EQ(Count(plain, "P1   h"), 1u);
  EXPECT_EQ(Count(plain, "P1   charpath C1"), 1u);
  const std::vector<std::string>& outlined = marks[1];
  EXPECT_LT(at(outlined, "P1   l 4.000 -6.000"), static_cast<long>(outlined.size()));
  EXPECT_EQ(at(outlined, "P1   l 4.000 -10.000"), static_cast<long>(outlined.size())) << "the line's outline instead";
  // One close belongs to the filled triangle and at least one more to the outline that replaced
  // the stroked line.
  EXPECT_GE(Count(outlined, "P1   h"), 2u);
  EXPECT_EQ(Count(outlined, "P1   charpath C2"), 1u);
  EXPECT_EQ(Count(g_lines, "C1 released"), 1u);
  EXPECT_EQ(Count(g_lines, "C2 released"), 1u);
}

// psrun --pdf-log writes the log to a file.
TEST(PsrunPDFLogTest, WritesOneLinePerCall) {
  std::string log = BuildDir() + "/pdfrecord_test_" + std::to_string(getpid()) + ".log";
  std::string err = log + ".err";
  std::string cmd = BuildDir() + "/bin/psrun --pdf-log " + log + " -e 'gsave nulldevice grestore' >/dev/null 2>" + err;
  int st = std::system(cmd.c_str());
  std::ifstream errIn(err, std::ios::binary);
  std::string errText{std::istreambuf_iterator<char>(errIn), std::istreambuf_iterator<char>()};
  std::remove(err.c_str());
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << errText;
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::remove(log.c_str());
  size_t begin = 0;
  while (begin < lines.size() && lines[begin] != "job begin") ++begin;
  ASSERT_LT(begin + 1, lines.size());
  // The fixed D3 holds because a fresh psrun numbers its devices from 1 in the same order each
  // time. At 72 units to the inch the size is that of a Letter page.
  EXPECT_EQ(lines[begin + 1], "page D3 P1 size 612 792");
  while (begin < lines.size() && lines[begin] != "P1 beginpage leave") ++begin;
  // The indices count from "beginpage leave": 1 clears the page device, 2 selects the null device,
  // 3 clears that, and 4 selects the page device again. The lines between are compared by cutting
  // the D numbers out of them.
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

// Runs psrun on the given program and collects everything it leaves behind. The input goes through
// a file, so that quotes and binary bytes need no escaping for the shell.
LoggedRun RunLogged(const std::string& input) {
  std::string base = BuildDir() + "/pdfrecord_test_" + std::to_string(getpid());
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // the shell opens it.
  std::ofstream(base + ".ps", std::ios::binary) << input;
  // What psrun writes to stderr goes to the test's own.
  std::string cmd = BuildDir() + "/bin/psrun --pdf-log " + base + ".log - < " + base + ".ps";
  LoggedRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // Waits for psrun to finish, so it has to come before the log is read.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream in(base + ".log");
  for (std::string l; std::getline(in, l);) r.lines.push_back(l);
  std::remove((base + ".ps").c_str());
  std::remove((base + ".log").c_str());
  return r;
}

// Three copies raise PageCount by three and report progress three times, but the PDF output hears
// of the page once, with the number of copies in that line. P2 is the device made by
// setpagedevice; P1 was the job's first.
TEST(PsrunPDFLogTest, EachCopyIsReportedAndThePageOutputOnce) {
  LoggedRun r = RunLogged("<< /NumCopies 3 >> setpagedevice showpage currentsystemparams /PageCount get ==");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3\n");
  EXPECT_EQ(r.With(" showpage "),
            std::vector<std::string>{"P2 showpage D4 copies 3 size 612 792 res 72 72 orientation 0"});
  EXPECT_EQ(r.With("progress"), std::vector<std::string>(3, "progress 612 792"));
}

TEST(PsrunPDFLogTest, CopypageIsFlaggedAndBeginPageFollowsEveryPage) {
  // BeginPage is given the number of showpage calls so far. It prints 0 when the device is set, 1
  // after the first showpage, 1 again after copypage, which does not raise the number, and 2 at
  // the end.
  LoggedRun r = RunLogged("<< /BeginPage { (bp ) print == } >> setpagedevice showpage copypage showpage");
  EXPECT_EQ(r.out, "bp 0\nbp 1\nbp 1\nbp 2\n");
  std::vector<std::string> pages;
  for (const std::string& l : r.lines)
    if (l.find(" showpage ") != std::string::npos || l.find(" copypage ") != std::string::npos)
      pages.push_back(l.substr(0, l.find(" D")));
  // Cutting at " D" leaves the device and the operator, so the kind of output is compared apart
  // from its copies and sizes.
  EXPECT_EQ(pages, (std::vector<std::string>{"P2 showpage", "P2 copypage", "P2 showpage"}));
  EXPECT_EQ(r.With("P2 beginpage enter").size(), 4u);
}

TEST(PsrunPDFLogTest, APageThatEndPageKeepsBackIsNotOutput) {
  // EndPage is called with two operands and answers whether to output the page. This one drops
  // them and answers false, so neither the recorder nor the host's progress hears of the page.
  LoggedRun r = RunLogged("<< /EndPage { pop pop false } >> setpagedevice showpage");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.With(" showpage ").empty());
  EXPECT_TRUE(r.With("progress").empty());
  EXPECT_EQ(r.With("P2 beginpage enter").size(), 2u) << "BeginPage still runs after showpage";
}

// The page stays 612 by 792 units, while the device has twice as many pixels each way at 144 to
// the inch. Orientation 1 swaps them: 792 * 2 = 1584 across and 612 * 2 = 1224 down.
TEST(PsrunPDFLogTest, TheDeviceSizeFollowsTheResolution) {
  LoggedRun r = RunLogged("<< /HWResolution [144 144] /Orientation 1 >> setpagedevice showpage");
  EXPECT_EQ(r.With("page D4 P2"), std::vector<std::string>{"page D4 P2 size 1584 1224"});
  EXPECT_EQ(r.With(" showpage "),
            std::vector<std::string>{"P2 showpage D4 copies 1 size 612 792 res 144 144 orientation 1"});
  EXPECT_EQ(r.With("progress"), std::vector<std::string>{"progress 1584 1224"});
}

// The sample print files run as they stand, their text in the standard fonts.
TEST(PsrunPDFLogTest, SampleFilesRunToTheirEndOnTheirPageDevice) {
  struct Sample {
    const char* file;
    size_t pages;
  } samples[] = {{"groff-man-ls.ps", 4}, {"groffdoc-color_boxes.ps", 1}, {"enscript-gpl.ps", 10}};
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.file);
    std::ifstream in(CorpusDir() + "/" + s.file, std::ios::binary);
    ASSERT_TRUE(in) << "the corpus file is missing";
    std::string text(std::istreambuf_iterator<char>(in), {});
    LoggedRun r = RunLogged(text);
    EXPECT_EQ(r.status, 0) << r.out;
    // The text occurs in the line that makes the page device and in each showpage line, hence one
    // more than the pages. The progress lines have the same numbers but not the word "size".
    EXPECT_EQ(r.With("size 595 842").size(), s.pages + 1) << "the page device and each page";
    EXPECT_EQ(r.With(" showpage ").size(), s.pages);
    EXPECT_EQ(r.With("progress 595 842").size(), s.pages);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "job end");
  }
}


// The lines of the fill (slot 4) or stroke (slot 6) calls of any PDF device.
size_t SlotLines(const LoggedRun& r, const std::string& what) {
  size_t n = 0;
  for (const std::string& l : r.lines) {
    const size_t space = l.find(' ');
    if (l[0] == 'P' && space != std::string::npos && l.compare(space + 1, what.size() + 1, what + " ") == 0) ++n;
  }
  return n;
}

// Wrappers that count what the PDF output should be told: fills of non-empty
// paths whose box meets the clip's, strokes of non-empty paths.
// The counts live in a global array, which the jobs' restores leave alone.
const char kCountingPrelude[] =
    "true setglobal userdict /.counts [0 0] put false setglobal "
    "/.count { .counts exch 2 copy get 1 add put } bind def "
    "/.nonempty { false {pop pop pop true} {pop pop pop true} {6 {pop} repeat pop true} {pop true} pathforall } bind def "
    "/.meets { [ pathbbox gsave clippath pathbbox grestore ] "
    "  dup 0 get 1 index 6 get le 1 index 4 get 2 index 2 get le and "
    "  1 index 1 get 2 index 7 get le and 1 index 5 get 2 index 3 get le and exch pop } bind def "
    "/fill { .nonempty { .meets { 0 .count } if } if //fill } bind def "
    "/eofill { .nonempty { .meets { 0 .count } if } if //eofill } bind def "
    "/stroke { .nonempty { 1 .count } if //stroke } bind def\n";

// Every fill and stroke of the sample files reaches the PDF output as the
// wrappers count them.
TEST(PsrunPDFLogTest, SampleFilesTellThePDFOutputOfTheirFillsAndStrokes) {
  for (const char* file : {"gnuplot-sin.eps", "groffdoc-color_boxes.ps"}) {
    SCOPED_TRACE(file);
    std::ifstream in(CorpusDir() + "/" + file, std::ios::binary);
    ASSERT_TRUE(in) << "the corpus file is missing";
    std::string text(std::istreambuf_iterator<char>(in), {});
    LoggedRun r = RunLogged(kCountingPrelude + text +
                            "\n(counts ) print .counts 0 get 20 string cvs print ( ) print .counts 1 get 20 string cvs print (\\n) print\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // Searched from the end, as the totals are printed last and the file's own output may come
    // before them.
    const size_t at = r.out.rfind("counts ");
    ASSERT_NE(at, std::string::npos) << r.out;
    size_t fills = 0, strokes = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "counts %zu %zu", &fills, &strokes), 2);
    // Guards against a comparison of nothing with nothing.
    EXPECT_GT(fills + strokes, 0u);
    EXPECT_EQ(SlotLines(r, "fill"), fills);
    EXPECT_EQ(SlotLines(r, "stroke"), strokes);
  }
}

// A mark keeps the path as it was painted, and the clip it was painted under.
TEST(PsrunPDFLogTest, APathChangedAfterItsFillLeavesTheMarkAsItWas) {
  LoggedRun r = RunLogged(
      "newpath 0 0 moveto 10 0 lineto 10 10 lineto gsave fill grestore 20 20 lineto gsave stroke grestore "
      "0 0 100 100 rectclip 10 20 -5 -6 rectfill "
      "newpath 0 0 moveto 50 0 lineto 0 50 lineto closepath clip newpath 5 5 moveto 40 5 lineto 5 40 lineto "
      "closepath eoclip newpath 10 10 moveto 20 12 lineto 12 20 lineto fill showpage");
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> marks;
  bool on = false;
  for (const std::string& l : r.lines) {
    if (l.find(" mark 1 ") != std::string::npos) on = true;
    // The listing ends where the page is erased. Each kept line is cut after its P number, so the
    // expected text does not depend on the device.
    if (on && l.find(" erasepage") != std::string::npos) break;
    if (on) marks.push_back(l.substr(l.find(' ') + 1));
  }
  // rectclip, clip and eoclip each raise the clip serial, which gives 1 for the rectangle fill and
  // 3 for the last fill. The latest clip is listed first, and the 100 by 100 rectangle no longer
  // appears as a part of its own.
  const std::vector<std::string> expected = {
      "mark 1 fill nonzero", "  m 0.000 0.000", "  l 10.000 0.000", "  l 10.000 10.000", "  clip serial 0",
      "  clip 0 rect 0.000 0.000 612.000 792.000",
      "mark 2 stroke", "  m 0.000 0.000", "  l 10.000 0.000", "  l 10.000 10.000", "  l 20.000 20.000",
      "  clip serial 0", "  clip 0 rect 0.000 0.000 612.000 792.000",
      "  line width 1.000 miter 10.000 cap 0 join 0 adjust 1 dash [] 0.000",
      "mark 3 rectfill", "  quad 10.000 20.000 5.000 20.000 5.000 14.000 10.000 14.000", "  clip serial 1",
      "  clip 0 rect 0.000 0.000 100.000 100.000",
      "mark 4 fill nonzero", "  m 10.000 10.000", "  l 20.000 12.000", "  l 12.000 20.000",
      "  clip serial 3", "  clip 0 evenodd", "    m 5.000 5.000", "    l 40.000 5.000", "    l 5.000 40.000", "    h",
      "  clip 1 nonzero", "    m 0.000 0.000", "    l 50.000 0.000", "    l 0.000 50.000", "    h",
  };
  EXPECT_EQ(marks, expected);
}

// --- forms, patterns and images through the recorder -------------------------------------------

const char kCountingForm[] =
    "/n 0 def /f << /FormType 1 /BBox [0 0 10 10] /Matrix [1 0 0 1 0 0] /PaintProc {pop /n n 1 add def} >> def ";

// Counts lines that contain the text anywhere, unlike the fixture's Count, which wants whole
// lines.
size_t Count(const LoggedRun& r, const std::string& pattern) {
  size_t n = 0;
  for (const std::string& l : r.lines)
    if (l.find(pattern) != std::string::npos) ++n;
  return n;
}

// Two uses and a third after a translation share one rendering, so n stays 1. Turning by 45
// degrees needs a new one, so n becomes 2, and the second rendering has its own tag F2.
TEST(PsrunPDFLogTest, AFormIsRenderedOnceAndReusedUntilTheMatrixTurns) {
  LoggedRun r = RunLogged(std::string(kCountingForm) +
                          "f execform f execform n == 10 0 translate f execform n == 45 rotate f execform n ==");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "1\n1\n2\n");
  EXPECT_EQ(Count(r, "form begin P"), 2u);
  EXPECT_EQ(Count(r, "form end P"), 2u);
  EXPECT_EQ(Count(r, " execform F"), 4u);
  EXPECT_EQ(r.With(" execform F1").size(), 3u);
  EXPECT_EQ(r.With(" execform F2").size(), 1u);
  // Every form device is destroyed after its end.
  std::vector<std::string> ends = r.With("form end P");
  // The first 9 characters, "form end ", are cut off, which leaves the P number to look for in the
  // destroy lines.
  for (const std::string& e : ends) EXPECT_EQ(r.With("destroy " + e.substr(9)).size(), 1u) << e;
  EXPECT_TRUE(r.With("!!").empty());
}

// The first use fails with a division by zero, and the next ten run the PaintProc directly, so n
// is 11. The use after that renders into a form again and makes it 12. The form that executes
// itself ends in limitcheck and is aborted like the first.
TEST(PsrunPDFLogTest, AFailingPaintProcIsAbortedAndNotCachedForTenUses) {
  LoggedRun r = RunLogged(
      "/n 0 def /g << /FormType 1 /BBox [0 0 10 10] /Matrix [1 0 0 1 0 0] "
      "/PaintProc {pop /n n 1 add def n 1 eq {1 0 div} if} >> def "
      "{g execform} stopped = $error /errorname get = 10 {g execform} repeat n = g execform n = "
      "/h << /FormType 1 /BBox [0 0 1 1] /Matrix [1 0 0 1 0 0] /PaintProc {pop h execform} >> def "
      "{h execform} stopped = $error /errorname get =");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "true\nundefinedresult\n11\n12\ntrue\nlimitcheck\n");
  // The failing form, then the eleventh use cached, then the form that calls itself.
  EXPECT_EQ(Count(r, "form begin P"), 3u);
  EXPECT_EQ(Count(r, "form abort P"), 2u);
  EXPECT_EQ(Count(r, "form end P"), 1u);
  EXPECT_EQ(Count(r, " execform F"), 1u);
  for (const std::string& a : r.With("form abort P")) EXPECT_EQ(r.With("destroy " + a.substr(11)).size(), 1u) << a;
  EXPECT_TRUE(r.With("!!").empty());
}

// Two masks are painted with the same pattern, each 8 by 2 pixels from two bytes. The cell must be
// built for the first and reused for the second.
TEST(PsrunPDFLogTest, APatternCellIsBuiltOnceForItsMasks) {
  LoggedRun r = RunLogged(
      "/p << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 20 /YStep 20 "
      "/PaintProc { pop 0 0 moveto 10 10 lineto newpath } >> matrix makepattern def "
      "/DeviceRGB setcolorspace p setpattern currentcolorspace == "
      "8 2 true [8 0 0 2 0 0] (ab) imagemask 8 2 true [8 0 0 2 0 0] (cd) imagemask");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "[/Pattern [/DeviceRGB]]\n");
  EXPECT_EQ(Count(r, "pattern begin P"), 1u);
  EXPECT_EQ(Count(r, "pattern end P"), 1u);
  std::vector<std::string> masks = r.With(" image 8x2 ");
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_NE(masks[0].find("mask 1 polarity 1"), std::string::npos);
  EXPECT_TRUE(r.With("!!").empty());
}

TEST(PsrunPDFLogTest, TheGnuplotPatternsAreMadeAndSet) {
  std::ifstream in(CorpusDir() + "/gnuplot-sin.eps", std::ios::binary);
  ASSERT_TRUE(in) << "the corpus file is missing";
  std::string text(std::istreambuf_iterator<char>(in), {});
  // The wrappers count the calls and look up the original operators in systemdict, so they do not
  // call themselves. A line with "!paint" would tell of a pattern that is not uncoloured, that is,
  // one whose PaintType is not 2.
  const std::string counting =
      "/makepatterns 0 def /setpatterns 0 def "
      "/makepattern { userdict /makepatterns makepatterns 1 add put 1 index /PaintType get 2 ne { (!paint) = } if "
      "systemdict /makepattern get exec } def "
      "/setpattern { userdict /setpatterns setpatterns 1 add put systemdict /setpattern get exec } def ";
  LoggedRun r = RunLogged(counting + text + "\nmakepatterns = setpatterns =");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("9\n0\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("!paint"), std::string::npos);
  EXPECT_EQ(r.With(" showpage ").size(), 1u);
  // gnuplot's own idiom for a pattern fill.
  const size_t start = text.find("/Level2PatternFill {");
  // The end is searched for after the ninth pattern's definition, because earlier procedures in
  // the text also end in "} def". Adding 5 below takes in those characters themselves.
  const size_t end = text.find("} def", text.find("/Pat9 exch def"));
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  LoggedRun idiom = RunLogged(text.substr(start, end + 5 - start) +
                              "\nLevel2PatternFill 0.2 0.4 0.6 setrgbcolor KeepColor Pat1 setpattern "
                              "currentcolorspace == currentcolor 4 { == } repeat");
  EXPECT_EQ(idiom.status, 0) << idiom.out;
  // An uncoloured pattern takes its colour from the underlying RGB space. The pattern is on top of
  // the stack and the components below it, so they print in reverse: 0.6, 0.4, 0.2.
  EXPECT_EQ(idiom.out, "[/Pattern /DeviceRGB]\n-dict-\n0.6\n0.4\n0.2\n");
}


// Values outside the range are clamped and not refused: -5 becomes 0, and 200000 becomes 100000,
// the MaxFormCache printed last. The 9 set after save is undone by restore, which brings back 300.
TEST(PsrunPDFLogTest, CacheItemParametersStayWithinTheCaches) {
  LoggedRun r = RunLogged(
      "/show { currentuserparams exch get = } def "
      "<< /MaxFormItem -5 >> setuserparams /MaxFormItem show "
      "<< /MaxFormItem 200000 >> setuserparams /MaxFormItem show "
      "<< /MaxPatternItem 7 >> setuserparams /MaxPatternItem show "
      "<< /MaxFormItem 300 >> setuserparams save << /MaxFormItem 9 >> setuserparams /MaxFormItem show restore "
      "/MaxFormItem show currentsystemparams /MaxFormCache get =");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "0\n100000\n7\n9\n300\n100000\n");
}


// Kept in a global because the class table holds plain function pointers, so the replacement
// cannot carry the original along itself.
PDFFormRef (*g_realEndForm)(PDFDevice*, const PSObject&) = nullptr;
PDFFormRef EndFormWithoutReference(PDFDevice* d, const PSObject& dict) {
  // The recorder still sees the end, so the form is not reported as left open; just its reference
  // is withheld.
  g_realEndForm(d, dict);
  return nullptr;
}

TEST_F(PDFRecordTest, ACachedFormWithoutItsPDFFormIsDrawnByItsPaintProc) {
  const PDFDeviceClass* recorder = g_pdfDeviceClass;
  // A copy with one operation replaced, as the recorder's own table is constant. It lives on this
  // stack frame, so the global pointer must be set back before the test returns.
  PDFDeviceClass c = *recorder;
  g_realEndForm = c.EndPDFForm;
  c.EndPDFForm = EndFormWithoutReference;
  g_pdfDeviceClass = &c;
  PDFRecordStartJob();
  HostJob j = RunHostJob(&host, std::string(kCountingForm) + "f execform n == f execform n ==");
  PDFRecordEndJob();
  g_pdfDeviceClass = recorder;
  // Each time into the cache, then once more onto the page, as nothing can
  // place the cached rendering.
  EXPECT_EQ(j.output, "2\n4\n");
  // No execform line may appear for any form, as there is no reference that could be placed on the
  // page.
  for (const std::string& l : g_lines) EXPECT_EQ(l.find(" execform F"), std::string::npos) << l;
  EXPECT_FALSE(Logged("!! P2 (form) alive at job end"));
}

// A Type 3 font's glyphs: offered as text, described when their cache device
// is made (once: the second A comes from the glyph cache), then shown at
// their origin in default user space.
TEST(PsrunPDFLogTest, Type3GlyphsAreOfferedDescribedAndShown) {
  LoggedRun r = RunLogged(
      "/T3 << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /FontName /T3 "
      "/Encoding StandardEncoding /BuildGlyph { exch pop /B eq {600} {500} ifelse 0 0 0 400 700 setcachedevice } "
      ">> definefont 10 scalefont setfont 72 72 moveto (AB) show 1 0 (A) ashow showpage");
  EXPECT_EQ(r.status, 0) << r.out;
  // The font's 0.001 and the scale of 10 turn a width of 500 into 5 units and 600 into 6, so the
  // origins are 72, 77 and 83. "first" is 1 for the first glyph of each show. P2 and P3 are the
  // two glyph devices, and the second A makes none.
  const std::vector<std::string> expected = {
      "P1 glyphastext /A font /T3 code 65 first 1",
      "glyph begin D4 P2 /A metrics 500.000 0.000 500.000 0.000 0.000 0.000 400.000 700.000 0.000 0.000 two 0",
      "P1 glyph /A font /T3 code 65 at 72.000 72.000 first 1 wmode 0",
      "P1 glyphastext /B font /T3 code 66 first 0",
      "glyph begin D4 P3 /B metrics 600.000 0.000 600.000 0.000 0.000 0.000 400.000 700.000 0.000 0.000 two 0",
      "P1 glyph /B font /T3 code 66 at 77.000 72.000 first 0 wmode 0",
      "P1 glyphastext /A font /T3 code 65 first 1",
      "P1 glyph /A font /T3 code 65 at 83.000 72.000 first 1 wmode 0",
  };
  EXPECT_EQ(r.With("glyph"), expected);
  EXPECT_TRUE(r.With("!!").empty());
}

}  // namespace
