/*
 * Tests the document object tree by building small pages in memory and checking what the tree then
 * reports. The fixture's page has no document above it and owns its layers, so destroying it takes
 * the whole subtree along. Tests hang frames, lines, words and characters below it, often
 * overwrite their rectangles to get exact distances, and then call list, hit-test, pick or
 * change-tracking operations. Ownership is checked through the global object counters, which
 * outlive the objects, and repainting through a view that keeps a list of its requests.
 */
#include "recognizer/image/docobj.h"

#include <string>
#include <vector>

#include "recognizer/framework/object.h"
#include "recognizer/image/docfixture.h"
#include "recognizer/image/docview.h"
#include "recognizer/image/pickresult.h"

namespace {

// A view that notes what it was asked to repaint.
class RecordingView : public kwDocView {
 public:
  // Keeps every request, repeats included, so a test can tell one repaint from two. The pointers
  // are borrowed and say nothing about whether the object still lives.
  void InvalidateObject(kwDocObj* object) override { invalidated.push_back(object); }
  void InvalidateAll() override { ++all; }
  bool ShowsWordsAsText() const override { return textMode; }
  std::vector<kwDocObj*> invalidated;
  int all = 0;
  bool textMode = false;
};

// Holds the one page a test works on. NewPage is meant to be called once per test, because
// TearDown destroys only the page that page_ points to at the end.
class DocObjTest : public DocTest {
 protected:
  // A page with its layers, outside any document.
  kwPage* NewPage() {
    // No parent, so no list owns the page and the fixture has to delete it.
    page_ = new kwPage(nullptr);
    EXPECT_EQ(page_->MakeLayers(), kStatusOk);
    // The order is top, bottom, left, right: 13200 by 10200 units at 1200 to the inch is a page 11
    // inches high and 8.5 wide.
    page_->CopyRect(kwRect(0, 13200, 0, 10200));
    return page_;
  }
  void TearDown() override {
    // The page goes before the base fixture is taken down. A test that has destroyed it already
    // must leave page_ null, which makes this delete do nothing.
    delete page_;
    DocTest::TearDown();
  }
  kwPage* page_ = nullptr;
};

// Names each member by its top edge, each followed by a space, so the expected strings end in one
// too. It walks the forward links only; the backward links are not looked at.
std::string Order(const DocObjList& list) {
  std::string out;
  for (kwDocObj* o = list.First(); o; o = o->GetNext()) out += std::to_string(o->Rect().top) + " ";
  return out;
}

TEST_F(DocObjTest, ListInsertsUnlinksAndDestroysItsMembers) {
  kwPage* page = NewPage();
  kwPageLayer* layer = page->GetLayer(3);
  DocObjList& list = layer->Children();
  auto frame = [&](int16_t top, int16_t left) {
    kwDocObj* f = nullptr;
    // The new frame has the layer as its parent but is in no list yet, so each test step decides
    // where it is linked.
    EXPECT_EQ(layer->CreateChildOfType(kDocTypeFrame, &f), kStatusOk);
    f->CopyRect(kwRect(top, static_cast<int16_t>(top + 100), left, static_cast<int16_t>(left + 500)));
    return f;
  };
  kwDocObj* a = frame(1000, 0);
  kwDocObj* b = frame(2000, 0);
  kwDocObj* c = frame(3000, 0);
  // The middle one goes in first, so that Prepend and InsertAfter each work on a list that already
  // has a member.
  ASSERT_TRUE(list.Append(b));
  ASSERT_TRUE(list.Prepend(a));
  ASSERT_TRUE(list.InsertAfter(c, b));
  EXPECT_EQ(Order(list), "1000 2000 3000 ");
  // Reading order: a frame between two others goes between them; one above all first.
  ASSERT_TRUE(list.InsertSorted(frame(2500, 0)));
  // 10 is above every member and must become the new first; 9000 on the next line is below every
  // member and must become the last.
  ASSERT_TRUE(list.InsertSorted(frame(10, 0)));
  ASSERT_TRUE(list.InsertSorted(frame(9000, 0)));
  EXPECT_EQ(Order(list), "10 1000 2000 2500 3000 9000 ");
  EXPECT_EQ(list.Count(), 6);

  int32_t destroyedBefore = ObjectGlobals().destroyed[kCountTxtFrame];
  // b dangles from here on; the destruction counter is what shows that it was destroyed and not
  // merely unlinked.
  list.RemoveAndDelete(b);
  EXPECT_EQ(ObjectGlobals().destroyed[kCountTxtFrame], destroyedBefore + 1);
  EXPECT_EQ(Order(list), "10 1000 2500 3000 9000 ");
  // What is not a member is left alone.
  kwDocObj* stranger = frame(5, 5);
  // The stranger has the layer as its parent, yet that does not make it a member: membership
  // depends on the list alone.
  list.UnlinkNode(stranger);
  list.RemoveAndDelete(stranger);
  EXPECT_EQ(list.Count(), 5);
  // Still alive after RemoveAndDelete refused it, so the test owns it and has to destroy it.
  delete stranger;

  kwDocObj* replacement = frame(1111, 0);
  // The replacement takes the place of a without any sorting, and a is destroyed, so its pointer
  // must not be used again.
  list.Replace(a, replacement);
  EXPECT_EQ(Order(list), "10 1111 2500 3000 9000 ");
  list.UnlinkAll();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.First(), nullptr);
}

