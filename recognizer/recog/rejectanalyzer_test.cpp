// REJECT_ANALYZER: doubtful lines and regions, loose blobs and unseen words
// made pictures, image regions inside text regions lifted to the page.
#include "recognizer/recog/rejectanalyzer.h"

#include <gtest/gtest.h>

#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/testks/recenv.h"

namespace {

// Builds small page trees by hand and checks what lies where after a run. The helpers make objects
// in bbPool and hand them to the blackboard, so the tests never delete them. Rectangles are given
// as top, bottom, left, right.
class RejectAnalyzerTest : public RecTest {
 public:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(BStartup(), kStatusOk);
    CreatePools();
    // The pool pointers set here all name bbPool, so the tree and the analyzer's own lists and
    // regions share one pool.
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    page_ = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, kwRect(0, 3300, 0, 2550));
    ASSERT_TRUE(TheBlackboard().AddRoot(page_));
  }
  void TearDown() override {
    // The tree is cleared while its memory still exists; BFreeAll comes after.
    TheBlackboard().Clear();
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    RecTest::TearDown();
  }
  // Hands the object back with its own type, so that a call can build, attach and keep it in one
  // expression.
  template <class T>
  T* Add(T* object, kwBBO* parent) {
    EXPECT_TRUE(TheBlackboard().AddChild(object, parent));
    return object;
  }
  // Without a parent the region goes directly on the page.
  kwRegion* Region(const kwRect& box, int32_t type = BBO_TEXT_REGION, kwBBO* parent = nullptr) {
    auto* r = new (PoolGlobals().bbPool) kwRegion(type, box);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    return Add(r, parent ? parent : page_);
  }
  kwTextLine* Line(kwBBO* region, const kwRect& box) {
    auto* l = new (PoolGlobals().bbPool) kwTextLine(BBO_TEXT_LINE, box);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    return Add(l, region);
  }
  // A word read at 95 (none: never seen) with chars read at 30 (the first
  // doubtful ones) or 95, each 10 wide.
  KW_WORD* Word(kwBBO* line, int16_t left, int32_t chars, int32_t doubtful, bool seen = true) {
    const kwRect& p = line->Position();
    // The word's box follows from its characters: left 600 with 30 characters ends at 900.
    auto* w = Add(new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(p.top, p.bottom, left,
                                                                     static_cast<int16_t>(left + 10 * chars))),
                  line);
    // Without this entry the word has no KS table, which is what the conversion of unseen words
    // looks for.
    if (seen) {
      auto* result = new (PoolGlobals().bbPool) kwWordResult(0, 95);
      // The string has no '~' and 95 is above the doubtful limit, so a seen word adds nothing to
      // the tallies and the characters alone decide.
      EXPECT_EQ(result->SetString("w"), kStatusOk);
      EXPECT_EQ(w->AddKSEntry(result), kStatusOk);
    }
    for (int32_t i = 0; i < chars; ++i) {
      const auto x = static_cast<int16_t>(left + 10 * i);
      auto* c = Add(new (PoolGlobals().bbPool) KW_CHAR(kwRect(p.top, p.bottom, x, static_cast<int16_t>(x + 10))), w);
      // 30 lies under the limit of 50 and 95 above it, so exactly the first doubtful characters
      // count.
      EXPECT_EQ(c->AddResultCopy(kwCharResult(0, i < doubtful ? 30 : 95)), kStatusOk);
    }
    return w;
  }
  // Direct children only, in list order; what lies deeper must be asked for at its own parent.
  std::vector<kwBBO*> OfType(const kwBBO& parent, int32_t type) {
    std::vector<kwBBO*> out;
    for (const kwBBOList::Node* x = parent.GetChildren().FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
      if (x->object->GetType() == type) out.push_back(x->object);
    return out;
  }
  kwPageBBO* page_ = nullptr;
};

