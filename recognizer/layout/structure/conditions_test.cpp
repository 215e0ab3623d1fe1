/*
 * Checks single conditions first, then the choice of one candidate from a table. Cond builds the
 * conditions, and those with a reference keep the address of a local variable, which must live as
 * long as they are tested.
 */
#include "recognizer/layout/structure/conditions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "recognizer/testks/recenv.h"

namespace {

// strncpy fills the rest of op with zeros, so a short operator is terminated.
kwCondition Cond(const char* op, int16_t constant, const int16_t* ref = nullptr, char arith = '+') {
  kwCondition c;
  std::strncpy(c.op, op, sizeof c.op);
  c.constant = constant;
  c.ref = ref;
  c.arith = arith;
  return c;
}

TEST(Conditions, EachOperatorAndReferenceForm) {
  ResetRecognizerState();
  // The rows with a reference derive their bound from this: 10 - 3 = 7, so 8 passes ">" and 7
  // doesn't, while 10 / 3 gives 3.
  int16_t ten = 10;
  struct Row {
    const char* name;
    kwCondition c;
    int16_t value;
    int32_t expected;
  } rows[] = {
      {"empty accepts", Cond("", 5), -32768, 1},
      {"== holds", Cond("==", 5), 5, 1},
      {"== fails", Cond("==", 5), 6, 0},
      {"!= holds", Cond("!=", 5), 6, 1},
      {"!= fails", Cond("!=", 5), 5, 0},
      {"> on ref - 3 above 7", Cond(">", 3, &ten, '-'), 8, 1},
      {"> on ref - 3 at 7", Cond(">", 3, &ten, '-'), 7, 0},
      {">= at", Cond(">=", 4), 4, 1},
      {">= below", Cond(">=", 4), 3, 0},
      {"< holds", Cond("<", 4), 3, 1},
      {"< at", Cond("<", 4), 4, 0},
      {"<= at", Cond("<=", 4), 4, 1},
      {"<= above", Cond("<=", 4), 5, 0},
      {"ref + 2", Cond("==", 2, &ten, '+'), 12, 1},
      {"ref * 4", Cond("==", 4, &ten, '*'), 40, 1},
      {"ref / 3 truncates", Cond("==", 3, &ten, '/'), 3, 1},
      {"a zero divisor leaves the reference", Cond("==", 0, &ten, '/'), 10, 1},
      {"other arith divides", Cond("==", 2, &ten, 'x'), 5, 1},
      {"operator => is invalid", Cond("=>", 0), 0, -3},
      {"operator === is invalid", Cond("===", 0), 0, -3},
      {"operator = is invalid", Cond("=", 0), 0, -3},
  };
  for (const Row& r : rows) EXPECT_EQ(TestCondition(r.c, r.value), r.expected) << r.name;
}

TEST(Conditions, ReferenceIsReadWhenTested) {
  ResetRecognizerState();
  int16_t h = 10;
  const kwCondition c = Cond(">", 0, &h, '+');
  EXPECT_EQ(TestCondition(c, 11), 1);
  h = 20;  // the table stays; the value it names moved
  EXPECT_EQ(TestCondition(c, 11), 0);
}

// For the values 7 and -1, 7 strikes out candidate 0 and -1 strikes out candidate 2, which leaves
// index 1.
TEST(Conditions, UniqueMatchOverATable) {
  ResetRecognizerState();
  // Three candidates over two values.
  const kwCondition table[] = {
      Cond("==", 1), Cond("", 0),    // candidate 0: first value 1
      Cond(">", 5), Cond("<", 0),    // candidate 1: first above 5, second negative
      Cond(">", 5), Cond(">=", 0),   // candidate 2: first above 5, second not negative
  };
  int16_t alive[3];
  struct Row {
    const char* name;
    // The count is also the row width of the table. With a count of 1 the candidates are its first
    // three conditions, "==" 1, the empty one and ">" 5; the value 7 fails the first and passes
    // the other two, hence -2.
    int16_t count;
    int16_t values[2];
    int32_t expected;
  } rows[] = {
      {"no values gives the first", 0, {0, 0}, 0},
      {"one survivor", 2, {1, 9}, 0},
      {"the second by its second value", 2, {7, -1}, 1},
      {"the third", 2, {7, 0}, 2},
      {"none left", 2, {3, 0}, -1},
      {"two left after the first value only", 1, {7, 0}, -2},
  };
  for (const Row& r : rows) EXPECT_EQ(FindUniqueMatch(r.count, 3, table, r.values, alive), r.expected) << r.name;
  const kwCondition bad[] = {Cond("==", 1), Cond("=>", 0)};
  // The first 1 meets "==" 1 and keeps the candidate alive, so the invalid "=>" is reached and
  // reported.
  const int16_t v[2] = {1, 1};
  EXPECT_EQ(FindUniqueMatch(2, 1, bad, v, alive), -3);
  // An invalid condition of a candidate already out is never tested.
  const int16_t w[2] = {2, 1};
  // Here 2 fails "==" 1, no candidate survives the first value, and the search ends with -1 before
  // "=>" comes up.
  EXPECT_EQ(FindUniqueMatch(2, 1, bad, w, alive), -1);
}

}  // namespace
