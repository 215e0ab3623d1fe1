// Tests of the page geometry: the fit of a page on its medium, the oriented device matrix and the adjusted frame and margins.
#include "interp/graphics/odm/geometry.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/base/errors.h"
#include "interp/graphics/odm/fatalids.h"
#include "tests/memtest.h"
#include "tests/odmfakes.h"
#include "tests/testsupport.h"

namespace {

// Checks the page geometry with dictionaries written as text, first the fit alone, then the whole
// of AdjustPageInfo, then the box steps on their own. The tables run one named row after another,
// and the name is traced so that a failure tells which row it was. The fixture installs the
// throwing fatal hook, clears the handler frame and starts the memory before each test, which the
// dictionaries and the fatal-error test build on.
class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallThrowingFatalHook();
    *CurrentHandlerFrame() = nullptr;
    StartTestMemory();
  }
};

// Zeros without their sign.
std::string MatrixText(const Matrix& m) {
  // Turning and negating a matrix leaves negative zeros, which %g prints as -0. Adding 0.0 makes
  // them plain zeros, so the expected texts need no signs on them.
  char text[128];
  std::snprintf(text, sizeof text, "[%g %g %g %g %g %g]", m.a + 0.0, m.b + 0.0, m.c + 0.0, m.d + 0.0, m.tx + 0.0,
                m.ty + 0.0);
  return text;
}