// A refused value must leave the earlier setting alone: 32 is set to 0, then 3 is refused and it
// stays 0. Parameter 61 is not handled by the analyzer itself and goes on to kwKS, which refuses
// it too.
TEST_F(RejectAnalyzerTest, Parameters) {
  kwRejectAnalyzerKS ks;
  struct Row {
    int32_t id, value;
    Status status;
  } rows[] = {{30, 101, kStatusWrongObject}, {30, -1, kStatusWrongObject}, {30, 100, kStatusOk},
              {29, 2, kStatusWrongObject},   {29, 1, kStatusOk},           {31, 1, kStatusOk},
              {32, 0, kStatusOk},            {32, 3, kStatusWrongObject},  {61, 0, kStatusWrongObject}};
  for (const Row& r : rows) EXPECT_EQ(ks.SetParameter(r.id, r.value), r.status) << r.id << "=" << r.value;
  EXPECT_EQ(ks.rejectThreshold, 100);
  EXPECT_EQ(ks.convertNonWords, 1);
  EXPECT_EQ(ks.rejectByRegion, 0);
  kwRejectAnalyzerKS fresh;
  EXPECT_EQ(fresh.rejectThreshold, 80);
  EXPECT_EQ(fresh.rejectByLine, 0);
  EXPECT_EQ(fresh.rejectByRegion, 1);
  // Only a page is accepted here, even though text regions are what gets counted.
  EXPECT_EQ(fresh.RunOnBBO(Region(kwRect(0, 10, 0, 10))), kStatusWrongObject);
}

TEST_F(RejectAnalyzerTest, ARegionMostlyDoubtfulBecomesAPicture) {
  // 100 characters in two lines; 81 or 80 of them doubtful.
  for (int32_t doubtful : {81, 80}) {
    // A new page for each round, or the second round would also see what the first one left.
    TearDown();
    SetUp();
    kwRegion* r = Region(kwRect(100, 300, 100, 700));
    kwTextLine* a = Line(r, kwRect(100, 130, 100, 700));
    Word(a, 100, 50, 50);
    kwTextLine* b = Line(r, kwRect(200, 230, 100, 700));
    // With 50 doubtful characters in the first line and 31 or 30 here, 81 / 100 exceeds 0.80,
    // while 80 / 100 only equals it and the region stays.
    Word(b, 100, 50, doubtful - 50);
    kwRejectAnalyzerKS ks;
    ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
    const std::vector<kwBBO*> images = OfType(*page_, BBO_IMAGE_REGION);
    if (doubtful == 80) {
      EXPECT_TRUE(images.empty());
      EXPECT_EQ(OfType(*page_, BBO_TEXT_REGION), (std::vector<kwBBO*>{r}));
      continue;
    }
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(OfType(*page_, BBO_TEXT_REGION).empty());
    // Region r is deleted by now, so only its lines are looked at; they arrive in their old order.
    EXPECT_EQ(OfType(*images[0], BBO_TEXT_LINE), (std::vector<kwBBO*>{a, b}));
    EXPECT_EQ(a->GetParent(), images[0]);
    EXPECT_EQ(images[0]->Position().top, 100);
    EXPECT_EQ(images[0]->Position().bottom, 300);
  }
}

TEST_F(RejectAnalyzerTest, LinesAndRegionsWithoutCharactersAreNeverRejected) {
  Region(kwRect(100, 300, 100, 700));  // no lines
  kwRegion* r = Region(kwRect(500, 700, 100, 700));
  kwTextLine* bare = Line(r, kwRect(500, 530, 100, 700));
  Word(bare, 100, 0, 0);  // a word without characters
  kwTextLine* doubtful = Line(r, kwRect(600, 630, 100, 700));
  // 9 of 10 is 0.9, over the default limit of 0.80.
  Word(doubtful, 100, 10, 9);
  kwRejectAnalyzerKS ks;
  ASSERT_EQ(ks.SetParameter(31, 1), kStatusOk);
  // Off, because the region's total is 9 of 10 as well and would take the bare line along.
  ASSERT_EQ(ks.SetParameter(32, 0), kStatusOk);
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  // Only the doubtful line goes, as an image region of its own on the page.
  const std::vector<kwBBO*> images = OfType(*page_, BBO_IMAGE_REGION);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(doubtful->GetParent(), images[0]);
  EXPECT_EQ(OfType(*r, BBO_TEXT_LINE), (std::vector<kwBBO*>{bare}));
  // Both text regions stay: the one that lost a line, and the one without lines, for which no
  // count was made.
  EXPECT_EQ(OfType(*page_, BBO_TEXT_REGION).size(), 2u);
}

