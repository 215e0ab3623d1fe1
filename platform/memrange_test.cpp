/*
 * Checks that blocks can be written to their last byte, convert to refs and back, and follow each
 * other without overlap.
 */
#include "platform/memrange.h"

#include <gtest/gtest.h>

#include "interp/base/memref.h"

TEST(MemRange, BlocksLieInsideTheRangeAndConvertToRefs) {
  ASSERT_TRUE(MemRangeReserve());
  MemRangeReset();
  auto* a = static_cast<uint8_t*>(MemRangeTakeBlock(5767168));
  ASSERT_NE(a, nullptr);
  a[0] = 1;
  a[5767167] = 2;
  Ref r = PtrToRef(a);
  EXPECT_GE(r, 8192u);  // the first page stays unused: 0 is null
  EXPECT_EQ(RefToPtr(r), a);
  EXPECT_EQ(RefToPtr(0), nullptr);
  EXPECT_EQ(PtrToRef(nullptr), 0u);
  auto* b = static_cast<uint8_t*>(MemRangeTakeBlock(100, 8));
  ASSERT_NE(b, nullptr);
  EXPECT_GE(b, a + 5767168);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  // 8 GiB exceeds the whole range, so the bounds check refuses it before committing anything.
  EXPECT_EQ(MemRangeTakeBlock(uint64_t(1) << 33), nullptr);
  MemRangeReset();
}
