/*
 * Runs small PostScript jobs and checks what they leave behind: the clip and its serial, the calls
 * made to the PDF output, the current path and the collected regions. The fixture puts a device
 * with its own procedure table into the graphics state, and a stand-alone PDF device writes each
 * call as text into a shared log. For painted pixels, the tests switch collecting on around the
 * paint, take the list and compare its bitmap with a reference built directly from the path. The
 * last test leaves painting aside and checks how paged tables are cut to the byte limit and to the
 * free pages.
 */
#include "interp/paths/painting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/arbiter.h"
#include "interp/paths/clipping.h"
#include "interp/paths/derived.h"
#include "interp/paths/pagedtables.h"
#include "interp/paths/pathwalk.h"
#include "interp/paths/regionbuild.h"
#include "interp/paths/regionops.h"
#include "interp/paths/strokeparams.h"
#include "interp/pdfdevice.h"
#include "tests/psjob.h"
#include "tests/regionraster.h"

namespace {
namespace QUOR_UNITY_ID {

// A PDF device that notes each fill, rectangle fill and stroke.
std::vector<std::string> g_calls;
// Lists both low coordinates, then both high ones, so the triangle below reads 10 10 150 170.
std::string PathBoxText(PathRecord* path) {
  if (IsPathEmpty(path)) return "empty";
  float b[4];
  CopyPathBBox(path, b);
  char t[96];
  std::snprintf(t, sizeof t, "%g %g %g %g", b[0], b[1], b[2], b[3]);
  return t;
}
// The box is turned into text during the call, because the operands and the current path do not
// outlast the paint.
void NoteFill(PDFDevice*, int32_t evenOdd, const PDFPaintOperands* paint) {
  g_calls.push_back(std::string(evenOdd ? "eofill " : "fill ") + PathBoxText(paint->path));
}
void NoteStroke(PDFDevice*, const PDFPaintOperands* paint) { g_calls.push_back("stroke " + PathBoxText(paint->path)); }
// Notes the operands as the job gave them with the matrix beside them, so a test can tell that
// they were not transformed beforehand.
void NoteRectFill(PDFDevice*, float x, float y, float w, float h, const PDFPaintOperands* paint) {
  const Matrix* m = paint->ctm;
  char t[256];
  std::snprintf(t, sizeof t, "rectfill %g %g %g %g [%g %g %g %g %g %g]", x, y, w, h, m->a, m->b, m->c, m->d, m->tx,
                m->ty);
  g_calls.push_back(t);
}
struct NotingPDF {
  PDFDeviceProcs procs{};
};

// Does nothing when called. Its address alone makes DevicePaints true.
void Marks(DeviceRecord*, void*) {}
// This box goes axis by axis, low then high, unlike the path boxes, which give both lows first.
void Box200(DeviceRecord*, int32_t box[4]) {
  box[0] = 0;
  box[1] = 200;
  box[2] = 0;
  box[3] = 200;
}

class PaintingTest : public PostScriptJobTest {
 protected:
  DeviceProcs procs{};
  NotingPDF pdf;
  void SetUp() override {
    PostScriptJobTest::SetUp();
    // A copy of the default table, so replacing entries for a test does not alter the one that
    // other devices use.
    procs = *DefaultDeviceProcs();
    procs.initialClip = Box200;
    pdf.procs.PDFFill = NoteFill;
    pdf.procs.PDFStroke = NoteStroke;
    pdf.procs.PDFRectFill = NoteRectFill;
    g_calls.clear();
  }
  void TearDown() override {
    // The PDF pointer leads into this fixture and the collecting switch is global, so both are
    // reset before the next test can paint. Regions left by a failed test are freed here.
    g_currentPDFDevice = nullptr;
    g_gstateChain->collecting = 0;
    FreeRegionList(TakeCollectedRegions());
  }
  // A device of the test's table; painting gives it slot 0.
  void UseDevice(bool paints) {
    // With paints false, fills and strokes end after the PDF output has been told. With true they
    // go on to the sink and the collector.
    procs.mark = paints ? Marks : nullptr;
    DeviceRecord* d = NewForwardingDevice(nullptr);
    // The device points at the fixture's table, so later changes to procs reach it too.
    d->procs = &procs;
    SetGStateDevice(d);
  }
  // The cast relies on the table lying at the start of the object, where the PDF device's
  // procedures are looked up.
  void TellPDF() { g_currentPDFDevice = reinterpret_cast<PDFDevice*>(&pdf); }
};

// The parts of the clip, newest first: kind and rule of each.
int32_t NotePart(PathRecord* part, int32_t evenOdd, void* user) {
  auto* s = static_cast<std::string*>(user);
  float b[4];
  const char* shape = PathAsRectangle(part, b, 1) ? "rect" : "path";
  *s += std::string(*s == "" ? "" : " ") + shape + (evenOdd ? "/eo" : "/nz");
  // Returning 0 lets the walk go on to the next older part; the case with six clips depends on it.
  return 0;
}
std::string ClipParts() {
  std::string s;
  if (IsPathEmpty(GetGStateClip())) return "empty";
  ForEachClipPart(GetGStateClip(), NotePart, &s);
  return s;
}
// Counts the links between parts, one fewer than the parts themselves: a lone clip gives 0, six
// clips that cannot be merged give 5.
int32_t ChainLength() {
  int32_t n = 0;
  for (const PathRecord* p = GetGStateClip(); PathKind(p) == kPathClipIntersection && p->record;
       p = &RefTo<ClipIntersection>(p->record)->olderClip)
    ++n;
  return n;
}

// Its box, 10 10 150 170, is what the expected clip boxes and PDF calls repeat.
const char* kTriangle = "newpath 10 10 moveto 150 20 lineto 60 170 lineto closepath ";
// The edges cross one another, so the middle is wound twice: the nonzero rule fills it and the
// even-odd rule leaves it open.
const char* kStar =
    "newpath 100 20 moveto 150 180 lineto 20 70 lineto 180 70 lineto 50 180 lineto closepath ";

TEST_F(PaintingTest, ClipsGiveRectanglesChainsAndSerials) {
  UseDevice(false);
  struct Case {
    const char* name;
    std::string job;
    std::string parts;
    int32_t chain;
    const char* box;  // the clip's box after the job
  };
  // Rectangles are intersected as numbers: 10 to 110 cut by 50 to 150 leaves 50 to 110 on both
  // axes. Clips of other shapes are kept as a chain, listed newest first.
  const std::vector<Case> cases = {
      {"initclip", "initclip", "rect/nz", 0, "0 0 200 200"},
      {"two rectclips give one rectangle", "10 10 100 100 rectclip 50 50 100 100 rectclip", "rect/nz", 0,
       "50 50 110 110"},
      {"a negative width gives the same box", "110 50 -60 60 rectclip", "rect/nz", 0, "50 50 110 110"},
      {"a path inside a rectangle becomes the clip with its rule", std::string(kTriangle) + "eoclip", "path/eo", 0,
       "10 10 150 170"},
      {"a second non-rectangular clip makes a chain", std::string(kTriangle) + "clip " + kStar + "eoclip",
       "path/eo path/nz", 1, nullptr},
      {"six non-rectangular clips", std::string(kTriangle) + "clip 5 {" + kStar + "clip} repeat",
       "path/nz path/nz path/nz path/nz path/nz path/nz", 5, nullptr},
      // The chain's trapezoids become the older clip, its region rebuilt by
      // the new rule.
      {"the seventh materialises the chain",
       std::string(kTriangle) + "clip 6 {" + kStar + "clip} repeat " + kStar + "eoclip", "path/eo path/eo", 1,
       nullptr},
      {"a disjoint rectangle empties the clip", "10 10 20 20 rectclip 100 100 20 20 rectclip", "empty", 0, nullptr},
      {"clip of an empty path empties the clip", "newpath clip", "empty", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting with initclip makes each case independent of the one before. The empty result means
    // that no operand was left over and no error was reported.
    ASSERT_EQ(RunForStack("initclip " + c.job), "");
    EXPECT_EQ(ClipParts(), c.parts);
    EXPECT_EQ(ChainLength(), c.chain);
    if (c.box) {
      float b[4];
      CopyPathBBox(GetGStateClip(), b);
      char t[96];
      std::snprintf(t, sizeof t, "%g %g %g %g", b[0], b[1], b[2], b[3]);
      EXPECT_EQ(std::string(t), c.box);
    }
  }
  // Serials: 0 after initclip, then the counter's next value each time; an
  // empty clip keeps its serial.
  ASSERT_EQ(RunForStack("initclip"), "");
  EXPECT_EQ(GetClipSerial(), 0);
  ASSERT_EQ(RunForStack(std::string(kTriangle) + "clip"), "");
  // The counter's starting value is not fixed, so the later serials are checked as distances from
  // this one.
  const int32_t first = GetClipSerial();
  EXPECT_GT(first, 0);
  ASSERT_EQ(RunForStack("0 0 50 50 rectclip"), "");
  EXPECT_EQ(GetClipSerial(), first + 1);
  ASSERT_EQ(RunForStack("newpath clip"), "");
  const int32_t emptied = GetClipSerial();
  EXPECT_EQ(emptied, first + 2);
  ASSERT_EQ(RunForStack(std::string(kTriangle) + "clip 0 0 5 5 rectclip"), "");
  EXPECT_EQ(GetClipSerial(), emptied) << "an empty clip stays as it is";
  // clippath: an empty clip is a moveto to the device origin and a closepath;
  // clip leaves the path, rectclip empties it.
  EXPECT_EQ(RunForStack("clippath {(m) 3 1 roll} {(l)} {(c)} {(h)} pathforall"), "(m) 0.0 0.0 (h)");
  EXPECT_EQ(RunForStack(std::string("initclip ") + kTriangle + "clip pathbbox"), "10.0 10.0 150.0 170.0");
  // The empty procedures leave a path's coordinates on the stack, so a count of 0 shows that
  // rectclip emptied the path.
  EXPECT_EQ(RunForStack("initclip 0 0 moveto 1 1 2 2 rectclip {} {} {} {} pathforall count"), "0");
  // Seven numbers do not divide into rectangles of four.
  EXPECT_EQ(RunForStack("[1 2 3 4 5 6 7] rectclip"), "error: typecheck");
}

TEST_F(PaintingTest, ThePDFOutputIsToldOfEveryPaintThatCanShow) {
  // The device makes no marks, so the calls noted here also show that the PDF output does not
  // depend on it.
  UseDevice(false);
  TellPDF();
  struct Case {
    const char* name;
    std::string job;
    std::vector<std::string> calls;
  };
  // Two boxes are worked out by hand. The rectstroke path stays 10 to 40 by 20 to 60 because the
  // matrix with the factor 2 affects the line and not the path. A line at height 50 with width 4
  // gives an outline from 48 to 52.
  const std::vector<Case> cases = {
      {"fill and eofill", std::string(kTriangle) + "fill " + kTriangle + "eofill",
       {"fill 10 10 150 170", "eofill 10 10 150 170"}},
      {"an empty path", "newpath fill newpath eofill newpath stroke", {}},
      {"an empty clip", "newpath clip " + std::string(kTriangle) + "fill " + kTriangle + "stroke", {}},
      {"a fill disjoint from the clip; a stroke is still told",
       "0 0 20 20 rectclip newpath 100 100 moveto 120 100 lineto 110 120 lineto closepath gsave fill grestore stroke",
       {"stroke 100 100 120 120"}},
      {"a rectangle path fills through its region", "initclip clippath fill", {"fill 0 0 200 200"}},
      {"rectfill with four numbers and with an array",
       "2 0 0 2 10 5 matrix astore setmatrix 1 2 3 4 rectfill [0 0 1 1 5 5 -1 -1] rectfill",
       {"rectfill 1 2 3 4 [2 0 0 2 10 5]", "rectfill 0 0 1 1 [2 0 0 2 10 5]", "rectfill 5 5 -1 -1 [2 0 0 2 10 5]"}},
      {"rectstroke with a matrix strokes the path built under the old one",
       "initmatrix 10 20 30 40 [2 0 0 1 0 0] rectstroke", {"stroke 10 20 40 60"}},
      {"a pattern colour without a pattern paints nothing",
       "/Pattern setcolorspace " + std::string(kTriangle) + "fill 10 20 -5 -6 rectfill", {}},
      {"strokepath fill fills the outline", "newpath 50 50 moveto 100 50 lineto 4 setlinewidth strokepath fill",
       {"fill 50 48 100 52"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is shared, so calls of the previous case have to go before the job runs.
    g_calls.clear();
    ASSERT_EQ(RunForStack("initgraphics " + c.job + " {} {} {} {} pathforall count"), "0")
        << "every paint leaves the path empty";
    EXPECT_EQ(g_calls, c.calls);
  }
  // Operand errors and an empty clip's rectfill.
  EXPECT_EQ(RunForStack("[1 2 3 4 5 6 7] rectfill"), "error: typecheck");
  EXPECT_EQ(RunForStack("1 2 (a) 4 rectfill"), "error: typecheck");
  g_calls.clear();
  // The 9 beneath each set of operands has to survive, which shows that rectfill takes exactly its
  // own operands even when the empty clip stops the painting.
  EXPECT_EQ(RunForStack("newpath clip 9 1 2 3 4 rectfill 9 [1 2 3 4] rectfill"), "9 9");
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(PaintingTest, StrokepathGivesTheStrokeRegionsBoundsAndClosedSubpaths) {
  UseDevice(false);
  ASSERT_EQ(RunForStack("newpath 20 30 moveto 80 30 lineto 80 90 lineto 6 setlinewidth 2 setlinecap strokepath"), "");
  float expected[4];
  // The expected bounds are read from the region that strokepath attached to the path, so outline
  // and region are held against each other and not against fixed numbers.
  RegionDeviceBounds(expected, RefTo<RegionList>(RefTo<RegionHolder>(GetGStatePath()->region)->region));
  char t[96];
  std::snprintf(t, sizeof t, "%.1f %.1f %.1f %.1f", expected[0], expected[1], expected[2], expected[3]);
  // Each turn rounds the top number to tenths and rolls it to the bottom, so four turns bring back
  // the original order. Rounding moves a value by at most 0.05, the tolerance used below.
  std::string box = RunForStack("pathbbox 4 {10 mul round 10 div 4 1 roll} repeat");
  // pathbbox answers reals as cvs prints them.
  float got[4];
  ASSERT_EQ(std::sscanf(box.c_str(), "%f %f %f %f", &got[0], &got[1], &got[2], &got[3]), 4) << box;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 0.05f) << i;
  // Every subpath of the outline is closed.
  EXPECT_EQ(RunForStack("newpath 20 30 moveto 80 30 lineto 80 90 lineto strokepath "
                        "0 {pop pop 1 add} {pop pop} {6 {pop} repeat} {1 sub} pathforall"),
            "0");
}

// The painting route: what a painting device's fills and strokes leave in
// the collected regions is what the fillers and the stroker make of the
// path, within the clip.
TEST_F(PaintingTest, CollectedRegionsAreTheFillersAndTheStrokersPixels) {
  // The device has to paint here, since the fill and stroke routes otherwise return before
  // reaching the sink.
  UseDevice(true);
  struct Case {
    const char* name;
    std::string path;  // builds the current path
    const char* paint;
    bool evenOdd;
    bool stroke;
  };
  const std::vector<Case> cases = {
      {"triangle fill", kTriangle, "fill", false, false},
      {"star eofill", kStar, "eofill", true, false},
      {"star fill", kStar, "fill", false, false},
      {"polyline stroke", "newpath 20 30 moveto 170 60 lineto 40 150 lineto 5 setlinewidth 1 setlinejoin ",
       "stroke", false, true},
  };
  // The three clips are the whole 200 by 200 area, a smaller rectangle and a triangle, which take
  // the sink through its rectangular and its general clipping.
  for (const char* clip : {"", "30 25 120 130 rectclip ", "newpath 0 0 moveto 200 0 lineto 0 200 lineto clip "}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " under \"" + clip + "\"");
      ASSERT_EQ(RunForStack(std::string("initgraphics ") + clip + c.path), "");
      // The reference from the same path and clip.
      PathRecord copy;
      // The path is copied before the paint because fill and stroke leave the current path empty.
      CopyPathRecord(&copy, GetGStatePath());
      RegionList* reference;
      if (c.stroke) {
        StrokeParams params{};
        GetStrokeParams(&params);
        // The same arguments as in StrokedPathRegion, so the reference is the region strokepath
        // would get.
        reference = BuildPathRegion(PathList(&copy), g_gstate->flatness, 0, &params, 0, 0, 1);
      } else {
        reference = BuildPathRegion(PathList(&copy), g_gstate->flatness, c.evenOdd, nullptr, 1, 0, 0);
      }
      Bitmap want(0, 0, 200, 200), clipBits(0, 0, 200, 200), got(0, 0, 200, 200);
      DrawRegion(reference, &want);
      DrawRegion(GetClipRegion(), &clipBits);
      // The reference was built without a clip, so it is cut to the clip here, pixel by pixel.
      for (size_t i = 0; i < want.bits.size(); ++i) want.bits[i] &= clipBits.bits[i];
      FreeRegionList(reference);
      ClearPathRecord(&copy);
      // Collecting is on just for the paint itself, so nothing from the set-up job can enter the
      // list.
      g_gstateChain->collecting = 1;
      ASSERT_EQ(RunForStack(c.paint), "");
      g_gstateChain->collecting = 0;
      RegionList* collected = TakeCollectedRegions();
      ASSERT_NE(collected, nullptr);
      DrawRegion(collected, &got);
      FreeRegionList(collected);
      // Bitmaps are compared because the same area can be split into trapezoids in more than one
      // way.
      EXPECT_EQ(BitmapText(got), BitmapText(want));
    }
  }
  // rectfill's trapezoids are the rectangle's pixels.
  ASSERT_EQ(RunForStack("initgraphics"), "");
  g_gstateChain->collecting = 1;
  ASSERT_EQ(RunForStack("10 20 30.5 40 rectfill [100 100 -10 -10] rectfill"), "");
  g_gstateChain->collecting = 0;
  RegionList* collected = TakeCollectedRegions();
  Bitmap got(0, 0, 200, 200), want(0, 0, 200, 200);
  DrawRegion(collected, &got);
  FreeRegionList(collected);
  // The width 30.5 from 10 ends at 40.5, and the partly covered column 40 counts as painted, hence
  // the bound of 41.
  for (int y = 20; y < 60; ++y)
    for (int x = 10; x < 41; ++x) want.Set(x, y);
  // The negative width and height reach back from 100, which covers columns and rows 90 to 99.
  for (int y = 90; y < 100; ++y)
    for (int x = 90; x < 100; ++x) want.Set(x, y);
  EXPECT_EQ(BitmapText(got), BitmapText(want));
}

TEST_F(PaintingTest, PagedTablesTakeWholePagesWithinTheLimit) {
  ASSERT_EQ(kPageSize, 8192);
  int32_t count = 200, pages = 0;
  // 200 items of 500 bytes and 100 bytes besides exceed the limit of 32768. What fits is (32768 -
  // 100) / 500, cut to 65 items, on four pages of 8192.
  void* t = AllocPagedTable(1, &count, &pages, 500, 100);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(count, 65) << "cut by the 32768-byte limit";
  EXPECT_EQ(pages, 4);
  FreePagedTable(t, pages);
  // With one page left, a wish of four pages gets what fits into one.
  PageArbiterOps* a = PageArbiter();
  ClientHandle* hog = a->RegisterMemoryClient(a, nullptr, nullptr, 0, 9999, -1, kDefaultStorageClass, "hog");
  ASSERT_NE(hog, nullptr);
  // Pages are taken one at a time until none is given, so the allocations below meet an exhausted
  // pool.
  std::vector<void*> taken;
  while (void* p = hog->ops->AllocPages(1, hog)) taken.push_back(p);
  ASSERT_FALSE(taken.empty());
  count = 60;
  // The minimum of 10 items needs 5100 bytes and so one page. With none free, the call raises
  // limitcheck instead of returning a smaller table.
  EXPECT_EQ(Raised([&] { AllocPagedTable(10, &count, &pages, 500, 100); }), static_cast<int32_t>(PSError::limitcheck) + 1)
      << "nothing left";
  hog->ops->FreePages(taken.back(), 1, hog);
  taken.pop_back();
  count = 60;
  // 60 items would need 30100 bytes, or four pages, but one is free. It holds (8192 - 100) / 500,
  // cut to 16 items, which still meets the minimum of 10.
  t = AllocPagedTable(10, &count, &pages, 500, 100);
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(count, 16) << "what fits into the minimum page count";
  FreePagedTable(t, pages);
  // The hoarded pages go back, since the arbiter would otherwise have none for whatever runs next.
  for (void* p : taken) hog->ops->FreePages(p, 1, hog);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
