#include "recognizer/recog/matcher/fontsamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recognizer/app/fonttable.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/core/scoredfixture.h"
#include "recognizer/recog/fonts/fontsegregator.h"
#include "recognizer/recog/matcher/matcherfixture.h"
#include "recognizer/recog/matcher/matchengine.h"
#include "recognizer/recog/matcher/prototype.h"
#include "recognizer/testks/memstream.h"

namespace {

using namespace matchertest;

// An e of Liberation Serif at 40 pixels, the same a half pixel further
// right, and an e of Liberation Sans: rendered eight times larger, boxed
// down and cut at half grey.
const std::vector<std::string> kSerifE = {
    "....#######...", "..#####.####..", ".####.....###.", ".###......####", "####.......###",
    "###........###", "###........###", "###........###", "##############", "###...........",
    "###...........", "###...........", "###...........", "####..........", "####..........",
    ".####.........", ".#####........", "..############", "....########..",
};
const std::vector<std::string> kSerifEHalfRight = {
    "....#######....", "...####.#####..", "..###.....####.", ".###.......###.", ".###.......###.",
    "####.......####", "####.......####", "####.......####", "###############", "####...........",
    "####...........", "####...........", "####...........", "####...........", ".###...........",
    ".####..........", "..####.........", "...###########.", "....########...",
};
const std::vector<std::string> kSansE = {
    ".....########.....", "...############...", "..######...#####..", ".#####.......####.",
    ".####.........###.", "####..........####", "####..........####", "####...........###",
    "####...........###", "##################", "##################", "####..............",
    "###...............", "####..............", "####..............", "####..............",
    ".####.........###.", ".####.........####", "..#####.....#####.", "...#############..",
    "....###########...", ".......####.......",
};

int32_t Ink(const std::vector<std::string>& picture) {
  int32_t n = 0;
  for (const std::string& row : picture)
    for (char c : row) n += c == '#' ? 1 : 0;
  return n;
}

class FontSamplesTest : public CharMatcherTest {
 protected:
  // Learns the shape as an o and gives the prototype's id.
  int16_t LearnO(const Runs& runs, int16_t width) {
    kwCandidateList& teach = Request(runs, width, 'o', 95);
    EXPECT_EQ(matcher_->Learn(teach), kStatusOk);
    return teach.matchRef;
  }
  kwFontRecord* NewFont() {
    kwFontRecord* font = nullptr;
    EXPECT_EQ(DocumentFontTable().AddFont(&font), kStatusOk);
    return font;
  }
  static int16_t Weight(kwFontChar& entry, int32_t index) {
    kwCharPrototype* sample = nullptr;
    int16_t weight = -1;
    EXPECT_EQ(entry.GetSample(index, &sample, &weight), kStatusOk);
    return weight;
  }
  // How many bytes of the sample's image hold the value.
  static int32_t BytesOf(kwCharPrototype* sample, uint8_t value) {
    const kwProtoImage* image = sample->SampleImage();
    int32_t n = 0;
    for (int32_t i = 0; image && i < image->width * image->height; ++i) n += image->image[i] == value ? 1 : 0;
    return n;
  }
  static int64_t LiveBlocks() {
    int64_t n = 0;
    for (Pool* p = PoolWalkFirst(); p; p = PoolWalkNext(p)) n += PoolBlockCount(p);
    return n;
  }
  static Runs Moved(const Runs& runs, int16_t by) {
    Runs out;
    for (const auto& r : runs) out.push_back({static_cast<int16_t>(r.first + by), static_cast<int16_t>(r.second + by)});
    return out;
  }
};

TEST_F(FontSamplesTest, AFontEntryKeepsACopyOfEachNewPrototypeItsCharactersMatched) {
  Start();
  const Runs o = Ring(0, 24, 4);  // two bars of 24 x 4 and a stem of 16 x 4: 256 ink pixels
  const int16_t first = LearnO(o, 24);
  kwFontRecord* font = NewFont();
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->AddCharSample('o', 24, 24, 320, first), kStatusOk);
  kwFontChar* entry = font->GetCharEntry('o');
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->sampleCount, 1);
  kwCharPrototype* sample = entry->samples[0];
  kwCharPrototype* learned = Head('o');
  // A copy of its own, on no chain, with the learned bitmaps.
  ASSERT_NE(sample, learned);
  EXPECT_EQ(sample->next, nullptr);
  EXPECT_EQ(sample->prototypeId, first);
  ASSERT_EQ(sample->image.totalBytes, learned->image.totalBytes);
  EXPECT_NE(sample->image.bitmaps[kImage], learned->image.bitmaps[kImage]);
  for (int32_t b = 0; b < 6; ++b)
    EXPECT_EQ(std::memcmp(sample->image.bitmaps[b], learned->image.bitmaps[b], learned->image.totalBytes), 0) << b;
  EXPECT_EQ(Weight(*entry, 0), 1);
  // Its image: a byte per pixel of the bordered size, 1 on the ink.
  const kwProtoImage* image = sample->SampleImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 26);
  EXPECT_EQ(image->height, 26);
  EXPECT_EQ(BytesOf(sample, 1), 256);
  EXPECT_EQ(image->image[1 * 26 + 1], 1);    // the ring's corner, inside the border
  EXPECT_EQ(image->image[13 * 26 + 13], 0);  // its open side
  EXPECT_EQ(image->image[0], 0);             // the border

  struct Case {
    const char* what;
    int16_t key;
    int16_t samples;
    int16_t firstWeight;
  };
  const int16_t again = LearnO(o, 24);  // the same shape learned a second time
  const int16_t thin = LearnO(Ring(0, 24, 1), 24);
  const Case cases[] = {
      {"a key the entry has seen brings nothing new", first, 1, 1},
      {"a key without a learned prototype brings nothing", 9999, 1, 1},
      {"an alike prototype is summed into the sample", again, 1, 2},
      {"an unalike one joins the entry", thin, 2, 2},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(font->AddCharSample('o', 24, 24, 320, c.key), kStatusOk) << c.what;
    EXPECT_EQ(entry->sampleCount, c.samples) << c.what;
    EXPECT_EQ(Weight(*entry, 0), c.firstWeight) << c.what;
  }
  // Both shapes were the same: every ink byte of the sum is 2.
  EXPECT_EQ(BytesOf(entry->samples[0], 2), 256);
  EXPECT_EQ(BytesOf(entry->samples[0], 1), 0);
  EXPECT_EQ(entry->samples[1]->prototypeId, thin);

  // The stored form keeps the entry's measurements, not its samples; the
  // loaded table frees what it read without an operation on samples.
  MemoryStream stream;
  stream.path = "/doc/samples.qsd";
  ASSERT_EQ(DocumentFontTable().Save(stream), kStatusOk);
  stream.writing = false;
  ASSERT_EQ(JobFontTable().Load(stream), kStatusOk);
  kwFontRecord* loaded = JobFontTable().GetFont(font->index);
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->GetCharEntry('o'), nullptr);
  EXPECT_EQ(loaded->GetCharEntry('o')->sampleCount, 0);
  EXPECT_EQ(loaded->GetCharEntry('o')->c0.NumberOfValues(), entry->c0.NumberOfValues());
  EXPECT_EQ(loaded->sampleCount, font->sampleCount);
}

