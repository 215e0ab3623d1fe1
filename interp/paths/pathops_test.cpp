/*
 * Runs short PostScript jobs through the path operators and compares what they leave on the
 * operand stack with expected text. Helper procedures defined before each test turn the current
 * path into printable words, so a case can state the whole path as its result. Where the stack
 * cannot show enough, the tests read the graphics state directly: path flags and kind, storage
 * sharing and the charpath recording. Two tests install a device or a show hook and have to undo
 * that before they end.
 */
#include "interp/fonts/showops.h"
#include "interp/paths/pathops.h"

#include <gtest/gtest.h>

#include "interp/graphics/device.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/segments.h"
#include "tests/pagefixture.h"
#include "tests/psjob.h"

namespace {
namespace QUOR_UNITY_ID {

// E leaves each segment of the current path as its name and rounded user
// points; E2 rounds to two decimals.
const char* kHelpers =
    "/R {round cvi} def "
    "/P {2 {R 2 1 roll} repeat} def "
    "/E {{P /moveto 3 1 roll} {P /lineto 3 1 roll} {6 {R 6 1 roll} repeat /curveto 7 1 roll} {/closepath}"
    " pathforall} def "
    "/R2 {100 mul round 100 div} def "
    "/E2 {{2 {R2 2 1 roll} repeat /moveto 3 1 roll} {2 {R2 2 1 roll} repeat /lineto 3 1 roll}"
    " {6 {R2 6 1 roll} repeat /curveto 7 1 roll} {/closepath} pathforall} def "
    "/B {pathbbox 4 {R 4 1 roll} repeat} def";

// Defines the helpers anew for each test, after the base fixture's setup, because defining them
// already means running PostScript.
class PathOpsTest : public PageJobTest {
 protected:
  void SetUp() override {
    PageJobTest::SetUp();
    RunPostScript(kHelpers);
  }
};

// The cases also fix what is not reported one to one. A moveto straight after a moveto replaces
// it, a second closepath adds nothing, and a lineto after closepath is preceded by a moveto to the
// start of the closed subpath.
TEST_F(PathOpsTest, SegmentsAsPathforallReportsThem) {
  RunPathJobCases({
      {"10 10 moveto 20 10 lineto closepath 15 15 lineto E",
       "/moveto 10 10 /lineto 20 10 /closepath /moveto 10 10 /lineto 15 15"},
      {"1 1 moveto 5 5 moveto E", "/moveto 5 5"},
      {"0 0 moveto 10 0 lineto closepath 7 7 moveto E", "/moveto 0 0 /lineto 10 0 /closepath /moveto 7 7"},
      {"0 0 moveto 10 0 lineto closepath closepath E", "/moveto 0 0 /lineto 10 0 /closepath"},
      {"3 3 moveto closepath E", "/moveto 3 3 /closepath"},
      {"3 3 moveto closepath 5 5 lineto E", "/moveto 3 3 /closepath /moveto 3 3 /lineto 5 5"},
      {"0 0 moveto 1 2 3 4 5 6 curveto E", "/moveto 0 0 /curveto 1 2 3 4 5 6"},
      {"10 10 moveto 1 2 3 4 5 6 rcurveto E", "/moveto 10 10 /curveto 11 12 13 14 15 16"},
      {"10 10 moveto 5 -5 rlineto 1 1 rmoveto E", "/moveto 10 10 /lineto 15 5 /moveto 16 6"},
      {"10 10 moveto 50 10 lineto closepath 5 5 rmoveto E",
       "/moveto 10 10 /lineto 50 10 /closepath /moveto 15 15"},
      {"10 10 moveto 5 5 rlineto currentpoint", "15.0 15.0"},
      {"10 10 moveto 50 10 lineto closepath currentpoint", "10.0 10.0"},
      {"2 2 scale 1 1 moveto 2 2 lineto initmatrix E", "/moveto 2 2 /lineto 4 4"},
      {"20000 0 moveto 30000 10 lineto E", "/moveto 20000 0 /lineto 30000 10"},
      {"ucache E", ""},
      {"E", ""},
  });
}

// Strings stand where numbers belong, so the error name tells which check ran first:
// nocurrentpoint means the path was examined before the operands. moveto needs no point and so
// reports typecheck for the same strings.
TEST_F(PathOpsTest, ACurrentPointIsNeededBeforeTheOperands) {
  RunPathJobCases({
      {"(a) (b) lineto", "error: nocurrentpoint"},
      {"(a) (b) rlineto", "error: nocurrentpoint"},
      {"(a) (b) rmoveto", "error: nocurrentpoint"},
      {"1 2 3 4 5 (x) curveto", "error: nocurrentpoint"},
      {"1 2 3 4 5 6 rcurveto", "error: nocurrentpoint"},
      {"pathbbox", "error: nocurrentpoint"},
      {"currentpoint", "error: nocurrentpoint"},
      {"closepath E", ""},
      {"(a) (b) moveto", "error: typecheck"},
      {"1 moveto", "error: stackunderflow"},
      {"0 0 moveto (a) 1 lineto", "error: typecheck"},
  });
}

// In the last case the box is 10 5 30 20 in units from before the concat; halving gives 5 2.5 15
// 10, and B rounds 2.5 up to 3.
TEST_F(PathOpsTest, PathbboxLeavesOutATrailingMoveto) {
  RunPathJobCases({
      {"0 0 moveto 10 10 lineto 100 100 moveto B", "0 0 10 10"},
      {"0 0 moveto 0 100 100 100 100 0 curveto B", "0 0 100 100"},
      {"50 50 moveto B", "50 50 50 50"},
      {"10 20 moveto 30 5 lineto 2 0 0 2 0 0 6 array astore concat B", "5 3 15 10"},
  });
}

// The limit itself is allowed: 101 passes and 101.01 raises rangecheck. A refused point leaves the
// operands on the stack and the path without the new segment, and later boxes widen the earlier
// ones.
TEST_F(PathOpsTest, SetbboxBoundsEveryPointAppended) {
  RunPathJobCases({
      // The device box is the user box widened by one unit.
      {"0 0 100 100 setbbox -1 -1 moveto 101 101 lineto E", "/moveto -1 -1 /lineto 101 101"},
      {"0 0 100 100 setbbox 10 10 moveto 20 20 lineto B", "-1 -1 101 101"},
      {"0 0 100 100 setbbox 10 10 moveto {101.01 50 lineto} stopped E",
       "101.01 50 --lineto-- /rangecheck true /moveto 10 10"},
      {"0 0 10 10 setbbox 1 1 moveto {50 50 moveto} stopped E", "50 50 --moveto-- /rangecheck true /moveto 1 1"},
      {"0 0 10 10 setbbox 1 1 moveto {1 1 50 50 3 3 curveto} stopped E",
       "1 1 50 50 3 3 --curveto-- /rangecheck true /moveto 1 1"},
      {"0 0 10 10 setbbox 20 20 30 30 setbbox 25 25 moveto B", "-1 -1 31 31"},
      {"50 50 moveto 0 0 10 10 setbbox B", "-1 -1 50 50"},
      {"10 0 0 10 setbbox", "error: rangecheck"},
      {"0 10 10 0 setbbox", "error: rangecheck"},
      {"0 0 10 10 setbbox E", ""},
  });
}

// Between gsave and grestore two graphics states hold the same storage. Each case changes the path
// on one side and checks that the other still has its own segments and its own limit.
TEST_F(PathOpsTest, ASavedPathKeepsItsSegmentsAndBounds) {
  RunPathJobCases({
      {"0 0 moveto 5 5 lineto gsave 9 9 lineto grestore E", "/moveto 0 0 /lineto 5 5"},
      {"0 0 moveto gsave closepath grestore E", "/moveto 0 0"},
      {"0 0 moveto 5 0 lineto gsave reversepath grestore E", "/moveto 0 0 /lineto 5 0"},
      // The copy extended by gsave loses its bounds; the saved one keeps them.
      {"0 0 10 10 setbbox 1 1 moveto gsave 50 50 lineto E grestore {60 60 lineto} stopped E",
       "/moveto 1 1 /lineto 50 50 60 60 --lineto-- /rangecheck true /moveto 1 1"},
      // setbbox on a shared path: the other holder's bounds stay.
      {"0 0 10 10 setbbox 1 1 moveto gsave 0 0 100 100 setbbox grestore {50 50 lineto} stopped",
       "50 50 --lineto-- /rangecheck true"},
      {"0 0 10 10 setbbox 1 1 moveto gsave 0 0 100 100 setbbox 50 50 lineto E grestore",
       "/moveto 1 1 /lineto 50 50"},
  });
}

TEST_F(PathOpsTest, BoundingForgetsTheRectangleAnswerAndCopiesShareTheCurrentStorage) {
  ASSERT_EQ(RunForStack("newpath 0 0 moveto 10 0 lineto 10 10 lineto 0 10 lineto closepath"), "");
  PathRecord* p = GetGStatePath();
  // The flags are set by hand, so the check does not depend on any earlier rectangle query having
  // run.
  p->flags |= kPathRectangleKnown | kPathIsRectangle;
  ASSERT_EQ(RunForStack("0 0 20 20 setbbox"), "");
  EXPECT_FALSE(p->flags & kPathRectangleKnown);
  PathRecord copy;
  // The copy adds a second reference, so the lineto below has to give the current path a storage
  // of its own.
  CopyPathRecord(&copy, p);
  EXPECT_TRUE(IsCurrentPathStorage(&copy));
  ASSERT_EQ(RunForStack("1 1 lineto"), "");
  EXPECT_FALSE(IsCurrentPathStorage(&copy)) << "the current path unshared";
  // Gives back the copy's reference, which is now the one keeping the old storage alive.
  ClearPathRecord(&copy);
}

// The procedures may change the path they are called for. An appended 5 5 lineto is not delivered
// in the running walk but shows up in the next one, and after newpath the walk still delivers 1 1.
TEST_F(PathOpsTest, PathforallProceduresAndTheirEnd) {
  RunPathJobCases({
      {"0 0 moveto 1 1 lineto {pop pop exit} {pop pop /lineto} {} {} pathforall (after)", "(after)"},
      {"0 0 moveto 1 1 lineto {{pop pop stop} {} {} {} pathforall} stopped", "true"},
      {"0 0 moveto 1 1 lineto {P /m 3 1 roll 5 5 lineto} {P /l 3 1 roll} {} {} pathforall E",
       "/m 0 0 /l 1 1 /moveto 0 0 /lineto 1 1 /lineto 5 5"},
      {"0 0 moveto 1 1 lineto {pop pop newpath} {P /l 3 1 roll} {} {} pathforall", "/l 1 1"},
      {"0 0 moveto {} {} {} pathforall", "error: stackunderflow"},
      {"0 0 moveto {} {} {} 1 pathforall", "error: typecheck"},
      {"{} {} {} {} pathforall", ""},
  });
}

// Subpaths come out in reverse order and a closed one stays closed, starting from its last drawn
// point: 0 0, 10 0, 10 10 becomes 10 10, 10 0, 0 0. That is why 1 1 rlineto afterwards runs from
// 10 10 to 11 11. A moveto at the end of the path is dropped.
TEST_F(PathOpsTest, ReversepathReadsThePathBackwards) {
  RunPathJobCases({
      {"0 0 moveto 10 0 lineto 10 10 20 10 20 0 curveto reversepath E",
       "/moveto 20 0 /curveto 20 10 10 10 10 0 /lineto 0 0"},
      {"0 0 moveto 10 0 lineto 10 10 lineto closepath reversepath E",
       "/moveto 10 10 /lineto 10 0 /lineto 0 0 /closepath"},
      {"0 0 moveto 10 0 lineto 10 10 lineto closepath reversepath 1 1 rlineto E",
       "/moveto 10 10 /lineto 10 0 /lineto 0 0 /closepath /moveto 10 10 /lineto 11 11"},
      {"0 0 moveto 5 0 lineto closepath 20 20 moveto 30 20 lineto reversepath E",
       "/moveto 30 20 /lineto 20 20 /moveto 5 0 /lineto 0 0 /closepath"},
      {"0 0 moveto 5 0 lineto closepath 7 7 lineto reversepath E",
       "/moveto 7 7 /lineto 0 0 /moveto 5 0 /lineto 0 0 /closepath"},
      {"0 0 moveto 10 0 lineto 10 10 lineto reversepath currentpoint", "0.0 0.0"},
      {"0 0 moveto 10 0 lineto reversepath 3 3 lineto closepath currentpoint", "10.0 0.0"},
      {"4 4 moveto reversepath E", "/moveto 4 4"},
      {"0 0 moveto 9 9 lineto 5 5 moveto reversepath E", "/moveto 9 9 /lineto 0 0"},
      {"reversepath E", ""},
  });
}

// The curve's control points reach y 100, but its highest point, at the middle, is 3/8 of 100
// twice, or 75. The counting case adds 1 for a line and 1000 for a curve, so a sum between 2 and
// 1000 means several lines and no curve.
TEST_F(PathOpsTest, FlattenpathStaysLazyOnThePage) {
  RunPathJobCases({
      // The box of the flattened points, not of the control points.
      {"0 0 moveto 0 100 100 100 100 0 curveto flattenpath B", "0 0 100 75"},
      {"0 0 moveto 0 100 100 100 100 0 curveto flattenpath 0 {pop pop} {pop pop 1 add} {6 {pop} repeat 1000 add}"
       " {} pathforall dup 2 gt exch 1000 lt",
       "true true"},
      {"0 0 moveto 0 100 100 100 100 0 curveto flattenpath currentpoint", "100.0 0.0"},
      {"0 0 moveto 0 100 100 100 100 0 curveto flattenpath 110 10 lineto B", "0 0 110 75"},
      {"0 0 moveto 10 10 lineto flattenpath E", "/moveto 0 0 /lineto 10 10"},
      {"0 0 moveto 0 10 10 10 10 0 curveto flattenpath reversepath currentpoint", "0.0 0.0"},
      {"flattenpath E", ""},
  });
  EXPECT_EQ(RunForStack("newpath 0 0 moveto 0 100 100 100 100 0 curveto flattenpath"), "");
  // The page's device takes the lazy branch, so the path is still a reference to its source.
  EXPECT_EQ(PathKind(GetGStatePath()), kPathKindReference);
}

TEST_F(PathOpsTest, FlattenpathOnAPaintingDeviceFlattensAtOnce) {
  // Static, because the device keeps a pointer to this table rather than a table of its own.
  static DeviceProcs painting = *DefaultDeviceProcs();
  // An empty procedure will do: flattenpath asks whether there is a mark procedure and does not
  // call it.
  painting.mark = [](DeviceRecord*, void*) {};
  DeviceRecord* d = NewForwardingDevice(GetGStateDevice());
  d->procs = &painting;
  // Saved before the device is switched, so the GRestore at the end brings back the page's own
  // device.
  GSave();
  SetGStateDevice(d);
  EXPECT_EQ(RunForStack("newpath 0 0 moveto 0 100 100 100 100 0 curveto flattenpath"), "");
  EXPECT_EQ(PathKind(GetGStatePath()), kPathSegments);
  EXPECT_FALSE(StorageOf(GetGStatePath())->flags & kStorageClientMark);
  // The path made by the previous job is still current, so this counts the segments that job
  // stored.
  EXPECT_EQ(RunForStack("0 {pop pop} {pop pop 1 add} {6 {pop} repeat 1000 add} {} pathforall 2 gt"), "true");
  GRestore();
}

// gsave leaves two holders of one flattened record. Reversing inside it moves the end to 0 0,
// while the saved path must still end at 10 0.
TEST_F(PathOpsTest, AReversedSharedReferenceStaysForItsOtherHolder) {
  RunPathJobCases({
      {"0 0 moveto 0 10 10 10 10 0 curveto flattenpath gsave reversepath grestore currentpoint", "10.0 0.0"},
      {"0 0 moveto 0 10 10 10 10 0 curveto flattenpath gsave reversepath currentpoint grestore", "0.0 0.0"},
  });
}

// charpath pops the boolean before the string, and both wrong types give typecheck. The last case
// shows that a failed charpath puts its operands back and adds nothing to the path.
TEST_F(PathOpsTest, CharpathReportsThatNoFontCanShowYet) {
  RunPathJobCases({
      {"0 0 moveto (abc) true charpath", "error: invalidfont"},
      {"0 0 moveto (abc) 1 charpath", "error: typecheck"},
      {"0 0 moveto 1 true charpath", "error: typecheck"},
      {"{0 0 moveto (abc) false charpath} stopped pop E", "(abc) false --charpath-- /invalidfont /moveto 0 0"},
  });
  // Checked after cases that failed at different steps, while popping operands as well as while
  // showing.
  EXPECT_FALSE(g_gstate->flags & kGSCharPath) << "the flag is restored after the error";
  EXPECT_EQ(g_gstateChain->charPathRecording, nullptr);
}

TEST_F(PathOpsTest, CharpathRecordsWhileTheStringIsShown) {
  // These are static so that the hook can be a lambda without captures.
  static bool sawFlag = false;
  static CharPathRecording* seen = nullptr;
  static int32_t depth = 0;
  SetCharPathShowHookForTest([](const PSObject&, int32_t stroke) {
    sawFlag = (g_gstate->flags & kGSCharPath) != 0;
    seen = static_cast<CharPathRecording*>(g_gstateChain->charPathRecording);
    if (seen) {
      EXPECT_EQ(seen->stroke, stroke);
    }
    // A glyph procedure that runs charpath itself leaves the outer state.
    if (depth++ == 0) {
      void* outer = g_gstateChain->charPathRecording;
      EXPECT_EQ(RunForStack("(x) false charpath"), "error: rangecheck");
      // The nested charpath has failed by now and must have put the outer recording back, not
      // cleared it.
      EXPECT_EQ(g_gstateChain->charPathRecording, outer);
      EXPECT_TRUE(g_gstate->flags & kGSCharPath);
    }
    // Ends the show with an error, so the test covers the restoring done when charpath fails.
    RaiseRangeCheck();
  });
  // Statics outlive one run of the test, so the counter is reset in case the test is repeated in
  // the same process.
  depth = 0;
  EXPECT_EQ(RunForStack("newpath 0 0 moveto (abc) true charpath"), "error: rangecheck");
  EXPECT_TRUE(sawFlag);
  // Compare this pointer but do not follow it: the recording was a local of a charpath that has
  // already returned.
  ASSERT_NE(seen, nullptr);
  EXPECT_FALSE(g_gstate->flags & kGSCharPath);
  EXPECT_EQ(g_gstateChain->charPathRecording, nullptr);
  // Removed so that later tests show strings without the hook.
  SetCharPathShowHookForTest(nullptr);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
