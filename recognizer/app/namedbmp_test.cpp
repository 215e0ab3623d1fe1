/*
 * Checks named bitmaps against a recording device context: which sizes are re-coloured, how
 * references share one cached picture, and what a draw does without a context. Pictures of chosen
 * sizes are added to the program's table, drawn, and then judged by their loaded pixels and the
 * recorded calls.
 */
#include "recognizer/app/namedbmp.h"

#include <vector>

#include "platform/recordingcontext.h"
#include "recognizer/app/drawing.h"
#include "recognizer/testks/recenv.h"

namespace {

constexpr uint32_t kFaceKey = 0xFFFF00;

class NamedBmpTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
  }
  // A picture of face-key pixels with one black one at the top left.
  const char* AddSquare(const char* name, int32_t side, std::vector<uint32_t>* pixels) {
    pixels->assign(static_cast<size_t>(side) * side, kFaceKey);
    (*pixels)[0] = 0;
    EXPECT_TRUE(AddProgramPicture({name, side, side, pixels->data()}));
    return name;
  }
  dc::RecordingContext context_;
};

TEST_F(NamedBmpTest, OnlySmallPicturesAreRecoloured) {
  // The picture table points into these vectors, so they have to live through both draws.
  std::vector<uint32_t> big, small;
  kwNamedBmp b(AddSquare("Big", 100, &big));
  kwNamedBmp s(AddSquare("Small", 90, &small));
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  SetDrawingDC(&context_);
  EXPECT_TRUE(b.Draw(kwPoint(0, 0)));
  EXPECT_TRUE(s.Draw(kwPoint(3, 4)));
  SetDrawingDC(nullptr);
  ASSERT_NE(b.Pixels(), nullptr);
  ASSERT_NE(s.Pixels(), nullptr);
  EXPECT_EQ(b.Pixels()[1], kFaceKey);                       // 10,000 pixels: kept
  EXPECT_EQ(s.Pixels()[1], DrawingColour(kColourFace));     // 8,100: the system face
  EXPECT_EQ(s.Pixels()[0], 0u);                             // black stays black
  EXPECT_FALSE(s.NeedsRecolour());
  auto lines = context_.LinesOf("SetDIBitsToDevice");
  ASSERT_EQ(lines.size(), 2u);
  // The point given as (3, 4) is recorded as 4 3, followed by the size and the source origin.
  EXPECT_EQ(lines[1].rfind("SetDIBitsToDevice 4 3 90 90 0 0", 0), 0u) << lines[1];
  MarkBitmapsForRecolour();
  EXPECT_TRUE(b.NeedsRecolour() && s.NeedsRecolour());
}

TEST_F(NamedBmpTest, ReferencesOfOneNameShareOnePicture) {
  kwResBitmap a("LED0");
  kwResBitmap b("led0");  // names without regard to case
  kwResBitmap c("LED1");
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_NE(a.Picture(), nullptr);
  EXPECT_EQ(a.Picture(), b.Picture());
  EXPECT_NE(a.Picture(), c.Picture());
  int16_t w = 0, h = 0;
  b.GetSize(&w, &h);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 12);
  // References are counted, not pictures: three are alive although two of them share one bitmap.
  EXPECT_EQ(LiveBitmapReferences(), 3);

  kwResBitmap missing("NoSuchPicture");
  EXPECT_EQ(TakeConstructionStatus(), kStatusResourceFailed);
  EXPECT_EQ(missing.Picture(), nullptr);
  SetDrawingDC(&context_);
  EXPECT_FALSE(missing.Draw(kwPoint(0, 0)));
  SetDrawingDC(nullptr);
}

TEST_F(NamedBmpTest, DrawingWithoutAContextDrawsNothing) {
  kwNamedBmp led("LED1");
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  // Draw returns before it would call Reload, so success here leaves the pixels unloaded.
  EXPECT_TRUE(led.Draw(kwPoint(0, 0)));
  EXPECT_EQ(led.Pixels(), nullptr);
}

}  // namespace
