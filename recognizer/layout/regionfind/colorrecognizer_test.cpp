// COLOR_RECOGNIZER on test-made objects: words, lines and regions put on
// the blackboard over a drawn colour page, their blobs found in its 1-bit
// twin; the basic colours, the zone joins, which words are sampled, and the
// pages and parameters that must not lead it astray.
#include "recognizer/layout/regionfind/colorrecognizer.h"

#include "recognizer/framework/blob.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/blobfinder.h"
#include "recognizer/layout/regionfind/colorsampler.h"
#include "recognizer/layout/regionfind/regionfixture.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

// Checks the colour recognizer from its static helpers up to whole runs over a page drawn in
// memory. Build() turns a picture into a blackboard page whose region holds a line, words,
// characters and blobs; a test then runs the recognizer and reads the results back through
// OfType() and Words(). Loops that put a page on the blackboard clear it and set it up again
// before the next row, since the blackboard is shared. Rgb values are written red first, while
// packed constants hold red in the lowest byte.
constexpr int32_t kW = 400, kH = 160;

class ColorRecognizerTest : public ColourKSTest {
 protected:
  // Letters of 12 x 20 pixels at pitch 18 from x, top at y, in the colour.
  static void Letters(Picture& p, int x, int y, int n, Rgb ink) {
    // Letters are solid blocks, so a letter forms one connected blob whose top left corner is that
    // of its box; Build() matches on this corner. Six columns of paper separate neighbours (pitch
    // 18 less width 12). Nothing is clipped here, so the group must fit the picture.
    for (int i = 0; i < n; ++i)
      for (int yy = y; yy < y + 20; ++yy)
        for (int xx = x + 18 * i; xx < x + 18 * i + 12; ++xx) p.at(xx, yy) = ink;
  }
  // The page of the picture with a text region over the box, one line and
  // one word per letter group (x, count, text), the letters' blobs under their characters.
  struct Group {
    int x, n;
    const char* text;
  };
  // The letters must already be drawn in p at the same x and at lineTop, because the boxes are
  // computed from the groups and not searched for. A group that misses its letters leaves
  // characters without blobs, and the blobs stay children of the region.
  kwRegion* Build(const Picture& p, const kwRect& regionBox, int lineTop, std::initializer_list<Group> groups) {
    BitmapHandle loaded = Colour(p);
    Picture ink(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        const Rgb& c = p.at(x, y);
        // The 1-bit twin takes a pixel as ink when its channels add up to less than 400. Red
        // 230+10+10 = 250 and blue 270 become ink, while the tinted papers used below stay white:
        // yellow gives 605 and tan 430.
        ink.at(x, y) = c.r + c.g + c.b < 400 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
      }
    BitmapHandle working = Bilevel(ink);
    Page(loaded, working);
    kwRegion* region = AddRegion(BBO_TEXT_REGION, regionBox, working);
    kwBlobFinderKS finder;
    finder.SetParameter(kParamBlobMinArea, 1);
    EXPECT_EQ(finder.RunOnBBO(region), kStatusOk);
    // The blobs are gathered before any is moved, because MoveChild() changes the very child list
    // this loop walks.
    std::vector<kwBBO*> blobs;
    for (const kwBBOList::Node* n = region->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      if (n->object->GetType() == BBO_BLOB) blobs.push_back(n->object);
    auto* line = new (PoolGlobals().bbPool) kwBBO(BBO_TEXT_LINE, kwRect(int16_t(lineTop), int16_t(lineTop + 20), 0,
                                                                         int16_t(p.w)), 10);
    EXPECT_TRUE(TheBlackboard().AddChild(line, region));
    for (const Group& g : groups) {
      // Boxes are given as top, bottom, left, right, with bottom and right exclusive. Three
      // letters from x = 20 end at 20 + 36 + 12 = 68: two pitches and one letter width.
      kwRect box(int16_t(lineTop), int16_t(lineTop + 20), int16_t(g.x), int16_t(g.x + 18 * (g.n - 1) + 12));
      auto* word = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, box);
      EXPECT_TRUE(TheBlackboard().AddChild(word, line));
      auto* result = new (PoolGlobals().ksPool) kwWordResult(1, 90);
      EXPECT_EQ(result->SetString(g.text), kStatusOk);
      EXPECT_EQ(word->AddKSEntry(result), kStatusOk);
      for (int i = 0; i < g.n; ++i) {
        kwRect cbox(box.top, box.bottom, int16_t(g.x + 18 * i), int16_t(g.x + 18 * i + 12));
        auto* ch = new (PoolGlobals().bbPool) KW_CHAR(cbox, 10);
        EXPECT_TRUE(TheBlackboard().AddChild(ch, word));
        // The left and top edges are enough to pair a blob with its character, as letters in one
        // picture never share a corner. The move takes the blob from the region, so that in the
        // end the region's only child is the line when all blobs were matched.
        for (kwBBO* b : blobs)
          if (b->Position().left == cbox.left && b->Position().top == cbox.top) {
            EXPECT_EQ(TheBlackboard().MoveChild(b, region, ch), kStatusOk);
          }
      }
    }
    return region;
  }
  // Looks at direct children only and keeps their order, which lets tests address results by
  // index.
  static std::vector<kwBBO*> OfType(const kwBBO& parent, int32_t type) {
    std::vector<kwBBO*> out;
    for (const kwBBOList::Node* n = parent.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      if (n->object->GetType() == type) out.push_back(n->object);
    return out;
  }
  // Goes down two levels, region to line to word. The cast relies on Build() having created its
  // BBO_WORD objects as KW_WORD.
  static std::vector<KW_WORD*> Words(const kwBBO& region) {
    std::vector<KW_WORD*> out;
    for (kwBBO* line : OfType(region, BBO_TEXT_LINE))
      for (kwBBO* w : OfType(*line, BBO_WORD)) out.push_back(static_cast<KW_WORD*>(w));
    return out;
  }
};

TEST_F(ColorRecognizerTest, SnapToBasicColor) {
  // Inputs and outputs are packed with blue in the high byte, so 0x0808AD is a red of 173. That
  // input is also what GreyOrDark() makes of the red ink (230, 10, 10) drawn in other tests.
  struct Row {
    const char* name;
    int32_t in, out;
  } rows[] = {
      {"grey 200 stretched to 111", 0xC8C8C8, 0x6F6F6F},
      {"grey 187 is black", 0xBBBBBB, 0},
      {"grey 224 is white", 0xE0E0E0, 0xFFFFFF},
      {"a dark colour is black", 0x343020, 0},
      {"red", 0x0808AD, 0x2020DF},
      {"green", 0x10C010, 0x20DF20},
      {"blue", 0xC01010, 0xDF2020},
      {"cyan", 0xE0E010, 0xDFDF20},
      {"magenta", 0xE010E0, 0xDF20DF},
      {"yellow", 0x10E0E0, 0x20DFDF},
      {"a mixed colour stays", 0x406080, 0x406080},
  };
  for (const Row& row : rows) EXPECT_EQ(kwColorRecognizerKS::SnapToBasicColor(row.in), row.out) << row.name;
}

TEST_F(ColorRecognizerTest, GreyOrDarkForm) {
  // A neutral 48 passes the grey test and its mean is 48 again, so the colour is unchanged.
  EXPECT_EQ(kwColorSampler::GreyOrDark(0x303030), 0x303030);
  // Red 230 loses 230 / 4 = 57 and becomes 173 (0xAD); the two tens lose 2 and become 8.
  EXPECT_EQ(kwColorSampler::GreyOrDark(0x0A0AE6), 0x0808AD);  // red keeps three quarters
  // Only green differs, 0x20 against 0, so the largest channel difference is 32.
  EXPECT_EQ(kwColorSampler::MaxChannelDiff(0x102030, 0x100030), 0x20);
}

TEST_F(ColorRecognizerTest, BlackAndWhitePageMakesNoZone) {
  Picture p(kW, kH);
  Letters(p, 20, 40, 4, Rgb{0, 0, 0});
  BitmapHandle bilevel = Bilevel(p);
  // The 1-bit bitmap itself serves as the loaded image, so there is no colour to measure: the run
  // must succeed and still add no zone.
  kwPageBBO* page = Page(bilevel, -1);
  AddRegion(BBO_TEXT_REGION, kwRect(30, 70, 10, 300), bilevel);
  kwColorRecognizerKS ks;
  ks.oneShot = true;
  EXPECT_EQ(ks.RunOnBBO(page), kStatusOk);
  EXPECT_TRUE(OfType(*page, BBO_GRAPHIC_BLOCK).empty());
  // The one-shot flag is one page's.
  EXPECT_FALSE(ks.oneShot);
  kwBBO word(BBO_WORD, kwRect(0, 1, 0, 1));
  EXPECT_EQ(ks.RunOnBBO(&word), kStatusWrongObject);
}

TEST_F(ColorRecognizerTest, RedWordGetsBasicRedAndWhiteRegionNoZone) {
  Picture p(kW, kH);
  Letters(p, 20, 60, 3, Rgb{230, 10, 10});
  Letters(p, 120, 60, 4, Rgb{0, 0, 0});
  // The white paper around the words must give no zone, while the two words in one line must keep
  // separate colours. The second word is black, which is far from the red before it and so must
  // not be blended with it.
  kwRegion* region = Build(p, kwRect(30, 110, 10, 300), 60, {{20, 3, "Red"}, {120, 4, "text"}});
  kwColorRecognizerKS ks;
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  std::vector<KW_WORD*> words = Words(*region);
  ASSERT_EQ(words.size(), 2u);
  // The ink (230, 10, 10) is darkened to 0x0808AD and then snapped to the basic red.
  EXPECT_EQ(words[0]->GetForegroundColor(), 0x2020DF);
  EXPECT_EQ(words[1]->GetForegroundColor(), 0);
  EXPECT_TRUE(OfType(*page_, BBO_GRAPHIC_BLOCK).empty());
}

TEST_F(ColorRecognizerTest, RegionBackgrounds) {
  // With a run of 10 the region's background is read between its top and its only line: y = (30 +
  // 60) / 2 = 45, from x = 10 + 290 / 2 = 155. That spot is bare paper, above the letters. The
  // second paper is at most 255 - 232 = 23 from white, inside the limit of 28.
  struct Row {
    const char* name;
    Rgb paper;
    bool zone;
  } rows[] = {
      {"a yellow box makes a zone", Rgb{255, 230, 120}, true},
      {"within 28 of the page's background: none", Rgb{240, 236, 232}, false},
  };
  for (const Row& row : rows) {
    Picture p(kW, kH);
    for (int y = 30; y < 110; ++y)
      for (int x = 10; x < 300; ++x) p.at(x, y) = row.paper;
    Letters(p, 20, 60, 3, Rgb{0, 0, 0});
    Build(p, kwRect(30, 110, 10, 300), 60, {{20, 3, "abc"}});
    kwColorRecognizerKS ks;
    ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk) << row.name;
    std::vector<kwBBO*> zones = OfType(*page_, BBO_GRAPHIC_BLOCK);
    ASSERT_EQ(zones.size(), row.zone ? 1u : 0u) << row.name;
    if (row.zone) {
      int32_t c = static_cast<kwGrBlock*>(zones[0])->GetData();
      // 0x78E6FF is the yellow paper (255, 230, 120) in packed form; a difference of 2 in a
      // channel is allowed.
      EXPECT_LE(kwColorSampler::MaxChannelDiff(c, 0x78E6FF), 2) << row.name;
      EXPECT_EQ(zones[0]->Position().top, 30) << row.name;
    }
    // The next row needs an empty blackboard, or this row's page and zones would still be on it.
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  }
}