TEST_F(DocObjTest, UnlinkingTheOnlyMemberLeavesItsOwnLinks) {
  kwPage* page = NewPage();
  DocObjList& list = page->GetLayer(1)->Children();
  kwDocObj* only = nullptr;
  ASSERT_EQ(page->GetLayer(1)->CreateChildOfType(kDocTypeColorRect, &only), kStatusOk);
  ASSERT_TRUE(list.Append(only));
  // Unlinking hands the object back to the test, which deletes it at the end. The order matters
  // because a destructor does not unlink.
  list.UnlinkNode(only);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  EXPECT_EQ(only->GetNext(), nullptr);
  EXPECT_EQ(only->GetPrevious(), nullptr);
  delete only;
}

TEST_F(DocObjTest, ConstructorsAndDestructorsCountEveryClassOfTheChain) {
  // A copy, taken before anything is built, while now below is a reference to the live counters.
  // That is why now also shows the destructions after the page is deleted.
  ObjectState before = ObjectGlobals();
  kwPage* page = NewPage();
  kwDocTextLine* line = AddLine(AddFrame(page, kwRect(0, 500, 0, 5000)), kwRect(0, 100, 0, 5000), 80);
  AddWord(line, "ab", kwRect(0, 100, 0, 400));
  const ObjectState& now = ObjectGlobals();
  EXPECT_EQ(now.created[kCountWord] - before.created[kCountWord], 1);
  EXPECT_EQ(now.created[kCountChar] - before.created[kCountChar], 2);
  // Page, three layers, frame, line, word: seven parents; two characters more objects.
  EXPECT_EQ(now.created[kCountDocObjParent] - before.created[kCountDocObjParent], 7);
  EXPECT_EQ(now.created[kCountDocObj] - before.created[kCountDocObj], 9);
  delete page_;
  // Keeps TearDown from deleting the page a second time.
  page_ = nullptr;
  EXPECT_EQ(now.destroyed[kCountDocObj] - before.destroyed[kCountDocObj], 9);
  EXPECT_EQ(now.destroyed[kCountPageLayer] - before.destroyed[kCountPageLayer], 3);
}

TEST_F(DocObjTest, CreateChildOfTypeKnowsTypesTwoToThirteen) {
  kwPage* page = NewPage();
  // Its own address serves as a recognizable non-null value that is never dereferenced. A failing
  // call that stored null, or anything else, would show up in the comparison with untouched.
  kwDocObj* out = reinterpret_cast<kwDocObj*>(&out);
  kwDocObj* const untouched = out;
  for (int32_t type : {0, 1, 14, -1}) {
    EXPECT_EQ(page->CreateChildOfType(type, &out), kStatusMissing) << type;
    EXPECT_EQ(out, untouched);
  }
  // The page accepts even types that normally sit deeper, such as characters: the call only makes
  // the object and does not check the nesting.
  for (int32_t type = 2; type <= 13; ++type) {
    kwDocObj* made = nullptr;
    ASSERT_EQ(page->CreateChildOfType(type, &made), kStatusOk) << type;
    EXPECT_EQ(made->GetType(), type);
    EXPECT_EQ(made->GetParent(), page);
    EXPECT_EQ(made->GetColor(), kDocNoColor);
    EXPECT_EQ(page->Children().Count(), 3) << "not linked";
    delete made;
  }
  // Makes the next allocation from the document pool fail, so the creation below runs out of
  // memory.
  PoolFailNthAllocation(PoolGlobals().docPool, 1);
  EXPECT_EQ(page->CreateChildOfType(kDocTypeWord, &out), kStatusNoMemory);
  EXPECT_EQ(out, untouched);
}