TEST_F(RejectAnalyzerTest, LooseBlobsAndInnerPicturesGoToThePage) {
  kwRegion* r = Region(kwRect(100, 500, 100, 900));
  Word(Line(r, kwRect(100, 130, 100, 900)), 100, 10, 0);
  auto* b1 = Add(new (PoolGlobals().bbPool) kwBlob(BBO_BLOB, kwRect(300, 320, 100, 130)), r);
  auto* b2 = Add(new (PoolGlobals().bbPool) kwBlob(BBO_BLOB, kwRect(400, 430, 500, 520)), r);
  // Lies clear of the blobs. It must be lifted to the page as it is, not wrapped in the picture
  // made for them.
  kwRegion* inner = Region(kwRect(200, 280, 600, 800), BBO_IMAGE_REGION, r);
  kwRejectAnalyzerKS ks;
  ASSERT_EQ(ks.SetParameter(32, 0), kStatusOk);
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(inner->GetParent(), page_);
  std::vector<kwBBO*> images = OfType(*page_, BBO_IMAGE_REGION);
  ASSERT_EQ(images.size(), 2u);
  // The order of the two pictures on the page is not assumed.
  kwBBO* blobs = images[0] == inner ? images[1] : images[0];
  EXPECT_EQ(b1->GetParent(), blobs);
  EXPECT_EQ(b2->GetParent(), blobs);
  EXPECT_EQ(blobs->GetChildren().Count(), 2);
  EXPECT_TRUE(OfType(*r, BBO_BLOB).empty());
  // The picture's box spans both blobs: top 300 from the first, right 520 from the second.
  EXPECT_EQ(blobs->Position().top, 300);
  EXPECT_EQ(blobs->Position().right, 520);
}

// A graphic region's box (the box of its rules) spanning the loose blobs: the
// blobs it covers leave no area, and no picture is made of nothing.
TEST_F(RejectAnalyzerTest, LooseBlobsUnderOtherObjectsMakeNoEmptyPicture) {
  struct Case {
    kwRect graphicBox;
    size_t pictures;
  };
  // The first graphic box runs from 250 to 450 and covers both blobs; the second ends at 350 and
  // leaves the blob at 400 to 430 in view.
  for (const Case& c : {Case{kwRect(250, 450, 50, 950), 0u}, Case{kwRect(250, 350, 50, 950), 1u}}) {
    TearDown();
    SetUp();
    kwRegion* r = Region(kwRect(100, 500, 100, 900));
    Word(Line(r, kwRect(100, 130, 100, 900)), 100, 10, 0);
    auto* b1 = Add(new (PoolGlobals().bbPool) kwBlob(BBO_BLOB, kwRect(300, 320, 100, 130)), r);
    auto* b2 = Add(new (PoolGlobals().bbPool) kwBlob(BBO_BLOB, kwRect(400, 430, 500, 520)), r);
    Region(c.graphicBox, BBO_GRAPHIC_REGION);
    kwRejectAnalyzerKS ks;
    ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
    const std::vector<kwBBO*> images = OfType(*page_, BBO_IMAGE_REGION);
    ASSERT_EQ(images.size(), c.pictures);
    if (c.pictures == 0) {
      EXPECT_EQ(b1->GetParent(), r);
      EXPECT_EQ(b2->GetParent(), r);
    } else {
      // One uncovered blob is enough for a picture. The whole list of blobs is queued for it,
      // although the area comes from this one alone.
      EXPECT_EQ(b2->GetParent(), images[0]);
      ASSERT_NE(static_cast<kwRegion*>(images[0])->GetArea(), nullptr);
      EXPECT_GT(static_cast<kwRegion*>(images[0])->GetArea()->GetCount(), 0);
    }
  }
}

TEST_F(RejectAnalyzerTest, AnUnseenWordBecomesAPictureOnlyWhenAsked) {
  for (int32_t convert : {0, 1}) {
    TearDown();
    SetUp();
    kwRegion* r = Region(kwRect(100, 500, 100, 900));
    kwTextLine* l = Line(r, kwRect(100, 130, 100, 900));
    Word(l, 100, 10, 0);
    // Its characters read well at 95; only the missing word result makes it unseen. In the
    // region's count it adds 1 against 40 characters, 0.025, so the region itself is not rejected.
    KW_WORD* unseen = Word(l, 600, 30, 0, false);
    kwRejectAnalyzerKS ks;
    ASSERT_EQ(ks.SetParameter(29, convert), kStatusOk);
    ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
    const std::vector<kwBBO*> images = OfType(*page_, BBO_IMAGE_REGION);
    EXPECT_EQ(images.size(), static_cast<size_t>(convert));
    EXPECT_EQ(l->GetChildren().Count(), 2 - convert);
    // With the word at 600 to 900 gone, the line shrinks to the word at 100 to 200. Without
    // conversion its box is not recomputed and still ends at 900.
    EXPECT_EQ(l->Position().right, convert ? 200 : 900);
    if (convert) EXPECT_EQ(unseen->GetParent(), images[0]);
  }
}

}  // namespace
