// Dot leaders: the word pass that reads dot-sized characters as full stops
// and cuts leaders off their words, the line pass that gives each leader a
// line of its own, and the clean-up stage that sends contents lists there.
#include "recognizer/layout/structure/analyzer/leaders.h"

#include <algorithm>
#include <string>

#include "recognizer/layout/structure/analyzer/analyzerfixture.h"
#include "recognizer/recog/core/scoredfixture.h"

namespace {

// Shape classes of the characters the fixtures use.
int32_t ShapeOf(char c) {
  switch (c) {
    case '.': return 13;
    case ',': return 11;
    case '7': return 24;
    case '1': return 24;  // read as 7 or 1 alike: only its size matters here
    case 'I': return 70;
    case 'e': return 188;
    case 'i': return 208;
    case 'l': return 221;
    default: return 117;  // T
  }
}

std::string TextOf(kwBBO& word) {
  auto* r = dynamic_cast<kwWordResult*>(word.FirstKSEntry());
  return r ? r->GetString().GetText() : "?";
}

// The word maker of these tests: a word reads what its characters' best results read.
class ReadingKS : public kwKS {
 public:
  ReadingKS() : kwKS(kWordMakerId) {}
  Status RunOnBBO(kwBBO* word) override {
    ++runs;
    std::string t;
    for (kwBBO* c : AnalyzerTest::Members(word->GetChildren())) {
      auto* r = dynamic_cast<kwCharResult*>(c->FirstKSEntry());
      const int32_t ch = r ? r->GetSingleChar() : 0;
      t += ch ? static_cast<char>(ch) : '?';
    }
    auto* result = new (PoolGlobals().bbPool) kwWordResult(kWordMakerId, 90);
    if (Status st = result->SetString(t.c_str()); st != kStatusOk) return st;
    return word->AddKSEntry(result);
  }
  int runs = 0;
};

class LeaderTest : public AnalyzerTest {
 public:
  // A word at (y, x) of the characters of text: letters and digits 20 by 30,
  // dots 6 by 6, commas 6 by 8 (unless the sizes say otherwise), each with
  // the one reading of its character at 80 (a comma also reads I at 60).
  KW_WORD* Spelled(kwBBO* line, int16_t y, int16_t x, const std::string& text, int16_t dot = 6) {
    auto* w = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(y, y + 30, x, x));
    EXPECT_TRUE(TheBlackboard().AddChild(w, line));
    for (char ch : text) {
      const bool small = ch == '.' || ch == ',';
      const int16_t width = small ? (ch == ',' && dot != 6 ? 12 : dot) : 20;
      const int16_t height = small ? static_cast<int16_t>(ch == ',' ? (dot != 6 ? 14 : 8) : dot) : 30;
      auto* c = new (PoolGlobals().bbPool) KW_CHAR(kwRect(y + 30 - height, y + 30, x, x + width));
      EXPECT_TRUE(TheBlackboard().AddChild(c, w));
      EXPECT_EQ(c->AddSingleCandidateResult(28, ShapeOf(ch), 80), kStatusOk);
      if (ch == ',') EXPECT_EQ(c->AddSingleCandidateResult(29, ShapeOf('I'), 60), kStatusOk);
      MarkScored(c);
      w->Position().right = static_cast<int16_t>(x + width);
      x = static_cast<int16_t>(x + width + 2);
    }
    auto* result = new (PoolGlobals().bbPool) kwWordResult(20, 90);
    EXPECT_EQ(result->SetString(text.c_str()), kStatusOk);
    EXPECT_EQ(w->AddKSEntry(result), kStatusOk);
    return w;
  }
  kwRegion* ContentsRegion(const kwRect& box) {
    kwRegion* r = Region(box);
    r->capHeight = 40;
    return r;
  }
  // Each line's words' texts, joined by spaces.
  static std::vector<std::string> LineTexts(kwBBO& region) {
    std::vector<std::string> out;
    for (kwBBO* l : Members(region.GetChildren())) {
      std::string t;
      for (kwBBO* w : Members(l->GetChildren())) t += (t.empty() ? "" : " ") + TextOf(*w);
      out.push_back(t);
    }
    return out;
  }
  ReadingKS maker_;
};

TEST_F(LeaderTest, ATitleLeaderAndPageNumberBecomeThreeLines) {
  kwRegion* region = ContentsRegion(kwRect(100, 200, 100, 1000));
  kwTextLine* line = Line(region, kwRect(100, 130, 100, 1000));
  Spelled(line, 100, 100, "Tile.,.,.");
  Spelled(line, 100, 600, "12");
  ASSERT_EQ(SplitLeaderLines(*region, &maker_, nullptr), kStatusOk);
  EXPECT_EQ(maker_.runs, 2);  // the title and the leader cut apart
  std::vector<std::string> texts = LineTexts(*region);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{".....", "12", "Tile"}));
  EXPECT_FALSE(region->GetChildren().HasMember(*line));
  for (kwBBO* l : Members(region->GetChildren())) {
    ASSERT_EQ(l->GetChildren().Count(), 1);
    kwBBO* w = l->GetChildren().ItemAt(0);
    EXPECT_EQ(w->GetParent(), l);
    if (TextOf(*w) != ".....") continue;
    auto* best = dynamic_cast<kwWordResult*>(w->FirstKSEntry());
    EXPECT_EQ(best->GetConfidence(), 99);
    EXPECT_TRUE(best->GetWordSpells());
    // The commas read full stops from the analyzer first, their own readings after.
    for (kwBBO* c : Members(w->GetChildren())) {
      auto* first = dynamic_cast<kwCharResult*>(c->FirstKSEntry());
      EXPECT_EQ(first->GetSingleChar(), '.');
      if (first->GetKSId() != kPageStructureAnalyzerId) continue;
      EXPECT_EQ(first->GetConfidence(), 81);
      auto* second = dynamic_cast<kwCharResult*>(c->GetKSEntry(1));
      auto* third = dynamic_cast<kwCharResult*>(c->GetKSEntry(2));
      ASSERT_TRUE(second && third);
      EXPECT_EQ(second->GetSingleChar(), ',');
      EXPECT_EQ(third->GetSingleChar(), 'I');
    }
  }
}