// A text region of several rectangles on a tinted ground: when they cover
// less than half its box (an upturned T here; a strip of desk round two edges
// of a photographed sheet is read as an L) its zone lies on its rectangles,
// never on the white ground its box takes in, where the page's other text
// stands; when they cover most of it (a tinted box with a notch), the zone is
// its box.
TEST_F(ColorRecognizerTest, SparseRegionIsShadedOverItsRectanglesAlone) {
  // Both regions have a box of 140 x 400 = 56000 pixels. The stem adds 110 x 50 to the strip's 30
  // x 400, 17500 in all or about 31 percent; the wide block gives 30800 + 12000 = 42800, about 76
  // percent. The rows thus lie on either side of one half.
  struct Row {
    const char* name;
    kwRect upper;  // the rectangle above the bottom strip (130-160 across the page)
    bool onBox;
  } rows[] = {
      {"a narrow stem: its rectangles", kwRect(20, 130, 180, 230), false},
      {"a wide block: its box", kwRect(20, 130, 20, 300), true},
  };
  const Rgb tan{200, 170, 60};
  for (const Row& row : rows) {
    const kwRect bottom(130, 160, 0, 400), box(20, 160, 0, 400);
    Picture p(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if ((y >= row.upper.top && y < row.upper.bottom && x >= row.upper.left && x < row.upper.right) ||
            y >= bottom.top)
          p.at(x, y) = tan;
    Letters(p, 60, 135, 3, Rgb{0, 0, 0});
    kwRegion* region = Build(p, bottom, 135, {{60, 3, "abc"}});
    // Build() made the region from the bottom strip alone. The second rectangle is added to its
    // area and the top edge raised by hand, so that box and area agree before the run.
    ASSERT_EQ(region->GetArea()->AddCopy(row.upper), kStatusOk) << row.name;
    region->Position().top = row.upper.top;
    kwColorRecognizerKS ks;
    ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk) << row.name;
    std::vector<kwBBO*> zones = OfType(*page_, BBO_GRAPHIC_BLOCK);
    ASSERT_FALSE(zones.empty()) << row.name;
    bool lineCovered = false;
    for (kwBBO* z : zones) {
      const kwRect& b = z->Position();
      if (row.onBox) {
        EXPECT_TRUE(b.Contains(box) && box.Contains(b)) << row.name;
      } else {
        // A zone may lie in either rectangle but not span both, since a common box would take in
        // the white ground beside the stem.
        EXPECT_TRUE(row.upper.Contains(b) || bottom.Contains(b))
            << row.name << ": zone (" << b.top << "," << b.bottom << "; " << b.left << "," << b.right
            << ") leaves the tinted ground";
      }
      EXPECT_LE(kwColorSampler::MaxChannelDiff(static_cast<kwGrBlock*>(z)->GetData(), 0x3CAAC8), 8) << row.name;
      // This is the box of the word "abc": x from 60 to 60 + 36 + 12 = 108. Some zone must lie
      // under it, whichever shape was chosen.
      if (b.Contains(kwRect(135, 155, 60, 108))) lineCovered = true;
    }
    EXPECT_TRUE(lineCovered) << row.name;
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  }
}

