#include "recognizer/app/markedbitmapview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/viewwindow.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/testks/recenv.h"
#include "tests/recordedcall.h"

namespace {

// A printer dialog the user cancels, counting how often it is shown.
class Cancel : public kwPrinterChooser {
 public:
  bool Choose(ViewWindowHost*, std::unique_ptr<dc::DeviceContext>*) override {
    ++asked;
    return false;
  }
  int32_t asked = 0;
};

class MarkedBitmapViewTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    BStartup();
    ASSERT_EQ(BCreate(200, 100, 1, &image_), kStatusOk);
  }
  void TearDown() override {
    BFreeAll(0);
    BShutdown();
    RecTest::TearDown();
  }
  // The lines of the recording from the first one that starts with the call.
  static std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& call) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(call, 0) == 0) return std::vector<std::string>(lines.begin() + static_cast<long>(i), lines.end());
    return {};
  }
  BitmapHandle image_ = 0;
  HeadlessViewWindow window_{400, 300};
};

TEST_F(MarkedBitmapViewTest, APageWithAKnowledgeSourcesMarkPaintsTheBitmapThenTheMarkInItsColour) {
  kwMarkedBitmapView view(image_);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_EQ(view.Show(&window_), kStatusOk);
  window_.Open(&view);
  EXPECT_EQ(view.ImageExtent().right, 200);
  EXPECT_EQ(view.ImageExtent().bottom, 100);
  EXPECT_EQ(view.Bitmap(), image_);

  // The strategy's mark action, through the spy view the blackboard holds.
  StrategyRunGlobals().runningKS = 20;
  kwBBO word(BBO_WORD, kwRect(10, 30, 40, 90));
  kwMarkView* spy = &view;
  ASSERT_EQ(spy->MarkBBO(&word, false), kStatusOk);
  kwKeyedNode* node = view.Marks().FindByName("WORD_MAKER");
  ASSERT_NE(node, nullptr);
  const auto* mark = static_cast<const kwMarkRecord*>(node->GetData());
  EXPECT_EQ(mark->colourIndex, 20 % view.ColourCount());
  EXPECT_EQ(mark->value, 20);
  // A repaint: the bitmap first, the mark over it, outlined in its colour at the view's scale.
  view.SetScale(2.0f, 2.0f);
  std::vector<std::string> lines = From(window_.Paint(nullptr), "PaintImage");
  ASSERT_FALSE(lines.empty());
  std::vector<std::string> outline = From(lines, "SetPen");
  ASSERT_GE(outline.size(), 6u);
  char pen[32];
  std::snprintf(pen, sizeof pen, "SetPen 1 %06X", static_cast<unsigned>(
      ((view.Colour(mark->colourIndex) & 0xFF) << 16) | (view.Colour(mark->colourIndex) & 0xFF00) |
      ((view.Colour(mark->colourIndex) >> 16) & 0xFF)));
  EXPECT_EQ(outline[0], pen);
  EXPECT_EQ(RecordedNumbers(outline[1]), (std::vector<int32_t>{80, 20}));   // MoveTo left, top
  EXPECT_EQ(RecordedNumbers(outline[2]), (std::vector<int32_t>{180, 20}));  // the top edge
  EXPECT_EQ(RecordedNumbers(outline[3]), (std::vector<int32_t>{180, 60}));
  // Taking the mark away at once repaints its rectangle with the background erased.
  window_.ClearInvalidations();
  ASSERT_EQ(spy->UpdateBBOMark(&word, true), kStatusOk);
  ASSERT_EQ(window_.Invalidations().size(), 1u);
  EXPECT_TRUE(window_.Invalidations()[0].erase);
  EXPECT_EQ(window_.Invalidations()[0].rect.left, 80);
  EXPECT_EQ(window_.Invalidations()[0].rect.bottom, 60);
  EXPECT_EQ(view.Marks().FindByName("WORD_MAKER"), nullptr);
}

TEST_F(MarkedBitmapViewTest, SavingAndPrintingAreThePrintableViewsAndColoursThatCannotBeKeptFail) {
  kwMarkedBitmapView view(image_);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_EQ(view.Show(&window_), kStatusOk);
  window_.Open(&view);
  Cancel cancel;
  view.SetPrinterChooser(&cancel);
  EXPECT_EQ(view.Print(), kStatusOk);
  EXPECT_EQ(cancel.asked, 1);
  EXPECT_EQ(view.SaveAs(home_.At("page.nothing").c_str()) == kStatusOk, false);
  // The mark view's table of colours not had: the view says so, the printable view's success does not hide it.
  PoolFailNthAllocation(GetDefaultPool(), 1);
  kwMarkedBitmapView starved(image_);
  PoolFailNthAllocation(GetDefaultPool(), 0);
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
}

}  // namespace
