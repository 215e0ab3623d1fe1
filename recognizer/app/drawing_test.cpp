/*
 * Checks the drawing layer by painting into a recording context, which logs each call as a line of
 * text that the tests compare with the expected calls. The fixture makes the system brushes before
 * each test. A test that draws through the current context first sets it and later sets null,
 * because the drawing state is global and would otherwise go on pointing at a member of a finished
 * test. Rectangles are written top, bottom, left, right and points vertical first, while the
 * recorded lines give x before y.
 */
#include "recognizer/app/drawing.h"

#include <string>
#include <vector>

#include "platform/recordingcontext.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/testks/recenv.h"

namespace {

class DrawingTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
  }
  dc::RecordingContext context_;
};

TEST_F(DrawingTest, TheColourTable) {
  const dc::Colour expected[kDrawingColours] = {0,        0x000000, 0xFFFFFF, kSystemFace, kSystemShadow,
                                                0xA0A0A0, 0xFF0000, 0xFFFF00, 0x00FF00,    0x800000,
                                                0x0000FF, 0x00FFFF, 0x800080};
  // The index is printed on a mismatch, since the loop alone would not tell which colour differs.
  for (int32_t i = 0; i < kDrawingColours; ++i) EXPECT_EQ(DrawingColour(i), expected[i]) << i;
  DrawingState& g = DrawingGlobals();
  EXPECT_TRUE(g.brushes[0].null);
  EXPECT_TRUE(g.brushes[1].stock && g.brushes[2].stock);
  EXPECT_FALSE(g.brushes[3].stock);  // a brush of its own, not a stock grey
  int32_t made = g.brushesMade;
  // Thirteen entries less the null brush and the two stock ones, black and white, leave 10 brushes
  // to make and later to delete.
  EXPECT_EQ(made, 10);
  DeleteSystemBrushes();
  EXPECT_EQ(g.brushesDeleted, made);  // never the stock ones
}

TEST_F(DrawingTest, FillsNeedAContextAndARectangle) {
  kwDrawingFill fill;
  kwRect r(10, 20, 30, 50);
  // No context is set yet, so both kinds of fill must refuse before they look at the rectangle.
  EXPECT_EQ(fill.FillWithBrush(r, 6), kStatusNoDrawingContext);
  EXPECT_EQ(fill.FillWithColor(r, 0x123456), kStatusNoDrawingContext);
  SetDrawingDC(&context_);
  EXPECT_EQ(fill.FillWithBrush(kwRect(10, 10, 30, 50), 6), kStatusOk);  // no height
  EXPECT_EQ(fill.FillWithBrush(kwRect(10, 20, 30, 29), 6), kStatusOk);  // no width
  EXPECT_EQ(fill.FillWithBrush(r, 0), kStatusOk);                       // the null brush
  EXPECT_TRUE(context_.Lines().empty());
  EXPECT_EQ(fill.FillWithBrush(r, 6), kStatusOk);
  EXPECT_EQ(fill.FillWithColor(r, 0x123456), kStatusOk);
  // Colours are stored as 0x00BBGGRR but logged red first: 0x123456 appears as 563412, and colour
  // 6, 0xFF0000, as 0000ff. The rectangle r is logged as left 30, top 10, right 50, bottom 20.
  EXPECT_EQ(context_.Lines(), (std::vector<std::string>{"FillRect 30 10 50 20 0000ff", "FillRect 30 10 50 20 563412"}));
  // The scripted answer 0 stands for a fill that fails, which must come back as a status of its
  // own.
  context_.Script("FillRect", 0);
  EXPECT_EQ(fill.FillWithBrush(r, 1), kStatusResourceFailed);
  SetDrawingDC(nullptr);
}

