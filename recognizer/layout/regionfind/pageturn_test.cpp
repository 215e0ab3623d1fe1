// PAGE_TEXT_REGION with the rotate flag: the orientation test's decision
// turns the working image (the half turn in place, the quarter turns as new
// images), the region is a TEXT_REGION whatever kind is configured, and the
// page transform maps every pixel of the turned image back onto the pixel
// of the input it came from.
#include "recognizer/layout/regionfind/pageturn.h"

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/layout/pageprep/orientation.h"
#include "recognizer/layout/pageprep/prepfixture.h"
#include "recognizer/layout/regionfind/regionks.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/framework/postransform.h"

namespace {

class PageTurnTest : public PrepTest {
 protected:
  void SetUp() override {
    PrepTest::SetUp();
    PoolGlobals().lastPool = PoolGlobals().bboPool;
  }
  void TearDown() override {
    RecognitionJobGlobals().job = nullptr;
    TheBlackboard().Clear();
    PrepTest::TearDown();
  }
  // Lines of word-like bars and a lone mark near the top left, on a page
  // whose width is not a whole number of 32-bit words and whose height not
  // of bytes: a turn that let the row padding into the picture shows.
  static BitPicture Words() {
    BitPicture p(810, 603);
    for (int line = 0; line < 8; ++line)
      for (int x = 60; x + 50 < 760; x += 70) p.Fill(x, 100 + line * 50, x + 50, 100 + line * 50 + 20);
    p.Fill(40, 7, 46, 30);
    return p;
  }
  static OrientOptions Only(int option) {
    OrientOptions o;
    for (int i = 0; i < 4; ++i) o.Set(i, i == option);
    return o;
  }
  kwRegion* OnlyRegion(kwPageBBO* page, int32_t* count) {
    *count = 0;
    kwRegion* found = nullptr;
    if (!page->HasChildList()) return nullptr;
    for (const kwBBOList::Node* c = page->GetChildren().FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0]) {
      ++*count;
      found = dynamic_cast<kwRegion*>(c->object);
    }
    return found;
  }
};

TEST_F(PageTurnTest, PageTextRegionTurnsByTheOrientationTest) {
  struct Row {
    const char* name;
    int option;       // the one allowed orientation: the test decides it untested
    int32_t code;     // the decision, 0 for none
    bool newImage;    // a quarter turn makes a new image
  };
  const Row rows[] = {
      {"upright", 0, 0, false},
      {"half turn", 3, kOrientHalfTurn, false},
      {"BRotate90", 1, kOrientTurn90, true},
      {"BRotate270", 2, kOrientTurn270, true},
  };
  const BitPicture input = Words();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    BitmapHandle image = MakeBitmap(input);
    auto* page = new (PoolGlobals().bboPool) kwPageBBO(BBO_PAGE, kwRect(0, 603, 0, 810));
    page->SetResolution(image, kScannedImage);
    ASSERT_TRUE(TheBlackboard().AddRoot(page));
    kwJobInfo job;
    job.orientOptions.CopyFrom(Only(row.option));
    RecognitionJobGlobals().job = &job;

    kwTextRegionKS ks;
    ASSERT_EQ(ks.SetParameter(kTextRegionRotateParam, 1), kStatusOk);
    ASSERT_EQ(ks.SetParameter(kTextRegionTypeParam, 1), kStatusOk);
    ASSERT_EQ(ks.SetParameter(kTextRegionBorderParam, 20), kStatusOk);
    ASSERT_EQ(ks.RunOnBBO(page), kStatusOk);

    int32_t children = 0;
    kwRegion* region = OnlyRegion(page, &children);
    ASSERT_EQ(children, 1);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->GetType(), BBO_TEXT_REGION);
    const BitmapHandle work = page->GetResolution(kWorkImage);
    EXPECT_EQ(region->GetRegionImage() & ~0xFF, work & ~0xFF);
    EXPECT_EQ(work != image, row.newImage);
    const kwPosTransform& t = page->Transform();
    EXPECT_EQ(t.orientationSet, row.code ? 1 : 0);
    EXPECT_EQ(t.orientationType, row.code);
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(work, &info), kStatusOk);
    EXPECT_TRUE(page->Position().SameEdges(info.rect));
    // The region is the turned page less the border, edges on multiples of 8.
    EXPECT_TRUE(region->Position().SameEdges(PageTextRect(info.rect, 20)));

    // Every ink pixel of the working image maps back onto ink of the input,
    // and as many of them as the input has.
    const BitPicture turned = Read(work);
    if (!row.newImage && row.code == 0) EXPECT_EQ(turned.v, input.v);
    int64_t ink = 0, misplaced = 0;
    for (int y = 0; y < turned.h; ++y)
      for (int x = 0; x < turned.w; ++x) {
        if (!turned.at(x, y)) continue;
        ++ink;
        kwRect back;
        t.InverseTransformRect(kwRect(int16_t(y), int16_t(y + 1), int16_t(x), int16_t(x + 1)), &back);
        const bool onInk = back.right - back.left == 1 && back.bottom - back.top == 1 && back.left < input.w &&
                           back.top < input.h && input.at(back.left, back.top);
        misplaced += onInk ? 0 : 1;
      }
    EXPECT_EQ(ink, input.Ink());
    EXPECT_EQ(misplaced, 0);
    // The region's corners land inside the input, around the mark's pixels.
    kwRect back;
    t.InverseTransformRect(region->Position(), &back);
    EXPECT_GE(back.left, 0);
    EXPECT_GE(back.top, 0);
    EXPECT_LE(back.right, 810);
    EXPECT_LE(back.bottom, 603);
  }
}

TEST_F(PageTurnTest, TurnComposesWithAnEarlierTurn) {
  // Two half turns of a 1-bit page are the identity on points.
  kwBitmapInfo info;
  info.depth = 1;
  info.rowBytes = 102;
  info.rowBytes32 = 104;  // 832 pixels
  info.rect = kwRect(0, 603, 0, 810);
  kwPosTransform t;
  TurnPageTransform(t, kOrientHalfTurn, info, info);
  TurnPageTransform(t, kOrientHalfTurn, info, info);
  struct Point {
    int16_t x, y;
  };
  for (const Point p : {Point{0, 0}, Point{13, 7}, Point{809, 602}}) {
    int16_t x = -1, y = -1;
    t.InverseTransform(p.x, p.y, &x, &y);
    EXPECT_EQ(x, p.x);
    EXPECT_EQ(y, p.y);
  }
  // Other codes leave the transform.
  kwPosTransform u;
  TurnPageTransform(u, kOrientUndecided, info, info);
  TurnPageTransform(u, kOrientUpright, info, info);
  EXPECT_TRUE(u.IsIdentity());
}

}  // namespace
