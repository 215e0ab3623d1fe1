// The document built from a blackboard page made in the test: what each
// blackboard object becomes, what is left out, the page's place in the file.
#include "recognizer/image/docbb/docbb.h"

#include <string>
#include <vector>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/docfixture.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

// A blob that says when it goes.
class WatchedBlob : public kwBlob {
 public:
  // The flag must outlive the blob, whose destructor writes to it.
  WatchedBlob(const kwRect& r, bool* gone) : kwBlob(BBO_BLOB, r), gone_(gone) {}
  ~WatchedBlob() override { *gone_ = true; }

 private:
  bool* gone_;
};

// The parts of a recognition result that AddWord passes on: the text, whether the speller accepts
// it, the result's kind, and position types counted from the first letter, of which there may be
// fewer than letters.
struct WordSpec {
  std::string text;
  bool spells;
  int32_t kind;
  std::vector<int32_t> positions;
};
// An accepted word of kind 0 without position types, for tests that look at something other than
// flags.
WordSpec Plain(const std::string& text) { return {text, true, 0, {}}; }

// Fixture with a scan of 300 x 200 dpi, a job and a blackboard holding one page object. The
// helpers take rectangles in pixels as top, bottom, left, right and also set the place in document
// units, 1200 to the inch: 6 per pixel down (1200 / 200) and 4 across (1200 / 300). A test fills
// the page, then calls Build or BuiltTree, which consumes what was added.
class DocBBTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    ASSERT_EQ(BCreate(2550, 3300, 1, &scan_), kStatusOk);
    // The two resolutions differ so that mixed-up axes show in the expected numbers.
    ASSERT_EQ(BSetXRes(scan_, 300), kStatusOk);
    ASSERT_EQ(BSetYRes(scan_, 200), kStatusOk);
    job_ = new kwJobInfo();
    job_->documentFile = FileNamed("job.qsd");
    job_->documentFile.SetKind(4, 0);
    ASSERT_EQ(job_->inputPage.fileSpec.SetFromPath(home_.At("scan.tif").c_str(), -1), kStatusOk);
    // A value other than 0, so that the tree shows whether the index was carried over ("in-file
    // 3").
    job_->inputPage.pageIndex = 3;
    NewPage();
  }
  void TearDown() override {
    // The objects go while their pools still exist.
    ClearBlackboard();
    delete job_;
    BFreeAll(0);
    DocTest::TearDown();
  }
  void ClearBlackboard() {
    kwBlackboard& bb = TheBlackboard();
    // The blackboard lets go of its objects before the memory they lie in is freed.
    bb.Clear();
    PoolState& pools = PoolGlobals();
    // NewPage points bboPool at bbPool, and freeing through both would free one pool twice; a
    // separate pool is freed here.
    if (pools.bboPool && pools.bboPool != pools.bbPool) FreePool(&pools.bboPool);
    if (pools.bbPool) FreePool(&pools.bbPool);
    // These would otherwise still point into the freed pool.
    pools.bboPool = pools.ksPool = nullptr;
  }
  // A new blackboard with a page object of the scan at its root.
  void NewPage() {
    // Called by SetUp and again by the tests that run through a table of cases, so whatever the
    // last case left is removed first.
    ClearBlackboard();
    PoolState& pools = PoolGlobals();
    ASSERT_EQ(CreatePool(&pools.bbPool), kStatusOk);
    // One pool serves the objects and the results alike.
    pools.bboPool = pools.ksPool = pools.lastPool = pools.bbPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    // Top, bottom, left, right: 3300 rows and 2550 columns. In document units that is 3300 * 6 =
    // 19800 by 2550 * 4 = 10200.
    page_ = new (pools.bbPool) kwPageBBO(BBO_PAGE, kwRect(0, 3300, 0, 2550));
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    // The page object gets its 300 x 200 dpi from the bitmap; the factors 6 and 4 in the helpers
    // rest on it.
    page_->SetResolution(scan_, kScannedImage);
    ASSERT_TRUE(TheBlackboard().AddRoot(page_));
  }
  template <class T>
  T* Add(T* child, kwBBO* parent) {
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
    EXPECT_TRUE(TheBlackboard().AddChild(child, parent));
    return child;
  }
  kwRegion* AddRegion(int32_t type, const kwRect& r) {
    kwRegion* region = Add(new (PoolGlobals().bboPool) kwRegion(type, r), page_);
    // The products must fit 16 bits; the page's last row gives 19800, well below 32767.
    region->SetLocationRect(kwRect(static_cast<int16_t>(r.top * 6), static_cast<int16_t>(r.bottom * 6),
                                   static_cast<int16_t>(r.left * 4), static_cast<int16_t>(r.right * 4)));
    return region;
  }
  kwTextLine* AddLine(kwBBO* region, const kwRect& r) {
    kwTextLine* line = Add(new (PoolGlobals().bboPool) kwTextLine(BBO_TEXT_LINE, r), region);
    line->SetLocationRect(kwRect(static_cast<int16_t>(r.top * 6), static_cast<int16_t>(r.bottom * 6),
                                 static_cast<int16_t>(r.left * 4), static_cast<int16_t>(r.right * 4)));
    // The baseline lies 5 pixels above the bottom edge: a line from 100 to 140 has it at 135, or
    // 135 * 6 = 810 units.
    line->SetBaseLine(static_cast<int16_t>(r.bottom - 5));
    line->SetBaselineUnits(static_cast<int16_t>((r.bottom - 5) * 6));
    return line;
  }
  // A word with w's text with a result of KS 20 and a character per letter.
  KW_WORD* AddWord(kwBBO* line, const kwRect& r, const WordSpec& w, int32_t confidence = 87) {
    KW_WORD* word = Add(new (PoolGlobals().bboPool) KW_WORD(BBO_WORD, r), line);
    // A word keeps its place in units in a plain field, where regions and lines have a setter.
    word->extent = kwRect(static_cast<int16_t>(r.top * 6), static_cast<int16_t>(r.bottom * 6),
                          static_cast<int16_t>(r.left * 4), static_cast<int16_t>(r.right * 4));
    word->SetForegroundColor(0x112233);
    // The result lies in the pool for results, not in the one for objects.
    kwWordResult* result = new (PoolGlobals().ksPool) kwWordResult(20, confidence);
    EXPECT_EQ(result->SetString(w.text.c_str()), kStatusOk);
    result->SetWordSpells(w.spells);
    result->SetKind(w.kind);
    // Left unset when the case gives none. The count passed is that of the types, which may be
    // smaller than the number of letters.
    if (!w.positions.empty()) {
      EXPECT_EQ(result->SetPositionTypes(w.positions.data(), static_cast<int16_t>(w.positions.size())), kStatusOk);
    }
    EXPECT_EQ(word->AddKSEntry(result), kStatusOk);
    // The letters share the width evenly: 200 pixels for "world" give 40 each. An empty text
    // divides by 1 and then gets no characters, since the loop below does not run.
    int16_t step = static_cast<int16_t>((r.right - r.left) / (w.text.empty() ? 1 : static_cast<int>(w.text.size())));
    for (size_t i = 0; i < w.text.size(); ++i) {
      int16_t left = static_cast<int16_t>(r.left + static_cast<int>(i) * step);
      Add(new (PoolGlobals().bboPool) KW_CHAR(kwRect(r.top, r.bottom, left, static_cast<int16_t>(left + step))), word);
    }
    return word;
  }
  kwGrLine* AddRule(const kwRect& r) {
    kwGrLine* line = Add(new (PoolGlobals().bboPool) kwGrLine(BBO_GRAPHIC_LINE, r), page_);
    // The rule runs along the top edge from left to right, with the height as its thickness: rows
    // 400 to 404 give 4. Points take the row first, while the tree prints the column first, as in
    // (100,400).
    line->SetLine(kwPoint(r.top, r.left), kwPoint(r.top, r.right), static_cast<int16_t>(r.bottom - r.top));
    line->SetUserData(0x0000FF);
    line->extent = kwRect(static_cast<int16_t>(r.top * 6), static_cast<int16_t>(r.bottom * 6),
                          static_cast<int16_t>(r.left * 4), static_cast<int16_t>(r.right * 4));
    return line;
  }
  // Builds the page into the job's document; the document stays open.
  Status Build(kwDocBB** out) {
    // The caller deletes the document, also when the build failed.
    kwDocBB* doc = new kwDocBB(*job_);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    Status st = doc->BuildFromBlackboard(TheBlackboard(), *job_);
    *out = doc;
    return st;
  }
  // The tree of the page built, as the fixture describes it.
  std::string BuiltTree() {
    kwDocBB* doc = nullptr;
    EXPECT_EQ(Build(&doc), kStatusOk);
    // The text is taken while the page exists; deleting the document destroys it. Nothing is
    // saved.
    std::string tree = doc->GetCurrentPage() ? DescribeTree(doc->GetCurrentPage()) : "";
    delete doc;
    return tree;
  }
  // Each step of the path is an index from 0 among the children: {2, 0, 0, 0} is the third layer,
  // its first frame, that frame's first line and its first word. The result is null when a child
  // list is too short. An object on the way down must be one that can have children.
  kwDocObj* Child(kwDocObj* parent, std::vector<int> path) {
    kwDocObj* at = parent;
    for (int i : path) {
      at = static_cast<kwDocObjParent*>(at)->Children().First();
      for (int k = 0; k < i && at; ++k) at = at->GetNext();
      if (!at) return nullptr;
    }
    return at;
  }

  // The job is deleted in TearDown; the page object belongs to the blackboard and is not deleted
  // here.
  BitmapHandle scan_ = 0;
  kwJobInfo* job_ = nullptr;
  kwPageBBO* page_ = nullptr;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search goes on one character after each hit, so overlapping hits count too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The full tree of one page. The words of the first line are added right one first, so the
