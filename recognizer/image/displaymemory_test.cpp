// The display's memory procedures take their blocks from the bitmap pool and give them back.
#include "recognizer/image/displaymemory.h"

#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

class DisplayMemoryTest : public RecTest {};

TEST_F(DisplayMemoryTest, BlocksOfTheBitmapPool) {
  CreatePools();
  Pool* bmp = PoolGlobals().bmpPool;
  ASSERT_NE(bmp, nullptr);
  const int32_t before = PoolBlockCount(bmp);
  void* a = DisplayMemoryAlloc(1000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(PoolOfBlock(a), bmp);
  EXPECT_GE(PoolBlockSize(a), 1000u);
  EXPECT_EQ(PoolBlockCount(bmp), before + 1);
  DisplayMemoryFree(a);
  DisplayMemoryFree(nullptr);
  EXPECT_EQ(PoolBlockCount(bmp), before);
  PoolFailNthAllocation(bmp, 1);
  EXPECT_EQ(DisplayMemoryAlloc(16), nullptr);
  PoolFailNthAllocation(bmp, 0);
}

}  // namespace
