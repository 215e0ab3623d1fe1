// Tests of the image memory budget: blocks within the budget, first-fit spilling, coalescing and row access.
#include "pdfout/images/samplememory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pdfout/testing/outputtest.h"

namespace {

class SampleMemory : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    ResetImageMemory();
  }
  void TearDown() override {
    ResetImageTempStream();
    FreeImageMemory(true);
    OutputTest::TearDown();
  }
  void Budget(const std::string& value) {
    SetWriterParam("ImageMemory", value);
    ResetImageMemory();
    OpenImageTempStream();
  }
};

TEST_F(SampleMemory, BudgetParameterTable) {
  const struct {
    const char* value;
    int64_t total;
  } cases[] = {{"5000", 5000}, {"-20", 0}, {"(big)", 0}, {"12.5", 0}, {"0", 0}};
  for (const auto& c : cases) {
    Budget(c.value);
    EXPECT_EQ(GetImageMemoryState().total, c.total) << c.value;
    ResetImageTempStream();
  }
}

TEST_F(SampleMemory, BlocksWithinTheBudgetStayInMemory) {
  Budget("1000");
  SampleBlock* a = AllocSampleBlock(100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, kSampleBlockMemory);
  EXPECT_EQ(GetImageMemoryState().remaining, int64_t(1000 - 100 - sizeof(SampleBlock)));
  // What does not fit is spilled; releasing gives the budget back.
  SampleBlock* b = AllocSampleBlock(1000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, kSampleBlockSpilled);
  ReleaseSampleBlock(a);
  EXPECT_EQ(GetImageMemoryState().remaining, 1000);
  EXPECT_EQ(GetImageMemoryState().memoryBlocks, 0);
  ReleaseSampleBlock(b);
}

TEST_F(SampleMemory, SpilledBlocksReuseFreedSpaceFirstFit) {
  Budget("0");
  SampleBlock* a = AllocSampleBlock(100);
  SampleBlock* b = AllocSampleBlock(50);
  SampleBlock* c = AllocSampleBlock(70);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->kind, kSampleBlockSpilled);
  EXPECT_EQ(b->offset, 100u);
  EXPECT_EQ(c->offset, 150u);
  EXPECT_EQ(GetImageMemoryState().spillEnd, 220u);
  // A freed block between two in use takes a request of equal or smaller size.
  ReleaseSampleBlock(b);
  SampleBlock* d = AllocSampleBlock(30);
  EXPECT_EQ(d->offset, 100u);
  SampleBlock* e = AllocSampleBlock(20);
  EXPECT_EQ(e->offset, 130u);
  // A larger one goes to the end of the file.
  ReleaseSampleBlock(d);
  SampleBlock* f = AllocSampleBlock(60);
  EXPECT_EQ(f->offset, 220u);
  // Free neighbours merge; free blocks at the end shrink the file.
  ReleaseSampleBlock(f);
  EXPECT_EQ(GetImageMemoryState().spillEnd, 220u);
  ReleaseSampleBlock(c);
  EXPECT_EQ(GetImageMemoryState().spillEnd, 150u);
  ReleaseSampleBlock(a);
  ReleaseSampleBlock(e);
  // Releasing the last block in use empties the list: the next starts at 0.
  EXPECT_EQ(GetImageMemoryState().spilledBlocks, 0);
  EXPECT_EQ(GetImageMemoryState().spillEnd, 0u);
  SampleBlock* g = AllocSampleBlock(10);
  EXPECT_EQ(g->offset, 0u);
  ReleaseSampleBlock(g);
}

