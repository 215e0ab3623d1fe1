/*
 * Tests the scaled fonts against a recording context, which keeps the calls made on it as lines of
 * text. The fixture adds two 12-point fonts to the document's table and makes the recorder the
 * current drawing context. The tests then compare the recorded lines with what caching, scaling,
 * eviction and drawing should produce, and check the returned sizes.
 */
#include "recognizer/app/devicetext.h"

#include <string>
#include <vector>

#include "platform/recordingcontext.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/testks/recenv.h"

namespace {

class DeviceTextTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
    // Font 0: 12 points of Nimbus Sans; font 1: 12 points of Courier.
    for (const char* face : {"Nimbus Sans", "Courier"}) {
      kwFontRecord* f = nullptr;
      ASSERT_EQ(DocumentFontTable().AddFont(&f), kStatusOk);
      std::snprintf(f->faceName, sizeof f->faceName, "%s", face);
      f->pointSize = 12;
    }
    SetDrawingDC(&context_);  // 300 units an inch: 12 points are 50 pixels
    // Drops the lines recorded during set-up, so the counts cover the test's own calls.
    context_.Clear();
  }
  void TearDown() override {
    // The drawing state holds a bare pointer to context_, which ends with the fixture, so it is
    // cleared first.
    SetDrawingDC(nullptr);
    RecTest::TearDown();
  }
  size_t Count(const std::string& call) const { return context_.LinesOf(call).size(); }

  dc::RecordingContext context_;
};

TEST_F(DeviceTextTest, TheSameFontAndScaleTwiceTouchTheContextOnce) {
  float scale[2] = {1.0f, 1.0f};
  int32_t h = 0;
  ASSERT_EQ(SelectScaledFont(0, scale, &h), kStatusOk);
  EXPECT_EQ(h, 50);
  // The key matches the current selection, so h comes from lastHeight and no call is recorded.
  ASSERT_EQ(SelectScaledFont(0, scale, &h), kStatusOk);
  EXPECT_EQ(h, 50);
  EXPECT_EQ(Count("CreateFontIndirect"), 1u);
  EXPECT_EQ(Count("SelectFont"), 1u);
  EXPECT_EQ(context_.LinesOf("CreateFontIndirect")[0], "CreateFontIndirect -50 0 400 0 Nimbus Sans");
  // On another context the font is made and selected anew.
  dc::RecordingContext other;
  SetDrawingDC(&other);
  ASSERT_EQ(SelectScaledFont(0, scale, &h), kStatusOk);
  EXPECT_EQ(other.LinesOf("SelectFont").size(), 1u);
  EXPECT_EQ(SelectScaledFont(7, scale, &h), kStatusWrongObject);
  // The pointer to the local context is cleared before that context goes out of scope; the next
  // call then fails for want of a context, before the font is looked up.
  SetDrawingDC(nullptr);
  EXPECT_EQ(SelectScaledFont(0, scale, &h), kStatusWrongObject);
}

TEST_F(DeviceTextTest, ScalesAreTakenToHundredthsAndMayNotWidenTheFont) {
  struct Case {
    float h, v;
    float usedH, usedV;
    Status status;
    std::string font;  // the last font made
  } cases[] = {
      {0.999f, 1.0f, 0.99f, 1.0f, kStatusOk, "CreateFontIndirect -50 24 400 0 Nimbus Sans"},
      {0.5f, 0.5f, 0.5f, 0.5f, kStatusOk, "CreateFontIndirect -25 0 400 0 Nimbus Sans"},
      {0.29f, 0.29f, 0.29f, 0.29f, kStatusOk, "CreateFontIndirect -14 0 400 0 Nimbus Sans"},
      {1.2f, 1.0f, 1.2f, 1.0f, kStatusWrongObject, "CreateFontIndirect -50 0 400 0 Nimbus Sans"},
  };
  for (const Case& c : cases) {
    // Without this a font left from an earlier row could be reused, and no CreateFontIndirect line
    // would appear. In the rows, 0.999 is cut to 0.99 and narrows the average width from 25 to 24,
    // and 50 x 0.29 gives a height of 14. The font of the refused row is not compared.
    FreeScaledFonts();
    context_.Clear();
    float scale[2] = {c.h, c.v};
    EXPECT_EQ(SelectScaledFont(0, scale, nullptr), c.status) << c.h;
    EXPECT_FLOAT_EQ(scale[0], c.usedH);
    EXPECT_FLOAT_EQ(scale[1], c.usedV);
    std::vector<std::string> fonts = context_.LinesOf("CreateFontIndirect");
    if (c.status == kStatusOk) {
      ASSERT_FALSE(fonts.empty());
      EXPECT_EQ(fonts.back(), c.font) << c.h;
    }
  }
  EXPECT_EQ(ScaledFontKey(3, 50, std::vector<float>{0.99f, 1.0f}.data()), (3 << 24) | (50 << 9) | 99);
}

