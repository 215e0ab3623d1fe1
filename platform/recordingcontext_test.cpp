// The recording device context: a line per call, scripted answers in order, the escapes' bytes kept.
#include "platform/recordingcontext.h"

#include <gtest/gtest.h>

namespace dc {
namespace {

// Drives the recorder as drawing code would and compares both the answers and the lines it wrote
// down. The first case goes through pages, escapes, transfers, fills and scaled paints, the second
// through fonts, text measure and failures put in the script. Each case builds its own recorder,
// so scripts, fonts and lines do not carry over.
TEST(RecordingContext, LinesAndScriptedAnswers) {
  RecordingContext r;
  r.Script("StartPage", 0);
  r.Script("StartPage", 5);
  r.Script("ExtEscape", 4);
  DevMode m;
  m.paperWidth = 381;
  m.paperLength = 2794;
  EXPECT_TRUE(r.ResetDC(m));
  // 381 tenths of a millimetre are 1.5 inches, and 1.5 x 300 units an inch gives 450.
  EXPECT_EQ(r.GetDeviceCaps(kPhysicalWidth), 450);
  EXPECT_EQ(r.StartPage(), 0);
  EXPECT_EQ(r.StartPage(), 5);
  EXPECT_EQ(r.StartPage(), 1) << "the script used up";
  const uint8_t block[4] = {1, 2, 3, 4};
  EXPECT_EQ(r.ExtEscape(4314, 4, block, 0, nullptr), 4);
  EXPECT_EQ(r.ExtEscape(4315, 4, block, 0, nullptr), 0);
  std::vector<uint8_t> rows(8 * 3, 0);
  // A row of 50 one-bit pixels needs 7 bytes and takes 8 here, a multiple of four, hence the 8 * 3
  // bytes above.
  Band band{50, 3, 1, 8, rows.data(), {0xFFFFFF, 0}};
  EXPECT_EQ(r.SetDIBitsToDevice(0, 10, 50, 3, 0, 0, band), 3);
  EXPECT_EQ(r.StretchDIBits(0, 0, 100, 6, 0, 0, 50, 3, band, kSrcCopy), 3);
  r.FillRect({1, 2, 3, 4}, Rgb(255, 0, 16));
  EXPECT_EQ(r.Lines(), (std::vector<std::string>{"ResetDC 381 2794", "StartPage", "StartPage", "StartPage",
                                                 "ExtEscape 4314 4", "ExtEscape 4315 4",
                                                 "SetDIBitsToDevice 0 10 50 3 0 0 band 50x3x1",
                                                 "StretchDIBits 0 0 100 6 0 0 50 3 band 50x3x1",
                                                 "FillRect 1 2 3 4 ff0010"}));
  ASSERT_EQ(r.Escapes().size(), 2u);
  EXPECT_EQ(r.Escapes()[0].number, 4314);
  EXPECT_EQ(r.Escapes()[0].input, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(r.LinesOf("StartPage").size(), 3u);
  EXPECT_TRUE(r.LinesOf("Start").empty()) << "whole names only";
  // A printer has no scaled paint; a display has.
  r.Clear();
  // The refused paint still leaves its line, so two lines are expected below.
  EXPECT_FALSE(r.PaintImage(band, 0, 50, 3, 0, 0, 1 << 16, 1 << 16));
  r.SetTechnology(kRasterDisplay);
  EXPECT_EQ(r.GetDeviceCaps(kTechnology), kRasterDisplay);
  EXPECT_TRUE(r.PaintImage(band, 2, 48, 3, 65536, 0, 131072, 65536));
  EXPECT_EQ(r.Lines(), (std::vector<std::string>{"PaintImage 0 50 3 0 0 65536 65536 band 50x3x1",
                                                 "PaintImage 2 48 3 65536 0 131072 65536 band 50x3x1"}));
}

TEST(RecordingContext, FontsMeasureAndScriptedFailures) {
  RecordingContext r;
  LogFont lf;
  lf.face = "Courier";
  lf.height = -40;
  FontHandle f = r.CreateFontIndirect(lf);
  ASSERT_NE(f, 0);
  EXPECT_EQ(r.SelectFont(f), 0);
  EXPECT_EQ(r.GetTextFace(), "Courier");
  Size s;
  r.SetTextCharacterExtra(2);
  EXPECT_TRUE(r.GetTextExtentPoint("abcd", &s));
  // No width is set, so a character measures half of 40, the height without its sign: 4 x (20 + 2)
  // = 88.
  EXPECT_EQ(s.cx, 4 * (20 + 2));
  r.Script("CreateFontIndirect", 0);
  EXPECT_EQ(r.CreateFontIndirect(lf), 0);
  EXPECT_TRUE(r.DeleteFont(f));
  // The deleted font was the selected one, so no face is left to name.
  EXPECT_EQ(r.GetTextFace(), "");
  r.Script("TextOut", 0);
  EXPECT_FALSE(r.TextOut(1, 2, "x"));
  EXPECT_EQ(r.Lines().back(), "TextOut 1 2 x");
}

}  // namespace
}  // namespace dc
