// Character cut search: glyphs drawn with PIL (DejaVu Sans) and bars with
// bridges, the width and spacing limits, the votes, the peaks and the walk
// that turns marks into cut columns.
#include "recognizer/layout/lines/charcutfinder.h"

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/contourfixture.h"
#include "recognizer/recog/core/character.h"

namespace {

class CharCutFinderTest : public ContourTest {
 protected:
  // A character of the picture's size at (top, left) inside a word of
  // that x-height and letter width (none for -1), its contours in its own coordinates.
  struct Glyph {
    KW_WORD* word = nullptr;
    KW_CHAR* character = nullptr;
    kwContourList contours;
    ~Glyph() {
      if (word) delete word;
      else delete character;
    }
  };
  static void Make(Glyph& g, const std::vector<std::string>& picture, int16_t xHeight, int16_t eWidth,
                   int16_t top = 40, int16_t left = 300) {
    const auto h = static_cast<int16_t>(picture.size()), w = static_cast<int16_t>(picture[0].size());
    const kwRect box(top, static_cast<int16_t>(top + h), left, static_cast<int16_t>(left + w));
    g.character = new (PoolGlobals().bbPool) KW_CHAR(box);
    if (xHeight >= 0) {
      g.word = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, box);
      g.word->SetXHeight(xHeight);
      g.word->SetEWidth(eWidth);
      ASSERT_TRUE(TheBlackboard().AddChild(g.character, g.word));
    }
    Trace(g.contours, picture);
  }
  // Two bars 12 rows high joined in column bridgeAt by a bridge of that many ink rows about the middle.
  static std::vector<std::string> Bars(int width, int bridgeAt, int bridgeRows) {
    std::vector<std::string> rows(12, std::string(static_cast<size_t>(width), '#'));
    const int first = 6 - bridgeRows / 2;
    for (int y = 0; y < 12; ++y)
      if (y < first || y >= first + bridgeRows) rows[static_cast<size_t>(y)][static_cast<size_t>(bridgeAt)] = '.';
    return rows;
  }
  static std::vector<int> Cuts(const kwCharCutFinder& f) { return std::vector<int>(f.cuts, f.cuts + f.cutCount); }
  static int Records(const kwItemGroup& group) {
    int n = 0;
    for (kwItemNode* node = group.GetFirstNode(); node; node = node->GetNext()) ++n;
    return n;
  }
};

// "oo" at 30 px with the second o moved one pixel into the first.
const std::vector<std::string> kTouchingOO = {
    "....######........######.....", "..##########....##########...", ".############..############..",
    ".####....#####.####....#####.", "####.......#######.......###.", "###........######........###.",
    "###.........#####.........###", "###.........#####.........###", "###.........#####.........###",
    "###.........#####.........###", "###........######........###.", "####.......#######.......###.",
    ".####....#####.####....#####.", ".############..############..", "..##########....##########...",
    "....######........######.....",
};

TEST_F(CharCutFinderTest, TouchingOsAreCutAtTheJoint) {
  Glyph g;
  Make(g, kTouchingOO, 16, 28);
  kwCharCutFinder finder;
  kwItemGroup group;
  ASSERT_EQ(finder.FindCharCuts(group, *g.character, g.contours), kStatusOk);
  EXPECT_EQ(finder.spacing, 4);
  EXPECT_EQ(finder.width, 29);
  EXPECT_EQ(finder.xHeight, 16);
  // The joint is column 14; the marks lie on it and the cut right after them, in page columns.
  ASSERT_EQ(finder.cutCount, 1);
  EXPECT_LE(std::abs(finder.cuts[0] - 300 - 14), 3);
  for (int c = 0; c < finder.width; ++c)
    if (finder.marks[c]) EXPECT_LE(std::abs(c - 14), 3) << c;
  // One cut path, through the ink, within the band of the search round the
  // cut's column (its spacing and one more): it crosses the joint's ink
  // from contour to contour and may follow an inner edge of an O on its way.
  ASSERT_EQ(Records(group), 1);
  const kwItemRec* record = group.GetFirstNode()->GetItem();
  const int16_t column = record->GetFirst();
  EXPECT_EQ(column, finder.cuts[0] - 300);
  ASSERT_GE(record->GetList()->Count(), 1);
  bool acrossInk = false;
  for (const kwSegmentList::Node* n = record->GetList()->First(); n; n = n->next) {
    EXPECT_LE(std::abs(n->segment->firstPoint->x - column), finder.spacing + 1);
    EXPECT_LE(std::abs(n->segment->secondPoint->x - column), finder.spacing + 1);
    acrossInk = acrossInk || (n->segment->firstContour && n->segment->secondContour);
  }
  EXPECT_TRUE(acrossInk);
}

