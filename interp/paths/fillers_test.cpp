/*
 * Checks the two fillers, spans and trapezoids, pixel by pixel against a reference fill of the
 * same polygon. Polygons are kept in sixteenths of a pixel, written out as path text, parsed into
 * a segment list, filled into a region and drawn into a bitmap. A pixel counts as painted when the
 * shape covers some of its interior, not just its centre. Further tests cover the region builder,
 * region intersection, the choice of filler, the filter for outside points, the lending of the
 * scan buffer and hairlines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "interp/paths/decomposer.h"
#include "interp/paths/fillpath.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/pathwalk.h"
#include "interp/paths/regionbuild.h"
#include "interp/paths/regionops.h"
#include "interp/paths/scanfill.h"
#include "tests/corecontext.h"
#include "tests/pathtext.h"
#include "tests/regionraster.h"
#include "tests/tempdir.h"

namespace {
namespace QUOR_UNITY_ID {

enum class Filler { Spans, Trapezoids };

class FillersTest : public CoreTest {
 protected:
  PathRecord path{};
  void TearDown() override { ClearPathRecord(&path); }
  // The fixture's one path is refilled by each call, so a returned list is valid only until the
  // next call or the teardown. Callers finish with one list before asking for another.
  const SegmentList* List(const std::string& text) {
    ClearPathRecord(&path);
    path = PathRecord{};
    AppendSegmentText(&path, text.c_str());
    return PathList(&path);
  }
};

// The region of a list with the filler forced.
RegionList* RegionOf(const SegmentList* l, Filler filler, bool evenOdd) {
  if (filler == Filler::Trapezoids) return BuildPathRegion(l, 1.0f, evenOdd, nullptr, 1, 1, 0);
  // The span filler is driven by hand through a region builder, in the order acquire, initialise,
  // fill, take, release. The region outlives the builder and is the caller's to free, as with the
  // other branch.
  FillSink* sink = AcquireRegionBuilder();
  InitRegionBuilder(sink);
  FillSpansFromSegments(l, 1.0f, evenOdd, sink, nullptr);
  RegionList* r = TakeRegion(1, sink);
  ReleaseRegionBuilder(sink);
  return r;
}

// Turns pixel coordinates into sixteenths, 10.5 becoming 168. The cast cuts off any remainder, so
// table entries should be multiples of 1/16, otherwise the polygon differs from the numbers
// written.
Polygon Scaled(std::initializer_list<std::initializer_list<std::pair<double, double>>> subpaths) {
  Polygon p;
  for (const auto& sp : subpaths) {
    p.emplace_back();
    for (auto [x, y] : sp) p.back().push_back({static_cast<int32_t>(x * 16), static_cast<int32_t>(y * 16)});
  }
  return p;
}

// The name is also the stem of the golden files: bow-tie is compared with bow-tie-nz.txt and
// bow-tie-eo.txt.
struct Case {
  const char* name;
  Polygon polygon;
};

// The shapes with crossing or nested outlines tell the two winding rules apart: nested-same-way is
// solid by non-zero, where the inner winding is 2, and has a hole by even-odd.
std::vector<Case> PolygonTable() {
  return {
      {"square-on-pixels", Scaled({{{10, 10}, {20, 10}, {20, 20}, {10, 20}}})},
      {"square-off-pixels", Scaled({{{10.5, 10.5}, {20.5, 10.5}, {20.5, 20.5}, {10.5, 20.5}}})},
      {"triangle", Scaled({{{0, 0}, {10, 0}, {0, 10}}})},
      {"slanted-triangle", Scaled({{{2.25, 1.5}, {17.75, 6.0625}, {7.5, 15.875}}})},
      {"bow-tie", Scaled({{{0, 0}, {12, 10}, {12, 0}, {0, 10}}})},
      {"nested-same-way", Scaled({{{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}})},
      {"self-overlap", Scaled({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{5, 3.5}, {15, 3.5}, {15, 13.5}, {5, 13.5}}})},
      {"sliver", Scaled({{{0, 0}, {30, 1.25}, {0, 0.5}}})},
      {"edge-on-row-boundary", Scaled({{{3, 4}, {9, 4}, {12.5, 8}, {0.5, 8}}})},
  };
}

// A relative path, so the test has to run from the directory that contains interp.
std::string GoldenPath(const std::string& name) {
  return "interp/paths/testdata/" + name + ".txt";
}

TEST_F(FillersTest, PolygonTableMatchesTheReferenceAndTheGoldenDumps) {
  for (const Case& c : PolygonTable()) {
    const SegmentList* l = List(PolygonText(c.polygon));
    for (bool evenOdd : {false, true}) {
      // The bitmap starts at -2, -2, so paint that strays over the left or top edge shows up as a
      // difference.
      Bitmap reference(-2, -2, 40, 30);
      ExactFill(c.polygon, evenOdd, &reference);
      std::string dumps;
      for (Filler f : {Filler::Spans, Filler::Trapezoids}) {
        RegionList* r = RegionOf(l, f, evenOdd);
        Bitmap got(-2, -2, 40, 30);
        DrawRegion(r, &got);
        const char* fname = f == Filler::Spans ? "spans" : "trapezoids";
        EXPECT_EQ(BitmapText(got), BitmapText(reference)) << c.name << " " << fname << (evenOdd ? " even-odd" : " non-zero")
                                                          << "\n" << RegionText(r);
        dumps += std::string(fname) + "\n" + RegionText(r);
        FreeRegionList(r);
      }
      const std::string golden = GoldenPath(std::string(c.name) + (evenOdd ? "-eo" : "-nz"));
      // With this variable set the dumps are written instead of compared, while the pixel check
      // above still applies. A golden file that cannot be opened reads as empty text and so fails
      // the comparison.
      if (getenv("QUOR_WRITE_GOLDEN")) {
        std::ofstream(golden) << dumps;
      } else {
        std::ifstream in(golden);
        std::stringstream want;
        want << in.rdbuf();
        EXPECT_EQ(dumps, want.str()) << golden;
      }
    }
  }
  // The named cases as rows and pixels.
  for (Filler f : {Filler::Spans, Filler::Trapezoids}) {
    RegionList* r = RegionOf(List("m 10 10 l 20 10 l 20 20 l 10 20 h"), f, false);
    Bitmap b(0, 0, 30, 30);
    DrawRegion(r, &b);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) EXPECT_EQ(b.Get(x, y), x >= 10 && x < 20 && y >= 10 && y < 20) << x << "," << y;
    FreeRegionList(r);
    // Shifted by half a pixel, the square still measures 10 but touches columns and rows 10 to 20,
    // eleven each way, and the half-covered ones are painted too.
    r = RegionOf(List("m 10.5 10.5 l 20.5 10.5 l 20.5 20.5 l 10.5 20.5 h"), f, false);
    Bitmap c(0, 0, 30, 30);
    DrawRegion(r, &c);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) EXPECT_EQ(c.Get(x, y), x >= 10 && x < 21 && y >= 10 && y <= 20) << x << "," << y;
    FreeRegionList(r);
  }
}

// An exception: the pixel's square has an edge passing within 2^-8 pixel of
// one of its corners or sides, where the trapezoid's rounded per-row slope
// or the span filler's half-crossing winding decides.
bool NearEdge(const Polygon& p, int32_t px, int32_t py) {
  for (const auto& sp : p)
    for (size_t i = 0; i < sp.size(); ++i) {
      auto a = sp[i], b = sp[(i + 1) % sp.size()];
      double ax = a.first / 16.0, ay = a.second / 16.0, bx = b.first / 16.0, by = b.second / 16.0;
      for (int cy = py; cy <= py + 1; ++cy) {
        // A horizontal edge has no single crossing and would divide by zero below. Grid rows
        // outside the edge's height are not crossed at all.
        if (ay == by || cy < std::min(ay, by) || cy > std::max(ay, by)) continue;
        // The edge's x on the grid row cy. An edge from (0, 0) to (10, 5) meets row 1 at x = 2,
        // exactly a corner, so the four pixels around (2, 1) count as near.
        double x = ax + (cy - ay) * (bx - ax) / (by - ay);
        for (int cx = px; cx <= px + 1; ++cx)
          if (std::abs(x - cx) < 1.0 / 256) return true;
      }
    }
  return false;
}


// The polygon filled on a page of side x side points as a PDF, y downwards.
std::string PolygonPDF(const Polygon& p, bool evenOdd, int32_t side) {
  char line[96];
  // PDF's y axis points upwards. The matrix maps (x, y) to (x, side - y), which puts row 0 at the
  // top as in the bitmaps.
  std::snprintf(line, sizeof line, "1 0 0 -1 0 %d cm\n", side);
  std::string content = line;
  for (const auto& sp : p) {
    for (size_t i = 0; i < sp.size(); ++i) {
      // Four decimals hold any sixteenth exactly, 1/16 being 0.0625, so the PDF describes the same
      // polygon without rounding.
      std::snprintf(line, sizeof line, "%.4f %.4f %s\n", sp[i].first / 16.0, sp[i].second / 16.0, i == 0 ? "m" : "l");
      content += line;
    }
    content += "h\n";
  }
  content += evenOdd ? "f*\n" : "f\n";
  std::snprintf(line, sizeof line, "%d", side);
  const std::string objects[] = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      std::string("<</Type/Page/Parent 2 0 R/MediaBox[0 0 ") + line + " " + line + "]/Contents 4 0 R>>",
      "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "endstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < 4; ++i) {
    // The cross-reference table needs each object's byte offset, so it is noted just before the
    // object is appended.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    // An entry must be exactly 20 bytes: ten digits, a space, five digits, a space, n, and the
    // two-character ending of space and newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<</Size 5/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// mutool's pixels without antialiasing (it samples pixel centres); false
// when mutool cannot be run.
bool MutoolPixels(const TempFolder& folder, const std::string& pdf, int32_t side, Bitmap* out) {
  folder.Write("p.pdf", pdf);
  // At 72 dpi a point is one pixel, so a page of side points gives an image of side pixels each
  // way.
  const std::string command = "mutool draw -q -A 0 -r 72 -c gray -o " + folder.At("p.pgm") + " " + folder.At("p.pdf") + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  std::string pgm = folder.Read("p.pgm");
  int w = 0, h = 0, maxval = 0, consumed = 0;
  // The count from %n is not among the conversions sscanf reports, hence 3. A single whitespace
  // byte separates the header from the pixel data, hence the 1 added to get the start.
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &consumed) != 3 || w != side || h != side) return false;
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (pgm.size() < start + static_cast<size_t>(w * h)) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (static_cast<uint8_t>(pgm[start + static_cast<size_t>(y * w + x)]) < 128) out->Set(x, y);
  return true;
}

TEST_F(FillersTest, RandomPolygonsGiveTheReferencePixels) {
  // A fixed seed gives the same polygons on each run, so a polygon number in a failure can be
  // found again.
  std::mt19937 rng(20261217);
  int explainedCount = 0;
  std::string unexplained, beyond;
  TempFolder folder;
  bool mutool = true;
  for (int n = 0; n < 500; ++n) {
    // Between 3 and 40 vertices, in a square of 2 to 500 pixels expressed in sixteenths.
    const int vertices = 3 + static_cast<int>(rng() % 38);
    const int size = 16 * (2 + static_cast<int>(rng() % 499));
    // The braced pair is evaluated left to right, so x is drawn before y and the sequence does not
    // depend on the compiler.
    Polygon p(1);
    for (int v = 0; v < vertices; ++v)
      p[0].push_back({static_cast<int32_t>(rng() % size), static_cast<int32_t>(rng() % size)});
    const bool evenOdd = rng() & 1;
    const SegmentList* l = List(PolygonText(p));
    // Leaves two spare pixels on each side: a size of 160 sixteenths is 10 pixels, and the
    // bitmap's 14 columns run from -2 to 11.
    const int32_t side = size / 16 + 4;
    Bitmap reference(-2, -2, side, side);
    ExactFill(p, evenOdd, &reference);
    // mutool samples pixel centres: what it paints lies within the reference.
    if (mutool && n < 60) {
      Bitmap centres(0, 0, side, side);
      mutool = MutoolPixels(folder, PolygonPDF(p, evenOdd, side), side, &centres);
      for (int y = 0; mutool && y < side; ++y)
        for (int x = 0; x < side; ++x)
          if (centres.Get(x, y) && !reference.Get(x, y) && beyond.size() < 2000)
            beyond += "polygon " + std::to_string(n) + " pixel " + std::to_string(x) + "," + std::to_string(y) + "\n";
    }
    for (Filler f : {Filler::Spans, Filler::Trapezoids}) {
      RegionList* r = RegionOf(l, f, evenOdd);
      Bitmap got(-2, -2, side, side);
      DrawRegion(r, &got);
      FreeRegionList(r);
      int32_t bad = 0;
      std::string first;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          const int32_t dx = x - 2, dy = y - 2;
          if (got.Get(dx, dy) == reference.Get(dx, dy)) continue;
          // Differences at such pixels are counted and reported but do not fail the test. The
          // remaining ones do.
          if (NearEdge(p, dx, dy)) {
            ++explainedCount;
            continue;
          }
          if (bad++ == 0)
            first = std::to_string(dx) + "," + std::to_string(dy) + (got.Get(dx, dy) ? " extra" : " missing");
        }
      // The polygon's own text is recorded so that it can be replayed alone. The length limit
      // keeps a widespread failure readable.
      if (bad > 0 && unexplained.size() < 4000)
        unexplained += "polygon " + std::to_string(n) + (f == Filler::Spans ? " spans " : " trapezoids ") +
                       (evenOdd ? "eo " : "nz ") + std::to_string(bad) + " pixels, first " + first + ": " +
                       PolygonText(p) + "\n";
    }
  }
  EXPECT_EQ(unexplained, "");
  EXPECT_TRUE(mutool) << "mutool draw could not be run";
  EXPECT_EQ(beyond, "") << "mutool paints outside the reference";
  if (explainedCount) std::printf("%d pixels decided by the rounding of an edge at a pixel corner\n", explainedCount);
}

TEST_F(FillersTest, SinkAndBuilderCases) {
  // A flat point trapezoid covers one pixel of its row.
  Bitmap b(0, 0, 10, 10);
  BitmapSink bs(&b);
  SetSinkClipFlag(&bs.sink, 0);
  // The values are 16.16 fixed point, 0x58000 being 5.5 and 0x30000 being 3. A shape without width
  // or height at (3, 5.5) still takes row 5 and column 3, stored with exclusive ends 6 and 4.
  AddTrapezoid(0x58000, 0x58000, 0x30000, 0x30000, 0x30000, 0x30000, &bs.sink);
  ASSERT_EQ(bs.node.count, 1);
  const TrapezoidItem& t = bs.items[0];
  EXPECT_EQ(t.ytop, 5);
  EXPECT_EQ(t.ybottom, 6);
  EXPECT_EQ(t.leftFirst, 3);
  EXPECT_EQ(t.rightFirst, 4);
  // A right edge left of the left edge adds nothing and leaves the box.
  AddTrapezoid(0x90000, 0x70000, 0x50000, 0x20000, 0x50000, 0x20000, &bs.sink);
  EXPECT_EQ(bs.node.count, 1);
  // SetSinkBox refuses xmax 16000.
  const float refused[4] = {0, 0, 16000, 10};
  const float taken[4] = {0, 0, 15999.5f, 10};
  EXPECT_EQ(SetSinkBox(refused, &bs.sink), 0);
  EXPECT_EQ(SetSinkBox(taken, &bs.sink), 1);
  // The stored bound is rounded up, so 15999.5 is accepted and becomes 16000, the same value that
  // is refused as input.
  EXPECT_EQ(bs.node.box.xmax, 16000);
  // A second builder while the first is busy; nothing filled gives one empty node.
  FillSink* first = AcquireRegionBuilder();
  FillSink* second = AcquireRegionBuilder();
  EXPECT_NE(first, second);
  InitRegionBuilder(second);
  RegionList* empty = TakeRegion(1, second);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->kind, kRegionEmpty);
  FreeRegionList(empty);
  ReleaseRegionBuilder(second);
  ReleaseRegionBuilder(first);
  // A released builder is handed out again, so the pointer is the one from the first call.
  EXPECT_EQ(AcquireRegionBuilder(), first);
  ReleaseRegionBuilder(first);
}

TEST_F(FillersTest, ChooseSpanFillerTable) {
  // Makes a zigzag of n points between x 0 and 5 whose last point lies at height h, so n must be
  // at least 2. The optional curve adds three points, turning 4 into 7.
  auto points = [](int n, double h, bool curve) {
    std::string t = "m 0 0 ";
    for (int i = 1; i < n; ++i) t += "l " + std::to_string(i % 2 ? 5 : 0) + " " + std::to_string(h * i / (n - 1)) + " ";
    if (curve) t += "c 1 1 2 2 3 3 ";
    return t + "h";
  };
  struct Row {
    const char* name;
    std::string text;
    // 1 stands for the span filler. The rows come in pairs around a limit: 20 points change over
    // between heights 1700 and 1800, and 10 points between 90 and 120.
    int32_t want;
  } rows[] = {
      {"triangle, any height", "m 0 0 l 10 5000 l 0 9000 h", 0},
      {"20 points, 1700 high", points(20, 1700, false), 1},
      {"20 points, 1800 high", points(20, 1800, false), 0},
      {"10 points, 90 high", points(10, 90, false), 1},
      {"10 points, 120 high", points(10, 120, false), 0},
      {"a curve, 7 points", points(4, 50, true), 1},
  };
  for (const Row& r : rows) EXPECT_EQ(ChooseSpanFiller(List(r.text), 1), r.want) << r.name;
  EXPECT_EQ(ChooseSpanFiller(List(points(4, 50, true)), 0), 1) << "curves not considered";
}

TEST_F(FillersTest, PathsBeyondTheSquareAndTheOutsideFilter) {
  // Nothing of this path lies within the 16000 limit. The result is a single empty node, not null,
  // so a caller can still walk and free it.
  RegionList* r = BuildPathRegion(List("m 16001 0 l 17000 0 l 17000 10 h"), 1.0f, 0, nullptr, 1, 0, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, kRegionEmpty);
  EXPECT_EQ(r->next, 0u);
  FreeRegionList(r);
  // 1000 points left of the widened box reach the filler as two.
  std::string text = "m 50 50 ";
  for (int i = 0; i < 1000; ++i) text += "l -100 " + std::to_string(i % 90) + " ";
  text += "l 60 60 h";
  // Static because the callbacks are plain function pointers, so the lambdas cannot capture a
  // local. It is reset before use in case the test runs more than once in a process.
  static int delivered;
  delivered = 0;
  auto point = [](uint32_t, uint32_t, void*) { ++delivered; };
  auto close = [](void*) {};
  PathSegmentCallbacks cb{point, point, nullptr, close, nullptr, nullptr};
  const float box[4] = {0, 0, 100, 100};
  const float flatness = 1.0f;
  WalkSegmentList(List(text), 1, &flatness, &cb, nullptr, box, 1);
  // The moveto, two points standing for the outside run, and the line to 60 60. The close callback
  // does not count.
  EXPECT_EQ(delivered, 1 + 2 + 1);
}

// Bounds are exclusive at the end: Rect(3, 0, 8, 4) covers columns 3 to 7 and rows 0 to 3. Both
// slopes are zero, and the right edge carries the full fraction 0xFFFF on top of x1.
TrapezoidItem Rect(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return TrapezoidItem{y0, y1, x0, x0, x0 * 65536, 0, x1, x1, x1 * 65536 + 0xFFFF, 0};
}

// The first append gets null and starts the list, so the returned pointer has to be kept each
// time. No items give null. The caller frees the list.
RegionList* RegionOfItems(std::initializer_list<TrapezoidItem> items) {
  RegionList* l = nullptr;
  for (const TrapezoidItem& t : items) {
    RegionBox b;
    TrapezoidBox(&b, &t);
    l = AppendRegionItem(l, kRegionTrapezoids, &t, sizeof t, &b);
  }
  return l;
}

// Nodes of other kinds add nothing, and a null list gives 0.
int32_t TrapezoidCount(const RegionList* r) {
  int32_t n = 0;
  for (; r; r = RefTo<RegionList>(r->next))
    if (r->kind == kRegionTrapezoids) n += r->count;
  return n;
}

TEST_F(FillersTest, RegionIntersectionCases) {
  RegionList* a = RegionOfItems({Rect(0, 0, 10, 10)});
  RegionList* b = RegionOfItems({Rect(5, 5, 15, 15)});
  RegionList* c = IntersectRegions(a, b, nullptr, 0);
  EXPECT_EQ(TrapezoidCount(c), 1);
  Bitmap bm(0, 0, 20, 20);
  DrawRegion(c, &bm);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(bm.Get(x, y), x >= 5 && x < 10 && y >= 5 && y < 10);
  FreeRegionList(c);
  // Itself: a copy.
  c = IntersectRegions(a, a, nullptr, 0);
  EXPECT_EQ(RegionText(c), RegionText(a));
  FreeRegionList(c);
  // Touching at one pixel, and the point test's bounds.
  RegionList* d = RegionOfItems({Rect(9, 9, 12, 12)});
  // The first square ends at 10 exclusive, so one starting at 9 shares the pixel (9, 9) and one
  // starting at 10 shares none.
  RegionList* e = RegionOfItems({Rect(10, 10, 12, 12)});
  EXPECT_TRUE(RegionsIntersect(a, d));
  EXPECT_FALSE(RegionsIntersect(a, e));
  const TrapezoidItem r = Rect(3, 0, 8, 4);
  EXPECT_TRUE(PointInTrapezoids(&r, 1, 3, 2));
  EXPECT_FALSE(PointInTrapezoids(&r, 1, 8, 2));
  FreeRegionList(d);
  FreeRegionList(e);
  FreeRegionList(a);
  FreeRegionList(b);
  // Crossing left edges split at the crossing row.
  Bitmap none(0, 0, 1, 1);
  BitmapSink s1(&none);
  SetSinkClipFlag(&s1.sink, 0);
  AddTrapezoid(20 << 16, 0, 20 << 16, 40 << 16, 0, 40 << 16, &s1.sink);  // left edge 0 -> 20
  AddTrapezoid(20 << 16, 0, 0, 40 << 16, 20 << 16, 40 << 16, &s1.sink);  // left edge 20 -> 0
  RegionList* l1 = RegionOfItems({s1.items[0]});
  RegionList* l2 = RegionOfItems({s1.items[1]});
  // The left edges run 0 to 20 and 20 to 0 over 20 rows and meet at x = 10 in row 10. The common
  // part follows the larger of the two, which bends there, so one trapezoid cannot describe it.
  c = IntersectRegions(l1, l2, nullptr, 0);
  EXPECT_EQ(TrapezoidCount(c), 2) << RegionText(c);
  Bitmap want(0, 0, 45, 22), got(0, 0, 45, 22);
  DrawRegion(c, &got);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 45; ++x)
      if (PointInTrapezoids(&s1.items[0], 1, x, y) && PointInTrapezoids(&s1.items[1], 1, x, y)) want.Set(x, y);
  EXPECT_EQ(BitmapText(got), BitmapText(want));
  FreeRegionList(c);
  FreeRegionList(l1);
  FreeRegionList(l2);
}

TEST_F(FillersTest, BandIntersectionsOverTheBufferComeAsSeveralBands) {
  // Two span regions of many rows of several intervals.
  std::string stripes;
  // Twelve stripes two pixels wide with gaps of one: columns 0 and 1, 3 and 4, up to 33 and 34.
  // Cut to rows 1 to 149, that still leaves 12 intervals in each of 149 rows.
  for (int i = 0; i < 12; ++i) {
    const int x = 3 * i;
    stripes += "m " + std::to_string(x) + " 0 l " + std::to_string(x + 2) + " 0 l " + std::to_string(x + 2) +
               " 200 l " + std::to_string(x) + " 200 h ";
  }
  RegionList* a = RegionOf(List(stripes), Filler::Spans, false);
  RegionList* b = RegionOf(List("m 1 1 l 40 1 l 40 150 l 1 150 h"), Filler::Spans, false);
  RegionList* c = IntersectRegions(a, b, nullptr, 0);
  ASSERT_NE(c, nullptr);
  int32_t bands = 0, lastBottom = 1;
  // A node may hold several bands, so the bands are counted and not the nodes.
  for (const RegionList* n = c; n; n = RefTo<RegionList>(n->next))
    for (int32_t i = 0; n->kind == kRegionBands && i < n->count; ++i) ++bands;
  EXPECT_GT(bands, 1);
  Bitmap got(0, 0, 50, 210), want(0, 0, 50, 210);
  DrawRegion(c, &got);
  Bitmap ba(0, 0, 50, 210), bb(0, 0, 50, 210);
  DrawRegion(a, &ba);
  DrawRegion(b, &bb);
  for (int y = 0; y < 210; ++y)
    for (int x = 0; x < 50; ++x)
      if (ba.Get(x, y) && bb.Get(x, y)) want.Set(x, y);
  EXPECT_EQ(BitmapText(got), BitmapText(want));
  (void)lastBottom;
  FreeRegionList(a);
  FreeRegionList(b);
  FreeRegionList(c);
}

TEST_F(FillersTest, ScanBufferLending) {
  int32_t size = 0;
  void* buffer = AcquireScanBuffer(&size);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 16384);
  EXPECT_EQ(AcquireScanBuffer(&size), nullptr) << "lent twice";
  ReleaseScanBuffer(buffer);
  // A running fill occupies the same memory. The request returns null instead of waiting, so a
  // borrower must be able to do without the buffer.
  InitScanMemory(nullptr);
  EXPECT_EQ(AcquireScanBuffer(&size), nullptr) << "while a fill runs";
  ReleaseScanMemory();
  buffer = AcquireScanBuffer(&size);
  EXPECT_NE(buffer, nullptr);
  ReleaseScanBuffer(buffer);
}

TEST_F(FillersTest, HairlinesAreOnePixelTraces) {
  struct Row {
    const char* name;
    double x0, y0, x1, y1;
    bool steep;
  } rows[] = {
      {"steep right", 0.5, 0.5, 3.5, 9.5, true},  {"steep left", 7.25, 0.5, 2.5, 11.75, true},
      {"shallow right", 0.5, 0.5, 9.5, 3.5, false}, {"shallow left", 12.5, 1.25, 1.5, 4.5, false},
      {"upwards", 3.5, 9.5, 0.5, 0.5, true},
  };
  for (const Row& r : rows) {
    Bitmap b(-2, -2, 20, 20);
    BitmapSink bs(&b);
    SetSinkClipFlag(&bs.sink, 0);
    const Fixed x = static_cast<Fixed>(r.x0 * 65536), y = static_cast<Fixed>(r.y0 * 65536);
    // The third and fourth arguments are the distances to the end point, not the end point itself.
    AddHairline(x, y, static_cast<Fixed>(r.x1 * 65536) - x, static_cast<Fixed>(r.y1 * 65536) - y, &bs.sink);
    // The sink gathers trapezoid items first, so the bitmap is read only after the flush.
    FlushToBitmapForTest(&bs.sink);
    // One pixel per row (steep) or per column (shallow), from end to end.
    const int c0 = static_cast<int>(std::floor(std::min(r.x0, r.x1))), c1 = static_cast<int>(std::floor(std::max(r.x0, r.x1)));
    const int r0 = static_cast<int>(std::floor(std::min(r.y0, r.y1))), r1 = static_cast<int>(std::floor(std::max(r.y0, r.y1)));
    // Walks the longer direction, rows for steep lines and columns for shallow ones. Steep left
    // runs from y 0.5 to 11.75, so each of the rows 0 to 11 must hold exactly one pixel: none
    // means a gap, two a thick spot.
    for (int k = r.steep ? r0 : c0; k <= (r.steep ? r1 : c1); ++k) {
      int n = 0;
      for (int j = -2; j < 18; ++j) n += (r.steep ? b.Get(j, k) : b.Get(k, j)) ? 1 : 0;
      EXPECT_EQ(n, 1) << r.name << " at " << k << "\n" << BitmapText(b);
    }
    // The pixels containing both end points must be painted: shallow left ends at (1.5, 4.5),
    // which is pixel (1, 4).
    EXPECT_TRUE(b.Get(static_cast<int>(std::floor(r.x0)), static_cast<int>(std::floor(r.y0)))) << r.name;
    EXPECT_TRUE(b.Get(static_cast<int>(std::floor(r.x1)), static_cast<int>(std::floor(r.y1)))) << r.name;
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
