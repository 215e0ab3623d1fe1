/*
 * Checks the graphics state accessors and matrix functions against a live interpreter context.
 * Each test starts from the fixture's fresh context and then reads g_gstate directly, calls the
 * C++ accessors, or runs PostScript text and compares the stack. Several tests change the shared
 * current state, and one points it at a record on its own stack, which it has to detach again
 * before returning.
 */
#include "interp/graphics/gstate.h"
#include "interp/graphics/transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/transfertables.h"
#include "interp/names.h"
#include "interp/stacks.h"
#include "interp/vm/vm.h"
#include "tests/corecontext.h"
#include "tests/psjob.h"
#include "tests/pstext.h"

namespace {

// PreparePostScriptJobs runs after the base SetUp, because the tests execute PostScript text in
// the context the base class makes.
class GStateTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PreparePostScriptJobs();
  }
};

TEST_F(GStateTest, TheFirstState) {
  const GState* g = g_gstate;
  // A new context already has one state on its chain, and that state carries the save mark.
  EXPECT_EQ(g_gstateChain->depth, 1);
  EXPECT_TRUE(g->flags & kGSSaveMarked);
  EXPECT_TRUE(g->flags & kGSStrokeAdjust);
  EXPECT_TRUE(g->flags & kGSArcAdjust);
  EXPECT_EQ(g->flatness, 1.0f);
  EXPECT_EQ(g->lineWidth, 1.0f);
  EXPECT_EQ(g->miterLimit, 10.0f);
  EXPECT_EQ(ObjType(g->dashArray), PSObjectType::Array);
  EXPECT_EQ(ObjLength(g->dashArray), 0);
  EXPECT_EQ(GetClipSerial(), 0);
  EXPECT_EQ(g_gstateChain->maxUPathItem, 5000);
  EXPECT_EQ(RunForStack("currentcolorspace currentgray"), "[/DeviceGray] 0.0");
}

TEST_F(GStateTest, TransferAccessorsWithoutARenderedTransfer) {
  EXPECT_EQ(GetRenderedTransfer(), nullptr);
  EXPECT_EQ(GetRenderedTransferID(), -1);
  EXPECT_EQ(GetRenderedTransferTables(), nullptr);
  EXPECT_EQ(GetTransferAtOne(), 255);
  EXPECT_EQ(GetHalftoneID(), -1);
  EXPECT_EQ(GetColorRenderingDict(), nullptr);
  // The procedures are read after initgraphics has run and left nothing on the operand stack.
  ASSERT_EQ(RunForStack("initgraphics"), "");
  PSObject procs[6];
  GetColorTransferProcs(&procs[0], &procs[1], &procs[2], &procs[3]);
  GetBlackGeneration(&procs[4]);
  GetUndercolorRemoval(&procs[5]);
  // All six must be the default procedure: an executable array of length 0.
  for (const PSObject& p : procs) {
    EXPECT_EQ(ObjType(p), PSObjectType::Array);
    EXPECT_TRUE(IsExecutable(p));
    EXPECT_EQ(ObjLength(p), 0);
  }
  // The start value of 7 shows that both outputs are really written.
  int32_t x = 7, y = 7;
  GetHalftonePhase(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(GStateTest, TheGrayTableAtOne) {
  TransferTables* tables = NewTransferTables(kTableGray, 0);
  ASSERT_NE(tables, nullptr);
  tables->gray[255] = 200;
  TransferRecord rendered{};
  rendered.id = 9;
  rendered.tables = tables;
  // The state borrows a record from this test's stack, so the pointer is set back to null before
  // the tables are released and the record goes out of scope.
  g_gstate->renderedTransfer = &rendered;
  EXPECT_EQ(GetTransferAtOne(), 200);
  EXPECT_EQ(GetRenderedTransferID(), 9);
  g_gstate->renderedTransfer = nullptr;
  ReleaseTransferTables(tables);
}

TEST_F(GStateTest, ProcedureEvaluation) {
  float out[3] = {};
  // The input 0.5 is popped by the procedure itself; the three numbers must land in the order they
  // were pushed.
  EvalProcOneToN(ProcFromText("pop 0.1 0.2 0.3"), 0.5f, 3, out);
  EXPECT_EQ(out[0], 0.1f);
  EXPECT_EQ(out[1], 0.2f);
  EXPECT_EQ(out[2], 0.3f);
  float one = 0.0f;
  EvalProcOneToOne(ProcFromText("2 mul"), 0.25f, &one);
  EXPECT_EQ(one, 0.5f);
  EvalProcTwoToOne(ProcFromText("sub"), 1.0f, 0.25f, &one);
  EXPECT_EQ(one, 0.75f);
  // The procedure's error (here its errordict handler's stop) is raised again.
  EXPECT_EQ(Raised([&] { EvalProcOneToOne(ProcFromText("0 div"), 1.0f, &one); }), kRaiseStop);
  // RunProcedure has to clear the pending code before it raises the error again.
  EXPECT_EQ(PendingInterrupt(), 0);
  // A result that is not a number.
  EXPECT_EQ(Raised([&] { EvalProcOneToOne(ProcFromText("pop (x)"), 1.0f, &one); }),
            static_cast<int32_t>(PSError::typecheck) + 1);
  // Drops whatever the failed evaluations left behind.
  ClearStack(g_operandStack);
}

TEST_F(GStateTest, DeviceSpaceConversions) {
  // x is scaled by 2 and moved by 10, y by 4 and 20, so (1, 1) maps to (12, 24), while a delta of
  // (1, 1) gives (2, 4) with no translation.
  Matrix m = {2.0f, 0.0f, 0.0f, 4.0f, 10.0f, 20.0f};
  SetCTM(&m);
  FloatPoint p;
  UserToDevice(1.0f, 1.0f, &p);
  EXPECT_EQ(p.x, 12.0f);
  EXPECT_EQ(p.y, 24.0f);
  UserToDeviceDelta(1.0f, 1.0f, &p);
  EXPECT_EQ(p.x, 2.0f);
  EXPECT_EQ(p.y, 4.0f);
  DeviceToUser(12.0f, 24.0f, &p);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 1.0f);
  DeviceToUserDelta(2.0f, 4.0f, &p);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 1.0f);
  FloatPoint offset{1.0f, 1.0f};
  DTransformAndOffset(1.0f, 1.0f, &m, &offset, &p);
  EXPECT_EQ(p.x, 3.0f);
  EXPECT_EQ(p.y, 5.0f);
  // A zero matrix has no inverse, so the conversion back to user space must raise undefinedresult.
  Matrix singular = {0, 0, 0, 0, 0, 0};
  SetCTM(&singular);
  EXPECT_EQ(Raised([&] { DeviceToUser(1.0f, 1.0f, &p); }), static_cast<int32_t>(PSError::undefinedresult) + 1);
}

