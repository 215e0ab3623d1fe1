#include "interp/paths/insideness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/painting.h"
#include "interp/paths/regionbuild.h"
#include "interp/paths/regions.h"
#include "interp/paths/strokeparams.h"
#include "tests/psjob.h"
#include "tests/regionraster.h"

namespace {

void Box200(DeviceRecord*, int32_t box[4]) {
  box[0] = 0;
  box[1] = 200;
  box[2] = 0;
  box[3] = 200;
}

constexpr int32_t kMap = 64;  // pixels of a map side

// A page of one pixel per unit, like a 72-dpi page device.
class InsidenessTest : public PostScriptJobTest {
 protected:
  DeviceProcs procs{};
  void SetUp() override {
    PostScriptJobTest::SetUp();
    procs = *DefaultDeviceProcs();
    procs.initialClip = Box200;
    DeviceRecord* d = NewForwardingDevice(nullptr);
    d->procs = &procs;
    SetGStateDevice(d);
    ASSERT_EQ(RunForStack("initgraphics"), "");
  }
  // The job prints one character per pixel centre of the map: '#' where the
  // test (given x y, leaving a boolean) answers true.
  std::string Map(const std::string& setup, const std::string& test) {
    const std::string job = "initgraphics " + setup + " 0 1 " + std::to_string(kMap - 1) + " { /y exch def 0 1 " +
                            std::to_string(kMap - 1) + " { 0.5 add y 0.5 add " + test +
                            " {(#)} {(.)} ifelse print } for (\\n) print } for";
    std::string error;
    const std::string out = RunPostScript(job, &error);
    EXPECT_EQ(error, "") << job;
    return out;
  }
  // The same text from a region.
  static std::string Text(const RegionList* region) {
    Bitmap b(0, 0, kMap, kMap);
    DrawRegion(region, &b);
    std::string s;
    for (int32_t y = 0; y < kMap; ++y) {
      for (int32_t x = 0; x < kMap; ++x) s += b.Get(x, y) ? '#' : '.';
      s += '\n';
    }
    return s;
  }
  // The region the fillers or the stroker make of the path the job builds.
  RegionList* Reference(const std::string& path, bool evenOdd, bool stroke) {
    EXPECT_EQ(RunForStack("initgraphics " + path), "");
    PathRecord copy;
    CopyPathRecord(&copy, GetGStatePath());
    RegionList* r;
    if (stroke) {
      StrokeParams params{};
      GetStrokeParams(&params);
      r = BuildPathRegion(PathList(&copy), g_gstate->flatness, 0, &params, 0, 0, 1);
    } else {
      r = BuildPathRegion(PathList(&copy), g_gstate->flatness, evenOdd ? 1 : 0, nullptr, 1, 0, 0);
    }
    ClearPathRecord(&copy);
    return r;
  }
};

// Jobs and the stacks they leave.
void CheckStacks(const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [job, stack] : cases) EXPECT_EQ(RunForStack(job), stack) << job;
}

const char* kRectangle = "newpath 10 12 moveto 40 12 lineto 40 50 lineto 10 50 lineto closepath ";
const char* kNested =
    "newpath 4 4 moveto 60 4 lineto 60 60 lineto 4 60 lineto closepath "
    "20 20 moveto 44 20 lineto 44 44 lineto 20 44 lineto closepath ";
const char* kCircle = "newpath 32 30 25 0 360 arc closepath ";
const char* kPolyline = "newpath 5 8 moveto 58 20 lineto 12 55 lineto 50 60 lineto 6 setlinewidth 1 setlinejoin ";