TEST_F(SampleMemory, RowsRoundTripWhereverTheBlockLives) {
  for (const char* budget : {"0", "100000"}) {
    Budget(budget);
    SampleBlock* pad = AllocSampleBlock(7);
    SampleBlock* block = AllocSampleBlock(3 * 5);
    ASSERT_NE(block, nullptr);
    for (uint32_t r = 0; r < 3; ++r) {
      uint8_t row[5];
      for (int i = 0; i < 5; ++i) row[i] = uint8_t(r * 10 + i);
      PutSampleBlockRow(block, 5, r, row);
    }
    uint8_t buffer[5];
    for (uint32_t r : {2u, 0u, 1u}) {
      const uint8_t* row = GetSampleBlockRow(block, 5, r, buffer);
      for (int i = 0; i < 5; ++i) EXPECT_EQ(row[i], r * 10 + i) << budget << " row " << r;
    }
    // Rows past the block are an ioerror.
    uint8_t row[5] = {};
    EXPECT_EQ(RaisedErrorName([&] { PutSampleBlockRow(block, 5, 3, row); }), "ioerror");
    ReleaseSampleBlock(block);
    ReleaseSampleBlock(pad);
    ResetImageTempStream();
  }
  // An external block reads the caller's planes.
  const uint8_t p0[] = {1, 2, 3, 4}, p1[] = {5, 6, 7, 8};
  const uint8_t* planes[2] = {p0, p1};
  SampleBlock* x = AllocExternalSampleBlock(planes, 4);
  EXPECT_EQ(GetSampleBlockRow(x, 2, 1, nullptr, 1)[0], 7);
  ReleaseSampleBlock(x);
}

// The spilled file as a list of stretches, the way the budget is meant to
// keep it: first fit in offset order, a freed stretch joined with its free
// neighbours, free stretches of no bytes dropped and free ones at the end
// given back.
struct SpillModel {
  struct Stretch {
    uint64_t offset, size;
    bool inUse;
  };
  std::vector<Stretch> stretches;
  uint64_t end = 0;

  uint64_t Alloc(uint64_t size) {
    for (size_t i = 0; i < stretches.size(); ++i) {
      Stretch& s = stretches[i];
      if (s.inUse || s.size < size) continue;
      const Stretch rest{s.offset + size, s.size - size, false};
      s.size = size;
      s.inUse = true;
      const uint64_t at = s.offset;
      if (rest.size > 0) stretches.insert(stretches.begin() + long(i) + 1, rest);
      return at;
    }
    stretches.push_back({end, size, true});
    end += size;
    return end - size;
  }
  size_t IndexOf(uint64_t offset, uint64_t size) const {
    for (size_t i = 0; i < stretches.size(); ++i)
      if (stretches[i].inUse && stretches[i].offset == offset && stretches[i].size == size) return i;
    return stretches.size();
  }
  void Release(size_t i) {
    stretches[i].inUse = false;
    if (i + 1 < stretches.size() && !stretches[i + 1].inUse) {
      stretches[i].size += stretches[i + 1].size;
      stretches.erase(stretches.begin() + long(i) + 1);
    }
    if (i > 0 && !stretches[i - 1].inUse) {
      stretches[i - 1].size += stretches[i].size;
      stretches.erase(stretches.begin() + long(i));
      --i;
    }
    if (i + 1 == stretches.size()) {
      end = stretches[i].offset;
      stretches.pop_back();
    } else if (stretches[i].size == 0) {
      stretches.erase(stretches.begin() + long(i));
    }
  }
};

TEST_F(SampleMemory, SpilledBlocksFollowTheModelOfTheFileThroughRandomUse) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    Budget("0");
    std::mt19937 random(seed);
    SpillModel model;
    std::vector<SampleBlock*> held;
    for (int step = 0; step < 3000; ++step) {
      // Sizes include 0 (a band without rows); releases come in any order,
      // the first ones most often, as the bands of written images go.
      const bool alloc = held.empty() || random() % 100 < (step < 1500 ? 60u : 40u);
      if (alloc) {
        const uint64_t size = random() % 7 == 0 ? 0 : 1 + random() % 300;
        SampleBlock* b = AllocSampleBlock(size);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->kind, kSampleBlockSpilled);
        EXPECT_EQ(b->offset, model.Alloc(size)) << "seed " << seed << " step " << step << " size " << size;
        EXPECT_EQ(b->size, size);
        held.push_back(b);
      } else {
        const size_t k = random() % 3 == 0 ? random() % held.size() : 0;
        SampleBlock* b = held[k];
        const size_t i = model.IndexOf(b->offset, b->size);
        ASSERT_LT(i, model.stretches.size()) << "seed " << seed << " step " << step;
        model.Release(i);
        ReleaseSampleBlock(b);
        held.erase(held.begin() + long(k));
      }
      // The whole list, block by block, is the model's.
      size_t n = 0;
      const SampleBlock* previous = nullptr;
      for (const SampleBlock* b = FirstSpilledBlock(); b; previous = b, b = b->next, ++n) {
        ASSERT_LT(n, model.stretches.size()) << "seed " << seed << " step " << step;
        const SpillModel::Stretch& s = model.stretches[n];
        ASSERT_EQ(b->offset, s.offset) << "seed " << seed << " step " << step << " block " << n;
        ASSERT_EQ(b->size, s.size) << "seed " << seed << " step " << step << " block " << n;
        ASSERT_EQ(b->inUse != 0, s.inUse) << "seed " << seed << " step " << step << " block " << n;
        ASSERT_EQ(b->previous, previous) << "seed " << seed << " step " << step << " block " << n;
      }
      ASSERT_EQ(n, model.stretches.size()) << "seed " << seed << " step " << step;
      ASSERT_EQ(GetImageMemoryState().spillEnd, model.end) << "seed " << seed << " step " << step;
    }
    while (!held.empty()) {
      ReleaseSampleBlock(held.back());
      held.pop_back();
    }
    EXPECT_EQ(GetImageMemoryState().spilledBlocks, 0);
    EXPECT_EQ(GetImageMemoryState().spillEnd, 0u);
    ResetImageTempStream();
  }
}

