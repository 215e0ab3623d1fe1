/*
 * Evaluates rule tables by elimination: FindUniqueMatch goes through the values in order, and
 * TestCondition strikes out candidates until one, several or none remain. Neither function keeps
 * state between calls; the survivors are marked in the caller's alive array.
 */
#include "recognizer/layout/structure/conditions.h"

#include <cstring>

int32_t TestCondition(const kwCondition& condition, int16_t value) {
  const char* op = condition.op;
  // The bounded length copes with an op that fills its array without a terminator.
  const size_t length = strnlen(op, sizeof condition.op);
  if (length > 2) return -3;
  int32_t reference = condition.constant;
  if (condition.ref) {
    const int32_t base = *condition.ref;
    switch (condition.arith) {
      case '+': reference = base + condition.constant; break;
      case '-': reference = base - condition.constant; break;
      case '*': reference = base * condition.constant; break;
      default:
        // A division by a zero constant has no reference value: the
        // comparison is made with the value behind ref alone.
        reference = condition.constant != 0 ? base / condition.constant : base;
        break;
    }
    // The result wraps to 16 bits: 20000 * 2 is compared as -25536.
    reference = static_cast<int16_t>(reference);
  }
  const int32_t v = value;
  if (length == 0) return 1;
  if (length == 1) {
    if (op[0] == '>') return v > reference ? 1 : 0;
    if (op[0] == '<') return v < reference ? 1 : 0;
    return -3;
  }
  if (op[1] != '=') return -3;
  switch (op[0]) {
    case '=': return v == reference ? 1 : 0;
    case '!': return v != reference ? 1 : 0;
    case '>': return v >= reference ? 1 : 0;
    case '<': return v <= reference ? 1 : 0;
    default: return -3;
  }
}

int32_t FindUniqueMatch(int16_t valueCount, int16_t candidates, const kwCondition* table, const int16_t* values,
                        int16_t* alive) {
  if (candidates <= 0 || !alive) return -1;
  for (int16_t k = 0; k < candidates; ++k) alive[k] = 1;
  // Survivors as counted at the last value; with no values none was counted.
  int32_t survivors = 0;
  // With no values the loop is skipped, survivors stays 0 and candidate 0 is returned.
  for (int16_t i = 0; i < valueCount; ++i) {
    survivors = 0;
    for (int16_t k = 0; k < candidates; ++k) {
      // Conditions of a struck-out candidate aren't tested, so an invalid one there goes
      // unreported.
      if (!alive[k]) continue;
      const int32_t r = TestCondition(table[k * valueCount + i], values[i]);
      if (r == -3) return -3;
      if (r == 0) alive[k] = 0;
      else ++survivors;
    }
    // Stopping here also leaves the conditions of later values unchecked.
    if (survivors == 0) return -1;
  }
  if (survivors > 1) return -2;
  for (int16_t k = 0; k < candidates; ++k)
    if (alive[k]) return k;
  return -1;
}
