/*
 * Runs small paths through the stroke entry points and compares what comes out with hand-worked
 * results. A path is written as text, stroked into a segment cursor and read back as text, which
 * is then matched either exactly or as a string of piece shapes. Other tests set up the stroker
 * state themselves and call the dash phase or preparation step alone, reading the results from its
 * fields. The region tests use a sink with counting callbacks, so they can tell a stroke culled by
 * its box from one the sink refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/paths/appending.h"
#include "interp/paths/segments.h"
#include "interp/paths/strokestate.h"
#include "tests/corecontext.h"
#include "tests/errorname.h"
#include "tests/pathtext.h"

namespace {

// The value-initialised params leave dashCount at 0, so strokes are solid unless a test fills in
// dashes. The path and the output list belong to the fixture and are released after each test.
class StrokeEntryTest : public CoreTest {
 protected:
  PathRecord path{};
  SegmentCursor out{};
  StrokeParams params{};
  float flatness = 0.5f;
  void SetUp() override {
    CoreTest::SetUp();
    params.matrix = kIdentityMatrix;
    params.miterLimit = 10.0f;
    params.lineWidth = 2.0f;
  }
  void TearDown() override {
    ClearPathRecord(&path);
    FreeSegmentList(ListOf(&out));
  }
  void Path(const char* text) {
    ClearPathRecord(&path);
    AppendSegmentText(&path, text);
  }
  std::string Outline(const char* text, int32_t cap, int32_t join) {
    Path(text);
    // The previous outline is freed and the cursor emptied first, so the text returned holds this
    // stroke alone and one test can call this repeatedly.
    FreeSegmentList(ListOf(&out));
    out = SegmentCursor{};
    // The whole flag word is replaced, which also clears kStrokeAdjust: outlines made here are not
    // stroke adjusted.
    params.flags = static_cast<uint32_t>(cap) | (static_cast<uint32_t>(join) << kStrokeJoinShift);
    StrokePathToPath(PathList(&path), &flatness, &params, &out, nullptr);
    return CursorText(&out);
  }
};

// The subpaths of an outline by their form: "q" four points, "t" three,
// "o" a circle of four curves; each must be closed.
std::string Shapes(const std::string& text) {
  std::istringstream in(text);
  std::string word, shapes;
  int lines = 0, curves = 0;
  bool open = false;
  while (in >> word) {
    // A moveto while a piece is still open fails the test; the line and curve counts restart with
    // each piece.
    if (word == "m") {
      EXPECT_FALSE(open) << "every piece is closed: " << text;
      open = true;
      lines = curves = 0;
      in >> word >> word;
    } else if (word == "l") {
      ++lines;
      in >> word >> word;
    } else if (word == "c") {
      ++curves;
      for (int i = 0; i < 6; ++i) in >> word;
    } else if (word == "h") {
      open = false;
      // The closepath draws the last edge, so a quadrilateral has three linetos and a triangle
      // two. Anything else becomes "?", which matches no expected string.
      shapes += curves == 4 && lines == 0 ? "o" : lines == 3 && !curves ? "q" : lines == 2 && !curves ? "t" : "?";
    }
  }
  EXPECT_FALSE(open) << text;
  return shapes;
}

// The strings give the pieces in drawing order: a body, the join before the next body, that body,
// and the caps last. Thus "qtq" is two bodies with a bevel between them, and the closed triangle
// gives "qoqoqo", a join after each of its three bodies.
TEST_F(StrokeEntryTest, StrokepathPiecesAreClosedSubpaths) {
  const struct {
    const char* path;
    int32_t cap, join;
    float miterLimit;
    const char* shapes;
  } cases[] = {
      {"m 0 0 l 10 0", kCapButt, kJoinMiter, 10, "q"},
      {"m 0 0 l 10 0", kCapRound, kJoinMiter, 10, "qoo"},
      {"m 0 0 l 10 0", kCapSquare, kJoinMiter, 10, "qqq"},
      {"m 0 0 l 10 0 l 10 10", kCapButt, kJoinMiter, 1.5f, "qqq"},   // the right-angle miter
      {"m 0 0 l 10 0 l 10 10", kCapButt, kJoinMiter, 1.4f, "qtq"},   // below 1/0.7: a bevel
      {"m 0 0 l 10 0 l 10 10", kCapButt, kJoinBevel, 10, "qtq"},
      {"m 0 0 l 10 0 l 20 0.5", kCapButt, kJoinMiter, 10, "qtq"},    // the tip in the corner's pixel: a bevel
      {"m 0 0 l 10 0 l 20 -0.5", kCapButt, kJoinMiter, 10, "qtq"},
      {"m 0 0 l 10 0 l 10 10", kCapButt, kJoinRound, 10, "qoq"},
      {"m 0 0 l 10 0 l 10 10 h", kCapRound, kJoinRound, 10, "qoqoqo"},  // closed: no caps
      {"m 0 0 l 0.0005 0", kCapButt, kJoinMiter, 10, ""},                // under 1/1024: dropped
      {"m 0 0 l 0.0005 0", kCapRound, kJoinMiter, 10, "o"},              // one dot at the start
      {"m 0 0 l 0 0", kCapSquare, kJoinMiter, 10, ""},
  };
  for (const auto& k : cases) {
    params.miterLimit = k.miterLimit;
    EXPECT_EQ(Shapes(Outline(k.path, k.cap, k.join)), k.shapes) << k.path << " cap " << k.cap << " join " << k.join;
  }
}

// Line width 2 puts the body edges 1 unit either side of the path. A square cap reaches 1 further,
// from x 10 to 11 and from 0 to -1, and the miter of the right-angle corner has its tip at (11,
// -1).
TEST_F(StrokeEntryTest, OutlinesOfATable) {
  const struct {
    const char* path;
    int32_t cap, join;
    const char* outline;
  } cases[] = {
      {"m 0 0 l 10 0", kCapButt, kJoinMiter, "m 0 1 l 0 -1 l 10 -1 l 10 1 h"},
      {"m 0 0 l 10 0", kCapSquare, kJoinMiter,
       "m 0 1 l 0 -1 l 10 -1 l 10 1 h m 10 -1 l 11 -1 l 11 1 l 10 1 h m 0 -1 l 0 1 l -1 1 l -1 -1 h"},
      {"m 0 0 l 10 0 l 10 10", kCapButt, kJoinMiter,
       "m 0 1 l 0 -1 l 10 -1 l 10 1 h m 10 -1 l 11 -1 l 11 0 l 10 0 h m 9 0 l 11 0 l 11 10 l 9 10 h"},
  };
  for (const auto& k : cases) {
    std::string text = Outline(k.path, k.cap, k.join);
    // Implicit movetos after each closepath are not part of the comparison.
    std::string cleaned;
    std::istringstream in(text);
    std::string w;
    while (in >> w) cleaned += (cleaned.empty() ? "" : " ") + w;
    EXPECT_EQ(cleaned, k.outline) << k.path;
  }
}

TEST_F(StrokeEntryTest, AReversalOnARoundConnectionGetsAHalfCircle) {
  // Stroke adjustment matters here: the unadjusted round join in the table above is one circle,
  // "o", while this one is built from triangles.
  params.flags = kStrokeAdjust;
  Path("m 0 0 l 10 0 l 0 0");
  params.flags |= kJoinRound << kStrokeJoinShift;
  FreeSegmentList(ListOf(&out));
  out = SegmentCursor{};
  StrokePathToPath(PathList(&path), &flatness, &params, &out, nullptr);
  const std::string shapes = Shapes(CursorText(&out));
  // The number of triangles is left open, but there must be at least two between the bodies. The
  // check also keeps size() - 2 below from wrapping round.
  ASSERT_GE(shapes.size(), 4u);
  EXPECT_EQ(shapes.front(), 'q');
  EXPECT_EQ(shapes.back(), 'q');
  EXPECT_EQ(shapes.substr(1, shapes.size() - 2), std::string(shapes.size() - 2, 't')) << shapes;
}

// The phase is the element the line starts in, whether it is on, and how much of it remains. With
// {3, 5} and offset 4, the 3 is used up and 1 of the 5 is gone, leaving 4 in the off element. With
// {2} and offset 3, the first pass is on and the second off, so 1 remains while off.
TEST_F(StrokeEntryTest, DashPhases) {
  StrokerState* s = Stroker();
  const struct {
    std::vector<float> dash;
    float offset;
    int32_t index, on;
    float remain;
  } cases[] = {
      {{3, 5}, 3, 0, 1, 0},      // ends exactly at the start
      {{3, 5}, -2, 1, 0, 2},     // backward from the end: 3 into the off 5
      {{3, 5}, 4, 1, 0, 4},
      {{2}, 3, 0, 0, 1},         // odd counts alternate
      {{1, 2, 3}, 7, 0, 0, 0},   // odd counts: the second pass is off
      {{1, 1}, 1e9f, 0, 1, 1},   // far offsets end
  };
  for (const auto& k : cases) {
    params.dashCount = static_cast<int32_t>(k.dash.size());
    for (size_t i = 0; i < k.dash.size(); ++i) params.dash[i] = k.dash[i];
    params.dashOffset = k.offset;
    s->params = &params;
    s->transformed = 0;
    SetDashPhase(s);
    EXPECT_EQ(s->dashIndex0, k.index) << k.offset;
    EXPECT_EQ(s->dashOn0, k.on) << k.offset;
    EXPECT_FLOAT_EQ(s->dashRemain0, k.remain) << k.offset;
  }
}

TEST_F(StrokeEntryTest, AStuckDashPatternIsUndefinedResult) {
  params.dashCount = 2;
  // Two zero lengths never use up any of the line, so walking this pattern could not advance. The
  // stroke must end in an error instead.
  params.dash[0] = params.dash[1] = 0.0f;
  Path("m 0 0 l 10 0");
  params.flags = 0;
  EXPECT_EQ(ErrorNameOf([&] { StrokePathToPath(PathList(&path), &flatness, &params, &out, nullptr); }),
            "undefinedresult");
}

TEST_F(StrokeEntryTest, DashedOutlinesWithCapsAtEveryDash) {
  params.dashCount = 2;
  params.dash[0] = 2.0f;
  params.dash[1] = 3.0f;
  EXPECT_EQ(Shapes(Outline("m 0 0 l 10 0", kCapButt, kJoinMiter)), "qqq");
  // With round caps each body is followed by its own two dots, one "qoo" group per dash.
  EXPECT_EQ(Shapes(Outline("m 0 0 l 10 0", kCapRound, kJoinMiter)), "qooqooqoo");
}

// A sink that refuses or accepts every clip-box test, and records nothing.
int32_t g_testAnswer = 1;
// Counts the calls to TestBox, so a test can tell that the sink was never asked from the sink
// having refused.
int32_t g_tests = 0;
int32_t TestBox(const float*, FillSink*, int32_t, int32_t) {
  ++g_tests;
  return g_testAnswer;
}
void Flush(FillSink*) {}
void Points(const PointItem*, int32_t, int32_t, int32_t, int32_t, int32_t, FillSink*) {}
const FillSinkProcs kRefusingProcs = {nullptr, nullptr, Flush, nullptr, TestBox, Points, nullptr};

TEST_F(StrokeEntryTest, CulledOrRefusedStrokesRunNoWalk) {
  RegionList node{};
  FillSink sink{};
  sink.procs = &kRefusingProcs;
  sink.buffer = &node;
  Path("m 0 0 l 10 0 l 10 10");
  // Disjoint from the clip box: the sink is not even asked.
  sink.flags = kFillClipBoxTest;
  // The path lies within 0 to 10 on both axes, so even with its miter reach of 10 it stays well
  // short of 100.
  const float far[4] = {100, 100, 200, 200};
  std::memcpy(sink.clipBox, far, sizeof far);
  g_tests = 0;
  StrokePathToRegion(PathList(&path), &flatness, &params, 1, &sink, nullptr);
  EXPECT_EQ(LastStrokeMethodForTest(), StrokeMethod::None);
  EXPECT_EQ(g_tests, 0);
  // The miter limit grows the box whatever the join: a clip 15 pixels away still meets it.
  const float near[4] = {18, -5, 40, 5};
  // Half width 1 times miter limit 10 reaches 10 units past the path's right edge at x 10, beyond
  // the clip's left edge at 18. The half width alone would stop at 11 and miss it.
  std::memcpy(sink.clipBox, near, sizeof near);
  params.flags = kJoinRound << kStrokeJoinShift;
  g_testAnswer = 0;
  StrokePathToRegion(PathList(&path), &flatness, &params, 1, &sink, nullptr);
  EXPECT_EQ(g_tests, 1) << "within the miter reach the sink is asked";
  EXPECT_EQ(LastStrokeMethodForTest(), StrokeMethod::None) << "and its refusal ends the stroke";
}

// Thinness and the fixed-point range are decided separately: the last row is thin and still does
// not fit. For width 1 the miter reach is 0.5 * 10 = 5, so a left edge at -15994 stays inside
// -16000 and one at -15995 does not.
TEST_F(StrokeEntryTest, PreparationChoosesThinAndTheFixedRange) {
  StrokerState* s = Stroker();
  const struct {
    float width;
    bool adjust;
    float box[4];
    int32_t thin, fits;
  } cases[] = {
      {0.0f, true, {0, 0, 10, 10}, 1, 1},       // zero width is thin even when adjusted
      {1.4f, true, {0, 0, 10, 10}, 1, 1},       // adjusted to no pixels
      {2.6f, true, {0, 0, 10, 10}, 0, 1},
      {1.0f, false, {-15994, 0, 10, 10}, 0, 1},  // grown by 5 + 0.5
      {1.0f, false, {-15995, 0, 10, 10}, 0, 0},  // touches -16000 exactly
      {0.0f, false, {0, 0, 15999.9995f, 10}, 1, 0},
  };
  for (const auto& k : cases) {
    params.lineWidth = k.width;
    params.flags = k.adjust ? kStrokeAdjust : 0;
    s->params = &params;
    s->sink = nullptr;
    s->clipBox = nullptr;
    s->strokepathMode = 1;
    EXPECT_EQ(PrepareStroke(0, 0, 0, 0, 0, nullptr, k.box, nullptr, s), 0);
    EXPECT_EQ(s->thin, k.thin) << k.width;
    // A thin stroke must have adjustment switched off, even when the parameters ask for it.
    EXPECT_EQ(s->strokeAdjust, !k.thin && k.adjust) << k.width;
    EXPECT_EQ(s->fitsFixed, k.fits) << k.box[0] << " " << k.box[2];
  }
  params.miterLimit = 10.0f;
}

}  // namespace