TEST_F(ColorRecognizerTest, NoSamplerIs9011) {
  Picture p(kW, kH);
  BitmapHandle loaded = Colour(p), working = Bilevel(p);
  kwPageBBO* page = Page(loaded, working);
  kwColorRecognizerKS ks;
  // Makes the first allocation from this pool fail during the run; the later call with 0 ends the
  // failure, so that the second run can succeed on the same page.
  PoolFailNthAllocation(PoolGlobals().ksPool, 1);
  EXPECT_EQ(ks.RunOnBBO(page), kStatusNoMemory);
  PoolFailNthAllocation(PoolGlobals().ksPool, 0);
  // The page stays readable: the bitmap was unlocked.
  EXPECT_EQ(ks.RunOnBBO(page), kStatusOk);
}

// For the rule across, the sampler compares rows 98 and 105 with the rows between them at x = 200,
// and averages ten pixels of row 100. The third rule is only 5 from the paper, within the default
// tolerance of 24, so it keeps 0.
TEST_F(ColorRecognizerTest, GraphicLineColours) {
  struct Row {
    const char* name;
    kwRect box;
    Rgb ink;
    int32_t expected;
  } rows[] = {
      {"a blue rule across", kwRect(100, 104, 20, 380), Rgb{20, 20, 230}, 0xDF2020},
      {"a red rule down", kwRect(10, 150, 200, 204), Rgb{230, 10, 10}, 0x2020DF},
      {"a rule of the paper's colour: none", kwRect(100, 104, 20, 380), Rgb{250, 250, 250}, 0},
  };
  for (const Row& row : rows) {
    Picture p(kW, kH);
    for (int y = row.box.top; y < row.box.bottom; ++y)
      for (int x = row.box.left; x < row.box.right; ++x) p.at(x, y) = row.ink;
    BitmapHandle loaded = Colour(p), working = Bilevel(p);
    kwPageBBO* page = Page(loaded, working);
    auto* line = new (PoolGlobals().bbPool) kwGrLine(BBO_GRAPHIC_LINE, row.box);
    ASSERT_TRUE(TheBlackboard().AddChild(line, page));
    kwColorRecognizerKS ks;
    ASSERT_EQ(ks.RunOnBBO(page), kStatusOk) << row.name;
    EXPECT_EQ(line->GetUserData(), row.expected) << row.name;
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  }
}

