/*
 * Tests the device colour operators and the record sharing behind them. Conversions are checked by
 * running short jobs and comparing the printed operand stack; clamping and the luminance weights
 * are checked down to their bits. Further tests look into the current graphics state after each
 * job, to see when a colour space keeps its identifier, and install a device with a recording
 * procedure to see when colours are mapped. These tests build on the state left by their previous
 * job, so their steps can't be reordered.
 */
#include "interp/graphics/color.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "interp/graphics/colorspace.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "tests/corecontext.h"
#include "tests/psjob.h"

namespace {

using ColorTest = PostScriptJobTest;

struct Case {
  const char* job;
  const char* stack;
};

// Covers the conversions between families, the clamping of operands, colours without a device
// value, and operand errors. For 1 1 0, red is largest and blue smallest, so the hue is a sixth of
// 1, 0.166667.
TEST_F(ColorTest, DeviceColourConversions) {
  const std::vector<Case> cases = {
      {"0.5 setgray currentrgbcolor", "0.5 0.5 0.5"},
      {"1 0 0 setrgbcolor currentgray", "0.3"},
      {"0 0 1 setrgbcolor currentgray", "0.11"},
      {"0.2 0.3 0.4 0.5 setcmykcolor currentrgbcolor", "0.3 0.2 0.1"},
      {"0.2 0.3 0.4 0.5 setcmykcolor currentgray", "0.219"},
      {"0.9 0.9 0.9 0.5 setcmykcolor currentrgbcolor", "0.0 0.0 0.0"},
      {"1 0 0 setrgbcolor currentcmykcolor", "0.0 1.0 1.0 0.0"},
      {"0.25 setgray currentcmykcolor", "0.0 0.0 0.0 0.75"},
      {"0.1 0.2 0.3 0.4 setcmykcolor currentcmykcolor", "0.1 0.2 0.3 0.4"},
      {"1 1 1 sethsbcolor currentrgbcolor", "1.0 0.0 0.0"},
      {"0.5 1 1 sethsbcolor currentrgbcolor", "0.0 1.0 1.0"},
      {"0 0 0.5 sethsbcolor currentrgbcolor", "0.5 0.5 0.5"},
      {"0 0 1 setrgbcolor currenthsbcolor", "0.666667 1.0 1.0"},
      {"1 1 0 setrgbcolor currenthsbcolor", "0.166667 1.0 1.0"},
      {"0 0 0 setrgbcolor currenthsbcolor", "0.0 0.0 0.0"},
      {"0.4 0.4 0.4 setrgbcolor currenthsbcolor", "0.0 0.0 0.4"},
      {"1 0 0.5 setrgbcolor currenthsbcolor", "0.916667 1.0 1.0"},
      {"1.5 setgray currentgray", "1.0"},
      {"-3 setgray currentgray", "0.0"},
      {"2 -1 0.5 setrgbcolor currentrgbcolor", "1.0 0.0 0.5"},
      {"/DeviceRGB setcolorspace currentgray currentcmykcolor", "0.0 1.0 1.0 1.0 1.0"},
      {"[/Pattern] setcolorspace currentgray currentrgbcolor currentcmykcolor", "0.0 0.0 0.0 0.0 0.0 0.0 0.0 1.0"},
      {"(x) setgray", "error: typecheck"},
      {"0 0 setrgbcolor", "error: stackunderflow"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunForStack(c.job), c.stack) << c.job;
}

TEST_F(ColorTest, TheLuminanceWeightsAddUpToOne) {
  uint32_t bits;
  std::memcpy(&bits, &kBlueWeight, 4);
  EXPECT_EQ(bits, 0x3DE147B0u);
  // The comparison is exact and the sum is formed in double; rounding each step to single could
  // hide a small error in a weight.
  EXPECT_EQ(static_cast<double>(kRedWeight) + kGreenWeight + kBlueWeight, 1.0);
  EXPECT_EQ(RunForStack("1 1 1 setrgbcolor currentgray"), "1.0");
}

TEST_F(ColorTest, ClampingByBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    float in, out;
  };
  for (Row r : {Row{-0.0f, 0.0f}, Row{-1e-30f, 0.0f}, Row{0.5f, 0.5f}, Row{1.0f, 1.0f}, Row{1.0001f, 1.0f},
                Row{nan, 1.0f}})
    EXPECT_EQ(Clamp01(r.in), r.out) << r.in;
  uint32_t bits;
  float z = Clamp01(-0.0f);
  // The bits are compared because -0.0 == 0.0 is true, so the loop above can't tell the two zeros
  // apart.
  std::memcpy(&bits, &z, 4);
  EXPECT_EQ(bits, 0u) << "-0.0 becomes +0.0";
}

TEST_F(ColorTest, ColourSpaceIdentifiers) {
  // Looks the record up anew on each call, since the jobs replace both the current state's colour
  // and its space.
  auto id = [] { return g_gstate->color->space->id; };
  ASSERT_EQ(RunForStack("1 0 0 setrgbcolor"), "");
  uint32_t first = id();
  ASSERT_EQ(RunForStack("0 1 0 setrgbcolor"), "");
  EXPECT_EQ(id(), first) << "the same family keeps the space";
  ASSERT_EQ(RunForStack("0.5 setgray"), "");
  uint32_t gray = id();
  EXPECT_NE(gray, first) << "another family gets a new space";
  // After gsave the colour record is shared, so setgray has to copy it, but the space remains
  // common to both records.
  ASSERT_EQ(RunForStack("gsave 0.2 setgray"), "");
  EXPECT_EQ(id(), gray) << "unsharing the colour keeps the space identifier";
  ASSERT_EQ(RunForStack("grestore gsave /DeviceGray setcolorspace"), "");
  EXPECT_NE(id(), gray) << "setcolorspace parses a new space";
  // The saved state still holds its own reference to the gray space, so the space set after gsave
  // didn't disturb it.
  ASSERT_EQ(RunForStack("grestore"), "");
  EXPECT_EQ(id(), gray);
}

// A device whose colour procedure records what it was given.
struct ColorLog {
  int32_t calls = 0;
  float components[4] = {};
};
ColorLog g_colorLog;
// Stands in for the device's mapping procedure: it counts the call, keeps the components and
// writes a recognisable value for the test to find in the colour record.
void LogColor(DeviceRecord*, const CIEParams*, const float c[4], const TransferTables*, const void*, uint32_t*,
              uint32_t* deviceColor) {
  ++g_colorLog.calls;
  for (int i = 0; i < 4; ++i) g_colorLog.components[i] = c[i];
  *deviceColor = 0x123;
}

TEST_F(ColorTest, TheDeviceMapsEveryInstalledColour) {
  // Static because the device keeps a pointer to the table after the test body ends. Starting from
  // the default table leaves the other procedures working.
  static DeviceProcs procs = *DefaultDeviceProcs();
  procs.mapColor = LogColor;
  DeviceRecord* d = NewForwardingDevice(nullptr);
  d->procs = &procs;
  // Cleared before the device is set, because setting it already causes the first mapping.
  g_colorLog = ColorLog{};
  SetGStateDevice(d);
  EXPECT_EQ(g_colorLog.calls, 1) << "the new device maps the current colour";
  ASSERT_EQ(RunForStack("0.1 0.2 0.3 setrgbcolor"), "");
  EXPECT_EQ(g_colorLog.calls, 2);
  EXPECT_EQ(g_colorLog.components[2], 0.3f);
  EXPECT_EQ(g_gstate->color->deviceColor, 0x123u);
  // InstallColor returns before the device call for such a space, so the count must stay at 2.
  ASSERT_EQ(RunForStack("[/Pattern] setcolorspace"), "");
  EXPECT_EQ(g_colorLog.calls, 2) << "a pattern space without underlying space maps nothing";
}

}  // namespace
