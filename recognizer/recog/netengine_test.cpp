/*
 * Tests the net engine on a small made-up net archive, and separately the two steps that need no
 * nets: turning runs into a glyph and merging votes. An engine test first changes the nets or
 * archive members it cares about, then calls WriteArchive, and only then makes the engine, because
 * the constructor loads the nets. TakeConstructionStatus tells whether that worked. The results
 * are then compared with the class table's readings and with confidences worked out by hand.
 */
#include "recognizer/recog/netengine.h"

#include <gtest/gtest.h>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/classtable.h"
#include "recognizer/recog/netvotes.h"
#include "recognizer/testks/netarchive.h"
#include "recognizer/testks/recenv.h"

namespace {

using NetEngineTest = NetArchiveTest;

TEST_F(NetEngineTest, SizesEachTypeTakes) {
  WriteArchive();
  kwNNEngine engine;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  struct Case {
    int32_t type;
    int16_t w, h;
    Status status;
  };
  // One side above the limit is enough: the limit is 5 for types 1 to 4, so 6 x 1 passes there,
  // and 1 for the punctuation types, so 2 x 1 passes.
  const Case cases[] = {{1, 5, 5, kStatusWrongObject}, {2, 5, 5, kStatusWrongObject}, {3, 5, 5, kStatusWrongObject},
                        {4, 5, 5, kStatusWrongObject}, {5, 5, 5, kStatusOk},          {6, 5, 5, kStatusOk},
                        {5, 1, 1, kStatusWrongObject}, {6, 1, 1, kStatusWrongObject}, {1, 1, 1, kStatusWrongObject},
                        {1, 6, 1, kStatusOk},          {5, 2, 1, kStatusOk}};
  for (const Case& c : cases) {
    ASSERT_EQ(engine.SelectNetGroup(c.type), kStatusOk);
    EXPECT_EQ(engine.Classify(c.w, c.h, glyph_), c.status) << c.type << " " << c.w << "x" << c.h;
  }
  EXPECT_EQ(engine.SelectNetGroup(0), kStatusWrongObject);
  EXPECT_EQ(engine.SelectNetGroup(7), kStatusWrongObject);
  EXPECT_EQ(engine.SetConfThreshold(101), kStatusWrongObject);
  EXPECT_EQ(engine.SetRelConfThreshold(-1), kStatusWrongObject);
  EXPECT_EQ(engine.SetConfThreshold(0), kStatusOk);
}

TEST_F(NetEngineTest, GeneralNetsVoteAndEveryReadingBecomesAResult) {
  // Both general nets put class 11 (o, O, 0) first.
  SetNet(0, RankingNet(86, 5, {11, 60, 61, 62, 63}));
  SetNet(1, RankingNet(86, 5, {11, 61, 60, 62, 63}));
  WriteArchive();
  kwNNEngine engine;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_EQ(engine.GetEngineType(), 1);
  ASSERT_EQ(engine.Classify(12, 20, glyph_), kStatusOk);
  // The other merged classes hold 7 % or less and stay below the default threshold of 20.
  EXPECT_EQ(Codes(engine), Readings(11));
  ASSERT_EQ(engine.GetResultCount(), 3);
  // Votes 172, 16, 16, 2, 2: class 11 has 171 of 203.
  for (int16_t i = 0; i < 3; ++i) EXPECT_EQ(engine.GetResult(i).GetConfidence(), 84);
  EXPECT_EQ(engine.GetOverallConfidence(), 100);
  // One answer per accepted class, although its three readings gave three results.
  ASSERT_EQ(engine.GetAnswerCount(), 1);
  EXPECT_EQ(engine.GetAnswer(0).recognizerClass, 11);
  // Two nets ran, but the glyph was prepared only once for both.
  EXPECT_EQ(features_.prepared, 1);
}

TEST_F(NetEngineTest, WithoutAcceptedLetterTheBestLetterIsAdded) {
  // Class 2 (no letter) wins; class 30, a letter, comes second with 8 %.
  SetNet(0, RankingNet(86, 5, {2, 30, 3, 4, 5}));
  SetNet(1, RankingNet(86, 5, {2, 30, 3, 4, 5}));
  WriteArchive();
  kwNNEngine engine;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_EQ(engine.Classify(12, 20, glyph_), kStatusOk);
  std::vector<std::vector<int32_t>> expected = Readings(2);
  // The added letter comes after the readings of the accepted classes.
  for (const auto& r : Readings(30)) expected.push_back(r);
  EXPECT_EQ(Codes(engine), expected);
  ASSERT_EQ(engine.GetAnswerCount(), 2);
  EXPECT_EQ(engine.GetAnswer(1).recognizerClass, 30);
  // Below the threshold of 20, yet kept: the added letter is not measured against it.
  EXPECT_EQ(engine.GetAnswer(1).confidence, 8);
  EXPECT_EQ(engine.GetResult(engine.GetResultCount() - 1).GetConfidence(), 8);
}

TEST_F(NetEngineTest, SpecialistsChooseAmongTheSelectorsClasses) {
  // The italic selector picks 40-44; its specialists would rather have 50, then 42.
  SetNet(2, RankingNet(86, 5, {40, 41, 42, 43, 44}));
  // Class 50 is not among the five candidates handed on by the selector, so the specialists cannot
  // answer it and 42 leads.
  for (int32_t i = 3; i <= 6; ++i) SetNet(i, RankingNet(86, 5, {50, 42}));
  WriteArchive();
  kwNNEngine engine;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_EQ(engine.SelectNetGroup(2), kStatusOk);
  ASSERT_EQ(engine.Classify(12, 20, glyph_), kStatusOk);
  EXPECT_EQ(Codes(engine), Readings(42));
  // Each specialist: 42, 40, 41 at 81, 9, 9 (margins 6000 and 0), 43 and 44 at 0. Votes
  // 4 x 82, 4 x 10, 4 x 10, 4, 4: 327 of 411, and the five hold all of them.
  EXPECT_EQ(engine.GetOverallConfidence(), 100);
  // 327 of 411 is 79.6 %, rounded to 80, and an overall confidence of 100 leaves it unchanged.
  EXPECT_EQ(engine.GetResult(0).GetConfidence(), 80);
  // The relative threshold above the answer's share: nothing accepted, the letter added unscaled.
  ASSERT_EQ(engine.SetRelConfThreshold(90), kStatusOk);
  ASSERT_EQ(engine.Classify(12, 20, glyph_), kStatusOk);
  EXPECT_EQ(Codes(engine), Readings(42));
  EXPECT_EQ(engine.GetResult(0).GetConfidence(), 80);
  // The weighted share below the confidence threshold: the same.
  ASSERT_EQ(engine.SetRelConfThreshold(0), kStatusOk);
  // With the relative threshold at 0 only this one decides: 80 is just below 81.
  ASSERT_EQ(engine.SetConfThreshold(81), kStatusOk);
  ASSERT_EQ(engine.Classify(12, 20, glyph_), kStatusOk);
  EXPECT_EQ(Codes(engine), Readings(42));
}

TEST_F(NetEngineTest, PunctuationClassesStandForMarksLowAndHigh) {
  WriteArchive();
  kwNNEngine engine;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  // The punctuation net answers its class 1 first: 87 low in the line, 90 high.
  ASSERT_EQ(engine.SelectNetGroup(5), kStatusOk);
  // 4 x 4 would be refused for the general nets, but the limit for punctuation is 1.
  ASSERT_EQ(engine.Classify(4, 4, glyph_), kStatusOk);
  ASSERT_GT(engine.GetResultCount(), 0);
  EXPECT_EQ(Codes(engine)[0], Readings(87)[0]);
  EXPECT_EQ(engine.GetResult(0).GetConfidence(), 85);
  EXPECT_EQ(engine.GetOverallConfidence(), 100);
  ASSERT_EQ(engine.SelectNetGroup(6), kStatusOk);
  ASSERT_EQ(engine.Classify(4, 4, glyph_), kStatusOk);
  ASSERT_GT(engine.GetResultCount(), 0);
  EXPECT_EQ(Codes(engine)[0], Readings(90)[0]);
  // The answer keeps the class as the net gave it, while the result above shows the reading of
  // class 90.
  EXPECT_EQ(engine.GetAnswer(0).recognizerClass, 1);
}

TEST_F(NetEngineTest, PunctuationClassesMapByTheMarksPlaceInTheLine) {
  struct Row {
    int32_t type, netClass, expected;
  };
  // The last four rows are the refusals: a class above 5, one below 0, and two types that do not
  // use the punctuation net.
  const Row rows[] = {{5, 0, 86}, {5, 1, 87}, {5, 2, 86}, {5, 3, 86}, {5, 4, 86}, {5, 5, 86},
                      {6, 0, 91}, {6, 1, 90}, {6, 2, 89}, {6, 3, 89}, {6, 4, 91}, {6, 5, 91},
                      {5, 6, -1}, {6, -1, -1}, {4, 1, -1}, {1, 0, -1}};
  for (const Row& r : rows) EXPECT_EQ(PunctuationClass(r.type, r.netClass), r.expected) << r.type << " " << r.netClass;
}

TEST_F(NetEngineTest, BlankGlyphsCastNoVoteAndFeatureFailuresEndTheClassification) {
  WriteArchive();
  kwNNEngine engine;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  features_.blankAfterPreparation = true;
  for (int32_t type = 1; type <= 6; ++type) {
    ASSERT_EQ(engine.SelectNetGroup(type), kStatusOk);
    EXPECT_EQ(engine.Classify(12, 20, glyph_), kStatusOk);
    EXPECT_EQ(engine.GetResultCount(), 0);
    // Left out for types 5 and 6, where the overall confidence is 100 even without an answer.
    if (type <= 4) EXPECT_EQ(engine.GetOverallConfidence(), 0);
  }
  features_.blankAfterPreparation = false;
  features_.failingFeature = 0;
  // Type 6 is still selected after the loop. Unlike a blank glyph, this failure is not swallowed
  // by RunNet and reaches the caller.
  EXPECT_EQ(engine.Classify(12, 20, glyph_), kStatusLimit);
  // Switched off again, so that the next failure can only come from the preparation, before any
  // net is run.
  features_.failingFeature = -1;
  features_.prepareStatus = kStatusNoMemory;
  EXPECT_EQ(engine.Classify(12, 20, glyph_), kStatusNoMemory);
}

TEST_F(NetEngineTest, NetsThatCannotBeSetUpAreLeftOutAndLogged) {
  // No italic selector: the italic group answers nothing, the others still do.
  members_.erase("wq00i.db");
  WriteArchive();
  kwNNEngine engine;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_EQ(engine.SelectNetGroup(2), kStatusOk);
  // A missing selector is not an error for the caller: the status is fine and the result list is
  // empty.
  ASSERT_EQ(engine.Classify(12, 20, glyph_), kStatusOk);
  EXPECT_EQ(engine.GetResultCount(), 0);
  ASSERT_EQ(engine.SelectNetGroup(3), kStatusOk);
  ASSERT_EQ(engine.Classify(12, 20, glyph_), kStatusOk);
  EXPECT_GT(engine.GetResultCount(), 0);
  // The log line names the net by its description file and then the file that failed, so both
  // names must be found.
  EXPECT_NE(State("kwlog.txt").find("in00i.db"), std::string::npos);
  EXPECT_NE(State("kwlog.txt").find("wq00i.db"), std::string::npos);
  // A second engine takes the same set from the blackboard and loads nothing.
  kwBBResource* set = TheBlackboard().GetResource(1);
  kwNNEngine second;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(TheBlackboard().GetResource(1), set);
}

TEST_F(NetEngineTest, WithoutAnyNetTheEngineIsNotMade) {
  members_.clear();
  // Leaves an archive that exists but holds no member of any net.
  members_["reject.db"] = "x";
  WriteArchive();
  {
    kwNNEngine engine;
    EXPECT_EQ(TakeConstructionStatus(), kStatusBadFormat);
  }
  // A set without a usable net is deleted rather than registered, so a later engine would try to
  // load again.
  EXPECT_EQ(TheBlackboard().GetResource(1), nullptr);
  EXPECT_NE(State("kwlog.txt").find("wq01.db"), std::string::npos);
  EXPECT_EQ(NetDataGlobals().usedCount, 0);
}

TEST_F(NetEngineTest, TwentyJobsLoadTheNetsInARow) {
  WriteArchive();
  for (int job = 0; job < 20; ++job) {
    {
      // The engine keeps a plain pointer to the set, so it has to be gone before the blackboard
      // deletes its resources.
      kwNNEngine engine;
      ASSERT_EQ(TakeConstructionStatus(), kStatusOk) << job;
      ASSERT_EQ(engine.Classify(12, 20, glyph_), kStatusOk);
    }
    TheBlackboard().DeleteResources();
    // Each job loads the nets anew, and the process has 128 segments in all; a set that held on to
    // its own would make a later job fail.
    EXPECT_EQ(NetDataGlobals().usedCount, 0);
  }
}

// Rows of runs of a filled w x h rectangle at column 3.
struct Block {
  std::vector<std::vector<int16_t>> edges;
  // Points into the inner vectors of edges, so a copied Block would still refer to the original's
  // data.
  std::vector<const int16_t*> rows;
  std::vector<int16_t> counts;
  // The end column is excluded: a width of 28 gives the edges 3 and 31.
  Block(int16_t w, int16_t h) : edges(static_cast<size_t>(h), std::vector<int16_t>{3, static_cast<int16_t>(3 + w)}) {
    for (auto& e : edges) rows.push_back(e.data()), counts.push_back(2);
  }
};

TEST(NetGlyphTest, SmallInkIsCopiedAndLargeInkReduced) {
  struct Case {
    int16_t w, h;
    int32_t firstRow, lastRow, firstColumn, lastColumn;
  };
  // Glyph columns counted from bit 31.
  const Case cases[] = {{28, 28, 2, 29, 2, 29}, {1, 1, 2, 2, 2, 2}, {29, 29, 2, 29, 2, 28},
                        {56, 56, 2, 29, 2, 29}, {600, 60, 2, 4, 2, 29}, {10, 300, 2, 29, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Block b(c.w, c.h);
    uint32_t glyph[kGlyphRows];
    int16_t w = 0, h = 0;
    ASSERT_EQ(kwNNEngine::RunsToGlyph(b.rows.data(), b.counts.data(), c.h, glyph, &w, &h), kStatusOk);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    uint32_t row = 0;
    for (int32_t col = c.firstColumn; col <= c.lastColumn; ++col) row |= 1u << (31 - col);
    for (int32_t r = 0; r < kGlyphRows; ++r)
      EXPECT_EQ(glyph[r], r >= c.firstRow && r <= c.lastRow ? row : 0u) << r;
  }
  // An odd row and an image without ink.
  int16_t odd[3] = {1, 4, 6};
  const int16_t* oddRows[1] = {odd};
  int16_t oddCount[1] = {3};
  uint32_t glyph[kGlyphRows];
  int16_t w, h;
  EXPECT_EQ(kwNNEngine::RunsToGlyph(oddRows, oddCount, 1, glyph, &w, &h), kStatusBadArgument);
  int16_t none[1] = {0};
  // The same row passes the parity check now, because a count of 0 means that its edges are not
  // read.
  EXPECT_EQ(kwNNEngine::RunsToGlyph(oddRows, none, 1, glyph, &w, &h), kStatusWrongObject);
}

TEST(NetVotesTest, MergedVotes) {
  struct Case {
    std::vector<std::vector<int16_t>> classes, confidences;
    std::vector<int16_t> outClasses, outConfidences;
    int16_t overall, found;
  };
  // Expected values follow from the votes: each confidence counts one more than its value, summed
  // over the nets, and one is taken off the sum. Two nets with 8 give 2 x 9 - 1 = 17, while a
  // class at 8 and 6 gets 9 + 7 - 1 = 15 of 203, or 7 %.
  const Case cases[] = {
      // Two nets alike: 11 has 2 x 86 - 1 of the five's 203.
      {{{11, 60, 61, 62, 63}, {11, 61, 60, 62, 63}}, {{85, 8, 6, 0, 0}, {85, 8, 6, 0, 0}},
       {11, 60, 61, 62, 63}, {84, 7, 7, 0, 0}, 100, 5},
      // Equal votes: the lower class first; classes past 85 and below 0 vote for nothing.
      {{{7, 3, 90, -1}}, {{10, 10, 50, 50}}, {3, 7, 0, 0, 0}, {50, 50, 0, 0, 0}, 100, 2},
      // Seven classes: the five best hold 5 x 10 of 70.
      {{{1, 2, 3, 4, 5, 6, 7}}, {{10, 10, 10, 10, 10, 10, 10}}, {1, 2, 3, 4, 5}, {20, 20, 20, 20, 20}, 71, 5},
      {{{}}, {{}}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<const int16_t*> cls, conf;
    std::vector<int16_t> counts;
    for (size_t i = 0; i < c.classes.size(); ++i) {
      cls.push_back(c.classes[i].data());
      conf.push_back(c.confidences[i].data());
      counts.push_back(static_cast<int16_t>(c.classes[i].size()));
    }
    // Filled with -1 so that an output left unwritten shows; unused places and the case without
    // answers must come back as 0.
    int16_t outC[5] = {-1, -1, -1, -1, -1}, outF[5] = {-1, -1, -1, -1, -1}, overall = -1, found = -1;
    MergeNetVotes(cls.data(), conf.data(), counts.data(), static_cast<int16_t>(cls.size()), 5, outC, outF, &overall,
                  &found);
    EXPECT_EQ(std::vector<int16_t>(outC, outC + 5), c.outClasses);
    EXPECT_EQ(std::vector<int16_t>(outF, outF + 5), c.outConfidences);
    EXPECT_EQ(overall, c.overall);
    EXPECT_EQ(found, c.found);
  }
}

}  // namespace
