// Rule tables of layout decisions: several candidate outcomes, one
// condition per measured value each; the outcome taken is the only one whose
// conditions all hold.
#pragma once
#include <cstdint>

// One condition: a comparison of a value with a reference value, which is
// the constant, or the value behind ref combined with the constant by arith
// ('+', '-', '*', any other character dividing). ref is read when the
// condition is tested, so a table built once follows the values it names.
struct kwCondition {
  char op[4] = {};
  int16_t constant = 0;
  char arith = '+';
  const int16_t* ref = nullptr;
};

// 1 when the value compares with the reference value by op, 0 when not, -3
// when op is not empty nor one of "==", "!=", ">", ">=", "<", "<=".
int32_t TestCondition(const kwCondition& condition, int16_t value);
// The table holds candidates x valueCount conditions, candidate k's
// condition for value i at k x valueCount + i. The index of the one
// candidate whose conditions hold for every value; -1 when none does, -2
// when several do, -3 when a condition is invalid. alive is a work array of
// one entry per candidate.
int32_t FindUniqueMatch(int16_t valueCount, int16_t candidates, const kwCondition* table, const int16_t* values,
                        int16_t* alive);
