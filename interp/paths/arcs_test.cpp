#include "interp/paths/arcs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "interp/graphics/gstate.h"
#include "interp/paths/pathrecords.h"
#include "tests/pagefixture.h"
#include "tests/psjob.h"

namespace {

// E2 leaves each segment as its name and its user points to two decimals;
// N counts the segments by kind: moveto lineto curveto closepath.
const char* kHelpers =
    "/R2 {100 mul round 100 div} def "
    "/E2 {{2 {R2 2 1 roll} repeat /moveto 3 1 roll} {2 {R2 2 1 roll} repeat /lineto 3 1 roll}"
    " {6 {R2 6 1 roll} repeat /curveto 7 1 roll} {/closepath} pathforall} def "
    "/N {[0 0 0 0] dup {pop pop dup 0 get 1 add 0 exch put dup} {pop pop dup 1 get 1 add 1 exch put dup}"
    " {6 {pop} repeat dup 2 get 1 add 2 exch put dup} {dup 3 get 1 add 3 exch put dup} pathforall pop} def";

class ArcsTest : public PageJobTest {
 protected:
  void SetUp() override {
    PageJobTest::SetUp();
    RunPostScript(kHelpers);
  }
};

// The first and the last point of the current path's list, as stored.
void EndWords(uint32_t first[2], uint32_t last[2]) {
  const SegmentList* l = PathList(GetGStatePath());
  ASSERT_NE(l, nullptr);
  const auto* b = RefTo<PointBlock>(l->firstPoints);
  first[0] = b->points[0][0];
  first[1] = b->points[0][1];
  const PointBlock* e = b;
  while (e->next) e = RefTo<PointBlock>(e->next);
  last[0] = e->points[e->used - 1][0];
  last[1] = e->points[e->used - 1][1];
}

TEST_F(ArcsTest, SectionsAndQuarters) {
  RunPathJobCases({
      {"0 0 10 0 360 arc N", "[1 0 4 0]"},
      {"0 0 10 10 100 arc N", "[1 0 2 0]"},
      {"0 0 10 100 10 arcn N", "[1 0 2 0]"},
      {"0 0 10 0 90 arc E2", "/moveto 10.0 0.0 /curveto 10.0 5.52 5.52 10.0 0.0 10.0"},
      {"0 0 10 0 -90 arcn E2", "/moveto 10.0 0.0 /curveto 10.0 -5.52 5.52 -10.0 0.0 -10.0"},
      {"0 0 10 45 45 arc E2", "/moveto 7.07 7.07"},
      {"0 0 moveto 0 0 10 45 45 arc E2", "/moveto 0.0 0.0 /lineto 7.07 7.07"},
      {"0 0 moveto 20 0 10 180 270 arc E2",
       "/moveto 0.0 0.0 /lineto 10.0 0.0 /curveto 10.0 -5.52 14.48 -10.0 20.0 -10.0"},
      {"0 0 10 350 10 arc N", "[1 0 2 0]"},
      {"0 0 10 0 720 arc N", "[1 0 8 0]"},
      {"0 0 10 30 30 360 add arc N", "[1 0 5 0]"},
      {"0 0 10 0 1e30 arc", "error: limitcheck"},
      {"0 0 10 1e30 0 arc", "error: limitcheck"},
      {"0 0 10 -1e30 0 arcn", "error: limitcheck"},
      {"0 0 10 0 (x) arc", "error: typecheck"},
      {"0 0 10 0 arc", "error: stackunderflow"},
  });
  // The 80-degree section from 10 degrees: k = 1.3333333 tan(20 degrees), so the
  // first control point is 100 (cos 10 - k sin 10, sin 10 + k cos 10).
  EXPECT_EQ(RunForStack("newpath 0 0 100 10 90 arc {pop pop} {} {} {} pathforall 6 {100 mul round 100 div 6 1 roll}"
                        " repeat"),
            "90.05 65.16 48.53 100.0 0.0 100.0");
}

TEST_F(ArcsTest, AFullCircleEndsExactlyAtItsStart) {
  for (const char* job : {"newpath 0 0 10 0 360 arc", "newpath 3.3 7.1 10 0 360 arc", "newpath 0 0 10 45 405 arc",
                          "newpath 0 0 10 0 -360 arcn"}) {
    ASSERT_EQ(RunForStack(job), "") << job;
    uint32_t first[2] = {0, 0}, last[2] = {1, 1};
    EndWords(first, last);
    EXPECT_EQ(first[0], last[0]) << job;
    EXPECT_EQ(first[1], last[1]) << job;
  }
}

TEST_F(ArcsTest, AFullCircleOnANewPathIsCentredBetweenPixels) {
  RunPathJobCases({
      {"10.3 10 5 0 360 arc currentpoint", "15.5 10.0"},
      {"10 10.3 5 0 360 arc currentpoint", "15.0 10.5"},
      {"10 10 5 0 360 arc currentpoint", "15.0 10.0"},
      // Not on a new path, not a full circle: no centring.
      {"0 0 moveto 10.3 10 5 0 360 arc {pop pop} {/l 3 1 roll} {6 {pop} repeat} {} pathforall", "/l 15.3 10.0"},
      {"10.3 10 5 0 180 arc {/m 3 1 roll} {} {6 {pop} repeat} {} pathforall", "/m 15.3 10.0"},
  });
  // Glyph building clears the refinement flag.
  g_gstate->flags &= ~kGSArcAdjust;
  EXPECT_EQ(RunForStack("newpath 10.3 10 5 0 360 arc currentpoint"), "15.3 10.0");
}

TEST_F(ArcsTest, ArcToAndArct) {
  RunPathJobCases({
      {"0 0 moveto 10 0 20 0 5 arcto", "10.0 0.0 10.0 0.0"},
      {"0 0 moveto 10 0 20 0 5 arcto 4 {pop} repeat E2", "/moveto 0.0 0.0 /lineto 10.0 0.0"},
      {"0 0 moveto 10 0 10 10 5 arcto", "5.0 0.0 10.0 5.0"},
      {"0 0 moveto 10 0 10 10 5 arcto 4 {pop} repeat E2",
       "/moveto 0.0 0.0 /lineto 5.0 0.0 /curveto 7.76 0.0 10.0 2.24 10.0 5.0"},
      // A tangent point at the current point draws no line first.
      {"5 0 moveto 10 0 10 10 5 arct E2", "/moveto 5.0 0.0 /curveto 7.76 0.0 10.0 2.24 10.0 5.0"},
      {"1 1 2 2 3 arcto", "error: nocurrentpoint"},
      {"0 0 moveto 0 0 1 1 5 arcto", "error: undefinedresult"},
      {"0 0 moveto 1 1 1 1 5 arct", "error: undefinedresult"},
      {"0 0 moveto 1 1 2 (x) 5 arcto", "error: typecheck"},
  });
}

}  // namespace