TEST_F(CharCutFinderTest, WidthAndSpacingLimits) {
  struct Row {
    const char* name;
    int width, bridgeAt;
    int16_t eWidth;
    std::vector<int> cuts;  // character columns
  };
  const std::vector<Row> rows = {
      // A one-pixel bridge is a thin column (weight 5): the cut follows it.
      {"99 wide", 99, 50, 20, {51}},
      {"100 wide", 100, 50, 20, {}},
      // Spacing (92 + 4) / 8 = 12 needs 2 * 12 + 2 = 26 columns.
      {"26 wide, spacing 12", 26, 12, 92, {13}},
      {"25 wide, spacing 12", 25, 12, 92, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Glyph g;
    Make(g, Bars(row.width, row.bridgeAt, 1), 12, row.eWidth, 10, 0);
    kwCharCutFinder finder;
    kwItemGroup group;
    ASSERT_EQ(finder.FindCharCuts(group, *g.character, g.contours), kStatusOk);
    EXPECT_EQ(Cuts(finder), row.cuts);
    EXPECT_EQ(Records(group), static_cast<int>(row.cuts.size()));
  }
}

TEST_F(CharCutFinderTest, BridgesAndNoWord) {
  struct Row {
    const char* name;
    int bridgeRows;
    int16_t xHeight;
    std::vector<int> cuts;
  };
  const std::vector<Row> rows = {
      {"one row", 1, 12, {21}},
      {"two rows", 2, 12, {21}},
      // Outside a word the spacing is height / 8 and the notches give nothing.
      {"no word", 1, -1, {21}},
      // A bridge of half the height: notches in the top and bottom outlines over one stroke.
      {"six rows", 6, 12, {21}},
      // A plain bar has no joint.
      {"solid", 12, 12, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Glyph g;
    Make(g, Bars(40, 20, row.bridgeRows), row.xHeight, 20, 10, 0);
    kwCharCutFinder finder;
    kwItemGroup group;
    ASSERT_EQ(finder.FindCharCuts(group, *g.character, g.contours), kStatusOk);
    EXPECT_EQ(Cuts(finder), row.cuts);
  }
}

TEST_F(CharCutFinderTest, VotesWithinThreeColumns) {
  struct Row {
    const char* name;
    std::vector<std::pair<int16_t, int16_t>> votes;  // (column, weight) in order
    std::vector<int16_t> expected;                   // columns 0 .. 11
  };
  const std::vector<Row> rows = {
      {"equal weights: the later stays", {{4, 10}, {6, 10}}, {0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0}},
      {"a 5 beside a 10 erases itself", {{4, 10}, {6, 5}}, {0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0}},
      {"a 10 beside a 5 wins", {{4, 5}, {7, 10}}, {0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0}},
      {"four apart both stay", {{2, 10}, {6, 10}}, {0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 0, 0}},
      {"near the edges", {{0, 5}, {11, 5}, {9, 5}}, {5, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kwCharCutFinder finder;
    finder.width = 12;
    std::vector<int16_t> votes(12, 0);
    for (auto [c, w] : row.votes) finder.VoteColumn(c, w, votes.data());
    EXPECT_EQ(votes, row.expected);
  }
}

TEST_F(CharCutFinderTest, PeaksAndTheCutWalk) {
  struct PeakRow {
    std::vector<int16_t> scores, kept;
    int16_t largest;
  };
  const std::vector<PeakRow> peaks = {
      {{0, 3, 7, 7, 2, 0, -9, 4, 0}, {0, 0, 7, 0, 0, 0, -9, 0, 0}, 9},
      {{5, 5, 0, 1}, {5, 0, 0, 1}, 5},
      {{0, 0}, {0, 0}, 0},
  };
  for (const PeakRow& row : peaks) {
    std::vector<int16_t> scores = row.scores, work(scores.size());
    EXPECT_EQ(kwCharCutFinder::KeepPeaks(scores.data(), work.data(), static_cast<int16_t>(scores.size())), row.largest);
    EXPECT_EQ(scores, row.kept);
  }
  struct WalkRow {
    const char* name;
    std::vector<int> marked;
    std::vector<int> cuts;
  };
  const std::vector<WalkRow> walks = {
      {"the column after each mark", {5, 12}, {106, 113}},
      {"a mark at column 0 gives none", {0, 8}, {109}},
      {"a mark at the last column gives none", {4, 19}, {105}},
      {"no marks", {}, {}},
  };
  for (const WalkRow& row : walks) {
    SCOPED_TRACE(row.name);
    kwCharCutFinder finder;
    finder.width = 20;
    finder.left = 100;
    finder.spacing = 3;
    for (int c : row.marked) finder.marks[c] = kwCharCutFinder::kMarkCut;
    finder.PickCuts();
    std::vector<int> expected = row.cuts;
    EXPECT_EQ(Cuts(finder), expected);
  }
}

TEST_F(CharCutFinderTest, OutOfMemory) {
  Glyph g;
  Make(g, kTouchingOO, 16, 28);
  kwCharCutFinder finder;
  kwItemGroup group;
  // The scan lists' first array.
  PoolFailNthAllocation(PoolGlobals().bboPool, 1);
  EXPECT_EQ(finder.FindCharCuts(group, *g.character, g.contours), kStatusNoMemory);
  PoolFailNthAllocation(PoolGlobals().bboPool, 0);
  EXPECT_EQ(Records(group), 0);
}

}  // namespace