TEST_F(SampleMemory, MemoryBlocksLeaveTheListInAnyOrder) {
  Budget("100000");
  std::vector<SampleBlock*> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(AllocSampleBlock(uint64_t(10 * (i + 1))));
  // The middle, the last, the first, then the rest: the budget comes back whole.
  for (int i : {2, 5, 0, 1, 4, 3}) {
    ReleaseSampleBlock(blocks[size_t(i)]);
    blocks[size_t(i)] = nullptr;
    int left = 0;
    for (SampleBlock* b : blocks) left += b != nullptr;
    EXPECT_EQ(GetImageMemoryState().memoryBlocks, left);
  }
  EXPECT_EQ(GetImageMemoryState().remaining, 100000);
  // The list still takes blocks after it was emptied.
  SampleBlock* again = AllocSampleBlock(5);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->kind, kSampleBlockMemory);
  EXPECT_EQ(GetImageMemoryState().memoryBlocks, 1);
  ReleaseSampleBlock(again);
}

TEST_F(SampleMemory, WorkRowsComeZeroedAndAStageInsideAStageGetsItsOwn) {
  Budget("0");
  const uint64_t small[3] = {10, 20, 0};
  uint8_t* rows[3];
  ASSERT_TRUE(TakeImageWorkRows(small, rows));
  uint8_t* first[3] = {rows[0], rows[1], rows[2]};
  // A second taker while they are held: buffers of its own, zeroed.
  uint8_t* inner[3];
  ASSERT_TRUE(TakeImageWorkRows(small, inner));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(inner[i], rows[i]);
    EXPECT_EQ(inner[i][0], 0);
  }
  GiveBackImageWorkRows(inner);
  // Written over, given back, taken again (and wider): zero over the whole asked length and 8 bytes more.
  for (int i = 0; i < 3; ++i) std::memset(rows[i], 0xA5, size_t(small[i] + 8));
  GiveBackImageWorkRows(rows);
  EXPECT_EQ(rows[0], nullptr);
  ASSERT_TRUE(TakeImageWorkRows(small, rows));
  EXPECT_EQ(rows[0], first[0]) << "the same buffers serve the next band";
  for (int i = 0; i < 3; ++i)
    for (uint64_t k = 0; k < small[i] + 8; ++k) ASSERT_EQ(rows[i][k], 0) << "buffer " << i << " byte " << k;
  for (int i = 0; i < 3; ++i) std::memset(rows[i], 0xA5, size_t(small[i] + 8));
  GiveBackImageWorkRows(rows);
  const uint64_t wide[3] = {4000, 30, 12000};
  ASSERT_TRUE(TakeImageWorkRows(wide, rows));
  for (int i = 0; i < 3; ++i)
    for (uint64_t k = 0; k < wide[i] + 8; ++k) ASSERT_EQ(rows[i][k], 0) << "buffer " << i << " byte " << k;
  GiveBackImageWorkRows(rows);
  // A length past 32 bits is refused with nothing held.
  const uint64_t huge[3] = {uint64_t(1) << 33, 1, 1};
  EXPECT_FALSE(TakeImageWorkRows(huge, rows));
  EXPECT_EQ(rows[0], nullptr);
}

}  // namespace
