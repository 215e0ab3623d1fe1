// Pairing of lower and upper edge chains: which links survive the pruning
// sweep, and which single partner each chain keeps after resolution.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recognizer/layout/lines/linechains.h"
#include "recognizer/layout/lines/linefinder.h"
#include "recognizer/layout/lines/linefixture.h"

namespace {

class LinePairingTest : public LineFinderFixture {};

// A straight edge at row y from x0 to x1 (lower edges run right, upper left).
struct Edge1 {
  int16_t y, x0, x1;
};

struct PairCase {
  std::string name;
  std::vector<Edge1> lower, upper;
  // Links as (lower row, upper row), after pairing and after resolution
  // (where the rules decide; otherwise each chain keeps one of its partners).
  std::set<std::pair<int, int>> paired, resolved;
  bool settled = true;
};

// Turned a quarter for the vertical case: row y becomes column kTurn - y
// and x becomes y, so lower edges become left edges and upper edges right ones.
constexpr int kTurn = 100;

void AddEdges(kwLineFinder& finder, const std::vector<Edge1>& lower, const std::vector<Edge1>& upper,
              bool vertical = false) {
  for (const std::vector<Edge1>* side : {&lower, &upper})
    for (const Edge1& e : *side) {
      kwEdgeSegment* g = nullptr;
      if (vertical) {
        g = side == &lower ? static_cast<kwEdgeSegment*>(new kwLeftEdge()) : new kwRightEdge();
        g->start = kwPoint(e.x0, static_cast<int16_t>(kTurn - e.y));
        g->end = kwPoint(e.x1, static_cast<int16_t>(kTurn - e.y));
      } else {
        g = side == &lower ? static_cast<kwEdgeSegment*>(new kwLowerEdge()) : new kwUpperEdge();
        g->start = kwPoint(e.y, e.x0);
        g->end = kwPoint(e.y, e.x1);
      }
      ASSERT_EQ(finder.AddSegment(g), kStatusOk);
    }
}

// The row of a chain in the horizontal frame.
int Row(const kwLineItem* c, bool vertical) { return vertical ? kTurn - c->GetLeft() : c->GetTop(); }

std::set<std::pair<int, int>> Links(kwObjList& lower, bool vertical = false) {
  std::set<std::pair<int, int>> links;
  for (kwObjNode* n = lower.GetHead(); n; n = n->GetNext())
    for (kwObjNode* m = n->GetItem()->GetLinks()->GetHead(); m; m = m->GetNext())
      links.insert({Row(n->GetItem(), vertical), Row(m->GetItem(), vertical)});
  return links;
}

// Every link listed on one side is listed on the other.
bool Mutual(kwObjList& lower, kwObjList& upper) {
  for (kwObjList* side : {&lower, &upper})
    for (kwObjNode* n = side->GetHead(); n; n = n->GetNext())
      for (kwObjNode* m = n->GetItem()->GetLinks()->GetHead(); m; m = m->GetNext())
        if (!m->GetItem()->GetLinks()->HasItem(n->GetItem())) return false;
  return true;
}

TEST_F(LinePairingTest, PruningAndResolution) {
  const std::vector<PairCase> cases = {
      // Bars at rows 40..42 and 52..54: the lower bar's lower edge also faces
      // the upper bar's upper edge, hidden behind its own upper edge.
      {"two parallel bars keep their own pairs", {{43, 0, 220}, {55, 0, 220}}, {{40, 220, 0}, {52, 220, 0}},
       {{43, 40}, {55, 52}}, {{43, 40}, {55, 52}}},
      {"a nearer partner over all hides a farther one", {{55, 0, 220}}, {{52, 220, 0}, {40, 160, 100}},
       {{55, 52}}, {{55, 52}}},
      // Where the sweep starts (the right end) only the farther chain faces.
      {"a nearer partner over the left part hides nothing", {{55, 0, 220}}, {{52, 100, 0}, {40, 220, 0}},
       {{55, 52}, {55, 40}}, {{55, 40}}},
      {"a nearer partner over the middle hides nothing", {{55, 0, 220}}, {{52, 160, 100}, {40, 220, 0}},
       {{55, 52}, {55, 40}}, {{55, 40}}},
      // The nearer one covers the right end: the sweep goes on past its end
      // and finds the farther one nearest there.
      {"a nearer partner over the right part", {{55, 0, 220}}, {{52, 220, 120}, {40, 220, 0}},
       {{55, 52}, {55, 40}}, {}, false},
      // Beyond u's far end by more than 64 the sweep leaves u.
      {"a nearer partner over all and past the end", {{55, 60, 220}}, {{52, 220, 0}, {40, 220, 0}},
       {{55, 52}}, {{55, 52}}},
      {"the farther one shows only more than 64 past the far end", {{55, 100, 220}}, {{52, 220, 20}, {40, 220, 0}},
       {{55, 52}}, {{55, 52}}},
      {"the farther one shows within 64 past the far end", {{55, 100, 220}}, {{52, 220, 60}, {40, 220, 0}},
       {{55, 52}, {55, 40}}, {}, false},
      // A bar (upper edge 40, lower 43) and the lower edge 55 of a thicker
      // bar (upper edge 48) that also faces the first bar's upper edge: the
      // first bar's own lower edge lies between, so 55 keeps 48.
      {"a third chain between two partners", {{55, 0, 300}, {43, 50, 300}}, {{40, 300, 50}, {48, 200, 0}},
       {{55, 40}, {55, 48}, {43, 40}}, {{55, 48}, {43, 40}}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    kwLineFinder finder;
    ASSERT_NO_FATAL_FAILURE(AddEdges(finder, c.lower, c.upper));
    ASSERT_EQ(finder.PairChains(finder.LowerEdges(), finder.UpperEdges(), false), kStatusOk);
    EXPECT_EQ(Links(finder.LowerEdges()), c.paired);
    EXPECT_TRUE(Mutual(finder.LowerEdges(), finder.UpperEdges()));
    ASSERT_EQ(finder.ResolvePartners(finder.LowerEdges(), finder.UpperEdges(), false), kStatusOk);
    const std::set<std::pair<int, int>> resolved = Links(finder.LowerEdges());
    if (c.settled) {
      EXPECT_EQ(resolved, c.resolved);
    }
    for (kwObjNode* n = finder.LowerEdges().GetHead(); n; n = n->GetNext())
      EXPECT_LE(n->GetItem()->GetLinks()->Count(), 1);
    EXPECT_TRUE(c.settled || resolved.size() == 1);
    EXPECT_TRUE(Mutual(finder.LowerEdges(), finder.UpperEdges()));
  }
}

}  // namespace

namespace {

// A chain of the upper list: its row, its along extent, the rows of the
// lower chains it is linked with.
struct ChainRow {
  int top, left, right;
  std::set<int> links;
  bool operator==(const ChainRow&) const = default;
};

std::vector<ChainRow> Chains(kwObjList& list, bool vertical) {
  std::vector<ChainRow> out;
  for (kwObjNode* n = list.GetHead(); n; n = n->GetNext()) {
    kwLineItem* c = n->GetItem();
    ChainRow row{Row(c, vertical), AlongMin(c, vertical), AlongMax(c, vertical), {}};
    for (kwObjNode* m = c->GetLinks()->GetHead(); m; m = m->GetNext()) row.links.insert(Row(m->GetItem(), vertical));
    out.push_back(row);
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const ChainRow& r) {
  os << "{" << r.top << ", " << r.left << ".." << r.right << ", {";
  for (int l : r.links) os << l << " ";
  return os << "}}";
}

struct CutCase {
  std::string name;
  std::vector<Edge1> lower, upper;  // consecutive upper edges of one row chain up
  std::set<std::pair<int, int>> resolved;
  std::vector<ChainRow> upperAfter;  // the upper list in list order
};

TEST_F(LinePairingTest, OverlapCut) {
  // o is the lower edge at row 55 from 0 to 300 in every case; upper edges
  // of one row that continue each other form one chain.
  const std::vector<CutCase> cases = {
      // r (row 52) runs from 300 to 100, s (row 40, farther) from 200 to 0:
      // s's part over r goes to a chain of its own, which o drops; then r,
      // facing more of o, is kept.
      {"the later partner's part over the earlier is cut off",
       {{55, 0, 300}},
       {{52, 300, 200}, {52, 200, 100}, {40, 200, 100}, {40, 100, 0}},
       {{55, 52}},
       {{40, 0, 100, {}}, {52, 100, 300, {55}}, {40, 100, 200, {}}}},
      // r (row 40) over all of o, s (row 52, nearer) from 200 to 0: r's part
      // after its first segment is cut off, and the walk going on with it
      // finds it behind s all along, so o drops it; of r's rest and s, s
      // faces more of o. Left whole, r would stay as the earlier partner
      // spanning s.
      {"the earlier partner's part past the overlap is cut off and walked on",
       {{55, 0, 300}},
       {{40, 300, 200}, {40, 200, 100}, {40, 100, 0}, {52, 200, 0}},
       {{55, 52}},
       {{52, 0, 200, {55}}, {40, 200, 300, {}}, {40, 0, 200, {}}}},
      // As above with s only from 200 to 150: o keeps both parts of r, and
      // the cut-off part, which spans s and faces more of o than the rest,
      // stays o's partner at the end.
      {"the earlier partner's cut-off part stays",
       {{55, 0, 300}},
       {{40, 300, 200}, {40, 200, 100}, {40, 100, 0}, {52, 200, 150}},
       {{55, 40}},
       {{52, 150, 200, {}}, {40, 200, 300, {}}, {40, 0, 200, {55}}}},
      // s's first segment (row 44) lies behind r (row 45), its second (row
      // 46) in front: both are cut in one call.
      {"both partners cut",
       {{55, 0, 300}},
       {{45, 300, 200}, {45, 200, 100}, {45, 100, 0}, {44, 260, 200}, {46, 200, 0}},
       {{55, 46}},
       {{46, 0, 200, {55}}, {45, 200, 300, {}}, {44, 200, 260, {}}, {45, 0, 200, {}}}},
  };
  // Each case also turned a quarter, as left and right edges.
  for (const CutCase& c : cases)
    for (bool vertical : {false, true}) {
      SCOPED_TRACE(c.name + (vertical ? ", vertical" : ""));
      kwLineFinder finder;
      ASSERT_NO_FATAL_FAILURE(AddEdges(finder, c.lower, c.upper, vertical));
      kwObjList& a = vertical ? static_cast<kwObjList&>(finder.LeftEdges()) : finder.LowerEdges();
      kwObjList& b = vertical ? static_cast<kwObjList&>(finder.RightEdges()) : finder.UpperEdges();
      ASSERT_EQ(finder.PairChains(a, b, vertical), kStatusOk);
      ASSERT_EQ(Links(a, vertical).size(), 2u);
      ASSERT_EQ(finder.ResolvePartners(a, b, vertical), kStatusOk);
      EXPECT_EQ(Links(a, vertical), c.resolved);
      EXPECT_EQ(Chains(b, vertical), c.upperAfter);
      EXPECT_TRUE(Mutual(a, b));
    }
}

}  // namespace