// expected order shows that the conversion sorts them.
TEST_F(DocBBTest, PageOfRegionsLinesWordsAndRules) {
  kwRegion* region = AddRegion(BBO_TEXT_REGION, kwRect(100, 300, 100, 1000));
  kwTextLine* line = AddLine(region, kwRect(100, 140, 100, 1000));
  AddWord(line, kwRect(105, 140, 400, 600), Plain("world"));
  AddWord(line, kwRect(100, 135, 100, 300), Plain("Hello"));
  // This word reaches 5 pixels below its line: 245 less the baseline at 235 is 10 pixels, a
  // descent of 60 units.
  kwTextLine* second = AddLine(region, kwRect(200, 240, 100, 500));
  AddWord(second, kwRect(200, 245, 100, 500), Plain("again"), 99);
  AddRule(kwRect(400, 404, 100, 1000));
  // One comparison covers the types, places, colours and order of everything on the page.
  std::string tree = BuiltTree();
  // Page: the scan in document units (300 x 200 dpi), white; its image the job's
  // input file and page; the lines with their baselines, the words left to
  // right with confidence and descent (5 pixels below the baseline at 200 dpi:
  // 30), the space taking the gap the words leave in the line.
  std::string file = home_.At("scan.tif");
  // A tree line starts with the object's type number, and its rectangle reads top, left, bottom,
  // right. The region of rows 100 to 300 and columns 100 to 1000 is thus [600 400 1800 4000];
  // "img" rectangles stay in pixels. The first line is 3600 units wide and its two words take 800
  // each, leaving 2000 where the space shows 2001.
  EXPECT_EQ(tree, "2 [0 0 19800 10200] f0 cffffff page 1 in-file 3 image " + file +
                      "\n"
                      "  3 [0 0 0 0] f0 c80000000\n"
                      "  3 [0 0 0 0] f0 c80000000\n"
                      "    10 [2400 400 2424 4000] f0 cff (100,400)-(1000,400) thick 4\n"
                      "  3 [0 0 0 0] f0 c80000000\n"
                      "    4 [600 400 1800 4000] f0 cffffff\n"
                      "      5 [600 400 840 4000] f0 cffffff base 810 space 2001 img [100 100 140 1000]\n"
                      "        6 f0 c112233 \"Hello\" conf 87 font -1 desc 0 img [100 100 135 300]\n"
                      "          7 f0 c80000000 'H'\n          7 f0 c80000000 'e'\n          7 f0 c80000000 'l'\n"
                      "          7 f0 c80000000 'l'\n          7 f0 c80000000 'o'\n"
                      "        8 f0 c112233 width 2001\n"
                      "        6 f0 c112233 \"world\" conf 87 font -1 desc 30 img [105 400 140 600]\n"
                      "          7 f0 c80000000 'w'\n          7 f0 c80000000 'o'\n          7 f0 c80000000 'r'\n"
                      "          7 f0 c80000000 'l'\n          7 f0 c80000000 'd'\n"
                      "        9 f0 c80000000\n"
                      "      5 [1200 400 1440 2000] f0 cffffff base 1410 space 80 img [200 100 240 500]\n"
                      "        6 f0 c112233 \"again\" conf 99 font -1 desc 60 img [200 100 245 500]\n"
                      "          7 f0 c80000000 'a'\n          7 f0 c80000000 'g'\n          7 f0 c80000000 'a'\n"
                      "          7 f0 c80000000 'i'\n          7 f0 c80000000 'n'\n"
                      "        9 f0 c80000000\n");
  // The blackboard was consumed: the page object keeps no children.
  EXPECT_EQ(page_->GetChildren().Count(), 0);
}