// Maps of every operator over four shapes equal the pixels of the regions
// that filling and stroking those shapes make.
TEST_F(InsidenessTest, MapsOfEveryOperatorAreTheFillersAndTheStrokersPixels) {
  struct Case {
    const char* name;
    std::string path;  // builds the current path
    std::string user;  // the same as a user path
    bool evenOdd, stroke;
  };
  const std::string box = "0 0 64 64 setbbox ";
  const std::vector<Case> cases = {
      {"rectangle", kRectangle, "10 12 moveto 40 12 lineto 40 50 lineto 10 50 lineto closepath", false, false},
      {"nested squares, non-zero", kNested,
       "4 4 moveto 60 4 lineto 60 60 lineto 4 60 lineto closepath 20 20 moveto 44 20 lineto 44 44 lineto 20 44 "
       "lineto closepath",
       false, false},
      {"nested squares, even-odd", kNested,
       "4 4 moveto 60 4 lineto 60 60 lineto 4 60 lineto closepath 20 20 moveto 44 20 lineto 44 44 lineto 20 44 "
       "lineto closepath",
       true, false},
      {"circle", kCircle, "32 30 25 0 360 arc closepath", false, false},
      {"polyline stroked", kPolyline, "5 8 moveto 58 20 lineto 12 55 lineto 50 60 lineto", false, true},
  };
  std::set<uint32_t> kinds;  // both trapezoid and band nodes are looked into
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegionList* reference = Reference(c.path, c.evenOdd, c.stroke);
    for (const RegionList* n = reference; n; n = RefTo<RegionList>(n->next)) kinds.insert(n->kind);
    const std::string want = Text(reference);
    FreeRegionList(reference);
    ASSERT_NE(want.find('#'), std::string::npos);
    if (c.stroke) {
      EXPECT_EQ(Map(c.path, "instroke"), want);
      EXPECT_EQ(Map("6 setlinewidth 1 setlinejoin", "{" + box + c.user + "} inustroke"), want);
    } else {
      EXPECT_EQ(Map(c.path, c.evenOdd ? "ineofill" : "infill"), want);
      EXPECT_EQ(Map("", "{" + box + c.user + "} " + (c.evenOdd ? "inueofill" : "inufill")), want);
    }
  }
  EXPECT_TRUE(kinds.count(kRegionTrapezoids));
  EXPECT_TRUE(kinds.count(kRegionBands));
}

TEST_F(InsidenessTest, EdgesEmptyPathsAperturesAndRules) {
  const std::string nested =
      "{0 0 64 64 setbbox 4 4 moveto 60 4 lineto 60 60 lineto 4 60 lineto closepath "
      "20 20 moveto 44 20 lineto 44 44 lineto 20 44 lineto closepath} ";
  CheckStacks({
      // The left edge is inside, the right edge (the pixel beyond) outside.
      {"initgraphics newpath 10 10 moveto 30 10 lineto 30 20 lineto 10 20 lineto closepath 10 15 infill", "true"},
      {"initgraphics newpath 10 10 moveto 30 10 lineto 30 20 lineto 10 20 lineto closepath 30 15 infill", "false"},
      {"initgraphics newpath 10 10 moveto 30 10 lineto 30 20 lineto 10 20 lineto closepath 29.99 15 infill", "true"},
      {"initgraphics newpath 10 10 moveto 30 10 lineto 30 20 lineto 10 20 lineto closepath 9.99 15 infill", "false"},
      // A point far outside every node box.
      {"initgraphics newpath 10 10 moveto 30 10 lineto 30 20 lineto 10 20 lineto closepath 1e9 -1e9 infill", "false"},
      {"initgraphics newpath 5 5 infill", "false"},
      {"initgraphics newpath 5 5 instroke", "false"},
      {"initgraphics newpath 5 5 ineofill", "false"},
      // An aperture sharing one pixel with the rectangle, and one beside it.
      {"initgraphics newpath 10 10 moveto 30 10 lineto 30 20 lineto 10 20 lineto closepath "
       "{29 19 31 21 setbbox 29.2 19.2 moveto 30.8 19.2 lineto 30.8 20.8 lineto 29.2 20.8 lineto closepath} infill",
       "true"},
      {"initgraphics newpath 10 10 moveto 30 10 lineto 30 20 lineto 10 20 lineto closepath "
       "{30 20 32 22 setbbox 30.2 20.2 moveto 31.8 20.2 lineto 31.8 21.8 lineto 30.2 21.8 lineto closepath} infill",
       "false"},
      {"initgraphics newpath 10 10 moveto 30 10 lineto 30 20 lineto 10 20 lineto closepath "
       "[[29 19 31 21 29.2 19.2 30.8 19.2 30.8 20.8 29.2 20.8] <00 01 23 03 0a>] infill",
       "true"},
      // Two squares drawn the same way: the inner one is inside by the
      // non-zero rule, outside by the even-odd rule.
      {"initgraphics 32 32 " + nested + "inueofill 32 32 " + nested + "inufill", "false true"},
      {"initgraphics 10 30 {0 0 64 64 setbbox 4 4 moveto 60 4 lineto 60 60 lineto 4 60 lineto closepath} inueofill",
       "true"},
      // The stack stays as it was under the answer.
      {"initgraphics 7 newpath 5 5 infill", "7 false"},
      {"initgraphics infill", "error: stackunderflow"},
      {"initgraphics (a) 1 infill", "error: typecheck"},
      {"initgraphics 1 2 {0 0 10 10 setbbox 5 5 lineto} inufill", "error: typecheck"},
      {"initgraphics 1 {0 0 10 10 setbbox} inufill", "error: stackunderflow"},
  });
}

