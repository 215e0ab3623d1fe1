// Pairing of lower and upper edge chains: which links survive the pruning
// sweep, and which single partner each chain keeps after resolution.
#include <gtest/gtest.h>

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

std::set<std::pair<int, int>> Links(kwObjList& lower) {
  std::set<std::pair<int, int>> links;
  for (kwObjNode* n = lower.GetHead(); n; n = n->GetNext())
    for (kwObjNode* m = n->GetItem()->GetLinks()->GetHead(); m; m = m->GetNext())
      links.insert({n->GetItem()->GetTop(), m->GetItem()->GetTop()});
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
    for (const Edge1& e : c.lower) {
      auto* g = new kwLowerEdge();
      g->start = kwPoint(e.y, e.x0);
      g->end = kwPoint(e.y, e.x1);
      ASSERT_EQ(finder.AddSegment(g), kStatusOk);
    }
    for (const Edge1& e : c.upper) {
      auto* g = new kwUpperEdge();
      g->start = kwPoint(e.y, e.x0);
      g->end = kwPoint(e.y, e.x1);
      ASSERT_EQ(finder.AddSegment(g), kStatusOk);
    }
    ASSERT_EQ(finder.PairChains(finder.LowerEdges(), finder.UpperEdges(), false), kStatusOk);
    EXPECT_EQ(Links(finder.LowerEdges()), c.paired);
    EXPECT_TRUE(Mutual(finder.LowerEdges(), finder.UpperEdges()));
    ASSERT_EQ(finder.ResolvePartners(finder.LowerEdges(), finder.UpperEdges(), false), kStatusOk);
    const std::set<std::pair<int, int>> resolved = Links(finder.LowerEdges());
    if (c.settled) EXPECT_EQ(resolved, c.resolved);
    for (kwObjNode* n = finder.LowerEdges().GetHead(); n; n = n->GetNext())
      EXPECT_LE(n->GetItem()->GetLinks()->Count(), 1);
    EXPECT_TRUE(c.settled || resolved.size() == 1);
    EXPECT_TRUE(Mutual(finder.LowerEdges(), finder.UpperEdges()));
  }
}

}  // namespace
