/*
 * Runs short PostScript programs to set the graphics state, then checks what GetStrokeParams
 * copies into a record. The device words come from the current device record, which the first test
 * patches directly before the call. Records start with marker values, so a field that the call
 * leaves alone can be told from one it writes. The process-wide diagonal correction is checked
 * from its reset state as well as after being set.
 */
#include "interp/paths/strokeparams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "tests/pagefixture.h"
#include "tests/psjob.h"

namespace {

using StrokeParamsTest = PageJobTest;

TEST_F(StrokeParamsTest, EveryFieldIsFilled) {
  ASSERT_EQ(RunForStack("3 setlinewidth 1 setlinecap 2 setlinejoin 4 setmiterlimit [1 2 3 4 5 6 7 8 9 10 11] 0.5"
                        " setdash [2 0 0 1 5 6] setmatrix true setstrokeadjust"),
            "");
  DeviceRecord* d = GetGStateDevice();
  d->deviceFlag = 2;
  d->fixedWidening = 0x18000;
  d->penExtentX = 3;
  d->penExtentY = 4;
  SetStrokeDiagonalCorrection(0.25f);
  StrokeParams p;
  std::memset(&p, 0xEE, sizeof p);
  // The low ten bits start out set: bits 0-7 must be replaced by the call, while 0x300 and
  // 0xABCD0000 must come back unchanged.
  p.flags = 0xABCD0000u | 0x3FFu;
  GetStrokeParams(&p);
  EXPECT_EQ(p.lineWidth, 3.0f);
  EXPECT_EQ(p.miterLimit, 4.0f);
  EXPECT_EQ(p.dashCount, 11);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(p.dash[i], static_cast<float>(i + 1));
  EXPECT_EQ(p.dashOffset, 0.5f);
  EXPECT_EQ(p.diagonalCorrection, 0.25f);
  EXPECT_EQ((std::vector<float>{p.matrix.a, p.matrix.d, p.matrix.tx, p.matrix.ty}), (std::vector<float>{2, 1, 5, 6}));
  // Inverting x' = 2x + 5 and y' = y + 6 gives x = 0.5x' - 2.5 and y = y' - 6.
  EXPECT_EQ((std::vector<float>{p.inverse.a, p.inverse.d, p.inverse.tx, p.inverse.ty}),
            (std::vector<float>{0.5f, 1, -2.5f, -6}));
  EXPECT_EQ(p.deviceWidening, 0x18000);
  EXPECT_EQ(p.deviceWideningX, 3);
  EXPECT_EQ(p.deviceWideningY, 4);
  // Cap 1, join 2, adjust, two device pixels, no grid mode; bits 8-31 kept.
  EXPECT_EQ(p.flags, 0xABCD0000u | 0x300u | 1u | (2u << 2) | 0x10u | (2u << 5));
  d->deviceFlag = 0;
  d->gridMode = 1;
  GetStrokeParams(&p);
  EXPECT_EQ(p.flags & 0xE0u, 0x80u);
}

TEST_F(StrokeParamsTest, AUniformMatrixLeavesTheInverseAndASolidLineTheDashes) {
  // A quarter turn scaled by 2 counts as uniform, so the inverse is not written and its 9s
  // survive.
  ASSERT_EQ(RunForStack("[] 0 setdash [0 2 -2 0 1 1] setmatrix"), "");
  StrokeParams p{};
  p.inverse = Matrix{9, 9, 9, 9, 9, 9};
  p.dash[0] = 7.0f;
  GetStrokeParams(&p);
  EXPECT_EQ(p.inverse.a, 9.0f);
  EXPECT_EQ(p.dashCount, 0);
  EXPECT_EQ(p.dash[0], 7.0f);
  EXPECT_EQ(p.matrix.b, 2.0f);
}

TEST_F(StrokeParamsTest, TheDiagonalCorrectionIsZeroUntilSet) {
  ResetStrokeDiagonalCorrection();
  EXPECT_EQ(GetStrokeDiagonalCorrection(), 0.0f);
  SetStrokeDiagonalCorrection(-1.5f);
  EXPECT_EQ(GetStrokeDiagonalCorrection(), -1.5f);
}

}  // namespace
