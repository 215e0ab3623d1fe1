/*
 * Checks the debug menu's layout, how its item states follow the marks, and how a named mark's
 * rectangle is converted to window units. The fixture builds a view without a bitmap, gives it an
 * image extent, joins it to a headless window and hands it the menu. The tests then mark objects,
 * call the view and read the results from the shared menu or an output rectangle.
 */
#include "recognizer/image/debugview.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "recognizer/framework/bbo.h"
#include "recognizer/testks/recenv.h"

namespace {

class DebugViewTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    menu_ = MakeDebugMenu();
    view_ = std::make_unique<kwDebugView>(0);
    view_->SetImageExtent(kwRect(0, 1000, 0, 1000));
    view_->Attach(&window_);
    window_.Open(view_.get());
    view_->TakeMenus(&menu_);
  }
  void TearDown() override {
    // The view goes first, while the state that the base fixture tears down still exists.
    view_.reset();
    RecTest::TearDown();
  }
  // The enabled items of a submenu, by id.
  std::set<int32_t> Enabled(size_t position) const {
    std::set<int32_t> ids;
    // Separators have empty text and are left out, so the set holds only items a user could
    // choose.
    for (const MenuItem& item : menu_[position].items)
      if (item.enabled && !item.text.empty()) ids.insert(item.id);
    return ids;
  }
  std::vector<MenuSpec> menu_;
  HeadlessViewWindow window_{400, 300};
  // Made after the recognizer's state is reset, gone before the next reset.
  std::unique_ptr<kwDebugView> view_;
};

TEST_F(DebugViewTest, TheMenuHasItsSubmenusInPlace) {
  ASSERT_EQ(menu_.size(), 8u);
  EXPECT_EQ(menu_[kDebugMenuFrame].title, "F&rame");
  EXPECT_EQ(menu_[kDebugMenuShow].title, "&Show");
  EXPECT_EQ(menu_[kDebugMenuInfo].title, "&Info");
  EXPECT_EQ(menu_[kDebugMenuMisc].title, "&Misc");
  EXPECT_EQ(menu_[kDebugMenuMark].title, "Mar&k");
  // An Info item per named type, with the type's name.
  ASSERT_EQ(menu_[kDebugMenuInfo].items.size(), 14u);
  EXPECT_EQ(menu_[kDebugMenuInfo].items[0].id, 5000);
  // The types up to CHAR all have names, so here position 8 is also type 8, and its id is 5000 +
  // 8.
  EXPECT_EQ(menu_[kDebugMenuInfo].items[8].id, 5008);
  EXPECT_EQ(menu_[kDebugMenuInfo].items[8].text, "CHAR");
  EXPECT_EQ(menu_[kDebugMenuFrame].items[8].id, 5108);
  EXPECT_EQ(menu_[kDebugMenuMark].items[1].id, 5201);
  EXPECT_EQ(menu_[kDebugMenuMark].items[1].text, "PREPARE_PAGE");
}

