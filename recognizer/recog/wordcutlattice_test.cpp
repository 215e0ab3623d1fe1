/*
 * Checks the lattice's storage and its rules for readings without running any recognizer. The
 * tests put hand-made lists into spans, apply one lattice operation and compare what is left.
 * Filter and Merge run over tables of boundary cases, while the storage test follows a single
 * lattice through growth, marking, clearing and reuse. A lattice allocates from the recognizer's
 * pools, so the fixture has to set these up before Hold is called.
 */
#include "recognizer/recog/wordcutlattice.h"

#include <gtest/gtest.h>

#include <string>

#include "recognizer/testks/recenv.h"

namespace {

class CutLatticeTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ResetRecognizerState();
    CreatePools();
    // Hold allocates from ksPool, so the general pool stands in when CreatePools leaves it unset.
    if (!PoolGlobals().ksPool) PoolGlobals().ksPool = PoolGlobals().bbPool;
  }
};

// Keeps the given order without sorting; a sixth distinct character would be dropped silently, as
// the result of Take is ignored.
kwCutAlternatives Of(std::initializer_list<std::pair<char, int16_t>> readings) {
  kwCutAlternatives a;
  for (const auto& [c, confidence] : readings) a.Take(static_cast<uint8_t>(c), confidence);
  return a;
}

// Flag bits are not shown, so an earlier reading prints like a fresh one.
std::string Text(const kwCutAlternatives& a) {
  std::string out;
  for (int16_t i = 0; i < a.count; ++i) out += std::string(1, static_cast<char>(CodeChar(a.codes[i]))) + std::to_string(a.confidences[i]) + " ";
  return out;
}

TEST_F(CutLatticeTest, FilterDropsWeakAndMisleadingReadings) {
  kwCutLattice lattice;
  ASSERT_EQ(lattice.Hold(1), kStatusOk);
  // Word height 30; an l needs 22 rows of ink (x-height 20 + 2).
  struct Case {
    char c;
    int16_t confidence;
    int16_t top, bottom;
    int16_t expected;  // -1: dropped
  };
  // The first two rows straddle the l limit: 30 - 4 - 4 = 22 passes, 30 - 4 - 5 = 21 does not. For
  // 81 the quarter is rounded down to 20, leaving 61.
  const Case cases[] = {
      {'l', 25, 4, 4, 25},  {'l', 25, 4, 5, -1}, {'l', 9, 0, 0, -1},  {'x', 25, 0, 0, -1}, {'x', 30, 0, 0, 30},
      {'1', 90, 0, 0, -1},  {'|', 90, 0, 0, -1}, {'(', 80, 0, 0, 60}, {')', 81, 0, 0, 61}, {'a', 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    lattice.At(1, 1) = Of({{c.c, c.confidence}});
    lattice.Top(1, 1) = c.top;
    lattice.Bottom(1, 1) = c.bottom;
    lattice.Filter(30, 22);
    const kwCutAlternatives& a = lattice.At(1, 1);
    if (c.expected < 0) {
      EXPECT_EQ(a.count, 0) << c.c << c.confidence;
    } else {
      ASSERT_EQ(a.count, 1) << c.c << c.confidence;
      EXPECT_EQ(a.confidences[0], c.expected) << c.c;
    }
  }
  // Readings of an earlier attempt are not judged again; survivors close up in order.
  lattice.At(1, 1) = Of({{'1', 90}, {'x', 10}, {'b', 70}});
  // Unmarked, the 1 would be dropped as a misleading character. The x falls below 30, so b moves
  // up into its place.
  lattice.At(1, 1).codes[0] |= kCodeEarlier;
  lattice.Filter(30, 22);
  EXPECT_EQ(Text(lattice.At(1, 1)), "190 b70 ");
}

TEST_F(CutLatticeTest, MergeOrdersByConfidenceAndKeepsEachCharacterOnce) {
  struct Case {
    kwCutAlternatives old, fresh;
    std::string expected;
  };
  // In the last case f65 is left out because five readings are already merged.
  const Case cases[] = {
      {Of({{'a', 80}, {'b', 50}}), Of({{'b', 60}, {'c', 50}}), "a80 b60 c50 "},
      // Equal confidences: the old one first.
      {Of({{'a', 50}}), Of({{'c', 50}}), "a50 c50 "},
      {Of({{'a', 50}}), Of({}), "a50 "},
      {Of({{'a', 90}, {'b', 80}, {'c', 70}}), Of({{'d', 85}, {'e', 75}, {'f', 65}}), "a90 d85 b80 e75 c70 "},
  };
  for (const Case& c : cases) {
    kwCutAlternatives fresh = c.fresh;
    kwCutLattice::Merge(c.old, &fresh);
    EXPECT_EQ(Text(fresh), c.expected);
  }
}

TEST_F(CutLatticeTest, HoldingMoreCutsKeepsTheSpansApart) {
  kwCutLattice lattice;
  // Four cuts get room for eight, so the next Hold must reallocate.
  ASSERT_EQ(lattice.Hold(3), kStatusOk);
  ASSERT_EQ(lattice.Hold(40), kStatusOk);
  // Gives every span its own pair of character and confidence, so two spans sharing a cell would
  // show up below.
  for (int16_t k = 1; k <= kwCutLattice::kMaxSpan; ++k)
    for (int16_t b = k; b <= 40; ++b) lattice.At(k, b) = Of({{static_cast<char>('a' + k), static_cast<int16_t>(b)}});
  for (int16_t k = 1; k <= kwCutLattice::kMaxSpan; ++k)
    for (int16_t b = k; b <= 40; ++b) {
      ASSERT_EQ(CodeChar(lattice.At(k, b).codes[0]), 'a' + k);
      ASSERT_EQ(lattice.At(k, b).confidences[0], b);
    }
  lattice.MarkEarlier();
  EXPECT_TRUE(lattice.At(6, 40).codes[0] & kCodeEarlier);
  lattice.ClearCounts();
  EXPECT_EQ(lattice.At(6, 40).count, 0);
  // Held again for fewer cuts: cleared.
  ASSERT_EQ(lattice.Hold(2), kStatusOk);
  // ClearCounts leaves confidences in place, so the 1 stored here earlier can only have gone
  // through Hold's clearing.
  EXPECT_EQ(lattice.At(1, 1).confidences[0], 0);
}

}  // namespace
