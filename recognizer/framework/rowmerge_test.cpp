/*
 * Merges short lists of nodes kept on the stack and checks the order of the places and which node
 * stands where.
 */
#include "recognizer/framework/rowmerge.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::string Walk(const kwRowColNode* n) {
  std::string s;
  for (; n; n = n->next) s += "(" + std::to_string(n->row) + "," + std::to_string(n->col) + ")";
  return s;
}

TEST(RowMerge, EqualPlacesTakeTheSecondListFirst) {
  kwRowColNode a2{2, 0, nullptr}, a1{1, 5, &a2};
  kwRowColNode b2{1, 9, nullptr}, b1{1, 5, &b2};
  kwRowColNode* merged = MergeByRowCol(&a1, &b1);
  EXPECT_EQ(Walk(merged), "(1,5)(1,5)(1,9)(2,0)");
  // Both nodes print as (1,5), so only their addresses show which came first.
  EXPECT_EQ(merged, &b1);
  EXPECT_EQ(merged->next, &a1);
  EXPECT_EQ(MergeByRowCol(nullptr, &a1), &a1);
  EXPECT_EQ(MergeByRowCol(&a1, nullptr), &a1);
  EXPECT_EQ(MergeByRowCol(nullptr, nullptr), nullptr);
  // Rows and columns compare as signed numbers, and the column counts only within equal rows.
  kwRowColNode c3{7, -1, nullptr}, c2{3, 2, &c3}, c1{-4, 0, &c2};
  kwRowColNode d1{3, 1, nullptr};
  EXPECT_EQ(Walk(MergeByRowColStep(&c1, &d1)), "(-4,0)(3,1)(3,2)(7,-1)");
}

}  // namespace
