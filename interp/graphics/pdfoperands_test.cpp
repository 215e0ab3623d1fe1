/*
 * Runs short PostScript jobs and checks that the operands read afterwards match the graphics state
 * those jobs left. One test compares the values for a mark before and after the state is changed,
 * and the other reads the line state of a stroke. Values are mostly compared as formatted text, so
 * that one comparison covers many fields. Both tests end with initgraphics to put the state back.
 */
#include "interp/graphics/pdfoperands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "interp/graphics/transfertables.h"
#include "interp/paths/derived.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/strokeparams.h"
#include "tests/psjob.h"

namespace {

using PDFOperandsTest = PostScriptJobTest;

// An empty path is answered before its box is asked for, so the numbers always belong to a real
// path.
std::string BoxText(PathRecord* path) {
  if (IsPathEmpty(path)) return "empty";
  float b[4];
  CopyPathBBox(path, b);
  char t[96];
  std::snprintf(t, sizeof t, "%g %g %g %g", b[0], b[1], b[2], b[3]);
  return t;
}

// The values a mark would be handed, as text.
std::string OperandText(const PDFPaintOperands& p) {
  char t[256];
  std::snprintf(t, sizeof t, "scale %g %g flat %g overprint %d adjust %d halftone %s transfer %s tables %s clip %s",
                p.ctm->a / 1.0, p.ctm->d / 1.0, p.flatness, p.overprint, p.strokeAdjust,
                p.halftoneId >= 0 ? "set" : "none", p.transferId >= 0 ? "set" : "none",
                p.transferTables ? "yes" : "no", p.clipSerial ? "set" : "initial");
  return t;
}

TEST_F(PDFOperandsTest, TheMarkIsHandedTheCurrentState) {
  ASSERT_EQ(RunForStack("initgraphics initmatrix"), "");
  PDFPaintOperands before;
  ReadPDFPaintOperands(&before);
  // Copied now, because before.ctm points at the state's own matrix, which the scale below
  // changes.
  const float a = before.ctm->a, d = before.ctm->d;
  EXPECT_EQ(BoxText(before.path), "empty");
  EXPECT_EQ(before.line, nullptr);
  EXPECT_EQ(before.inCharPath, 0);
  ASSERT_NE(before.color, nullptr);

  ASSERT_EQ(RunForStack("2 3 scale true setoverprint false setstrokeadjust {0.5 mul} settransfer "
                        "0 0 50 50 rectclip 10 10 moveto 20 30 lineto"),
            "");
  PDFPaintOperands after;
  ReadPDFPaintOperands(&after);
  char scale[64];
  std::snprintf(scale, sizeof scale, "scale %g %g ", 2 * a / 1.0, 3 * d / 1.0);
  EXPECT_EQ(OperandText(after),
            std::string(scale) + "flat 1 overprint 1 adjust 0 halftone none transfer set tables yes clip set");
  // The path is the state's own, in device space.
  FloatPoint p0, p1;
  // The expected corners come from the same matrix that was in force when the path was built.
  TransformPoint(10, 10, after.ctm, &p0);
  TransformPoint(20, 30, after.ctm, &p1);
  char box[96];
  // Ordered by min and max, since the matrix may flip an axis and swap the corners.
  std::snprintf(box, sizeof box, "%g %g %g %g", std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x),
                std::max(p0.y, p1.y));
  EXPECT_EQ(BoxText(after.path), box);
  // The transfer procedure halves full input: 255 * 0.5 = 127.5, stored as 128.
  EXPECT_EQ(after.transferTables->gray[255], 128);
  ASSERT_EQ(RunForStack("initclip newpath initgraphics"), "");
}

TEST_F(PDFOperandsTest, AStrokeIsHandedItsLine) {
  ASSERT_EQ(RunForStack("initgraphics 3 setlinewidth [2 1] 0.5 setdash 1 setlinecap 2 setlinejoin 7 setmiterlimit"),
            "");
  PDFPaintOperands paint;
  StrokeParams line;
  ReadPDFStrokeOperands(&paint, &line);
  // The operands must point at the caller's own record, not at a copy.
  ASSERT_EQ(paint.line, &line);
  EXPECT_EQ(line.lineWidth, 3.0f);
  EXPECT_EQ(line.miterLimit, 7.0f);
  ASSERT_EQ(line.dashCount, 2);
  EXPECT_EQ(line.dash[0], 2.0f);
  EXPECT_EQ(line.dash[1], 1.0f);
  EXPECT_EQ(line.dashOffset, 0.5f);
  EXPECT_EQ(line.flags & kStrokeCapMask, 1u);
  // Cap and join share one flags word, so the join is masked and shifted down before it is
  // compared with the 2 that was set.
  EXPECT_EQ((line.flags & kStrokeJoinMask) >> kStrokeJoinShift, 2u);
  ASSERT_EQ(RunForStack("initgraphics"), "");
}

}  // namespace