TEST_F(LeaderTest, SixDotsAndADigitBecomeOneLeaderWord) {
  kwRegion* region = ContentsRegion(kwRect(100, 200, 100, 1000));
  kwTextLine* line = Line(region, kwRect(100, 130, 100, 1000));
  KW_WORD* w = Spelled(line, 100, 100, "......7");
  ASSERT_EQ(SplitLeaderLines(*region, &maker_, nullptr), kStatusOk);
  EXPECT_EQ(maker_.runs, 0);
  EXPECT_EQ(w->GetParent(), line);
  auto* best = dynamic_cast<kwWordResult*>(w->FirstKSEntry());
  EXPECT_EQ(std::string(best->GetString().GetText()), ".......");
  EXPECT_EQ(best->GetConfidence(), 99);
  EXPECT_EQ(w->GetChildren().Count(), 7);
}

TEST_F(LeaderTest, WordsAndLinesWithoutLeadersAreLeftAlone) {
  kwRegion* region = ContentsRegion(kwRect(100, 400, 100, 1000));
  kwTextLine* plain = Line(region, kwRect(100, 130, 100, 1000));
  KW_WORD* see = Spelled(plain, 100, 100, "Tee");
  KW_WORD* ref = Spelled(plain, 100, 300, "T.7");
  kwTextLine* dotsOnly = Line(region, kwRect(200, 230, 100, 1000));
  KW_WORD* stops = Spelled(dotsOnly, 200, 100, "......");
  // Two dots after a title: the word is cut, but no "..." in the line: one line stays.
  kwTextLine* two = Line(region, kwRect(300, 330, 100, 1000));
  Spelled(two, 300, 100, "Tel..");
  ASSERT_EQ(SplitLeaderLines(*region, &maker_, nullptr), kStatusOk);
  EXPECT_EQ(Members(plain->GetChildren()), (std::vector<kwBBO*>{see, ref}));
  EXPECT_EQ(TextOf(*ref), "T.7");
  EXPECT_EQ(Members(dotsOnly->GetChildren()), (std::vector<kwBBO*>{stops}));
  EXPECT_EQ(dynamic_cast<kwWordResult*>(stops->FirstKSEntry())->GetConfidence(), 90);
  EXPECT_EQ(LineTexts(*region), (std::vector<std::string>{"Tee T.7", "......", "Tel .."}));
  EXPECT_TRUE(region->GetChildren().HasMember(*two));
}

TEST_F(LeaderTest, DotStatisticsStayFixedAfterTwentyDots) {
  // Twenty dots of 10 by 10 first; then a word of thirty dots of 2 by 2 and a
  // 12 by 14 comma, which only the fixed statistics (mean 10) find dot-sized.
  kwRegion* region = ContentsRegion(kwRect(100, 300, 100, 2000));
  kwTextLine* first = Line(region, kwRect(100, 130, 100, 2000));
  Spelled(first, 100, 100, "T" + std::string(20, '.'), 10);
  kwTextLine* second = Line(region, kwRect(200, 230, 100, 2000));
  KW_WORD* late = Spelled(second, 200, 100, std::string(30, '.') + ",", 2);
  kwBBO* comma = late->GetChildren().ItemAt(30);
  ASSERT_EQ(SplitLeaderLines(*region, &maker_, nullptr), kStatusOk);
  auto* best = dynamic_cast<kwCharResult*>(comma->FirstKSEntry());
  EXPECT_EQ(best->GetSingleChar(), '.');
  EXPECT_EQ(best->GetKSId(), kPageStructureAnalyzerId);
}

TEST_F(LeaderTest, TheCleanUpStageCutsContentsLists) {
  kwRegion* contents = ContentsRegion(kwRect(100, 300, 100, 1000));
  for (int16_t y : {100, 200}) {
    kwTextLine* l = Line(contents, kwRect(y, y + 30, 100, 1000));
    Spelled(l, y, 100, "Tile........");
    Spelled(l, y, 600, "17");
  }
  kwRegion* prose = ContentsRegion(kwRect(500, 600, 100, 1000));
  Spelled(Line(prose, kwRect(500, 530, 100, 1000)), 500, 100, "Tell");
  ASSERT_EQ(ClassifyRegionContent(*contents), 3);
  kwPageStructureAnalyzerKS ks;
  ks.wordMaker = &maker_;
  ks.SetPage(page_, 300, 300);
  ASSERT_EQ(ks.MakeWorkLists(), kStatusOk);
  ks.FillWorkLists();
  EXPECT_EQ(ks.CleanUpFields(), kStatusOk);
  EXPECT_EQ(LineTexts(*contents), (std::vector<std::string>{"Tile", "........", "17", "Tile", "........", "17"}));
  EXPECT_EQ(LineTexts(*prose), (std::vector<std::string>{"Tell"}));
}

}  // namespace
