// Lists sorted by row, then column, merged by relinking their nodes.
#pragma once
#include <cstdint>

struct kwRowColNode {
  int16_t row;
  int16_t col;
  kwRowColNode* next;
};

// With equal row and column the node of list b goes first; an empty list gives the other.
kwRowColNode* MergeByRowCol(kwRowColNode* a, kwRowColNode* b);
// The same for two lists known to be non-empty.
kwRowColNode* MergeByRowColStep(kwRowColNode* a, kwRowColNode* b);