TEST_F(FontSamplesTest, MergingFontsSumsAlikeSamplesWhereTheyLieAndKeepsTheOthers) {
  Start();
  // A small stem (three columns, twelve rows), small enough that a column
  // off is no match, so the comparison finds the offset; the same stem a
  // column further right in a wider box; and a C that is like neither.
  const Runs stem(12, {0, 3});
  const int16_t mine = LearnO(stem, 3);
  const int16_t moved = LearnO(Moved(stem, 1), 4);
  const int16_t other = LearnO(Ring(0, 24, 1), 24);
  kwFontRecord* into = NewFont();
  kwFontRecord* from = NewFont();
  ASSERT_TRUE(into && from);
  ASSERT_EQ(into->AddCharSample('o', 3, 12, 36, mine), kStatusOk);
  ASSERT_EQ(from->AddCharSample('o', 4, 12, 36, moved), kStatusOk);
  ASSERT_EQ(from->AddCharSample('o', 24, 24, 92, other), kStatusOk);
  ASSERT_EQ(from->GetCharEntry('o')->sampleCount, 2);

  // Through the registered comparison: the moved stem lies a column left of
  // where it stands in its own box.
  kwCharPrototype* a = into->GetCharEntry('o')->samples[0];
  kwCharPrototype* b = from->GetCharEntry('o')->samples[0];
  int16_t dx = 9, dy = 9, score = 0;
  ASSERT_EQ(CompareFontSamples(a, b, &dx, &dy, &score), kStatusOk);
  EXPECT_EQ(score, 100);
  EXPECT_EQ(dx, -1);
  EXPECT_EQ(dy, 0);
  ASSERT_EQ(CompareFontSamples(a, a, &dx, &dy, &score), kStatusOk);
  EXPECT_EQ(score, 100);
  EXPECT_EQ(dx, 0);
  EXPECT_NE(CompareFontSamples(a, from->GetCharEntry('o')->samples[1], &dx, &dy, &score), kStatusOk);

  ASSERT_EQ(into->MergeFrom(*from), kStatusOk);
  kwFontChar* entry = into->GetCharEntry('o');
  EXPECT_EQ(from->GetCharEntry('o')->sampleCount, 0);
  ASSERT_EQ(entry->sampleCount, 2);
  // The moved stem landed on this font's stem: each ink pixel counted twice.
  kwCharPrototype* summed = entry->samples[0]->prototypeId == mine ? entry->samples[0] : entry->samples[1];
  kwCharPrototype* kept = summed == entry->samples[0] ? entry->samples[1] : entry->samples[0];
  EXPECT_EQ(summed->SampleImage()->weight, 2);
  EXPECT_EQ(BytesOf(summed, 2), 36);
  EXPECT_EQ(BytesOf(summed, 1), 0);
  EXPECT_EQ(kept->prototypeId, other);
  EXPECT_EQ(kept->SampleImage()->weight, 1);
}

