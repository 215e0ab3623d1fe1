/*
 * Puts the character matcher through learning, matching, label review, font confirmation and
 * database loading, checking the state each step leaves behind. Matching tests first teach a shape
 * with Learn, then pass a fresh request to MatchRequest under one pass's id and read back its
 * matchState, matchRef and results. Prototypes and font samples stay in place between the steps of
 * a test, so the order of its case rows and calls often decides the outcome. The database test
 * loads small archives written on the spot, and the tests of image and profile limits call the
 * engine's functions directly.
 */
#include "recognizer/recog/matcher/charmatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recognizer/app/fonttable.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/matcher/matchdb.h"
#include "recognizer/recog/matcher/matchengine.h"
#include "recognizer/recog/matcher/prototype.h"
#include "recognizer/testks/archivemaker.h"
#include "recognizer/testks/datafoldertest.h"
#include "recognizer/testks/inkedchar.h"
#include "recognizer/recog/matcher/matcherfixture.h"
#include "recognizer/recog/core/scoredfixture.h"


namespace {

using namespace matchertest;

// The cases run against one matcher, so chain is the length after all rows so far, not what a
// single row adds. The refused rows come first to show that they leave the chain at 0.
TEST_F(CharMatcherTest, WhatIsLearned) {
  Start();
  const Runs o = Ring(0, 24, 4);
  struct Case {
    const char* what;
    int16_t confidence;
    int32_t ksId;
    bool ligature;
    Status status;
    int16_t chain;
  };
  const Case cases[] = {
      {"81 is not sure enough", 81, kReader, false, kStatusBadArgument, 0},
      {"a reading of the first matcher pass is never learned", 95, kCharMatcherPass1Id, false, kStatusBadArgument, 0},
      {"a ligature is never learned", 95, kReader, true, kStatusBadArgument, 0},
      {"82 is learned into the template", 82, kReader, false, kStatusOk, 1},
      {"a second shape goes behind it", 95, kReader, false, kStatusOk, 2},
  };
  for (const Case& c : cases) {
    // A ligature starts from a request without a reading, because its two-code candidate is added
    // separately below. Its confidence of 95 would be enough for a single character, so only the
    // second code can be the ground for refusal.
    kwCandidateList& r = Request(o, 24, c.ligature ? 0 : 'o', c.confidence, c.ksId);
    if (c.ligature) {
      const int32_t codes[] = {CharToClassIndex('f'), CharToClassIndex('i')};
      ASSERT_EQ(r.AddCandidate(c.ksId, c.confidence, 2, codes, nullptr, 1), kStatusOk);
    }
    EXPECT_EQ(matcher_->Learn(r), c.status) << c.what;
    EXPECT_EQ(Head('o')->chainLength, c.chain) << c.what;
  }
  // A prototype's id encodes its place: the bucket plus 256 for each step down the chain. With two
  // learned shapes, bucket and 256 + bucket are found, while 512 + bucket gives null.
  const int16_t bucket = matcher_->database->BucketOf('o');
  EXPECT_EQ(matcher_->database->FindPrototype(bucket), Head('o'));
  ASSERT_NE(matcher_->database->FindPrototype(static_cast<int16_t>(256 + bucket)), nullptr);
  EXPECT_EQ(matcher_->database->FindPrototype(static_cast<int16_t>(256 + bucket))->prototypeId, 256 + bucket);
  EXPECT_EQ(matcher_->database->FindPrototype(static_cast<int16_t>(512 + bucket)), nullptr);
  // A reading of 82 is not sure: three labellings before it counts as confirmed.
  EXPECT_EQ(Head('o')->requiredConfirmations, 3);
  // The later reading of 95 became a prototype of its own, so the head still has its single label
  // with the score of 82.
  EXPECT_EQ(Head('o')->labelCount, 1);
  EXPECT_EQ(Head('o')->labelScore[0], 82);
  // A box of 600 columns is never learned.
  kwCandidateList& wide = Request(Runs(10, {0, 600}), 600, 'o', 95);
  EXPECT_EQ(matcher_->Learn(wide), kStatusBadArgument);
}

// Three requests meet one learned x: the identical shape, the shape moved by a pixel, and an
// unrelated bar. None of the requests carries a reading of its own, so a reading found afterwards
// comes from the matcher.
TEST_F(CharMatcherTest, ALearnedShapeReadsTheSameShapeAndNotAnother) {
  Start();
  const Runs x = Ring(0, 24, 4);
  kwCandidateList& teach = Request(x, 24, 'x', 95);
  ASSERT_EQ(matcher_->Learn(teach), kStatusOk);
  // The same shape: one comparison, the perfect unshifted one.
  kwCandidateList& same = Request(x, 24, 0, 0);
  // The counter is cleared after teaching so that it counts this search alone. A value of 1 shows
  // that a perfect match ends the search before shifted positions are tried.
  MatchEngine().comparisons = 0;
  ASSERT_EQ(matcher_->MatchRequest(same, kCharMatcherNoiseId), kStatusOk);
  EXPECT_EQ(MatchEngine().comparisons, 1);
  EXPECT_EQ(same.matchState, kMatchCandidates);
  EXPECT_EQ(same.matchRef, Head('x')->prototypeId);
  EXPECT_EQ(Best(same), 'x');
  // The result is filed under the id of the pass given as mode, not under CHAR_MATCHER's own id.
  EXPECT_EQ(same.FirstResult()->GetKSId(), kCharMatcherNoiseId);
  EXPECT_EQ(same.FirstResult()->GetConfidence(), 95);
  // One pixel to the right within the same box: found by the shift search.
  Runs moved;
  // Both ends of a run move together, so its length stays the same: a run from 0 to 24 becomes 1
  // to 25. The shape itself is unchanged and only its position differs.
  for (const auto& r : x) moved.push_back({static_cast<int16_t>(r.first + 1), static_cast<int16_t>(r.second + 1)});
  kwCandidateList& shifted = Request(moved, 26, 0, 0);
  ASSERT_EQ(matcher_->MatchRequest(shifted, kCharMatcherNoiseId), kStatusOk);
  EXPECT_EQ(Best(shifted), 'x');
  // A bar is nothing learned.
  kwCandidateList& bar = Request(Runs(24, {0, 6}), 6, 0, 0);
  // Finding nothing is not an error: the status is still kStatusOk. Callers have to look at
  // matchState, where kMatchNone goes with a matchRef of -1 and no result.
  ASSERT_EQ(matcher_->MatchRequest(bar, kCharMatcherNoiseId), kStatusOk);
  EXPECT_EQ(bar.matchState, kMatchNone);
  EXPECT_EQ(bar.matchRef, -1);
  EXPECT_EQ(bar.FirstResult(), nullptr);
}

// Labelling takes two calls on the same request. MatchRequest finds the inactive prototype, gives
// no reading and remembers it in pendingPrototype; once another recognizer has added its reading,
// Learn credits that reading to the remembered prototype.
TEST_F(CharMatcherTest, APrototypeThatNeedsLabelsIsLabelledByTheNextLearn) {
  Start();
  // 12 rows: at most 16 with the border, so the learned prototype is inactive.
  const Runs small = Ring(0, 12, 3);
  kwCandidateList& teach = Request(small, 12, 'x', 95);
  ASSERT_EQ(matcher_->Learn(teach), kStatusOk);
  kwCharPrototype* p = Head('x');
  EXPECT_EQ(p->active, 0);
  kwCandidateList& again = Request(small, 12, 0, 0);
  ASSERT_EQ(matcher_->MatchRequest(again, kCharMatcherNoiseId), kStatusOk);
  EXPECT_EQ(again.matchState, kMatchNeedsLabels);
  EXPECT_EQ(again.FirstResult(), nullptr);
  EXPECT_EQ(matcher_->pendingPrototype, p);
  const int32_t cls = CharToClassIndex('x');
  ASSERT_EQ(again.AddCandidate(kReader, 93, 1, &cls, nullptr, 1), kStatusOk);
  ASSERT_EQ(matcher_->Learn(again), kStatusOk);
  EXPECT_EQ(p->chainLength, 1);  // labelled, not learned anew
  // The new reading is again x, so it counts as a hit on the label that exists already. Clearing
  // pendingPrototype afterwards keeps a later Learn from labelling this prototype by mistake.
  EXPECT_EQ(p->labelHits[0], 1);
  EXPECT_EQ(p->seenCount, 1);
  EXPECT_EQ(matcher_->pendingPrototype, nullptr);
}

// A c is easily confused with e, o and d, so the font's samples decide how much mismatch is
// allowed. The strict table applies until the font has samples of all three.
TEST_F(CharMatcherTest, InAFontACWithoutItsLookAlikesIsMatchedStrictly) {
  Start();
  // A c, and a c whose upper arm ends five columns short: hard mismatches
  // that no shift of a pixel takes away.
  Runs c = Ring(0, 24, 4);
  for (int16_t r = 4; r < 20; ++r) c[static_cast<size_t>(r)] = {0, 4};
  Runs shorter = c;
  for (int16_t r = 0; r < 4; ++r) shorter[static_cast<size_t>(r)].second = 19;
  kwCandidateList& teach = Request(c, 24, 'c', 95);
  ASSERT_EQ(matcher_->Learn(teach), kStatusOk);
  kwFontRecord* font = nullptr;
  ASSERT_EQ(DocumentFontTable().AddFont(&font), kStatusOk);
  // The sample carries the request's matchRef as it stands after Learn, which ties the font's c to
  // the prototype just learned.
  ASSERT_EQ(font->AddCharSample('c', 24, 24, 100, teach.matchRef), kStatusOk);
  struct Case {
    const char* others;
    char read;
  };
  // Without samples of e, o and d the one-point table refuses the short arm; with them the loose one takes it.
  const Case cases[] = {{"", 0}, {"eo", 0}, {"d", 'c'}};
  for (const Case& k : cases) {
    // Samples pile up over the rows: the font has only c at first, then c, e and o, and finally d
    // as well. That is why the row adding just d is the one that gets a reading. The id 9999 is a
    // filler, as these samples only need to exist.
    for (const char* o = k.others; *o; ++o) ASSERT_EQ(font->AddCharSample(*o, 24, 24, 100, 9999), kStatusOk);
    kwCandidateList& r = Request(shorter, 24, 0, 0);
    r.fontIndex = font->index;
    ASSERT_EQ(matcher_->MatchRequest(r, kCharMatcherNoiseId), kStatusOk);
    EXPECT_EQ(Best(r), k.read) << k.others;
  }
  // The same shape is read under the strict table too.
  kwFontRecord* lone = nullptr;
  // A second font is needed because the first one now has e, o and d and would no longer be
  // matched strictly.
  ASSERT_EQ(DocumentFontTable().AddFont(&lone), kStatusOk);
  ASSERT_EQ(lone->AddCharSample('c', 24, 24, 100, teach.matchRef), kStatusOk);
  kwCandidateList& same = Request(c, 24, 0, 0);
  same.fontIndex = lone->index;
  ASSERT_EQ(matcher_->MatchRequest(same, kCharMatcherNoiseId), kStatusOk);
  EXPECT_EQ(Best(same), 'c');
}

// O and 0 can share one shape, and a font that has shown no 0 gives no means to tell them apart.
// The matcher then offers both readings and leaves the choice open.
TEST_F(CharMatcherTest, AnOInAFontWithoutZeroIsOfferedAsBoth) {
  Start();
  const Runs o = Ring(0, 24, 4);
  kwFontRecord* font = LearnedInFont(o, 24, 'O');
  ASSERT_NE(font, nullptr);
  kwCandidateList& r = Request(o, 24, 0, 0);
  r.fontIndex = font->index;
  ASSERT_EQ(matcher_->MatchRequest(r, kCharMatcherNoiseId), kStatusOk);
  EXPECT_EQ(r.matchState, kMatchCandidates);
  std::string readings;
  for (kwCharResult* x = r.FirstResult(); x; x = r.NextResult())
    readings += static_cast<char>(ClassIndexToChar(x->GetShapes()[0]));
  EXPECT_NE(readings.find('O'), std::string::npos) << readings;
  EXPECT_NE(readings.find('0'), std::string::npos) << readings;
  // Once the font has shown a 0, an O is an O alone.
  ASSERT_EQ(font->AddCharSample('0', 24, 24, 100, 9999), kStatusOk);
  kwCandidateList& again = Request(o, 24, 0, 0);
  again.fontIndex = font->index;
  ASSERT_EQ(matcher_->MatchRequest(again, kCharMatcherNoiseId), kStatusOk);
  readings.clear();
  for (kwCharResult* x = again.FirstResult(); x; x = again.NextResult())
    readings += static_cast<char>(ClassIndexToChar(x->GetShapes()[0]));
  // Comparing the whole string also proves that there is exactly one result, which the searches
  // with find above could not show.
  EXPECT_EQ(readings, "O");
}

// SplitLabels settles a prototype whose labels disagree, and ReviewWord then carries the outcome
// to characters matched earlier. The link between the two is the prototype id stored as the
// character's matchRef.
TEST_F(CharMatcherTest, TheWordPassesSplitLabelsAndReviewTheCharactersThatMatched) {
  Start();
  const Runs o = Ring(0, 24, 4);
  kwCandidateList& teach = Request(o, 24, 'o', 95);
  ASSERT_EQ(matcher_->Learn(teach), kStatusOk);
  kwCharPrototype* p = Head('o');
  // Labels whose hits disagree: the rare one goes, the frequent one of 82 becomes 91.
  p->active = 0;
  // A second label is written in by hand to create the conflict: o with 12 hits against c with 2,
  // both scored 82, so the hits alone can decide.
  p->labelCount = 2;
  p->labelClass[1] = CharToClassIndex('c');
  p->labelSecond[1] = kNoSecondClass;
  p->labelHits[0] = 12;
  p->labelScore[0] = 82;
  p->labelHits[1] = 2;
  p->labelScore[1] = 82;
  EXPECT_EQ(matcher_->SplitLabels(), kStatusOk);
  EXPECT_EQ(p->labelScore[0], 91);
  EXPECT_EQ(p->labelScore[1], 0);
  EXPECT_EQ(p->active, 1);
  // The dirty mark tells the review that the labels have changed since characters were matched, so
  // their readings need updating.
  EXPECT_EQ(p->dirty, 1);
  EXPECT_EQ(matcher_->SplitLabels(), kStatusBadArgument);  // nothing left to split

  // A character that matched the dirty prototype takes its sure label; one
  // that matched a rejected prototype is flagged and loses its confidences.
  auto* w = new KW_WORD(BBO_WORD, kwRect(0, 100, 0, 400));
  ASSERT_TRUE(TheBlackboard().AddChild(w, line_));
  KW_CHAR* matched = FilledChar(w, kwRect(10, 34, 0, 24));
  ASSERT_EQ(matched->AddSingleCandidateResult(kReader, CharToClassIndex('c'), 60), kStatusOk);
  MarkScored(matched);
  // Without this reference the review could not connect the character, read as c with 60, to the
  // prototype that now says o with 91.
  matched->SetMatchRef(p->prototypeId);
  ASSERT_EQ(matcher_->ReviewWord(*w), kStatusOk);
  // The qualified call bypasses any override in KW_CHAR and reads the stored entry directly.
  auto* best = dynamic_cast<kwCharResult*>(matched->kwBBO::GetKSEntry(0));  // as the review left it
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(ClassIndexToChar(best->GetShapes()[0]), 'o');
  EXPECT_EQ(best->GetConfidence(), 91);
  // The same character is reviewed again, so the o with 91 it has just received must lose its
  // confidence too.
  p->rejected = 1;
  ASSERT_EQ(matcher_->ReviewWord(*w), kStatusOk);
  EXPECT_NE(matched->Flags() & 4, 0);
  for (int32_t i = 0; kwKSTableEntry* e = matched->GetKSEntry(i); ++i) EXPECT_EQ(e->GetConfidence(), 0);
}

// Confirmation changes the confidence of an existing reading instead of searching for a new one.
// Every row builds a new request, since the confidence is altered in place.
TEST_F(CharMatcherTest, ConfirmingAgainstTheFontKeepsWhatItsSamplesShowAndDemotesTheRest) {
  Start();
  const Runs o = Ring(0, 24, 4);
  kwFontRecord* font = LearnedInFont(o, 24, 'o');
  ASSERT_NE(font, nullptr);
  struct Case {
    char reading;
    int16_t before, after;
  };
  // An o the font's sample matches exactly keeps its confidence; a reading
  // the font has no sample of is demoted (95 to 70, 60 to 50).
  const Case cases[] = {{'o', 95, 95}, {'x', 95, 70}, {'x', 60, 50}};
  for (const Case& c : cases) {
    kwCandidateList& r = Request(o, 24, c.reading, c.before);
    r.fontIndex = font->index;
    r.requestFlags = kMatchConfirm;
    ASSERT_EQ(matcher_->MatchRequest(r, kCharMatcherConfirmId), kStatusOk);
    ASSERT_NE(r.FirstResult(), nullptr);
    EXPECT_EQ(r.FirstResult()->GetConfidence(), c.after) << c.reading << " " << c.before;
    EXPECT_EQ(r.requestFlags, kMatchConfirm);  // the flags as they were
  }
}

// A load either succeeds completely or leaves the database empty, even when the fault lies behind
// records that could be read. After the listed records come derived characters, each built from
// the record of a similar base character.
TEST_F(CharMatcherTest, TheMatchFileAndTheCharactersDerivedFromIt) {
  struct Case {
    const char* what;
    std::string file;
    Status status;
  };
  std::string truncated = MatchFile("oZ");
  truncated.resize(truncated.size() - 10);
  const Case cases[] = {
      {"no records: the first derived row has no base", MatchFile(""), kStatusGenericText},
      {"a count above 255", MatchFile("o", 40.0f, 258), kStatusLimit},
      {"a negative count", MatchFile("o", 40.0f, 1), kStatusLimit},
      {"a code outside 0-255", [] {
         std::string f = MatchFile("o");
         // The code is stored low byte first: 0x2C + 256 * 0x01 = 300, which does not fit a
         // one-byte character code.
         f[2 + 2] = static_cast<char>(0x2C);
         f[2 + 3] = 0x01;  // 300
         return f;
       }(), kStatusGenericText},
      {"a file shorter than its count", truncated, kStatusNoMember},
  };
  for (const Case& c : cases) {
    // Only the archive is written, yet the load asks for data/match.db: the path is resolved to
    // the member of that name inside the archive.
    home_.Write("data/scrivserve.db", MakeArchive({{"match.db", c.file}}));
    kwCharMatchDB db;
    EXPECT_EQ(db.LoadFrom(home_.At("data/match.db").c_str()), c.status) << c.what;
    EXPECT_EQ(db.bucketCount, 0) << c.what;
    EXPECT_EQ(db.BucketOf('o'), -1) << c.what;
  }
  home_.Write("data/scrivserve.db", MakeArchive({{"other", "x"}}));
  kwCharMatchDB missing;
  EXPECT_EQ(missing.LoadFrom(home_.At("data/match.db").c_str()), kStatusNoMember);

  // Every base the derived rows need.
  home_.Write("data/scrivserve.db", MakeArchive({{"match.db", MatchFile("sMmYLAcEIDNoUZBaedniy")}}));
  kwCharMatchDB db;
  ASSERT_EQ(db.LoadFrom(home_.At("data/match.db").c_str()), kStatusOk);
  struct Derived {
    uint8_t code;
    char base;
  };
  const Derived derived[] = {{'%', 'Z'}, {0xF8, 'o'}, {0xD8, 'o'}, {0xC5, 'A'}, {0xDF, 'B'}, {0x8A, 's'}, {0xFF, 'y'}};
  for (const Derived& d : derived) {
    const int16_t b = db.BucketOf(d.code);
    // The file lists 21 characters, which take buckets 0 to 20, so a derived character can start
    // at 21 at the earliest.
    ASSERT_GE(b, 21) << int{d.code};
    kwCharPrototype* p = db.buckets[b];
    EXPECT_EQ(p->charCode, d.code);
    EXPECT_EQ(p->keptBytes[0], static_cast<uint8_t>(d.base)) << int{d.code};  // a copy of its base's record
    // The copy covers the base's record but no learning: a derived prototype starts with an empty
    // chain and a seenCount of -1.
    EXPECT_EQ(p->seenCount, -1);
    EXPECT_EQ(p->chainLength, 0);
  }
  EXPECT_EQ(db.BucketOf('%'), db.bucketCount - 1 - 21);  // after Z come 21 more derived characters
  EXPECT_STREQ(reinterpret_cast<const char*>(kwCharMatchDB::PartnersOf('c')), "eod");
  EXPECT_STREQ(reinterpret_cast<const char*>(kwCharMatchDB::PartnersOf('0')), "0");
}

// Width and height must each stay below 600; either one reaching it is refused with the same
// status.
TEST_F(CharMatcherTest, TheSizeLimitsOfTheWorkingImage) {
  Start();
  std::vector<uint8_t> bits(80 * 8, 0xFF);
  struct Case {
    int32_t width, height;
    Status status;
  };
  const Case cases[] = {{599, 8, kStatusOk}, {600, 8, kStatusNoMemory}, {20, 600, kStatusNoMemory}, {20, 599, kStatusOk}};
  for (const Case& c : cases) {
    // Rows are padded to whole 32-bit words. A width of 599 gives (599 + 31) / 32 = 19 words, or
    // 76 bytes a row, and a width of 20 gives 4 bytes.
    std::vector<uint8_t> image(static_cast<size_t>((c.width + 31) / 32 * 4 * c.height), 0xFF);
    EXPECT_EQ(PrepareMatchBitmap(image.data(), c.width, c.height, (c.width + 31) / 32 * 4, nullptr, nullptr, true, true),
              c.status)
        << c.width << " x " << c.height;
  }
  // No ink at all.
  std::vector<uint8_t> blank(4 * 10, 0);
  EXPECT_EQ(PrepareMatchBitmap(blank.data(), 10, 10, 4, nullptr, nullptr, true, true), kStatusBadArgument);
}

// Two profiles are compared only where they overlap, and the overlap must be 6 to 250 entries,
// both included. A positive shift skips entries of the first profile and a negative one entries of
// the second: 11 entries shifted by 6 leave 5, too few, while 251 entries shifted by -1 leave 250,
// just enough.
TEST(MatchEngineTest, ProfilesOverlapBetween6And250) {
  ResetRecognizerState();
  std::vector<int16_t> p(300, 5), q(300, 5);
  struct Case {
    int32_t pn, qn, shift;
    bool added;
  };
  const Case cases[] = {{5, 5, 0, false},     {6, 6, 0, true},      {250, 250, 0, true},
                        {251, 251, 0, false}, {11, 20, 6, false},   {12, 20, 6, true},
                        {300, 251, 0, false}, {300, 252, -1, false}, {300, 251, -1, true}};
  for (const Case& c : cases) {
    kwAlignmentList list;
    kwCharPrototype::CorrelateProfiles(p.data(), c.pn, q.data(), c.qn, c.shift, list);
    EXPECT_EQ(list.count, c.added ? 1 : 0) << c.pn << " " << c.qn << " " << c.shift;
    if (c.added) {
      EXPECT_EQ(list.items[0].column, 0);
      EXPECT_EQ(list.items[0].exact, 100);
    }
  }
  // A profile one column off: the offset, and the near agreement counting the neighbours.
  std::vector<int16_t> off(20, 6);
  // Against the constant 5, 19 of the 20 entries differ by 1, so the offset is 1 and the exact
  // agreement 19 / 20 = 95 percent. The entry of 7 is one away from that offset, so it still
  // counts as near and brings that figure to 100.
  off[3] = 7;
  kwAlignmentList list;
  kwCharPrototype::CorrelateProfiles(off.data(), 20, q.data(), 20, 0, list);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.items[0].column, 1);
  EXPECT_EQ(list.items[0].exact, 95);
  EXPECT_EQ(list.items[0].near, 100);
}

}  // namespace
