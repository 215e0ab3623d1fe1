/*
 * Checks the numbering of symbols across repeats, a free of the table and failed allocations.
 */
#include "recognizer/framework/symbols.h"

#include "recognizer/framework/object.h"
#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

using SymbolTest = RecTest;

TEST_F(SymbolTest, NumbersInOrderOfFirstSightContinuingAfterFree) {
  CreatePools();
  EXPECT_EQ(InternSymbol("PAGE_PREP"), 1);
  EXPECT_EQ(InternSymbol("DESKEW"), 2);
  EXPECT_EQ(InternSymbol("PAGE_PREP"), 1);
  // Case matters, so this is a third symbol.
  EXPECT_EQ(InternSymbol("page_prep"), 3);
  EXPECT_EQ(PoolBlockCount(PoolGlobals().bbPool) > 0, true);
  FreeSymbols();
  EXPECT_EQ(ObjectGlobals().created[kCountSymbol], 3);
  EXPECT_EQ(ObjectGlobals().destroyed[kCountSymbol], 3);
  // The nodes are gone but the count stayed at 3, so the old name is new again and gets 4.
  EXPECT_EQ(InternSymbol("PAGE_PREP"), 4);
  EXPECT_EQ(InternSymbol("DESKEW"), 5);
  EXPECT_EQ(InternSymbol("PAGE_PREP"), 4);
}

TEST_F(SymbolTest, NoMemoryGivesZeroAndLeavesTheTable) {
  CreatePools();
  EXPECT_EQ(InternSymbol("A"), 1);
  PoolFailNthAllocation(PoolGlobals().bbPool, 1);
  EXPECT_EQ(InternSymbol("B"), 0);
  // The node came, its name's buffer did not.
  PoolFailNthAllocation(PoolGlobals().utilPool, 1);
  EXPECT_EQ(InternSymbol("B"), 0);
  // The two failed tries used no number: B gets 2, right after A.
  EXPECT_EQ(InternSymbol("B"), 2);
  EXPECT_EQ(InternSymbol("A"), 1);
}

}  // namespace