TEST_F(DebugViewTest, MenuStatesFollowTheTypesThatHaveMarks) {
  // Timing, the two memory items and the two font segment marks, which need no mark in the view.
  const std::set<int32_t> alwaysMisc = {7, 22, 26, 9, 20};
  struct Row {
    const char* name;
    std::vector<int32_t> types;  // objects marked
    const char* markName;        // a name given to the first mark instead of its type's, or null
    // The expected ids. In info they are 5000 plus the type, so a WORD, type 7, gives 5007.
    std::set<int32_t> info, show, misc;
  } rows[] = {
      {"no marks", {}, nullptr, {}, {}, alwaysMisc},
      {"one CHAR", {BBO_CHAR}, nullptr, {5008}, {3, 6}, {7, 22, 26, 9, 20, 8, 21}},
      {"one WORD", {BBO_WORD}, nullptr, {5007}, {2}, alwaysMisc},
      {"a name in another case counts", {BBO_CHAR}, "char", {5008}, {3, 6}, {7, 22, 26, 9, 20, 8, 21}},
      {"page, region and word", {BBO_PAGE, BBO_TEXT_REGION, BBO_WORD}, nullptr, {5001, 5003, 5007}, {2}, alwaysMisc},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::unique_ptr<kwBBO>> objects;
    for (int32_t type : row.types) {
      // The objects are kept until the end of the row, because marks are filed by object address
      // and are removed through the same objects.
      objects.push_back(std::make_unique<kwBBO>(type, kwRect(10, 20, 10, 20)));
      ASSERT_EQ(view_->MarkBBO(objects.back().get(), false), kStatusOk);
    }
    if (row.markName) {
      // Renames the record to lower case, so the lookup by "CHAR" succeeds only if case is
      // ignored.
      ASSERT_TRUE(view_->Marks().GetHead()->SetName(row.markName));
    }
    // Every item starts enabled; the greying reaches separators and items alike.
    ASSERT_EQ(view_->UpdateMenus(), kStatusOk);
    EXPECT_EQ(Enabled(kDebugMenuInfo), row.info);
    EXPECT_EQ(Enabled(kDebugMenuShow), row.show);
    EXPECT_EQ(Enabled(kDebugMenuMisc), row.misc);
    for (const MenuItem& item : menu_[kDebugMenuMisc].items) {
      // Separators are disabled by position and never enabled again, since no enabled item has the
      // id 0.
      if (item.text.empty()) {
        EXPECT_FALSE(item.enabled);
      }
    }
    // The Frame and Mark submenus are not the update's.
    EXPECT_EQ(Enabled(kDebugMenuFrame).size(), 14u);
    // Takes the marks away again. All rows share one view, and a mark left over would enable items
    // in the next row.
    for (auto& o : objects) ASSERT_EQ(view_->UpdateBBOMark(o.get(), false), kStatusOk);
  }
}

TEST_F(DebugViewTest, ANamedMarksRectangleComesInWindowUnits) {
  // The arguments are top, bottom, left and right.
  kwBBO word(BBO_WORD, kwRect(100, 140, 50, 90));
  ASSERT_EQ(view_->MarkBBO(&word, false), kStatusOk);
  view_->xScale = 0.5f;
  view_->yScale = 0.5f;
  view_->hPosition = 40;
  view_->vPosition = 20;
  kwRect out(1, 2, 3, 4);
  ASSERT_EQ(view_->GetNamedMarkRect("word", &out), kStatusOk);
  // Scroll position is subtracted before scaling: top is (100 - 20) * 0.5 = 40 and bottom (140 -
  // 20) * 0.5 = 60. Across, left is (50 - 40) * 0.5 = 5 and right (90 - 40) * 0.5 = 25.
  EXPECT_EQ(out.top, 40);
  EXPECT_EQ(out.bottom, 60);
  EXPECT_EQ(out.left, 5);
  EXPECT_EQ(out.right, 25);
  // The mark itself is unchanged.
  auto* mark = static_cast<kwMarkRecord*>(view_->Marks().GetHead()->GetData());
  // Only a copy was converted, so the record still holds image units.
  EXPECT_EQ(mark->rect.top, 100);
  EXPECT_EQ(mark->rect.right, 90);
  // No mark of the name: 9019, out as it was.
  kwRect left(1, 2, 3, 4);
  EXPECT_EQ(view_->GetNamedMarkRect("CHAR", &left), kStatusWrongObject);
  // Four different values show that no side was written before the lookup failed.
  EXPECT_EQ(left.top, 1);
  EXPECT_EQ(left.bottom, 2);
  EXPECT_EQ(left.left, 3);
  EXPECT_EQ(left.right, 4);
}

TEST_F(DebugViewTest, AFreshLevelHasNoIndexAndNoCount) {
  kwBBOInfoLevel levels[kInfoLevels];
  for (const kwBBOInfoLevel& level : levels) {
    EXPECT_EQ(level.type, 0);
    EXPECT_EQ(level.typeName, nullptr);
    EXPECT_EQ(level.object, nullptr);
    // Zero is a valid index and a valid count, so -1 stands for not set.
    EXPECT_EQ(level.index, -1);
    EXPECT_EQ(level.count, -1);
  }
}

}  // namespace