TEST_F(DeviceTextTest, SmallHeightsAskForTheSmallSizeFace) {
  for (float v : {0.2f, 1.0f}) {
    FreeScaledFonts();
    float scale[2] = {v, v};
    ASSERT_EQ(SelectScaledFont(1, scale, nullptr), kStatusOk);
    dc::LogFont lf;
    // The font selected last is the one just made.
    const std::string line = context_.LinesOf("SelectFont").back();
    // Skips the 11 characters of "SelectFont " to reach the handle number.
    ASSERT_TRUE(context_.GetFontRequest(std::stoi(line.substr(11)), &lf));
    EXPECT_EQ(lf.outPrecision, v < 0.24f ? 7 : 0) << v;  // 50 x 0.2 = 10 pixels
    EXPECT_EQ(lf.quality, v < 0.24f ? 2 : 0);
  }
}

TEST_F(DeviceTextTest, The34thKeyEvictsTheLastCachedFont) {
  // Scales of 0.10, 0.11 ... (a half hundredth above, so that each rounds to its own).
  auto Select = [](int i) {
    const float v = (10 + i + 0.5f) / 100.0f;
    float scale[2] = {v, v};
    return SelectScaledFont(0, scale, nullptr);
  };
  // The cache evicts when it already holds more than 32 fonts, so 33 fit without a deletion and
  // the next key is the first to cause one.
  for (int i = 0; i < 33; ++i) ASSERT_EQ(Select(i), kStatusOk) << i;
  EXPECT_EQ(DeviceTextGlobals().cache.GetCount(), 33);
  EXPECT_TRUE(context_.LinesOf("DeleteFont").empty());
  // Taken before Clear wipes the lines; its handle number is later looked for in the DeleteFont
  // line.
  const std::string first = context_.LinesOf("SelectFont").front();
  context_.Clear();
  ASSERT_EQ(Select(33), kStatusOk);
  EXPECT_EQ(DeviceTextGlobals().cache.GetCount(), 33);
  // The font of the first key, the least recently made, goes.
  EXPECT_EQ(context_.LinesOf("DeleteFont"), std::vector<std::string>{"DeleteFont " + first.substr(11)});
}

TEST_F(DeviceTextTest, RunsAndMeasuresInTwelveHundredthsOfAnInch) {
  float scale[2] = {1.0f, 1.0f};
  ASSERT_EQ(DrawTextRun("Hello", 100, 200, 0, scale, 0x0000FF, true, nullptr), kStatusOk);
  EXPECT_EQ(context_.LinesOf("ExtTextOut"), std::vector<std::string>{"ExtTextOut 100 200 Hello"});
  EXPECT_EQ(context_.LinesOf("SetTextAlign")[0], "SetTextAlign 24");
  int16_t w = 0, h = 0;
  // 25 units a character (half the height) at 300 units an inch: 100/1200 inch each.
  ASSERT_EQ(MeasureTextExtent(0, "Hello", &w, &h, scale), kStatusOk);
  // Five characters of 25 units are 125, and 125 x 1200 / 300 is 500. The height of 50 units gives
  // 200 in the same way.
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(GetCharWidthUnits1200('H'), 100);
  int16_t height = 0, ascent = 0, average = 0;
  ASSERT_EQ(GetFontMetricsUnits1200(0, &height, &ascent, nullptr, &average, nullptr), kStatusOk);
  EXPECT_EQ(height, 200);
  EXPECT_EQ(ascent, 160);
  EXPECT_EQ(average, 100);
  // Makes the output call report failure, which DrawTextRun passes on as 9045.
  context_.Script("ExtTextOut", 0);
  EXPECT_EQ(DrawTextRun("x", 0, 0, 0, scale, 0, true, nullptr), 9045);
}

TEST_F(DeviceTextTest, TheStockFontsAreDejaVuSans) {
  // This call fills the stock fonts as well as the brushes.
  ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
  for (const dc::LogFont& f : DrawingGlobals().fonts) EXPECT_EQ(f.face, "DejaVu Sans");
}

}  // namespace
