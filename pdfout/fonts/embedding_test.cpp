// The loaded-font cache and the spill file: five programs current at most, the least recently used one spilled, blocks read back as written.
#include "pdfout/fonts/embedding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfout/device/pdfalloc.h"
#include "pdfout/fonts/fontprogram.h"
#include "pdfout/testing/outputtest.h"

namespace {

// A writer that records which programs it was asked to spill.
std::vector<FontProgramRecord*> g_spilled;
void RecordSpill(FontProgramRecord* p) { g_spilled.push_back(p); }
const EmbeddingWriter kRecordingWriter = {nullptr, nullptr, nullptr, nullptr, nullptr, RecordSpill, nullptr};

class Embedding : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    ResetFontWriterGlobals();
    g_spilled.clear();
    for (int32_t i = 0; i < 7; ++i) {
      programs[i] = FontProgramRecord{};
      heads[i] = EmbeddingWriterHead{0, &kRecordingWriter};
      programs[i].writer = &heads[i];
    }
  }
  void TearDown() override {
    ResetFontWriterGlobals();
    OutputTest::TearDown();
  }
  bool Loaded(int32_t i) {
    FontProgramRecord* now[kLoadedFontSlots];
    int32_t n = LoadedFontPrograms(now);
    for (int32_t k = 0; k < n; ++k)
      if (now[k] == &programs[i]) return true;
    return false;
  }
  FontProgramRecord programs[7];
  EmbeddingWriterHead heads[7];
};

TEST_F(Embedding, TheLeastRecentlyUsedOfFiveIsSpilled) {
  for (int32_t i = 0; i < 5; ++i) MakeWriterCurrent(&programs[i]);
  EXPECT_TRUE(g_spilled.empty());
  // Program 0 is used again, so program 1 is the oldest when a sixth comes.
  MakeWriterCurrent(&programs[0]);
  MakeWriterCurrent(&programs[5]);
  ASSERT_EQ(g_spilled.size(), 1u);
  EXPECT_EQ(g_spilled[0], &programs[1]);
  EXPECT_FALSE(Loaded(1));
  EXPECT_TRUE(Loaded(0));
  EXPECT_TRUE(Loaded(5));
  // The current program again: nothing moves.
  MakeWriterCurrent(&programs[5]);
  EXPECT_EQ(g_spilled.size(), 1u);
  MakeWriterCurrent(&programs[1]);
  ASSERT_EQ(g_spilled.size(), 2u);
  EXPECT_EQ(g_spilled[1], &programs[2]);
  // A program whose writer goes leaves its slot free; no spill for the next one.
  ForgetWriterProgram(&programs[3]);
  MakeWriterCurrent(&programs[6]);
  EXPECT_EQ(g_spilled.size(), 2u);
  EXPECT_TRUE(Loaded(6));
  EXPECT_FALSE(Loaded(3));
}

TEST_F(Embedding, SpilledBlocksComeBackAsWritten) {
  std::vector<FontBlock> blocks;
  for (int32_t i = 0; i < 40; ++i) {
    int32_t n = 1 + i * 37 % 700;
    FontBlock b{static_cast<uint8_t*>(PDFAlloc(static_cast<uint32_t>(n))), 0, n};
    for (int32_t k = 0; k < n; ++k) b.data[k] = static_cast<uint8_t>(i * 7 + k);
    blocks.push_back(b);
  }
  int64_t previous = 0;
  for (FontBlock& b : blocks) {
    ASSERT_TRUE(SpillBlock(&b, true));
    EXPECT_EQ(b.data, nullptr);
    EXPECT_GT(b.spillPosition, previous);  // after the leading byte, each at the end
    previous = b.spillPosition;
  }
  // Spilled once: a second spill of the reloaded block keeps its place.
  for (int32_t i = 39; i >= 0; --i) {
    FontBlock& b = blocks[static_cast<size_t>(i)];
    int64_t at = b.spillPosition;
    ASSERT_TRUE(ReloadBlock(&b));
    for (int32_t k = 0; k < b.length; ++k) ASSERT_EQ(b.data[k], static_cast<uint8_t>(i * 7 + k)) << i;
    ASSERT_TRUE(SpillBlock(&b, false));
    EXPECT_EQ(b.spillPosition, at);
    FreeBlockData(&b);
  }
  // Never spilled and not held: nothing to read back.
  FontBlock empty{nullptr, 0, 10};
  EXPECT_FALSE(ReloadBlock(&empty));
  // After the reset the file is gone: a spilled block cannot come back.
  ResetFontWriterGlobals();
  EXPECT_FALSE(ReloadBlock(&blocks[0]));
}

}  // namespace
