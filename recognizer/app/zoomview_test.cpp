#include "recognizer/app/zoomview.h"

#include <memory>
#include <vector>

#include "platform/recordingcontext.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/headlesswindows.h"
#include "recognizer/testks/recenv.h"

namespace {

// A document object of a given type and box.
class Boxed : public kwDocObj {
 public:
  Boxed(int32_t type, const kwRect& box) : kwDocObj(nullptr) {
    SetTypeCode(type);
    rect_ = box;
  }
};

class ZoomViewTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    viewObject_ = std::make_unique<kwZoomPageView>(nullptr, "page");
    kwZoomPageView& view_ = *viewObject_;
    view_.SetRect(kwRect(0, 500, 0, 500));
    ASSERT_EQ(view_.Create(true), kStatusOk);
    view_.SetMapping(50, 1, 1, 2, 2, 0, 0);  // the view half the image
  }
  kwRect Invalidated(int32_t type, const kwRect& box) {
    kwZoomPageView& view_ = *viewObject_;
    const kwHandle h = view_.GetHandle();
    HeadlessWindows().UpdateSurface(h);  // nothing left collected
    Boxed object(type, box);
    view_.InvalidateObjectInView(&object);
    return HeadlessWindows().Find(h)->invalidRect;
  }
  void TearDown() override {
    viewObject_.reset();
    RecTest::TearDown();
  }
  // Made after the recognizer's state is reset, gone before the next reset.
  std::unique_ptr<kwZoomPageView> viewObject_;
};

TEST_F(ZoomViewTest, ScalingBothWaysRoundsAndAnUnknownDirectionGivesZero) {
  kwZoomPageView& view_ = *viewObject_;
  struct Row {
    int32_t value, direction, expected;
  } rows[] = {{5, 0, 10}, {5, 1, 3}, {4, 1, 2}, {7, 2, 0}, {7, -1, 0}};
  for (const Row& r : rows) {
    int32_t x = r.value, y = r.value;
    view_.ScaleViewX(&x, r.direction);
    view_.ScaleViewY(&y, r.direction);
    EXPECT_EQ(x, r.expected) << r.value << " " << r.direction;
    EXPECT_EQ(y, r.expected) << r.value << " " << r.direction;
  }
  view_.SetMapping(100, 0, 0, 0, 0, 0, 0);  // empty extents divide by nothing
  int32_t v = 9;
  view_.ScaleViewX(&v, 0);
  EXPECT_EQ(v, 0);
}

TEST_F(ZoomViewTest, AnObjectsAreaWidensByItsType) {
  kwZoomPageView& view_ = *viewObject_;
  const kwRect box(100, 140, 200, 300);  // the view: 50 70 100 150
  struct Row {
    int32_t type;
    kwRect expected;
  } rows[] = {
      {kDocTypeSpace, kwRect(49, 71, 99, 151)},  // one pixel around
      {kDocTypeWord, kwRect(49, 71, 90, 160)},   // 9 more left and right, none more above and below
      {kDocTypeLine, kwRect(49, 71, 90, 160)},
      {kDocTypeFrame, kwRect(48, 72, 79, 171)},
      {kDocTypeGraphicLine, kwRect(48, 72, 77, 173)},  // wider than high: by its height sideways
  };
  for (const Row& r : rows) {
    kwRect got = Invalidated(r.type, box);
    EXPECT_TRUE(got.SameEdges(r.expected)) << r.type << ": " << got.top << " " << got.bottom << " " << got.left
                                           << " " << got.right;
  }
  // An empty box still covers a pixel.
  kwRect dot = Invalidated(kDocTypeSpace, kwRect(10, 10, 10, 10));
  EXPECT_TRUE(dot.SameEdges(kwRect(4, 7, 4, 7)));
}

TEST_F(ZoomViewTest, AdvancesCarryTheirRoundingIntoTheNextCharacter) {
  kwZoomPageView& view_ = *viewObject_;
  dc::RecordingContext context;
  SetDrawingDC(&context);  // 300 units an inch
  const int16_t widths[4] = {10, 10, 10, 10};
  int32_t out[4];
  ZoomedAdvances(widths, 4, 1.0, out);
  SetDrawingDC(nullptr);
  // 2.5 pixels a character: 2, 3, 2, 3 rather than 2, 2, 2, 2.
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), std::vector<int32_t>({2, 3, 2, 3}));
}

}  // namespace
