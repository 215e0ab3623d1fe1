/*
 * Tests the blackboard on a fixed tree of one page, two text regions and three text lines in each
 * region. Walk drains the iterator of a type, and TypeListBuilds tells whether that call rebuilt
 * the list or used it again. The tree is attached from the top down, after the pools and the
 * blackboard are set up. Further tests cover the resources, clearing and the bullet maps.
 */
#include "recognizer/framework/blackboard.h"

#include <sstream>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/testks/recenv.h"

namespace {

class BlackboardTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    SetRecognizerClock(FixedClock);
    CreatePools();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    bb = &TheBlackboard();
    page = new kwBBO(BBO_PAGE, kwRect(0, 1000, 0, 800));
    ASSERT_TRUE(bb->AddRoot(page));
    for (int16_t r = 0; r < 2; ++r) {
      regions[r] = new kwBBO(BBO_TEXT_REGION, kwRect(static_cast<int16_t>(r * 500), static_cast<int16_t>(r * 500 + 400), 0, 800));
      ASSERT_TRUE(bb->AddChild(regions[r], page));
      for (int16_t l = 0; l < 3; ++l) {
        // The first region's lines start at 0, 100 and 200, the second's at 500, 600 and 700, so
        // the array is already in the expected order.
        int16_t top = static_cast<int16_t>(r * 500 + l * 100);
        lines[r * 3 + l] = new kwBBO(BBO_TEXT_LINE, kwRect(top, static_cast<int16_t>(top + 50), 0, 800));
        ASSERT_TRUE(bb->AddChild(lines[r * 3 + l], regions[r]));
      }
    }
  }
  // A null iterator gives an empty result, the same as a type with no objects.
  std::vector<kwBBO*> Walk(int32_t type) {
    std::vector<kwBBO*> out;
    kwBBOListIterator* it = bb->GetTypeIterator(type);
    while (it && it->HasMore()) out.push_back(&it->NextBBO());
    return out;
  }
  kwBlackboard* bb = nullptr;
  kwBBO* page = nullptr;
  kwBBO* regions[2] = {};
  kwBBO* lines[6] = {};
};

TEST_F(BlackboardTest, TypeIteratorCollectsInOrderAndIsReused) {
  std::vector<kwBBO*> expected(lines, lines + 6);
  EXPECT_EQ(Walk(BBO_TEXT_LINE), expected);
  EXPECT_EQ(bb->TypeListBuilds(BBO_TEXT_LINE), 1);
  EXPECT_EQ(Walk(BBO_TEXT_LINE), expected);
  EXPECT_EQ(bb->TypeListBuilds(BBO_TEXT_LINE), 1);
  EXPECT_EQ(Walk(BBO_PAGE), std::vector<kwBBO*>{page});
  EXPECT_EQ(Walk(BBO_TEXT_REGION), (std::vector<kwBBO*>{regions[0], regions[1]}));
  // A line inside a line is not collected.
  kwBBO* inner = new kwBBO(BBO_TEXT_LINE, kwRect(1, 2, 1, 2));
  ASSERT_TRUE(bb->AddChild(inner, lines[0]));
  EXPECT_EQ(Walk(BBO_TEXT_LINE), expected);
  // Adding the inner line made the type stale, so the list was built again although its content is
  // the same.
  EXPECT_EQ(bb->TypeListBuilds(BBO_TEXT_LINE), 2);
  EXPECT_EQ(bb->GetTypeIterator(14), nullptr);
  EXPECT_EQ(bb->GetTypeIterator(-1), nullptr);
}

TEST_F(BlackboardTest, MoveKeepsTheTypeListDeleteAndRemoveTakeFromIt) {
  // Builds the list once, so that a count still at 1 after the move shows that moving forced no
  // rebuild.
  Walk(BBO_TEXT_LINE);
  ASSERT_EQ(bb->MoveChild(lines[0], regions[0], regions[1]), kStatusOk);
  EXPECT_EQ(lines[0]->GetParent(), regions[1]);
  EXPECT_EQ(regions[0]->CountChildrenOfType(BBO_TEXT_LINE), 2);
  EXPECT_EQ(regions[1]->CountChildrenOfType(BBO_TEXT_LINE), 4);
  std::vector<kwBBO*> all = Walk(BBO_TEXT_LINE);
  EXPECT_EQ(bb->TypeListBuilds(BBO_TEXT_LINE), 1);
  EXPECT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0], lines[0]);
  // Moving to the same parent or from a parent that does not hold it changes nothing.
  EXPECT_EQ(bb->MoveChild(lines[0], regions[1], regions[1]), kStatusWrongObject);
  // The line now hangs under regions[1], so regions[0] no longer holds it.
  EXPECT_EQ(bb->MoveChild(lines[0], regions[0], regions[1]), kStatusWrongObject);
  EXPECT_EQ(regions[1]->CountChildrenOfType(BBO_TEXT_LINE), 4);

  ASSERT_EQ(bb->DeleteChild(lines[4], regions[1]), kStatusOk);
  all = Walk(BBO_TEXT_LINE);
  EXPECT_EQ(all.size(), 5u);
  // The line has been deleted; its pointer is compared here but must not be followed.
  EXPECT_EQ(std::count(all.begin(), all.end(), lines[4]), 0);
  EXPECT_EQ(regions[1]->ChildList()->GetDeleteMode(), kDeleteModeOwn);

  ASSERT_EQ(bb->RemoveChild(lines[5], regions[1]), kStatusOk);
  EXPECT_EQ(Walk(BBO_TEXT_LINE).size(), 4u);
  // The removal ran in keep mode. Own has to be back, or the lines left would not be deleted with
  // their region.
  EXPECT_EQ(regions[1]->ChildList()->GetDeleteMode(), kDeleteModeOwn);
  delete lines[5];  // the caller owns it now
}

