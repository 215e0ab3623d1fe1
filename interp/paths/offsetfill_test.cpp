#include "interp/paths/offsetfill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/painting.h"
#include "interp/paths/regionbuild.h"
#include "interp/paths/regions.h"
#include "tests/psjob.h"
#include "tests/regionraster.h"

namespace {
namespace QUOR_UNITY_ID {

void Marks(DeviceRecord*, void*) {}
void Box200(DeviceRecord*, int32_t box[4]) {
  box[0] = 0;
  box[1] = 200;
  box[2] = 0;
  box[3] = 200;
}

constexpr Fixed kOnePixel = 0x10000;

class OffsetFillTest : public PostScriptJobTest {
 protected:
  DeviceProcs procs{};
  void SetUp() override {
    PostScriptJobTest::SetUp();
    procs = *DefaultDeviceProcs();
    procs.initialClip = Box200;
    procs.mark = Marks;
    DeviceRecord* d = NewForwardingDevice(nullptr);
    d->procs = &procs;
    SetGStateDevice(d);
  }
  void TearDown() override {
    FailOffsetFillAttemptsForTest(0);
    g_gstateChain->collecting = 0;
    FreeRegionList(TakeCollectedRegions());
  }
  // What the offset fill of the path paints.
  Bitmap Offset(const std::string& path, Fixed offset, Fixed diagonal, const char* matrix = nullptr) {
    EXPECT_EQ(RunForStack("initgraphics " + path), "");
    if (matrix) {
      EXPECT_EQ(RunForStack(std::string(matrix) + " setmatrix"), "");
    }
    g_gstateChain->collecting = 1;
    EXPECT_EQ(Raised([&] { FillOffsetPath(offset, diagonal); }), 0);
    g_gstateChain->collecting = 0;
    return Collected();
  }
  static Bitmap Collected() {
    RegionList* r = TakeCollectedRegions();
    Bitmap b(0, 0, 200, 200);
    if (r) DrawRegion(r, &b);
    FreeRegionList(r);
    return b;
  }
  // What filling the path paints.
  Bitmap Filled(const std::string& path) {
    EXPECT_EQ(RunForStack("initgraphics " + path), "");
    RegionList* r = BuildPathRegion(PathList(GetGStatePath()), g_gstate->flatness, 0, nullptr, 1, 0, 0);
    Bitmap b(0, 0, 200, 200);
    DrawRegion(r, &b);
    FreeRegionList(r);
    EXPECT_EQ(RunForStack("newpath"), "");
    return b;
  }
  static int32_t Differences(const Bitmap& a, const Bitmap& b) {
    int32_t n = 0;
    for (size_t i = 0; i < a.bits.size(); ++i) n += a.bits[i] != b.bits[i];
    return n;
  }
};

std::string Rect(float x0, float y0, float x1, float y1, bool clockwise) {
  auto p = [](float x, float y) { return std::to_string(x) + " " + std::to_string(y); };
  if (clockwise)
    return "newpath " + p(x0, y0) + " moveto " + p(x0, y1) + " lineto " + p(x1, y1) + " lineto " + p(x1, y0) +
           " lineto closepath ";
  return "newpath " + p(x0, y0) + " moveto " + p(x1, y0) + " lineto " + p(x1, y1) + " lineto " + p(x0, y1) +
         " lineto closepath ";
}

std::string Diamond(float cx, float cy, float r) {
  auto p = [](float x, float y) { return std::to_string(x) + " " + std::to_string(y); };
  return "newpath " + p(cx, cy - r) + " moveto " + p(cx - r, cy) + " lineto " + p(cx, cy + r) + " lineto " +
         p(cx + r, cy) + " lineto closepath ";
}

TEST_F(OffsetFillTest, AOnePixelOffsetMovesEverySideByOrientationAndReflection) {
  const Bitmap grown = Filled(Rect(19, 19, 61, 51, false));
  const Bitmap shrunk = Filled(Rect(21, 21, 59, 49, false));
  EXPECT_EQ(BitmapText(Offset(Rect(20, 20, 60, 50, true), kOnePixel, 0)), BitmapText(grown)) << "clockwise";
  EXPECT_EQ(BitmapText(Offset(Rect(20, 20, 60, 50, false), kOnePixel, 0)), BitmapText(shrunk)) << "counter-clockwise";
  EXPECT_EQ(BitmapText(Offset(Rect(20, 20, 60, 50, true), -kOnePixel, 0)), BitmapText(shrunk)) << "negative offset";
  // The same device path under a reflecting matrix moves the other way.
  EXPECT_EQ(BitmapText(Offset(Rect(20, 20, 60, 50, true), kOnePixel, 0, "[1 0 0 -1 0 0]")), BitmapText(shrunk));
  EXPECT_EQ(BitmapText(Offset(Rect(20, 20, 60, 50, false), kOnePixel, 0, "[-1 0 0 1 0 0]")), BitmapText(grown));
  // A diagonal term leaves axis-parallel edges where the offset puts them.
  EXPECT_EQ(BitmapText(Offset(Rect(20, 20, 60, 50, true), kOnePixel, 2 * kOnePixel)), BitmapText(grown));
  // No offset: the plain fill.
  EXPECT_EQ(BitmapText(Offset(Rect(20, 20, 60, 50, true), 0, 0)), BitmapText(Filled(Rect(20, 20, 60, 50, true))));
}

TEST_F(OffsetFillTest, ADiagonalTermMovesFortyFiveDegreeEdgesFurther) {
  // A diamond of radius 30. The product of the absolute components of a
  // 45-degree unit direction is 1/2, so its edges move by u0 + k / 2, which
  // moves the edge's crossing of a row by that times the square root of 2.
  // The rows halfway up the edges are far from the corners (which are cut
  // as spikes).
  struct Case {
    Fixed diagonal;
    float moved;  // pixels the edges move
  };
  for (const Case& c : {Case{0, 1.0f}, Case{3 * kOnePixel / 2, 1.75f}, Case{-3 * kOnePixel / 2, 0.25f}}) {
    SCOPED_TRACE(c.diagonal);
    const Bitmap got = Offset(Diamond(80, 80, 30), kOnePixel, c.diagonal);
    const Bitmap want = Filled(Diamond(80, 80, 30 + c.moved * std::sqrt(2.0f)));
    for (int32_t y : {62, 65, 95, 98}) {
      for (int32_t x = 0; x < 200; ++x) ASSERT_EQ(got.Get(x, y), want.Get(x, y)) << x << " " << y;
    }
  }
}

TEST_F(OffsetFillTest, ASharpSpikeEndsWithinOnePointFivePixels) {
  // The tip at (20, 100) turns by nearly 180 degrees; its mitre would reach
  // far to the left.
  const Bitmap b = Offset("newpath 20 100 moveto 150 103 lineto 150 97 lineto closepath ", kOnePixel, 0);
  int32_t left = 200;
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 200; ++x)
      if (b.Get(x, y)) left = std::min(left, x);
  EXPECT_LT(left, 20) << "the tip moved out";
  EXPECT_GE(left, 18) << "at most 1.5 pixels beyond the tip";
}

TEST_F(OffsetFillTest, AFailingFillIsRetriedThreeTimesThenRaises) {
  const Bitmap grown = Filled(Rect(19, 19, 61, 51, false));
  FailOffsetFillAttemptsForTest(3);
  EXPECT_EQ(BitmapText(Offset(Rect(20, 20, 60, 50, true), kOnePixel, 0)), BitmapText(grown));
  ASSERT_EQ(RunForStack("initgraphics " + Rect(20, 20, 60, 50, true)), "");
  FailOffsetFillAttemptsForTest(4);
  EXPECT_EQ(Raised([] { FillOffsetPath(kOnePixel, 0); }), static_cast<int32_t>(PSError::limitcheck) + 1);
  // Nothing to fill: an empty path, an empty clip.
  EXPECT_EQ(RunForStack("newpath"), "");
  EXPECT_EQ(FillOffsetPath(kOnePixel, 0), 0);
  ASSERT_EQ(RunForStack("initgraphics newpath clip " + Rect(20, 20, 60, 50, true)), "");
  EXPECT_EQ(FillOffsetPath(kOnePixel, 0), 0);
  // An offset whose 2.30 form does not fit falls back to the plain fill.
  EXPECT_EQ(BitmapText(Offset(Rect(20, 20, 60, 50, true), 3 * kOnePixel, 0)),
            BitmapText(Filled(Rect(20, 20, 60, 50, true))));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