TEST_F(GStateTest, ClipAccessors) {
  EXPECT_EQ(IsClipRectangular(), 1) << "initclip makes the device box";
  // Emptying the state's clip record in place makes the next query take the early exit for an
  // empty path.
  ResetPathRecord(GetGStateClip());
  EXPECT_EQ(IsClipRectangular(), 0) << "an empty clip is not rectangular";
  EXPECT_EQ(GetClipRegion(), nullptr);
  EXPECT_FALSE(IsPathReference(GetGStatePath()));
}

TEST_F(GStateTest, NoCurrentPointOnAnEmptyPath) {
  EXPECT_EQ(RunForStack("currentpoint"), "error: nocurrentpoint");
}

TEST_F(GStateTest, FontStrokeInfo) {
  struct Case {
    const char* font;
    int32_t answer;
    float width;
  };
  const std::vector<Case> cases = {
      {"<< /PaintType 2 /StrokeWidth 3 >>", 2, 3.0f},
      {"<< /PaintType 2 /StrokeWidth 1.5 >>", 2, 1.5f},
      {"<< /PaintType 2 >>", 2, 0.0f},
      {"<< /PaintType 0 /StrokeWidth 3 >>", 0, -1.0f},
      {"<< /PaintType 2.0 >>", 0, -1.0f},
      {"<< >>", 0, -1.0f},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RunText(c.font), 0);
    PSObject font = PopOperand();
    // The -1 is a marker: cases that answer 0 expect it back, which proves the width was not
    // touched.
    float width = -1.0f;
    EXPECT_EQ(GetFontStrokeInfo(font, &width), c.answer) << c.font;
    EXPECT_EQ(width, c.width) << c.font;
  }
}

TEST_F(GStateTest, TheRootNames) {
  EXPECT_TRUE(IsGraphicsName(LiteralNameFromText("DeviceGray"), GName::DeviceGray));
  EXPECT_TRUE(IsGraphicsName(LiteralNameFromText("#copies"), GName::copies));
  EXPECT_FALSE(IsGraphicsName(LiteralNameFromText("DeviceRGB"), GName::DeviceGray));
  // The text table is indexed by the GName value, so this catches the enum and the table drifting
  // apart.
  EXPECT_STREQ(kGraphicsRootTexts[static_cast<uint32_t>(GName::StrokeWidth)], "StrokeWidth");
}

}  // namespace