TEST_F(DrawingTest, LinePens) {
  EXPECT_EQ(DrawLineXY(0, 0, 5, 5, 1, 1), kStatusNoDrawingContext);
  SetDrawingDC(&context_);
  DrawingState& g = DrawingGlobals();
  struct Case {
    int32_t width, colour;
    std::vector<std::string> lines;
    // How many pens the line has to make: none for a stock pen or the null pen, one for the
    // others. Black at width 3 needs its own pen although black at width 1 is stock, and width 0
    // is drawn as width 1.
    int32_t made;
  } cases[] = {
      {0, 10, {"SetPen 1 ff0000", "ExtEscape 21 4", "MoveTo 1 2", "LineTo 3 4", "SetPen 1 000000"}, 1},
      {1, 2, {"SetPen 1 ffffff", "ExtEscape 21 4", "MoveTo 1 2", "LineTo 3 4", "SetPen 1 000000"}, 0},
      {3, 1, {"SetPen 3 000000", "ExtEscape 21 4", "MoveTo 1 2", "LineTo 3 4", "SetPen 1 000000"}, 1},
      {2, 0, {"ExtEscape 21 4", "SetPen 1 000000"}, 0},  // the null pen draws nothing
  };
  for (const Case& c : cases) {
    context_.Clear();
    // The counters run on through the cases, so each case compares the difference from these
    // values.
    int32_t made = g.pensMade, deleted = g.pensDeleted;
    EXPECT_EQ(DrawLine(kwPoint(2, 1), kwPoint(4, 3), c.width, c.colour), kStatusOk);
    // The last line of each expected list selects the replaced pen again, also when nothing was
    // drawn.
    EXPECT_EQ(context_.Lines(), c.lines) << c.width << " " << c.colour;
    EXPECT_EQ(g.pensMade - made, c.made);
    EXPECT_EQ(g.pensDeleted - deleted, c.made);  // a pen made for the line goes with it
    ASSERT_EQ(context_.Escapes().size(), 1u);
    EXPECT_EQ(context_.Escapes()[0].input, (std::vector<uint8_t>{0, 0, 0, 0}));  // flat caps
  }
  SetDrawingDC(nullptr);
}

TEST_F(DrawingTest, FramesAndTexts) {
  SetDrawingDC(&context_);
  // A raised frame has white left and top edges and shadow-coloured right and bottom edges. It is
  // drawn from the bottom left corner upwards and round, and width 0 still gives edges of width 1.
  EXPECT_EQ(Draw3DFrame(kwRect(10, 20, 30, 40), 0, true), kStatusOk);
  std::vector<std::string> lines;
  // Drops the restored black pens and the line cap escapes, so that only the four edges and their
  // pens are compared.
  for (const std::string& l : context_.Lines())
    if (l.rfind("SetPen 1 000000", 0) != 0 && l.rfind("ExtEscape", 0) != 0) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{"SetPen 1 ffffff", "MoveTo 30 20", "LineTo 30 10", "SetPen 1 ffffff",
                                             "MoveTo 30 10", "LineTo 40 10", "SetPen 1 808080", "MoveTo 40 10",
                                             "LineTo 40 20", "SetPen 1 808080", "MoveTo 40 20", "LineTo 30 20"}));
  context_.Clear();
  // Top and bottom are both 10, so the rectangle has no height and nothing may be recorded.
  EXPECT_EQ(Draw3DFrame(kwRect(10, 10, 30, 40), 1, false), kStatusOk);
  EXPECT_TRUE(context_.Lines().empty());

  // 10 units a character: "abc" is 30 wide, the font's height 13.
  context_.SetCharWidth(10);
  EXPECT_EQ(DrawTextInRect(kwRect(100, 140, 200, 300), "abc", 1, 10, true, 1, 2), kStatusOk);
  // Centred between 200 and 300, a text 30 wide starts at 200 + 70 / 2 = 235; at the bottom edge,
  // 140 - 13 gives 127. The black shadow is drawn first at this place, then the text one unit up
  // and to the left.
  EXPECT_EQ(context_.LinesOf("TextOut"), (std::vector<std::string>{"TextOut 235 127 abc", "TextOut 234 126 abc"}));
  EXPECT_EQ(context_.LinesOf("SetTextColor"), (std::vector<std::string>{"SetTextColor 000000", "SetTextColor ff0000"}));
  EXPECT_EQ(context_.LinesOf("SetBkMode").front(), "SetBkMode 1");
  // One font serves both the shadow and the text and is deleted once.
  EXPECT_EQ(context_.LinesOf("DeleteFont").size(), 1u);
  context_.Clear();
  EXPECT_EQ(DrawTextInRect(kwRect(100, 140, 200, 300), "abc", 0, 1, false, 0, 0), kStatusOk);
  // Without a shadow there is no shift: the text starts exactly at the left and top edges.
  EXPECT_EQ(context_.LinesOf("TextOut"), std::vector<std::string>{"TextOut 200 100 abc"});
  int16_t w = 0, h = 0;
  EXPECT_EQ(MeasureStockFontText("abcd", 0, &w, &h), kStatusOk);
  EXPECT_EQ(w, 40);
  // Font 0 is 11 high, font 1 above 13, so the height follows the font index.
  EXPECT_EQ(h, 11);
  SetDrawingDC(nullptr);
  EXPECT_EQ(MeasureStockFontText("abcd", 0, &w, &h), kStatusNoDrawingContext);
}