TEST_F(DocObjTest, HitTestTakesTheNearestLeftEdgeAndTheLaterChildOnATie) {
  kwPage* page = NewPage();
  kwDocTextLine* line = AddLine(AddFrame(page, kwRect(0, 500, 0, 5000)), kwRect(0, 100, 0, 5000), 80);
  kwWord* word = AddWord(line, "ab", kwRect(0, 30, 0, 100));
  kwDocObj* a = word->Children().First();
  kwDocObj* b = a->GetNext();
  // One character above the other with the same left edge, so only the vertical distance can
  // decide between them.
  a->CopyRect(kwRect(0, 10, 0, 50));
  b->CopyRect(kwRect(20, 30, 0, 50));
  // Middles of the left edges at y 5 and 25: y 15 is as far from both.
  EXPECT_EQ(word->HitTest(nullptr, 0, 15, false), b);
  // y 14 is 9 from the middle of a at 5 and 11 from the middle of b at 25, so a wins without a
  // tie.
  EXPECT_EQ(word->HitTest(nullptr, 0, 14, false), a);
  // Far outside: the nearest still answers unless only what holds the point may.
  EXPECT_EQ(page->HitTest(nullptr, -3000, 30, false), b);
  EXPECT_EQ(page->HitTest(nullptr, -3000, 30, true), nullptr);
  EXPECT_EQ(page->HitTest(nullptr, 10, 5, true), a);
  // Right and bottom edges are outside.
  EXPECT_EQ(a->HitTest(nullptr, 50, 5, true), nullptr);
  // The last point inside: 49 and 9 are one less than the right edge 50 and the bottom edge 10.
  EXPECT_EQ(a->HitTest(nullptr, 49, 9, true), a);
  // A parent without children never answers itself.
  kwDocObjParent* empty = Make<kwTxtFrame>(page->GetLayer(3), kDocTypeFrame);
  EXPECT_EQ(empty->HitTest(nullptr, 0, 0, false), nullptr);
}

TEST_F(DocObjTest, PickTakesPartOnTheBorderAndPrefersTheLine) {
  kwPage* page = NewPage();
  page->CopyRect(kwRect(0, 1000, 0, 1000));
  // Frame, line, word and first character share the corner at 100, 100, so a point there lies in
  // all of them and the test shows which one is recorded as container.
  kwTxtFrame* frame = AddFrame(page, kwRect(100, 500, 100, 900));
  kwDocTextLine* line = AddLine(frame, kwRect(100, 200, 100, 900), 180);
  kwWord* word = AddWord(line, "ab", kwRect(100, 200, 100, 300));
  kwDocObj* a = word->Children().First();
  kwDocObj* b = a->GetNext();
  a->CopyRect(kwRect(100, 200, 100, 200));
  b->CopyRect(kwRect(100, 200, 200, 300));

  struct Case {
    const char* name;
    int16_t x, y;
    kwDocObj* container;
    kwDocObj* leaf;
  } cases[] = {
      {"on the page's right and bottom edge", 1000, 1000, page, nullptr},
      {"just outside the widened page", 1001, 500, nullptr, nullptr},
      {"on the top border, widened by one", 500, -1, page, nullptr},
      {"inside the frame below the line", 500, 400, frame, nullptr},
      {"on the line's bottom edge", 150, 200, line, a},
      {"left half of a character", 150, 150, line, a},
      {"right half of a character: the next leaf", 151, 150, line, b},
      {"right half of the last character: nothing after it", 251, 150, line, nullptr},
  };
  for (const Case& c : cases) {
    kwPickResult result;
    // A point takes y before x, the reverse of the order in the table. The middle of a is at (100
    // + 200) / 2 = 150, so x 150 still answers a and 151 answers b; past 250, the middle of b, no
    // leaf follows because the line has no line end.
    page->Pick(kwPoint(c.y, c.x), &result);
    EXPECT_EQ(result.container, c.container) << c.name;
    EXPECT_EQ(result.leaf, c.leaf) << c.name;
  }

  // A selected container records its handle (none told apart yet).
  RecordingView view;
  line->SetSelected(&view, true);
  kwPickResult result;
  // Starts away from zero, so that the 0 expected below must have been written by Pick.
  result.handleCode = 3;
  page->Pick(kwPoint(150, 150), &result);
  EXPECT_EQ(result.container, line);
  EXPECT_EQ(result.handleCode, 0);
}