TEST_F(FontSamplesTest, SamplesGoWithTheirEntryAndAFullEntryDestroysWhatItCannotKeep) {
  Start();
  // Six o of sizes far enough apart that none is alike to another.
  std::vector<int16_t> keys;
  for (int16_t size : {20, 26, 32, 38, 44, 50}) keys.push_back(LearnO(Ring(0, size, 3), size));
  const int64_t before = LiveBlocks();
  auto* entry = new kwFontChar();
  ASSERT_NE(entry, nullptr);
  for (int16_t key : keys) {
    kwCharPrototype* sample = nullptr;
    ASSERT_EQ(MakeFontSample(key, &sample), kStatusOk);
    ASSERT_NE(sample, nullptr);
    ASSERT_NE(sample->SampleImage(), nullptr);
    entry->JoinSample(sample);
  }
  EXPECT_EQ(entry->sampleCount, kFontCharSamples);
  for (int32_t i = 0; i < kFontCharSamples; ++i) EXPECT_EQ(entry->samples[i]->prototypeId, keys[static_cast<size_t>(i)]);
  // An alike one is summed and destroyed too.
  kwCharPrototype* alike = nullptr;
  ASSERT_EQ(MakeFontSample(keys[0], &alike), kStatusOk);
  entry->JoinSample(alike);
  EXPECT_EQ(entry->samples[0]->SampleImage()->weight, 2);
  delete entry;
  EXPECT_EQ(LiveBlocks(), before);

  // The document's fonts free theirs when the table is cleared.
  kwFontRecord* font = NewFont();
  ASSERT_NE(font, nullptr);
  const int64_t withFont = LiveBlocks();
  for (int16_t key : keys) ASSERT_EQ(font->AddCharSample('o', 20, 20, 200, key), kStatusOk);
  EXPECT_EQ(font->GetCharEntry('o')->sampleCount, kFontCharSamples);
  EXPECT_GT(LiveBlocks(), withFont + 5 * 6);
  ASSERT_EQ(DocumentFontTable().Clear(), kStatusOk);
  kwFontRecord* again = NewFont();  // the table's own blocks as they were
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(LiveBlocks(), withFont);
}

