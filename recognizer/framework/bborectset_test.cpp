/*
 * Checks the area on a small tree: a page with an image region and a text region, whose one line
 * holds three words. Two of the words are listed, so the third and the image are foreign and get
 * cut out. Rectangles are given as top, bottom, left, right.
 */
#include "recognizer/framework/bborectset.h"

#include <vector>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/testks/recenv.h"

namespace {

class BBORectSetTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    SetRecognizerClock(FixedClock);
    CreatePools();
    // The result is allocated in ksPool, so that pool must exist before the call.
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  }
};

TEST_F(BBORectSetTest, TheListedObjectsWithoutWhatOthersCover) {
  kwBlackboard& bb = TheBlackboard();
  kwBBO* page = new kwBBO(BBO_PAGE, kwRect(0, 100, 0, 100));
  ASSERT_TRUE(bb.AddRoot(page));
  kwBBO* region = new kwBBO(BBO_TEXT_REGION, kwRect(0, 50, 0, 100));
  ASSERT_TRUE(bb.AddChild(region, page));
  kwBBO* line = new kwBBO(BBO_TEXT_LINE, kwRect(0, 20, 0, 100));
  ASSERT_TRUE(bb.AddChild(line, region));
  kwBBO* mine = new kwBBO(BBO_WORD, kwRect(0, 20, 0, 40));
  ASSERT_TRUE(bb.AddChild(mine, line));
  // A foreign word inside the text line (found through region and line), an
  // image region beside the page's region, and a listed second word.
  ASSERT_TRUE(bb.AddChild(new kwBBO(BBO_WORD, kwRect(0, 20, 30, 60)), line));
  ASSERT_TRUE(bb.AddChild(new kwBBO(BBO_IMAGE_REGION, kwRect(10, 30, 0, 10)), page));
  kwBBO* listed = new kwBBO(BBO_WORD, kwRect(0, 20, 35, 45));
  ASSERT_TRUE(bb.AddChild(listed, line));
  kwBBOList list(4);
  // The words belong to the line's child list, so this list must not delete them as well.
  list.SetDeleteMode(kDeleteModeKeep);
  ASSERT_TRUE(list.Add(*mine));
  ASSERT_TRUE(list.Add(*listed));
  kwRectSet* area = MakeBBORectSet(list);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(PoolOfBlock(area), PoolGlobals().ksPool);
  std::vector<std::vector<int16_t>> got;
  for (int32_t i = 0; area->GetAt(i); ++i) {
    kwRect* r = area->GetAt(i);
    got.push_back({r->top, r->bottom, r->left, r->right});
  }
  // The listed words span columns 0 to 45. The foreign word takes 30 to 60, leaving 0 to 30, and
  // from row 10 the image takes 0 to 10, leaving 10 to 30.
  EXPECT_EQ(got, (std::vector<std::vector<int16_t>>{{0, 10, 0, 30}, {10, 20, 10, 30}}));
  // The box stays that of the listed objects.
  EXPECT_TRUE(area->GetBoxRef().SameEdges(kwRect(0, 20, 0, 45)));
  delete area;
}

}  // namespace