TEST_F(DocObjTest, SetModifiedFalseClearsTheSubtreeTrueMarksOnlyTheObject) {
  kwPage* page = NewPage();
  kwDocTextLine* line = AddLine(AddFrame(page, kwRect(0, 500, 0, 5000)), kwRect(0, 100, 0, 5000), 80);
  kwWord* word = AddWord(line, "ab", kwRect(0, 100, 0, 400));
  EXPECT_TRUE(page->IsModified());
  page->SetModified(false);
  // The casts give the braced list a single element type; the character is a kwDocObj pointer
  // already.
  for (kwDocObj* o : {static_cast<kwDocObj*>(page), static_cast<kwDocObj*>(line), static_cast<kwDocObj*>(word),
                      word->Children().First()})
    EXPECT_FALSE(o->IsModified());
  page->SetModified(true);
  EXPECT_TRUE(page->IsModified());
  EXPECT_FALSE(line->IsModified());
  page->SetModified(false);
  word->Children().First()->SetColor(nullptr, 0x00FF00);
  EXPECT_TRUE(page->IsModified()) << "a change deep down shows at the top";
  // The qualified call reads the line's own flag. The virtual IsModified of a parent also looks at
  // its descendants and would answer true here because of the character.
  EXPECT_FALSE(line->kwDocObj::IsModified());
}

TEST_F(DocObjTest, SetRectRefusesTheSameRectangleAndRepaintsAChange) {
  kwPage* page = NewPage();
  kwDocObj* rect = Make<kwColorRect>(page->GetLayer(1), kDocTypeColorRect);
  rect->CopyRect(kwRect(1, 2, 3, 4));
  // Clears what building the page may have marked, so that a mark seen later comes from SetRect.
  page->SetModified(false);
  RecordingView view;
  EXPECT_EQ(rect->SetRect(&view, kwRect(1, 2, 3, 4)), kStatusBadArgument);
  EXPECT_FALSE(rect->IsModified());
  EXPECT_TRUE(view.invalidated.empty());
  // One differing edge, here the right one, is enough to count as a change.
  EXPECT_EQ(rect->SetRect(&view, kwRect(1, 2, 3, 5)), kStatusOk);
  EXPECT_TRUE(rect->IsModified());
  ASSERT_EQ(view.invalidated.size(), 1u);
  EXPECT_EQ(view.invalidated[0], rect);
  // Selecting needs a view and a change.
  rect->SetSelected(nullptr, true);
  EXPECT_FALSE(rect->IsSelected());
  rect->SetSelected(&view, true);
  rect->SetSelected(&view, true);
  EXPECT_TRUE(rect->IsSelected());
  // One repaint from SetRect and one from the first selection; selecting again changes nothing and
  // adds none.
  EXPECT_EQ(view.invalidated.size(), 2u);
}

