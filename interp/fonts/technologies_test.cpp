/*
 * Tests the registry of font technologies, the life of the five work buffers from one build to the
 * next, and the font operators found at each language level. The buffer tests feed sizes through a
 * fake otherSubrs callback, then set up, acquire, grow and release, comparing the working
 * descriptors with the start-up ones. The last test restarts the core context for each level and
 * looks operators up by name.
 */
#include "interp/fonts/technologies.h"

#include <gtest/gtest.h>

#include "interp/base/errors.h"
#include "interp/memory/arbiter.h"
#include "interp/opsets.h"
#include "interp/vm/vm.h"
#include "tests/corecontext.h"

namespace {
namespace QUOR_UNITY_ID {

using TechnologyTest = CoreTest;

// Read by AskForBuffers at call time, so a test can change one size and run SetUpWorkBuffers again
// without registering a new technology.
uint32_t g_asked[kWorkBuffers];
int32_t AskForBuffers(int32_t, void* sizes, void*) {
  for (uint32_t i = 0; i < kWorkBuffers; ++i) static_cast<uint32_t*>(sizes)[i] = g_asked[i];
  return 0;
}

TEST_F(TechnologyTest, ALaterRegistrationHidesAnEarlierOne) {
  FontTechnology* first = NewFontTechnology(42, 0);
  EXPECT_EQ(FindFontTechnology(42), first);
  // A second registration under key 42 adds an entry instead of replacing the first, which the
  // count of two below confirms.
  FontTechnology* second = NewFontTechnology(42, 16);
  EXPECT_EQ(FindFontTechnology(42), second);
  EXPECT_EQ(FindFontTechnology(42 + 7), nullptr);  // the same bucket, another key
  // 42 and 49 both leave 0 when divided by 7, so lookup has to compare keys within the bucket.
  FontTechnology* other = NewFontTechnology(49, 0);
  EXPECT_EQ(FindFontTechnology(49), other);
  EXPECT_EQ(FindFontTechnology(42), second);
  int32_t count = 0;
  ForEachFontTechnology([](FontTechnology* t, void* n) { *static_cast<int32_t*>(n) += t->key == 42; }, &count);
  EXPECT_EQ(count, 2);
  // The default technology refuses to build.
  FontTechnology* d = FindFontTechnology(-1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->checkFont(d, MakeNull(), -1), 0);
  // The expected value is the error number plus one, which leaves 0 free to mean that nothing was
  // raised.
  EXPECT_EQ(Raised([&] { d->buildGlyph(d, nullptr); }), int32_t(PSError::invalidfont) + 1);
}

TEST_F(TechnologyTest, WithNoEngineAskingTheBuffersStayEmpty) {
  SetUpWorkBuffers();
  for (uint32_t i = 0; i < kWorkBuffers; ++i) EXPECT_EQ(StartUpBuffers()[i].size, 0u) << i;
  EXPECT_EQ(BorrowedBufferIndex(), -1);
  AcquireWorkBuffers();
  for (uint32_t i = 0; i < kWorkBuffers; ++i) EXPECT_EQ(WorkingBuffers()[i].data, nullptr) << i;
  ReleaseWorkBuffers();
}

TEST_F(TechnologyTest, BuffersBorrowTheScanBufferAndGrowForOneBuild) {
  FontProgramCallbacks callbacks{};
  callbacks.otherSubrs = AskForBuffers;
  FontTechnology* t = NewFontTechnology(1, 0);
  t->callbacks = &callbacks;
  const uint32_t sizes[kWorkBuffers] = {0, 1u << 30, 512, 100, 0};
  std::copy(sizes, sizes + kWorkBuffers, g_asked);
  // Larger than any scan buffer: that one fails to be allocated.
  EXPECT_NE(Raised([] { SetUpWorkBuffers(); }), 0);
  g_asked[1] = 3000;
  SetUpWorkBuffers();
  int32_t borrowed = BorrowedBufferIndex();
  ASSERT_EQ(borrowed, 1);  // the first size the scan buffer holds
  EXPECT_GE(StartUpBuffers()[1].size, 3000u);
  // The borrowed buffer has a size but no start-up address; its memory is filled in by
  // AcquireWorkBuffers.
  EXPECT_EQ(StartUpBuffers()[1].data, nullptr);
  EXPECT_EQ(StartUpBuffers()[0].size, 0u);
  EXPECT_EQ(StartUpBuffers()[2].size, 512u);
  AcquireWorkBuffers();
  WorkBuffer* w = WorkingBuffers();
  EXPECT_NE(w[1].data, nullptr);
  void* startUp = w[2].data;
  static_cast<uint8_t*>(startUp)[0] = 7;
  // 512 + 100 = 612 bytes, and the next multiple of 64 is 640, so the size must be at least that.
  ASSERT_EQ(GrowWorkBuffer(&w[2], 100, 1), 1);
  EXPECT_NE(w[2].data, startUp);
  EXPECT_EQ(w[2].size % 64, 0u);
  EXPECT_GE(w[2].size, 612u);
  EXPECT_EQ(static_cast<uint8_t*>(w[2].data)[0], 7);  // kept
  ASSERT_EQ(GrowWorkBuffer(&w[2], 100, 0), 1);          // the grown block is freed
  EXPECT_EQ(GrowWorkBuffer(&w[2], 0, 0), 1);
  // Copied by value, because ReleaseWorkBuffers clears the data pointers of the working
  // descriptors.
  WorkBuffer grown = w[2];
  void* scan = w[1].data;
  ASSERT_EQ(GrowWorkBuffer(&w[1], 100, 0), 1);  // past the scan buffer
  ASSERT_EQ(GrowWorkBuffer(&w[3], 70000, 0), 1);  // too large to keep
  ReleaseWorkBuffers();
  for (uint32_t i = 0; i < kWorkBuffers; ++i) EXPECT_EQ(w[i].data, nullptr) << i;
  EXPECT_EQ(StartUpBuffers()[2].data, startUp);
  // The next build starts with the block grown for buffer 2; the others
  // have their start-up memory again.
  AcquireWorkBuffers();
  EXPECT_EQ(WorkingBuffers()[2].data, grown.data);
  EXPECT_EQ(WorkingBuffers()[2].size, grown.size);
  EXPECT_EQ(WorkingBuffers()[1].data, scan);
  EXPECT_EQ(WorkingBuffers()[3].data, StartUpBuffers()[3].data);
  EXPECT_EQ(WorkingBuffers()[3].size, 100u);
  ReleaseWorkBuffers();
  // A second build that grows nothing must still find the block kept from the first.
  AcquireWorkBuffers();
  EXPECT_EQ(WorkingBuffers()[2].data, grown.data);
  ReleaseWorkBuffers();
  // When memory is reclaimed the kept block goes back to the heap.
  PageArbiter()->PurgeAndCompact(PageArbiter());
  AcquireWorkBuffers();
  // With the kept block gone, buffer 2 falls back to its start-up memory and its original 512
  // bytes.
  EXPECT_EQ(WorkingBuffers()[2].data, startUp);
  EXPECT_EQ(WorkingBuffers()[2].size, 512u);
  ReleaseWorkBuffers();
}



// The font operator sets by language level.
class FontSetsTest : public ::testing::Test {
 protected:
  // The level is global state, so it is put back to 2 for the tests that run afterwards.
  void TearDown() override { g_vmFormat.languageLevel = 2; }
};

TEST_F(FontSetsTest, LanguageLevel1HasOnlySets769And771) {
  struct Case {
    uint8_t level;
    bool level2Sets;
  };
  for (Case c : {Case{1, false}, Case{2, true}}) {
    // The level is set before the context starts, so that the lookups below see the operator sets
    // made for it.
    g_vmFormat.languageLevel = c.level;
    StartCoreContext();
    EXPECT_GE(OperatorIndexByName(769, "definefont"), 0) << int(c.level);
    EXPECT_GE(OperatorIndexByName(771, ".cidglyphrun"), 0) << int(c.level);
    EXPECT_EQ(OperatorIndexByName(770, "selectfont") >= 0, c.level2Sets) << int(c.level);
    EXPECT_EQ(OperatorIndexByName(770, "undefinefont") >= 0, c.level2Sets) << int(c.level);
    EXPECT_EQ(OperatorIndexByName(772, ".definefont") >= 0, c.level2Sets) << int(c.level);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
