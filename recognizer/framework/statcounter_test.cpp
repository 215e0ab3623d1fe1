/*
 * Checks how counts and sums travel through linked counters and how the two dump styles print
 * them. An Add on a child must reach the first parent as sums and the second parent as a counted
 * object. The dump test feeds the same counters to both styles, where the line style depends on
 * the title being written before the counter.
 */
#include "recognizer/framework/statcounter.h"

#include <sstream>

#include "recognizer/testks/recenv.h"

namespace {

using StatCounterTest = RecTest;

TEST_F(StatCounterTest, AChildCountsItselfAndPassesSumsUp) {
  kwStatCounter total, child, extra, grand;
  child.SetParent(&total);
  total.SetParent(&grand);
  child.Add(16, 1);
  EXPECT_EQ(child.GetCount(), 1);
  EXPECT_EQ(child.GetSizeSum(), 16);
  EXPECT_EQ(child.GetValueSum(), 1);
  EXPECT_EQ(total.GetCount(), 0);
  EXPECT_EQ(total.GetSizeSum(), 16);
  EXPECT_EQ(total.GetValueSum(), 1);
  EXPECT_EQ(grand.GetCount(), 0);
  EXPECT_EQ(grand.GetSizeSum(), 16);
  // A second parent counts what its child counts, and keeps it.
  kwStatCounter counted;
  counted.SetSecondParent(&extra);
  extra.SetParent(&grand);
  counted.Add(4, 2);
  EXPECT_EQ(extra.GetCount(), 1);
  EXPECT_EQ(extra.GetSizeSum(), 4);
  // The grand total stays at 16: extra received its 4 through AddLocal, which passes nothing on.
  EXPECT_EQ(grand.GetSizeSum(), 16);
  // The 10 joins the 16 passed up by the child, while the count becomes 1 from this call alone.
  total.Add(10, 0);
  EXPECT_EQ(total.GetCount(), 1);
  EXPECT_EQ(total.GetSizeSum(), 26);
  total.Reset();
  EXPECT_EQ(total.GetCount(), 0);
  EXPECT_EQ(total.GetSizeSum(), 0);
  child.Add(1, 1);
  EXPECT_EQ(total.GetSizeSum(), 1);  // the parent link stays
}

TEST_F(StatCounterTest, BothDumpStyles) {
  kwStatCounter words, chars, empty;
  words.Add(120, 3);
  // The sums become 3 + 4 = 7 for values and 120 + 80 = 200 for sizes; the dump prints the value
  // sum first.
  words.Add(80, 4);
  chars.Add(5, 9);
  std::ostringstream blocks;
  SetStatsDumpStyle(true);
  DumpStatsTitle(blocks, "Blackboard");
  words.Dump(blocks, "words", 0);
  chars.Dump(blocks, "chars", 1);
  empty.Dump(blocks, "none", 0);
  EXPECT_EQ(blocks.str(),
            "Blackboard Statistics\n"
            "\twords:                  2         7       200\n"
            "\t\tchars:                  1         9         5\n"
            "\tnone:                   0\n");
  std::ostringstream lines;
  SetStatsDumpStyle(false);
  DumpStatsTitle(lines, "Blackboard");
  words.Dump(lines, "words", 0);
  // Prints nothing, because words has already used up the title; a new title lets chars print.
  chars.Dump(lines, "chars", 0);
  DumpStatsTitle(lines, "Lists");
  chars.Dump(lines, "chars", 0);
  EXPECT_EQ(lines.str(),
            "Blackboard:             2         7\n"
            "Lists:                  1         9\n");
}

}  // namespace