TEST_F(DocObjTest, LeavesAncestorsAndMatchesWalkTheTree) {
  kwPage* page = NewPage();
  kwTxtFrame* frame = AddFrame(page, kwRect(0, 500, 0, 5000));
  kwDocTextLine* line = AddLine(frame, kwRect(0, 100, 0, 5000), 80);
  kwWord* first = AddWord(line, "ab", kwRect(0, 100, 0, 400));
  kwWord* second = AddWord(line, "c", kwRect(0, 100, 500, 900));
  // The line now holds word, space, word and line end. This has to come before first->GetNext() is
  // taken as the space.
  ASSERT_EQ(line->MakeSpaces(), kStatusOk);
  // A frame without children has no leaves, even with siblings after it.
  kwTxtFrame* empty = AddFrame(page, kwRect(600, 700, 0, 100));
  AddFrame(page, kwRect(800, 900, 0, 100));
  EXPECT_EQ(empty->FirstLeaf(), nullptr);
  EXPECT_EQ(empty->LastLeaf(), nullptr);

  kwDocObj* a = first->Children().First();
  kwDocObj* b = a->GetNext();
  kwDocObj* space = first->GetNext();
  EXPECT_EQ(a->NextLeaf(), b);
  EXPECT_EQ(b->NextLeaf(), space) << "up to the word, on to its sibling";
  EXPECT_EQ(space->NextLeaf(), second->Children().First());
  EXPECT_EQ(line->Children().Last()->GetType(), kDocTypeLineEnd);
  EXPECT_EQ(line->Children().Last()->NextLeaf(), nullptr) << "the next frame has no leaf";
  EXPECT_EQ(first->NextLeaf(), nullptr) << "words have no next leaf";

  EXPECT_EQ(a->FindAncestorOfType(kDocTypeLine), line);
  EXPECT_EQ(a->FindAncestorOfType(kDocTypePage), page);
  EXPECT_EQ(a->FindAncestorOfType(kDocTypeDocument), nullptr);
  EXPECT_EQ(page->FindAncestorOfType(kDocTypePage), nullptr) << "the search starts at the parent";
  EXPECT_EQ(page->FindDescendantOfType(kDocTypeSpace), space);
  // All three layers fit, and the first in child order is the answer.
  EXPECT_EQ(page->FindChildOfType(kDocTypeLayer), page->GetLayer(1));

  // Probes live on the stack and are never linked, since a list would try to destroy them. Only
  // their type and rectangle matter.
  kwColorRect probe(nullptr);
  probe.CopyRect(kwRect(600, 700, 0, 100));
  EXPECT_EQ(page->FindMatching(probe), nullptr) << "same rect, other type";
  kwTxtFrame frameProbe(nullptr);
  frameProbe.CopyRect(kwRect(600, 700, 0, 100));
  EXPECT_EQ(page->FindMatching(frameProbe), empty);

  int count = 0;
  // The lambda captures nothing, as a plain function pointer is required, so the counter travels
  // through the argument. Two characters in "ab" and one in "c" give 3.
  page->ForEachOfType(&count, kDocTypeChar, [](void* n, kwDocObj*) { ++*static_cast<int*>(n); });
  EXPECT_EQ(count, 3);
}

TEST_F(DocObjTest, ImageRectScalesByTheResolutionAndStaysAtLeastOnePixel) {
  kwPage* page = NewPage();
  // Horizontal resolution first: left 120 * 300 / 1200 = 30, top 1200 * 200 / 1200 = 200.
  page->SetResolution(300, 200);
  kwDocObj* rect = Make<kwColorRect>(page->GetLayer(1), kDocTypeColorRect);
  rect->CopyRect(kwRect(1200, 2400, 120, 1200));
  // Copied, because the returned reference is to a shared rectangle that the next call overwrites.
  kwRect r = rect->GetImageRect();
  EXPECT_TRUE(r.SameEdges(kwRect(200, 400, 30, 300)));
  rect->CopyRect(kwRect(12, 12, 4, 4));
  r = rect->GetImageRect();
  // Left 4 * 300 / 1200 = 1 and top 12 * 200 / 1200 = 2; the rectangle has no extent, so right and
  // bottom are moved one pixel on, to 2 and 3.
  EXPECT_TRUE(r.SameEdges(kwRect(2, 3, 1, 2)));
  // Without a parent there is no page to take a resolution from, so the answer is all zero.
  kwColorRect loose(nullptr);
  loose.CopyRect(kwRect(1200, 2400, 120, 1200));
  EXPECT_TRUE(loose.GetImageRect().SameEdges(kwRect()));
}

TEST_F(DocObjTest, AnObjectLeftOutOfTheDocumentIsDestroyedAndLogged) {
  kwPage* page = NewPage();
  kwDocObj* word = nullptr;
  ASSERT_EQ(page->CreateChildOfType(kDocTypeWord, &word), kStatusOk);
  int32_t gone = ObjectGlobals().destroyed[kCountWord];
  DiscardDocObj(word, kStatusWrongObject);
  // The word pointer is dead by now, so the counter stands in for looking at the object.
  EXPECT_EQ(ObjectGlobals().destroyed[kCountWord], gone + 1);
  EXPECT_NE(State("kwlog.txt").find("Document object of type 6 left out (9019)"), std::string::npos);
  // No object is accepted too; the test only needs the call to return.
  DiscardDocObj(nullptr, kStatusWrongObject);
}

}  // namespace