TEST_F(InsidenessTest, InustrokeTakesTheMatrixAndChecksItsOperands) {
  const std::string line = "{0 0 100 100 setbbox 10 50 moveto 90 50 lineto} ";
  CheckStacks({
      // Width 4; the matrix triples y, so the stroke reaches 6 pixels from the line.
      {"initgraphics 4 setlinewidth 50 54.5 " + line + "inustroke", "false"},
      {"initgraphics 4 setlinewidth 50 54.5 " + line + "[1 0 0 3 0 0] inustroke", "true"},
      {"initgraphics 4 setlinewidth 50 56.5 " + line + "[1 0 0 3 0 0] inustroke", "false"},
      {"initgraphics 4 setlinewidth 50 51.5 " + line + "inustroke", "true"},
      // An aperture; the graphics state comes back.
      {"initgraphics 4 setlinewidth 3 3 moveto {0 0 100 100 setbbox 80 45 moveto 82 45 lineto 82 47 lineto closepath} " +
           line + "[1 0 0 3 0 0] inustroke currentpoint matrix currentmatrix",
       "true 3.0 3.0 [1.0 0.0 0.0 1.0 0.0 0.0]"},
      {"initgraphics 50 50 5 inustroke", "error: typecheck"},
      {"initgraphics 50 (a) " + line + "inustroke", "error: typecheck"},
      {"initgraphics " + line + "inustroke", "error: stackunderflow"},
      {"initgraphics 50 50 {0 0 10 10 setbbox 5 5 lineto} inustroke currentpoint", "error: typecheck"},
  });
  EXPECT_EQ(RunForStack("initgraphics 1 1 moveto 50 50 {0 0 10 10 setbbox 5 5 lineto} {inustroke} stopped pop "
                        "clear currentpoint"),
            "1.0 1.0") << "grestore ran after the error";
}

}  // namespace

namespace {

// A stroke's placed dots are point items: each answers for its pixel.
TEST_F(InsidenessTest, PointItemsAnswerForTheirPixels) {
  RegionList* r = InitRegionNode(MustNewRegionList(), nullptr);
  const PointItem dot{7, 9, 0};
  const RegionBox box{7, 8, 9, 10};
  r = AppendRegionItem(r, kRegionPoints, &dot, sizeof dot, &box);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(PointInRegion(r, 7.5f, 9.5f));
  EXPECT_FALSE(PointInRegion(r, 8.5f, 9.5f));
  EXPECT_FALSE(PointInRegion(r, 7.5f, 10.5f));
  FreeRegionList(r);
}

}  // namespace