// Writes its id to a shared log and answers with a chosen status, so the log shows which resources
// were started and in what order.
class Resource : public kwBBResource {
 public:
  Resource(int16_t id, Status answer, std::string* log) : kwBBResource(id), answer_(answer), log_(log) {}
  Status StartDoc() override {
    *log_ += std::to_string(GetId()) + " ";
    return answer_;
  }

 private:
  Status answer_;
  std::string* log_;
};

TEST_F(BlackboardTest, Resources) {
  // With nothing registered the start succeeds.
  EXPECT_EQ(bb->StartDocResources(), kStatusOk);
  EXPECT_EQ(bb->GetResource(20), nullptr);
  EXPECT_EQ(bb->GetResource(-1), nullptr);
  std::string log;
  // Registered resources are deleted by the blackboard, so they come from a pool.
  Resource* three = new (PoolGlobals().utilPool) Resource(3, 9016, &log);
  Resource* one = new (PoolGlobals().utilPool) Resource(1, kStatusOk, &log);
  Resource* five = new (PoolGlobals().utilPool) Resource(5, kStatusOk, &log);
  ASSERT_EQ(bb->RegisterResource(three), kStatusOk);
  ASSERT_EQ(bb->RegisterResource(one), kStatusOk);
  ASSERT_EQ(bb->RegisterResource(five), kStatusOk);
  // These two can live on the stack because both are refused and the blackboard does not take them
  // over.
  Resource again(1, kStatusOk, &log), outside(20, kStatusOk, &log);
  EXPECT_EQ(bb->RegisterResource(&again), kStatusWrongObject);
  EXPECT_EQ(bb->RegisterResource(&outside), kStatusWrongObject);
  EXPECT_EQ(bb->GetResource(1), one);
  EXPECT_EQ(bb->StartDocResources(), 9016);
  // Registered as 3, 1, 5 but started by id: 1 succeeds, 3 answers 9016, and 5 is not reached.
  EXPECT_EQ(log, "1 3 ");
}

TEST_F(BlackboardTest, ClearRestartsAndPrints) {
  std::ostringstream out;
  // Without Setup there is no root list, so nothing is printed after "Page: ".
  kwBlackboard empty;
  empty.PrintOn(out);
  EXPECT_EQ(out.str(), "BB_CLASS{ \nStatus: -100\nPage:  }\n");
  bb->Clear();
  EXPECT_EQ(bb->GetRootList(), nullptr);
  EXPECT_EQ(bb->GetTypeIterator(BBO_TEXT_LINE)->HasMore(), false);
  ASSERT_EQ(bb->Setup(), kStatusOk);
  kwBBO* p = new kwBBO(BBO_PAGE, kwRect());
  // Clear restarted the serials, so the first new object gets 1.
  EXPECT_EQ(p->GetSerial(), 1);
  ASSERT_TRUE(bb->AddRoot(p));
  // Asked for after the page is added, because the iterator is made over the list as it then
  // stands.
  kwBBOListIterator* roots = bb->GetRootIterator();
  EXPECT_EQ(&roots->NextBBO(), p);
}

TEST_F(BlackboardTest, Bullets) {
  struct {
    int32_t code, glyph;
    const char* text;
  } maps[] = {{144, 113, "O"}, {149, 108, "o"}, {155, 228, ">"}, {164, 110, "*"}};
  // Runs both maps in a row: the glyph of the first is the input of the second.
  for (auto& m : maps) {
    EXPECT_TRUE(IsBulletCode(m.code));
    EXPECT_EQ(MapBulletToWingdings(m.code), m.glyph);
    EXPECT_STREQ(MapWingdingsToAscii(m.glyph), m.text);
  }
  EXPECT_FALSE(IsBulletCode(65));
  EXPECT_EQ(MapBulletToWingdings(65), 63);
  EXPECT_STREQ(MapWingdingsToAscii(63), "?");
}

}  // namespace
