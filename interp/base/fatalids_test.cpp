// Tests of the fatal-id registry check.
#include "interp/base/fatalids.h"

#include <gtest/gtest.h>

namespace {

// Feeds small tables to FatalIdsUnique and checks its answer for distinct ids, an id repeated in
// one table or across two, and the id 0.
constexpr FatalIdEntry kA[] = {{0x100, "a"}, {0x101, "b"}};
constexpr FatalIdEntry kB[] = {{0x200, "c"}};
constexpr FatalIdEntry kTwiceInOne[] = {{0x300, "d"}, {0x300, "e"}};
// Shares 0x101 with kA. Listed after kB and kA, it makes the check find a clash that does not
// involve the first table.
constexpr FatalIdEntry kSharesWithA[] = {{0x400, "f"}, {0x101, "g"}};
constexpr FatalIdEntry kZero[] = {{0, "h"}};

TEST(FatalIds, UniqueWithinAndAcrossTables) {
  struct Row {
    const char* name;
    bool unique;
    bool expected;
  };
  const Row rows[] = {
      {"one table", FatalIdsUnique({kA}), true},
      {"two tables", FatalIdsUnique({kA, kB}), true},
      {"an id twice in one table", FatalIdsUnique({kTwiceInOne}), false},
      {"an id in two tables", FatalIdsUnique({kB, kA, kSharesWithA}), false},
      {"the id 0", FatalIdsUnique({kA, kZero}), false},
  };
  for (const Row& r : rows) EXPECT_EQ(r.unique, r.expected) << r.name;
}

}  // namespace