TEST_F(DocBBTest, WordFlagsFromTheResult) {
  // Position types become character flags: 1 gives 4, 2 gives 2, 3 gives 1, and 0 gives none.
  // Letters beyond the types given get 0. A rejected word is suspect from two letters on.
  struct Case {
    const char* name;
    WordSpec word;
    int16_t wordFlags;
    std::vector<int16_t> charFlags;
  } cases[] = {
      {"one letter the speller rejects", {"a", false, 0, {}}, 0, {0}},
      {"two letters the speller rejects", {"ab", false, 0, {}}, kWordFlagSuspect, {0, 0}},
      {"two letters the speller finds", {"ab", true, 0, {}}, 0, {0, 0}},
      {"kind 6 with its position types", {"Abcd", true, 6, {0, 1, 2, 3}}, kWordFlagPositionTypes, {0, 4, 2, 1}},
      {"kind 7 with fewer types than letters", {"xyz", true, 7, {1}}, kWordFlagPositionTypes, {4, 0, 0}},
      {"kind 5 keeps its types to itself", {"Abcd", true, 5, {0, 1, 2, 3}}, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The build consumes the blackboard, so each case needs a new page.
    NewPage();
    kwRegion* region = AddRegion(BBO_TEXT_REGION, kwRect(100, 300, 100, 1000));
    AddWord(AddLine(region, kwRect(100, 140, 100, 1000)), kwRect(100, 140, 100, 300), c.word);
    kwDocBB* doc = nullptr;
    ASSERT_EQ(Build(&doc), kStatusOk) << c.name;
    auto* word = static_cast<kwWord*>(Child(doc->GetCurrentPage(), {2, 0, 0, 0}));
    ASSERT_TRUE(word && word->GetType() == kDocTypeWord) << c.name;
    // The mask leaves the two top bits of the 16 out of the comparison; the cases say nothing
    // about them.
    EXPECT_EQ(word->GetFlags() & 0x3FFF, c.wordFlags) << c.name;
    std::vector<int16_t> flags;
    // The whole list is compared, so a missing or extra character fails as well.
    for (kwDocObj* ch = word->Children().First(); ch; ch = ch->GetNext()) flags.push_back(ch->GetFlags());
    EXPECT_EQ(flags, c.charFlags) << c.name;
    delete doc;
  }
}

TEST_F(DocBBTest, BackgroundsThatDifferGetColourRectangles) {
  // Each background is compared with the one around it, the region's with the page's and the
  // line's with the region's. In the fourth case the line is as white as the page, yet it lies on
  // a grey region and needs a rectangle of its own.
  struct Case {
    const char* name;
    uint32_t page, region, line;
    std::vector<int32_t> rects;  // the colours of layer 1
  } cases[] = {
      {"all white", 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, {}},
      {"a line on yellow in a white region", 0xFFFFFF, 0xFFFFFF, 0x00FFFF, {0x00FFFF}},
      {"a grey region, its line as grey", 0xFFFFFF, 0xC0C0C0, 0xC0C0C0, {0xC0C0C0}},
      {"a grey region, its line white", 0xFFFFFF, 0xC0C0C0, 0xFFFFFF, {0xC0C0C0, 0xFFFFFF}},
      {"a grey page and region", 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, {}},
  };
  for (const Case& c : cases) {
    NewPage();
    // Set before the build, since the region's colour is compared with it when the frame is made.
    page_->SetBackgroundColor(static_cast<int32_t>(c.page));
    kwRegion* region = AddRegion(BBO_TEXT_REGION, kwRect(100, 300, 100, 1000));
    region->SetBackgroundColor(c.region);
    kwTextLine* line = AddLine(region, kwRect(100, 140, 100, 1000));
    line->SetBackgroundColor(c.line);
    AddWord(line, kwRect(100, 140, 100, 300), Plain("word"));
    kwDocBB* doc = nullptr;
    ASSERT_EQ(Build(&doc), kStatusOk) << c.name;
    std::vector<int32_t> colours;
    // Layer 1 also takes picture zones and graphic blocks; this page has none, so what is found
    // there comes from backgrounds.
    for (kwDocObj* o = doc->GetCurrentPage()->GetLayer(1)->Children().First(); o; o = o->GetNext()) {
      EXPECT_EQ(o->GetType(), kDocTypeColorRect) << c.name;
      // A rectangle made for a background has no place of its own yet after the build.
      EXPECT_TRUE(o->Rect().SameEdges(kwRect())) << c.name;
      EXPECT_EQ(o->GetParent(), doc->GetCurrentPage()->GetLayer(1)) << c.name;
      colours.push_back(o->GetColor());
    }
    // The order counts: the region is converted before its line, so its rectangle comes first.
    EXPECT_EQ(colours, c.rects) << c.name;
    delete doc;
  }
}

// One object for each reason to leave something out, beside a rule and a word that just qualify.
// The tree must show those two and nothing of the rest.
TEST_F(DocBBTest, SmallObjectsAndPartsAreLeftOut) {
  bool blobGone = false;
  Add(new (PoolGlobals().bboPool) WatchedBlob(kwRect(10, 30, 10, 30), &blobGone), page_);
  Add(new (PoolGlobals().bboPool) kwBBO(BBO_NOISE, kwRect(10, 40, 40, 70)), page_);
  // Exactly at the limit, so it is left out.
  AddRule(kwRect(500, 504, 100, 104));   // 4 x 4 = 16 pixels
  // 20 pixels, the smallest of these rules to be kept.
  AddRule(kwRect(600, 605, 100, 104));   // 4 x 5
  // Its bottom lies above its top; the area counts as 0 although the sides measure 10 and 100.
  AddRule(kwRect(700, 690, 100, 200));   // turned inside out
  AddRegion(BBO_TEXT_REGION, kwRect(800, 900, 100, 900));  // no lines
  kwRegion* region = AddRegion(BBO_TEXT_REGION, kwRect(1000, 1300, 100, 1000));
  // The region stays because it has lines, while this line is dropped by itself.
  AddLine(region, kwRect(1000, 1040, 100, 1000));  // no words
  kwTextLine* line = AddLine(region, kwRect(1100, 1140, 100, 1000));
  KW_WORD* bare = Add(new (PoolGlobals().bboPool) KW_WORD(BBO_WORD, kwRect(1100, 1140, 100, 200)), line);
  (void)bare;  // no result
  KW_WORD* empty = AddWord(line, kwRect(1100, 1140, 300, 400), Plain(""));
  (void)empty;  // its result's text is empty
  // This word has a text but no character children, the opposite of a word whose characters have
  // no text.
  KW_WORD* charless = Add(new (PoolGlobals().bboPool) KW_WORD(BBO_WORD, kwRect(1100, 1140, 500, 600)), line);
  kwWordResult* result = new (PoolGlobals().ksPool) kwWordResult(20, 90);
  ASSERT_EQ(result->SetString("no"), kStatusOk);
  ASSERT_EQ(charless->AddKSEntry(result), kStatusOk);
  // The one complete word; it keeps its line and its region in the tree.
  AddWord(line, kwRect(1100, 1140, 700, 800), Plain("kept"));
  std::string tree = BuiltTree();
  // Skipped members are destroyed too, not left behind in the blackboard.
  EXPECT_TRUE(blobGone);
  EXPECT_EQ(page_->GetChildren().Count(), 0);
  // What is left: the 4 x 5 rule; one frame with one line of one word.
  EXPECT_NE(tree.find("    10 [3600 400 3630 416] f0 cff (100,600)-(104,600) thick 5\n"), std::string::npos) << tree;
  // The tree prints the column first, so these are the starts of the rules at rows 500 and 700.
  EXPECT_EQ(tree.find("(100,500)"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("(100,700)"), std::string::npos) << tree;
  // The line break and the indent tie each count to one depth of the tree, so a number elsewhere
  // in a line is not taken for a type.
  EXPECT_EQ(Count(tree, "\n    4 ["), 1) << tree;
  EXPECT_EQ(Count(tree, "\n      5 ["), 1) << tree;
  EXPECT_EQ(Count(tree, "\n        6 f"), 1) << tree;
  EXPECT_NE(tree.find("\"kept\""), std::string::npos) << tree;
}

// Three picture regions: one with an area of three rectangles, one with the area it was made with,
// and one whose area is emptied.
TEST_F(DocBBTest, PictureZoneTakesTheAreaRectangles) {
  kwRegion* picture = AddRegion(BBO_IMAGE_REGION, kwRect(100, 700, 100, 900));
  kwRectSet area;
  // Added bottom one first and right before left, to show that the area puts them in order itself.
  ASSERT_EQ(area.AddNew(400, 700, 100, 900), kStatusOk);
  ASSERT_EQ(area.AddNew(100, 400, 500, 900), kStatusOk);
  ASSERT_EQ(area.AddNew(100, 400, 100, 500), kStatusOk);
  ASSERT_EQ(picture->SetArea(area), kStatusOk);
  // The layout's places of the area's rectangles, in the area's order (top, then left).
  kwRect places[3] = {kwRect(600, 2400, 400, 2000), kwRect(600, 2400, 2000, 3600), kwRect(2400, 4200, 400, 3600)};
  // The places must follow the area's order, not the order of adding: the first belongs to rows
  // 100 to 400 and columns 100 to 500, which is 600 to 2400 by 400 to 2000.
  ASSERT_EQ(picture->SetLocationRects(places, 3), kStatusOk);
  // Its children are not converted.
  AddLine(picture, kwRect(100, 140, 100, 800));
  // A region's area starts as its own rectangle: one picture rectangle, placed nowhere yet.
  AddRegion(BBO_GRAPHIC_REGION, kwRect(1000, 1100, 100, 900));
  kwRegion* single = AddRegion(BBO_IMAGE_REGION, kwRect(1200, 1300, 100, 900));
  kwRectSet none;
  ASSERT_EQ(single->SetArea(none), kStatusOk);  // an empty area: the rect set directly
  std::string tree = BuiltTree();
  // The zones follow each other in layer 1 with their picture rectangles below them. The last zone
  // has its rect but no picture rectangle, its area being empty.
  EXPECT_NE(tree.find("  3 [0 0 0 0] f0 c80000000\n"
                      "    12 [600 400 4200 3600] f0 c80000000\n"
                      "      11 [600 400 2400 2000] f0 c80000000 pic [100 100 400 500] \"\"\n"
                      "      11 [600 2000 2400 3600] f0 c80000000 pic [100 500 400 900] \"\"\n"
                      "      11 [2400 400 4200 3600] f0 c80000000 pic [400 100 700 900] \"\"\n"
                      "    12 [6000 400 6600 3600] f0 c80000000\n"
                      "      11 [0 0 0 0] f0 c80000000 pic [1000 100 1100 900] \"\"\n"
                      "    12 [7200 400 7800 3600] f0 c80000000\n"
                      "  3 [0 0 0 0] f0 c80000000\n"),
            std::string::npos)
      << tree;
  // No text line anywhere: the one placed under the first picture was not converted.
  EXPECT_EQ(tree.find(" 5 "), std::string::npos) << tree;
}

// A page recognized on a copy at other resolutions (the own image at 150 x
// 100 dpi, read at 300 x 200): document units are the same, the pixels the
// document keeps (line, word and picture rectangles, the page's resolution)
// are the own image's.
TEST_F(DocBBTest, ACopyAtOtherResolutionsKeepsTheOwnImagesPixels) {
  // Set before the build, which copies them into the conversion context at its start. The page
  // object keeps 300 x 200, so pixels halve in both directions.
  job_->inputPage.imageInfo.xResolution = 150;
  job_->inputPage.imageInfo.yResolution = 100;
  kwRegion* region = AddRegion(BBO_TEXT_REGION, kwRect(100, 300, 100, 1000));
  kwTextLine* line = AddLine(region, kwRect(100, 140, 100, 1000));
  // Odd edges, to make the halving round.
  AddWord(line, kwRect(101, 135, 103, 301), Plain("Hello"));
  kwRegion* picture = AddRegion(BBO_IMAGE_REGION, kwRect(400, 700, 100, 900));
  kwRect place(2400, 4200, 400, 3600);
  // One place for the single rectangle the region's area starts with.
  ASSERT_EQ(picture->SetLocationRects(&place, 1), kStatusOk);
  kwDocBB* doc = nullptr;
  ASSERT_EQ(Build(&doc), kStatusOk);
  kwPage* built = doc->GetCurrentPage();
  ASSERT_NE(built, nullptr);
  // The page takes the image's own resolution, not that of the copy it was read from.
  EXPECT_EQ(built->GetXResolution(), 150);
  EXPECT_EQ(built->GetYResolution(), 100);
  std::string tree = DescribeTree(built);
  delete doc;
  // Units do not depend on the copy: 3300 rows at 200 dpi are still 19800.
  EXPECT_NE(tree.find("2 [0 0 19800 10200] "), std::string::npos) << tree;
  // Halved and rounded: 101 / 2 = 50.5 gives 51, 103 / 2 gives 52.
  EXPECT_NE(tree.find(" img [50 50 70 500]\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("\"Hello\" conf 87 font -1 desc 0 img [51 52 68 151]\n"), std::string::npos) << tree;
  // Rows 400 to 700 and columns 100 to 900 halve to 200 to 350 and 50 to 450.
  EXPECT_NE(tree.find("pic [200 50 350 450]"), std::string::npos) << tree;
}

// A block becomes a rectangle of its own type in layer 1, with the block's colour and place.
TEST_F(DocBBTest, GraphicBlocksAreColourRectangles) {
  kwGrBlock* block = Add(new (PoolGlobals().bboPool) kwGrBlock(BBO_GRAPHIC_BLOCK, kwRect(100, 200, 100, 300)), page_);
  block->SetData(0x00FF00);
  // The block's pixels in units, worked out by hand since no helper makes blocks: rows 100 to 200
  // times 6, columns 100 to 300 times 4.
  block->extent = kwRect(600, 1200, 400, 1200);
  std::string tree = BuiltTree();
  EXPECT_NE(tree.find("  3 [0 0 0 0] f0 c80000000\n    13 [600 400 1200 1200] f0 cff00\n"), std::string::npos)
      << tree;
}

// Each page is built by a new kwDocBB on the same file, as the job code does, and the file is then
// read back through a plain kwDoc.
TEST_F(DocBBTest, PagesFollowEachOtherInTheFile) {
  for (int n = 1; n <= 2; ++n) {
    NewPage();
    kwRegion* region = AddRegion(BBO_TEXT_REGION, kwRect(100, 300, 100, 1000));
    AddWord(AddLine(region, kwRect(100, 140, 100, 1000)), kwRect(100, 140, 100, 300),
            Plain(n == 1 ? "first" : "second"));
    // The index in the input file counts from 0, the page number in the document from 1.
    job_->inputPage.pageIndex = static_cast<int16_t>(n - 1);
    kwDocBB* doc = nullptr;
    ASSERT_EQ(Build(&doc), kStatusOk);
    // The second round gets 2 only because the first one saved: the number is the file's page
    // count plus one.
    EXPECT_EQ(doc->GetCurrentPage()->GetPageNumber(), n);
    EXPECT_EQ(doc->GetCurrentPage()->GetParent(), doc);
    // Saved while the page is still current; once it is released there is no page left to write.
    ASSERT_EQ(doc->Save(), kStatusOk);
    ASSERT_EQ(doc->ReleasePage(), kStatusOk);
    delete doc;
  }
  // Opened by the base class, so what is checked below comes from the file and not from a
  // conversion.
  kwDoc doc(job_->documentFile, false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(doc.GetPageCount(), 2);
  for (int n = 1; n <= 2; ++n) {
    // The page loaded in the second round takes the place of the first.
    ASSERT_EQ(doc.LoadPage(static_cast<int16_t>(n), false, false, false, false, nullptr), kStatusOk);
    kwPage* page = doc.GetCurrentPage();
    EXPECT_EQ(page->GetPageNumber(), n);
    EXPECT_EQ(page->GetPageInFile(), n - 1);
    EXPECT_STREQ(page->ImageFile().GetPath(), home_.At("scan.tif").c_str());
    // The same path as in a freshly built page, so the layers come back in their order.
    auto* word = static_cast<kwWord*>(Child(page, {2, 0, 0, 0}));
    ASSERT_NE(word, nullptr);
    EXPECT_STREQ(word->GetText(), n == 1 ? "first" : "second");
  }
}

TEST_F(DocBBTest, AnImagePathTheFileCannotHoldFailsTheSave) {
  // 2,047 bytes are stored; 2,048 are refused when the page is written.
  for (size_t length : {2047u, 2048u}) {
    // The first build consumed its page.
    NewPage();
    std::string folder = home_.path + "/";
    // The name fills the path up to the length wanted: folder, then as many letters as are
    // missing, then the 4 characters of ".tif".
    std::string name = std::string(length - folder.size() - 4, 'p') + ".tif";
    ASSERT_EQ(job_->inputPage.fileSpec.SetFromPath((folder + name).c_str(), -1), kStatusOk);
    // Makes sure that the file spec itself holds the full path, so that a refusal below comes from
    // the saving.
    ASSERT_EQ(std::string(job_->inputPage.fileSpec.GetPath()).size(), length);
    kwDocBB* doc = nullptr;
    // The build succeeds for both lengths, as it keeps the path in memory only.
    ASSERT_EQ(Build(&doc), kStatusOk);
    EXPECT_EQ(doc->Save(), length == 2047 ? kStatusOk : kStatusLimit) << length;
    delete doc;
    // The second length starts without a document file again.
    ASSERT_EQ(job_->documentFile.DeleteFile(false), kStatusOk);
  }
}

// The failing start of a build: it must report the error and leave the document without a page and
// with its old page count.
TEST_F(DocBBTest, WithoutAPageObjectNothingIsBuilt) {
  kwBBOList* roots = TheBlackboard().GetRootList();
  // In this mode the detached page object is destroyed, which is why page_ is cleared after it.
  roots->SetDeleteMode(kDeleteModeOwn);
  ASSERT_TRUE(roots->Detach(*page_));
  page_ = nullptr;
  // No root at all, then a root that is not a page.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      kwRegion* region = new (PoolGlobals().bboPool) kwRegion(BBO_TEXT_REGION, kwRect(0, 10, 0, 10));
      // The region is now the first root, and the build looks at no other.
      ASSERT_TRUE(TheBlackboard().AddRoot(region));
    }
    kwDocBB* doc = nullptr;
    EXPECT_EQ(Build(&doc), kStatusWrongObject) << round;
    // The count was raised to 1 for the attempt and has to be back at 0.
    EXPECT_EQ(doc->GetPageCount(), 0) << round;
    EXPECT_EQ(doc->GetCurrentPage(), nullptr) << round;
    // A failed build still leaves a document to delete.
    delete doc;
  }
}

// Builds one object of nearly every counted class, then checks that deleting the document brings
// each counter back into balance.
TEST_F(DocBBTest, ObjectsOfTheBuildAreCountedInAndOut) {
  kwRegion* region = AddRegion(BBO_TEXT_REGION, kwRect(100, 300, 100, 1000));
  // The grey background gives a colour rectangle in layer 1 that is not counted among those made
  // from blocks, so the block below still accounts for the single one expected.
  region->SetBackgroundColor(0xC0C0C0);
  AddWord(AddLine(region, kwRect(100, 140, 100, 1000)), kwRect(100, 140, 100, 300), Plain("ab"));
  AddRule(kwRect(400, 404, 100, 1000));
  kwGrBlock* block = Add(new (PoolGlobals().bboPool) kwGrBlock(BBO_GRAPHIC_BLOCK, kwRect(500, 600, 100, 300)), page_);
  (void)block;
  kwRegion* picture = AddRegion(BBO_IMAGE_REGION, kwRect(700, 800, 100, 300));
  // An empty area keeps picture rectangles out of the page.
  ASSERT_EQ(picture->SetArea(kwRectSet()), kStatusOk);
  kwDocBB* doc = nullptr;
  ASSERT_EQ(Build(&doc), kStatusOk);
  const ObjectState& counts = ObjectGlobals();
  // Differences are compared, because the counters are global and other tests in the same run add
  // to them.
  for (int32_t index : {kCountDocBB, kCountPageBB, kCountTxtFrameBB, kCountTxtLineBB, kCountWordBB,
                        kCountGraphicLineBB, kCountImageZoneBB, kCountColorRectBB})
    EXPECT_EQ(counts.created[index] - counts.destroyed[index], 1) << CountedClassLabel(index);
  // One for each letter of "ab".
  EXPECT_EQ(counts.created[kCountCharBB] - counts.destroyed[kCountCharBB], 2);
  EXPECT_EQ(counts.created[43], 0);
  // The page was never released, so the document destroys it together with its whole tree.
  delete doc;
  // The range runs over every index from the document to the text frame, the unused 43 included.
  for (int32_t index = kCountDocBB; index <= kCountTxtFrameBB; ++index)
    EXPECT_EQ(counts.created[index], counts.destroyed[index]) << CountedClassLabel(index);
}

}  // namespace