TEST_F(FontSamplesTest, SamplesOutliveTheDatabaseAndNeedTheEngineToBeCompared) {
  Start();
  const Runs o = Ring(0, 24, 4);
  const int16_t key = LearnO(o, 24);
  kwFontRecord* font = NewFont();
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->AddCharSample('o', 24, 24, 320, key), kStatusOk);
  // A document start reloads the database: its learned shapes go, the
  // font's copy stays whole, and the matcher reads the new chains.
  ASSERT_EQ(matcher_->database->StartDoc(), kStatusOk);
  EXPECT_EQ(Head('o')->seenCount, -1);
  EXPECT_EQ(matcher_->database->FindPrototype(key), nullptr);
  kwCharPrototype* sample = font->GetCharEntry('o')->samples[0];
  EXPECT_EQ(BytesOf(sample, 1), 256);
  kwCandidateList& r = Request(o, 24, 0, 0);
  ASSERT_EQ(matcher_->MatchRequest(r, kCharMatcherNoiseId), kStatusOk);
  EXPECT_EQ(r.matchState, kMatchNone);
  EXPECT_EQ(LearnO(o, 24), matcher_->database->BucketOf('o'));  // the template learned again
  // A key of the reloaded database brings no sample of the old one.
  kwCharPrototype* none = nullptr;
  EXPECT_EQ(MakeFontSample(static_cast<int16_t>(256 + key), &none), kStatusOk);
  EXPECT_EQ(none, nullptr);

  // Without the matcher's engine nothing is alike: a second sample joins
  // the entry instead of being summed.
  int16_t dx = 0, dy = 0, score = 0;
  ASSERT_EQ(CompareFontSamples(sample, sample, &dx, &dy, &score), kStatusOk);
  matcher_.reset();
  EXPECT_EQ(CompareFontSamples(sample, sample, &dx, &dy, &score), kStatusBadArgument);
  EXPECT_EQ(score, 0);
  kwCharPrototype* copy = sample->CopyAsSample();
  ASSERT_NE(copy, nullptr);
  font->GetCharEntry('o')->JoinSample(copy);
  EXPECT_EQ(font->GetCharEntry('o')->sampleCount, 2);
}

TEST_F(FontSamplesTest, TheSegregatorBringsThePrototypesTheCharactersMatchedToTheirFont) {
  Start();
  auto* page = new kwPageBBO(BBO_PAGE, kwRect(0, 3000, 0, 2400));
  ASSERT_TRUE(TheBlackboard().AddRoot(page));
  auto* region = new kwRegion(BBO_TEXT_REGION, kwRect(0, 3000, 0, 2400));
  ASSERT_TRUE(TheBlackboard().AddChild(region, page));
  auto* line = new kwTextLine(BBO_TEXT_LINE, kwRect(100, 160, 0, 2400));
  ASSERT_TRUE(TheBlackboard().AddChild(line, region));
  // Two sure words of three l: the first l is learned, the others match it.
  int16_t learned = -1;
  std::vector<int16_t> refs;
  for (int16_t left : {0, 300}) {
    auto* word = new KW_WORD(BBO_WORD, kwRect(100, 160, left, static_cast<int16_t>(left + 200)));
    word->caseFlag = 12;
    ASSERT_TRUE(TheBlackboard().AddChild(word, line));
    for (int16_t i = 0; i < 3; ++i) {
      const auto x = static_cast<int16_t>(left + 20 * i);
      KW_CHAR* c = InkedChar(word, kwRect(100, 130, x, static_cast<int16_t>(x + 10)),
                             Runs(30, {static_cast<int16_t>(x + 3), static_cast<int16_t>(x + 7)}));
      ASSERT_EQ(c->AddSingleCandidateResult(27, CharToClassIndex('l'), 95), kStatusOk);
      MarkScored(c);
      c->SetBaseLine(130);
      kwCandidateList r;
      ASSERT_EQ(r.SetFromChar(*c), kStatusOk);
      r.fontIndex = -1;
      ASSERT_EQ(matcher_->MatchRequest(r, kCharMatcherNoiseId), kStatusOk);
      if (r.matchState != kMatchCandidates) {
        const int32_t cls = CharToClassIndex('l');
        ASSERT_EQ(r.AddCandidate(27, 95, 1, &cls, nullptr, 1), kStatusOk);
        ASSERT_EQ(matcher_->Learn(r), kStatusOk);
        learned = r.matchRef;
      }
      c->SetMatchRef(r.matchRef);
      refs.push_back(r.matchRef);
      r.Release();
    }
  }
  ASSERT_GE(learned, 0);
  EXPECT_EQ(refs, std::vector<int16_t>(6, learned));
  kwFontSegregatorKS segregator;
  ASSERT_EQ(segregator.RunOnBBO(page), kStatusOk);
  kwFontRecord* font = DocumentFontTable().FirstCurrentFont();
  ASSERT_NE(font, nullptr);
  kwFontChar* l = font->GetCharEntry('l');
  ASSERT_NE(l, nullptr);
  int16_t key = 0, count = 0;
  ASSERT_EQ(l->GetSortedPair(0, &key, &count), kStatusOk);
  EXPECT_EQ(key, learned);
  EXPECT_EQ(count, 6);
  // One sample, a copy of the learned l.
  ASSERT_EQ(l->sampleCount, 1);
  EXPECT_EQ(l->samples[0]->prototypeId, learned);
  EXPECT_NE(l->samples[0], matcher_->database->FindPrototype(learned));
  EXPECT_EQ(BytesOf(l->samples[0], 1), 4 * 30);
}