TEST_F(ColorRecognizerTest, AlignedStackedZonesJoin) {
  // The first zone ends at 100, so tops of 120, 150 and 151 give gaps of 20, 50 and 51, on both
  // sides of the limit. The first row also shows that edges 2 pixels off and channels up to 8
  // apart still join. Zones of different colours 20 apart share the gap, which puts the edge at
  // 110.
  struct Row {
    const char* name;
    kwRect second;
    int32_t colour;
    bool joined;
    int16_t previousBottom;
  } rows[] = {
      {"aligned, one colour, gap 20: one zone", kwRect(120, 160, 12, 398), 0x70E0F8, true, 160},
      {"aligned, one colour, gap 50: one zone", kwRect(150, 160, 10, 400), 0x78E6FF, true, 160},
      {"gap 51: apart", kwRect(151, 160, 10, 400), 0x78E6FF, false, 100},
      {"other colour: they meet in the middle", kwRect(120, 160, 10, 400), 0xFF0000, false, 110},
  };
  for (const Row& row : rows) {
    kwGrBlock a(BBO_GRAPHIC_BLOCK, kwRect(50, 100, 10, 400));
    a.SetData(0x78E6FF);
    kwGrBlock b(BBO_GRAPHIC_BLOCK, row.second);
    b.SetData(row.colour);
    EXPECT_EQ(kwColorRecognizerKS::JoinZones(&a, &b), row.joined) << row.name;
    EXPECT_EQ(a.Position().bottom, row.previousBottom) << row.name;
    if (row.joined) {
      EXPECT_EQ(a.Position().left, 10) << row.name;
    }
  }
  kwGrBlock b(BBO_GRAPHIC_BLOCK, kwRect(0, 1, 0, 1));
  // The first zone has no predecessor; null must be accepted and answered with false.
  EXPECT_FALSE(kwColorRecognizerKS::JoinZones(nullptr, &b));
}