TEST_F(DrawingTest, AlignRect) {
  const kwRect container(100, 115, 0, 15);  // 15 wide and high
  struct Case {
    int32_t h, v;
    // A centred 10 in 15 leaves 5, halved to 2. A mode outside 0 to 3 on one axis empties both
    // axes, as the last two cases show.
    kwRect expected;
  } cases[] = {
      {1, 1, kwRect(102, 112, 2, 12)},  // 10 centred in 15 at 2
      {0, 0, kwRect(100, 110, 0, 10)},
      {2, 2, kwRect(105, 115, 5, 15)},
      {3, 0, kwRect(100, 110, 0, 15)},
      {0, 3, kwRect(100, 115, 0, 10)},
      {4, 0, kwRect(0, 0, 0, 0)},
      {0, -1, kwRect(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    // Only the size counts; the old position must leave no trace in the result.
    kwRect r(40, 50, 70, 80);  // 10 by 10
    AlignRect(container, &r, c.h, c.v);
    EXPECT_TRUE(r.SameEdges(c.expected)) << c.h << " " << c.v << ": " << r.top << " " << r.bottom << " " << r.left
                                         << " " << r.right;
  }
}

TEST_F(DrawingTest, KeyColoursFollowTheSystem) {
  // Most cases sit in pairs on either side of a limit, such as red 113 and 112 for the shadow key.
  // A colour just outside must stay as it is.
  struct Case {
    dc::Colour in, out;
  } cases[] = {
      {0xFFFF00, kSystemFace},                   // exactly the face key
      {dc::Rgb(10, 245, 245), kSystemFace},      // red at most 15, green and blue from 240
      {dc::Rgb(16, 245, 245), dc::Rgb(16, 245, 245)},
      {dc::Rgb(0, 239, 255), dc::Rgb(0, 239, 255)},
      {0x800080, kSystemShadow},                 // exactly the shadow key
      {dc::Rgb(113, 15, 143), kSystemShadow},    // red and blue within 15 of 128, green at most 15
      {dc::Rgb(112, 0, 128), dc::Rgb(112, 0, 128)},
      {dc::Rgb(128, 16, 128), dc::Rgb(128, 16, 128)},
      {0x000000, 0x000000},
  };
  std::vector<dc::Colour> pixels;
  for (const Case& c : cases) pixels.push_back(c.in);
  pixels.push_back(0xFFFF00);  // outside the rectangle
  // The right edge is exclusive: it equals the index of the extra last pixel, which therefore
  // keeps its key colour.
  kwRect r(0, 1, 0, static_cast<int16_t>(pixels.size() - 1));
  EXPECT_EQ(RecolorSystemPixels(pixels.data(), static_cast<int32_t>(pixels.size()), r), kStatusOk);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(pixels[i], cases[i].out) << i;
  EXPECT_EQ(pixels.back(), 0xFFFF00u);
}

TEST_F(DrawingTest, UnitsAndConversions) {
  SetDrawingDC(&context_);  // 300 units an inch
  EXPECT_EQ(DrawingGlobals().fontSelection, kNoFontSelection);
  EXPECT_EQ(PixelsToUnits1200(300), 1200);
  EXPECT_EQ(PixelsToUnits1200Y(7), 28);
  // 1201 * 300 / 1200 is 300.25 and gives 300; -5 gives -1.25 and then -1, so the fraction is cut
  // towards zero.
  EXPECT_EQ(Units1200ToPixels(1201), 300);
  EXPECT_EQ(Units1200ToPixels(-5), -1);
  SetDrawingDC(nullptr);
  // Without a context there is no resolution, and the conversion answers 0.
  EXPECT_EQ(PixelsToUnits1200(300), 0);
  struct Case {
    // The operands are cut to 16 bits (70000 - 65536 = 4464), while the product keeps 32 bits, as
    // 32767 squared shows. Division by 0 answers -1.
    int32_t a, b, c, result;
  } cases[] = {{300, 1200, 300, 1200}, {7, 1, 2, 3}, {-7, 1, 2, -3}, {5, 3, 0, -1},
               {32767, 32767, 1, 1073676289}, {70000, 1, 1, 4464}, {10, 10, -3, -33}};
  for (const Case& c : cases) EXPECT_EQ(MulDivShort(c.a, c.b, c.c), c.result) << c.a << " " << c.b << " " << c.c;
  // The device rectangle is ordered left, top, right, bottom, so the four values change places on
  // the way to kwRect and back.
  dc::Rect device{1, 2, 3, 4};
  kwRect k;
  RectToKwRect(device, &k);
  EXPECT_TRUE(k.SameEdges(kwRect(2, 4, 1, 3)));
  dc::Rect back;
  KwRectToRect(k, &back);
  EXPECT_EQ(back.left, 1);
  EXPECT_EQ(back.top, 2);
  EXPECT_EQ(back.right, 3);
  EXPECT_EQ(back.bottom, 4);
}

// A viewport that halves each coordinate and gives each colour index its own shade of red, so that
// the mapping and the chosen colour can both be read from the recorded lines.
class HalfView : public kwMarkViewport {
 public:
  void RectToView(const kwRect& i, kwRect* v) const override {
    *v = kwRect(i.top / 2, i.bottom / 2, i.left / 2, i.right / 2);
  }
  int32_t ColourCount() const override { return 4; }
  dc::Colour PenColour(int32_t index) const override { return dc::Rgb(index * 10, 0, 0); }
};

TEST_F(DrawingTest, MarksOfTheSpyView) {
  HalfView view;
  kwMarkSource source{kwRect(20, 40, 60, 100), 7};
  kwMark mark;
  EXPECT_EQ(MakeMark(source, view, &mark), kStatusOk);
  EXPECT_EQ(mark.key, 7);
  EXPECT_EQ(mark.colour, 3);
  EXPECT_STREQ(mark.name, "TEXT_LINE_FINDER");
  // The mark keeps a pointer to its source, not a copy, so the source must outlive it.
  EXPECT_EQ(mark.source, &source);
  EXPECT_EQ(DrawMark(&context_, mark, view), kStatusOk);
  // The halved rectangle has top 10, bottom 20, left 30 and right 50; colour 3 is red 30, logged
  // as 1e. The outline returns to its first corner to close.
  EXPECT_EQ(context_.Lines(), (std::vector<std::string>{"SetPen 1 1e0000", "MoveTo 30 10", "LineTo 50 10",
                                                         "LineTo 50 20", "LineTo 30 20", "LineTo 30 10"}));
  mark.colour = -1;
  EXPECT_EQ(DrawMark(&context_, mark, view), kStatusNoColour);
  EXPECT_EQ(DrawMark(nullptr, mark, view), kStatusNoDrawingContext);
}

}  // namespace