TEST_F(FontSamplesTest, ASampleThatCannotBeMadeLeavesNothingBehind) {
  Start();
  const int16_t key = LearnO(Ring(0, 24, 4), 24);
  // The copy's record comes from the default pool, its bitmaps and
  // profiles (six and two) from the utility pool.
  struct Case {
    Pool* pool;
    int32_t failing;
  };
  std::vector<Case> cases = {{GetDefaultPool(), 1}};
  for (int32_t n = 1; n <= 8; ++n) cases.push_back({PoolGlobals().utilPool, n});
  for (const Case& c : cases) {
    const int64_t before = LiveBlocks();
    kwCharPrototype* sample = reinterpret_cast<kwCharPrototype*>(1);
    PoolFailNthAllocation(c.pool, c.failing);
    const Status s = MakeFontSample(key, &sample);
    PoolFailNthAllocation(c.pool, 0);
    EXPECT_EQ(s, kStatusNoMemory) << c.failing;
    EXPECT_EQ(sample, nullptr) << c.failing;
    EXPECT_EQ(LiveBlocks(), before) << c.failing;
  }
  // A font counts the sample and its key, and says what went wrong.
  kwFontRecord* font = NewFont();
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->AddCharSample('o', 24, 24, 256, -1), kStatusOk);  // the entry made first
  PoolFailNthAllocation(PoolGlobals().utilPool, 3);
  EXPECT_EQ(font->AddCharSample('o', 24, 24, 256, key), kStatusNoMemory);
  PoolFailNthAllocation(PoolGlobals().utilPool, 0);
  EXPECT_EQ(font->sampleCount, 2);
  EXPECT_EQ(font->GetCharEntry('o')->sampleCount, 0);
  EXPECT_TRUE(font->GetCharEntry('o')->HasKey(key));
}

TEST_F(FontSamplesTest, RenderingsOfOneGlyphAreSummedAndAnotherFontsGlyphIsKeptApart) {
  Start();
  auto learn = [&](const std::vector<std::string>& picture) {
    kwCandidateList& r = Request(picture, 'e', 95);
    EXPECT_EQ(matcher_->Learn(r), kStatusOk);
    return r.matchRef;
  };
  const int16_t serif = learn(kSerifE), half = learn(kSerifEHalfRight), sans = learn(kSansE);
  // The second rendering is read as the first one's e; the sans e is not.
  kwCandidateList& again = Request(kSerifEHalfRight, 0, 0);
  ASSERT_EQ(matcher_->MatchRequest(again, kCharMatcherNoiseId), kStatusOk);
  EXPECT_EQ(Best(again), 'e');
  kwFontRecord* body = NewFont();
  kwFontRecord* other = NewFont();
  ASSERT_TRUE(body && other);
  ASSERT_EQ(body->AddCharSample('e', 14, 19, Ink(kSerifE), serif), kStatusOk);
  ASSERT_EQ(other->AddCharSample('e', 15, 19, Ink(kSerifEHalfRight), half), kStatusOk);
  ASSERT_EQ(other->AddCharSample('e', 18, 22, Ink(kSansE), sans), kStatusOk);
  ASSERT_EQ(other->GetCharEntry('e')->sampleCount, 2);  // the sans e is not alike to the serif one
  ASSERT_EQ(body->MergeFrom(*other), kStatusOk);
  kwFontChar* e = body->GetCharEntry('e');
  ASSERT_EQ(e->sampleCount, 2);
  kwCharPrototype* summed = e->samples[0];
  kwCharPrototype* apart = e->samples[1];
  EXPECT_EQ(summed->prototypeId, serif);
  EXPECT_EQ(apart->prototypeId, sans);
  EXPECT_EQ(summed->SampleImage()->weight, 2);
  EXPECT_EQ(apart->SampleImage()->weight, 1);
  // Every pixel of both renderings is in the sum, most of them twice.
  int32_t total = 0, twice = 0;
  const kwProtoImage* image = summed->SampleImage();
  for (int32_t i = 0; i < image->width * image->height; ++i) {
    total += image->image[i];
    twice += image->image[i] == 2 ? 1 : 0;
  }
  EXPECT_EQ(total, Ink(kSerifE) + Ink(kSerifEHalfRight));
  EXPECT_GT(twice, Ink(kSerifE) * 8 / 10);
}

}  // namespace