// The expected values are scale, tx and ty. 500 x 700 on 612 x 792 leaves 112 and 92 points, half
// of them on each side. The roll takes 612 x 2000 from slot 0: the ratios are 0.5 and about 1.26,
// the smaller wins, and both translations stay 0 although length is left over.
TEST_F(GeometryTest, TheFitOfAPageOnItsMedium) {
  struct Row {
    const char* name;
    const char* dict;
    FitVector expected;
  } rows[] = {
      {"a smaller page is centred", "<< /PageSize [500 700 612 792 false] /Policies << >> >>", {1, 56, 46}},
      {"a larger page on a forced medium is shrunk under policy 3",
       "<< /PageSize [1224 1584 612 792 false] /Policies << /PageSize 3 >> >>", {0.5f, 0, 0}},
      {"policy 5 keeps the page", "<< /PageSize [1224 1584 612 792 false] /Policies << /PageSize 5 >> >>", {1, 0, 0}},
      {"policy 6 keeps the page", "<< /PageSize [1224 1584 612 792 false] /Policies << /PageSize 6 >> >>", {1, 0, 0}},
      {"an exact medium", "<< /PageSize [500 700 612 792 true] /Policies << >> >>", {1, 0, 0}},
      {"shrunk one way, centred the other", "<< /PageSize [1224 792 612 792 false] /Policies << >> >>",
       {0.5f, 0, 198}},
      {"a roll is cut, not centred",
       "<< /PageSize [1224 1584 612 792 false] /RollFedMedia true /InSlot 0"
       " /InputAttributes << 0 << /PageSize [612 2000] >> >> /Policies << >> >>",
       {0.5f, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FitVector v = PageFitVector(ODMDictFromText(r.dict));
    EXPECT_FLOAT_EQ(v.scale, r.expected.scale);
    EXPECT_FLOAT_EQ(v.tx, r.expected.tx);
    EXPECT_FLOAT_EQ(v.ty, r.expected.ty);
  }
}

// The start matrix maps a point to a pixel with y downward, so sizes in points and pixels agree.
// The landscape row ends with tx 792 - 612 = 180. The larger page starts with its frame at y -792
// and is cut at 0, which is where its top margin of 792 comes from.
TEST_F(GeometryTest, TheFrameOfTheDevice) {
  const Matrix points = {1, 0, 0, -1, 0, 0};
  struct Row {
    const char* name;
    const char* dict;
    int32_t width, height;
    const char* matrix;
    int32_t pixelWidth, pixelHeight, leftMargin, topMargin;
  } rows[] = {
      {"an exact page keeps its frame", "<< /PageSize [612 792 612 792 true] /Policies << >> >>", 612, 792,
       "[1 0 0 -1 0 0]", 612, 792, 0, 0},
      {"PageOffset and Margins move only the margins; a negative one becomes 0",
       "<< /PageSize [612 792 612 792 true] /PageOffset [10 20] /Margins [0 0 5 -30] /Policies << >> >>", 612, 792,
       "[1 0 0 -1 0 0]", 612, 792, 15, 0},
      {"orientation 1 swaps the sides", "<< /PageSize [612 792 612 792 true] /Orientation 1 /Policies << >> >>",
       612, 792, "[0 -1 -1 0 0 0]", 792, 612, 0, 0},
      {"orientation 2 turns the page over", "<< /PageSize [612 792 612 792 true] /Orientation 2 /Policies << >> >>",
       612, 792, "[-1 0 0 1 0 0]", 612, 792, 0, 0},
      {"MirrorPrint with orientation 0 negates a and c",
       "<< /PageSize [612 792 612 792 true] /MirrorPrint true /Policies << >> >>", 612, 792, "[-1 0 0 -1 0 0]",
       612, 792, 0, 0},
      {"a landscape medium turns the page onto it", "<< /PageSize [792 612 792 612 true] /Policies << >> >>", 792,
       612, "[0 -1 -1 0 180 0]", 792, 612, 0, 0},
      {"a smaller page is placed in the middle of the medium",
       "<< /PageSize [500 700 612 792 false] /Policies << >> >>", 500, 700, "[1 0 0 -1 0 0]", 500, 700, 56, -46},
      {"a larger page is clipped to the medium under policy 3",
       "<< /PageSize [1224 1584 612 792 false] /Policies << /PageSize 3 >> >>", 1224, 1584, "[1 0 0 -1 0 0]",
       612, 792, 0, 792},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The two zeros are topMargin and then leftMargin, in the reverse of the order in the table.
    PageFrame f{points, r.width, r.height, 0, 0};
    HandlerFrame frame;
    ASSERT_TRUE(RunProtected(frame, [&] { AdjustPageInfo(ODMDictFromText(r.dict), PageFrameRules{1, 1, 1, 1, 1}, &f); }));
    EXPECT_EQ(MatrixText(f.matrix), r.matrix);
    EXPECT_EQ(f.pixelWidth, r.pixelWidth);
    EXPECT_EQ(f.height, r.pixelHeight);
    EXPECT_EQ(f.leftMargin, r.leftMargin);
    EXPECT_EQ(f.topMargin, r.topMargin);
  }
}

TEST_F(GeometryTest, QuantaAndMinimaRoundTheFrameUp) {
  // The exact medium keeps the fit out of it, so only the rounding shows. 5 lines round to 8,
  // below the minimum of 10 that was itself rounded to 12.
  PageFrame f{{1, 0, 0, -1, 0, 0}, 601, 5, 0, 0};
  AdjustPageInfo(ODMDictFromText("<< /PageSize [601 5 5 601 true] /PageOffset [3 0] /Policies << >> >>"),
                 PageFrameRules{0, 10, 8, 4, 8}, &f);
  EXPECT_EQ(f.pixelWidth, 608);  // a multiple of 8
  EXPECT_EQ(f.height, 12);       // at least 10 lines, a multiple of 4
  EXPECT_EQ(f.leftMargin, 8);    // the offset rounded up to the margin quantum
}

TEST_F(GeometryTest, ASkewedMatrixIsFatal) {
  // All four coefficients are non-zero, so the axes are neither kept nor swapped. The dictionary
  // is a valid one, which leaves the matrix as the only cause.
  PageFrame f{{1, 0.5f, 0.5f, -1, 0, 0}, 612, 792, 0, 0};
  ODMHandle dict = ODMDictFromText("<< /PageSize [612 792 612 792 true] /Policies << >> >>");
  EXPECT_EQ(FatalIdOf([&] { AdjustPageInfo(dict, PageFrameRules{1, 1, 1, 1, 1}, &f); }), kODMFatalSkewedMatrix);
}

TEST_F(GeometryTest, TheBoxesOfAShiftedPage) {
  // A page of type 0 (x right, y down) at transY 46 on a 612 x 792 medium.
  PgSizeRec r{612, 792, 56, 46, 500, 700, 0, 0, 0};
  // The frame ends at the bottom of the medium: 792 + 0 - 700 = 92. The translations 56 and 46
  // play no part in this box.
  PageBox fb = MakeFrameDevBox(r);
  EXPECT_EQ(fb.x0, 0);
  EXPECT_EQ(fb.y0, 92);
  PageBox b{-10, -20, 700, 900};
  ClipBox(PageBox{0, 0, 612, 792}, &b);
  EXPECT_EQ(b.x0, 0);
  EXPECT_EQ(b.y1, 792);
  int32_t tx, ty;
  // The same box twice must give no offset.
  GetOffset(r, PageBox{56, 46, 556, 746}, PageBox{56, 46, 556, 746}, &tx, &ty);
  EXPECT_EQ(tx, 0);
  EXPECT_EQ(ty, 0);
}

}  // namespace