TEST_F(ColorRecognizerTest, WhichWordsAreSampled) {
  struct Row {
    const char* name;
    int16_t fast;
    int32_t line, word;
    const char* text;
    int16_t height;
    bool sampled;
  } rows[] = {
      {"the first words of the first lines", 0, 2, 2, "ab", 20, true},
      {"later words of later lines", 0, 3, 4, "ab", 20, false},
      {"fast mode 10: every word", 10, 30, 40, "ab", 20, true},
      {"fast mode 3: the first three lines", 3, 3, 9, "ab", 20, true},
      {"a tall word", 0, 5, 5, "ab", 55, true},
      {"a marker letter", 0, 5, 5, "w", 20, true},
      {"a word without text", 10, 1, 1, "", 20, false},
  };
  for (const Row& row : rows) {
    // A new recognizer for each row, because a marker letter also affects the word after it and
    // would otherwise reach into the next row.
    kwColorRecognizerKS ks;
    ks.fastMode = row.fast;
    KW_WORD word(BBO_WORD, kwRect(0, row.height, 0, 30));
    auto* result = new (PoolGlobals().ksPool) kwWordResult(1, 90);
    ASSERT_EQ(result->SetString(row.text), kStatusOk);
    ASSERT_EQ(word.AddKSEntry(result), kStatusOk);
    EXPECT_EQ(ks.ShouldSampleWord(row.line, row.word, word), row.sampled) << row.name;
  }
  // After a marker letter the next word is sampled too, once.
  kwColorRecognizerKS ks;
  KW_WORD marker(BBO_WORD, kwRect(0, 20, 0, 30)), plain(BBO_WORD, kwRect(0, 20, 0, 30));
  auto* m = new (PoolGlobals().ksPool) kwWordResult(1, 90);
  auto* p = new (PoolGlobals().ksPool) kwWordResult(1, 90);
  ASSERT_EQ(m->SetString("l"), kStatusOk);
  ASSERT_EQ(p->SetString("plain"), kStatusOk);
  ASSERT_EQ(marker.AddKSEntry(m), kStatusOk);
  ASSERT_EQ(plain.AddKSEntry(p), kStatusOk);
  // The order of these three calls matters: the marker arms the sampling of the next word, that
  // word uses it up, and the same word asked again is refused.
  EXPECT_TRUE(ks.ShouldSampleWord(5, 5, marker));
  EXPECT_TRUE(ks.ShouldSampleWord(5, 6, plain));
  EXPECT_FALSE(ks.ShouldSampleWord(5, 7, plain));
}

// Sample runs stay inside the bitmap whatever CLR_SAMPLE_RANGE asks; fast mode 10 samples every word.
TEST_F(ColorRecognizerTest, HugeSampleRangeAndFastMode) {
  Picture p(kW, kH);
  Letters(p, 20, 60, 3, Rgb{230, 10, 10});
  Letters(p, 330, 60, 3, Rgb{20, 20, 230});
  kwRegion* region = Build(p, kwRect(30, 110, 10, 399), 60, {{20, 3, "abc"}, {330, 3, "def"}});
  kwColorRecognizerKS ks;
  // 32000 still fits the 16-bit setting but is far wider than the page of 400, so runs must be cut
  // at the image edge. The second word, ending at x = 378, lies close to that edge.
  ASSERT_EQ(ks.SetParameter(kParamSampleRange, 32000), kStatusOk);
  ASSERT_EQ(ks.SetParameter(kParamFastMode, 10), kStatusOk);
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  std::vector<KW_WORD*> words = Words(*region);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0]->GetForegroundColor(), 0x2020DF);
  EXPECT_EQ(words[1]->GetForegroundColor(), 0xDF2020);
}

}  // namespace
