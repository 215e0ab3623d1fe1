// Tests of the filter framework: delivery with a held-back byte, unget, owned blocks, closing sources.
#include "interp/stream/filters/framework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/stream/filters/sources.h"
#include "tests/filtertools.h"
#include "tests/memtest.h"

namespace {

// Exercises the filter framework through pass-through filters opened over byte sources, and
// through a filter stream that counts its closes. The tests call the stream procs directly and
// look at the flags beside the bytes, because end of file is raised together with the last byte
// and not on the read after it. Block allocation is tested against the slots of a single open
// filter. SetUp starts test memory before a test body opens its streams.
struct FrameworkTest : ::testing::Test {
  void SetUp() override { StartTestMemory(); }
};

// A pass-through filter over a byte source: the whole source in one fill.
StreamRecord* OpenPassAll(ByteSource* src) { return OpenSubFileDecode(LinkToStream(src->stream), 0, nullptr, 0, MakeNull()); }

TEST_F(FrameworkTest, EndOfFileIsSetWhileTheLastByteIsRead) {
  for (const char* text : {"a", "ab", "abc"}) {
    SCOPED_TRACE(text);
    ByteSource src;
    OpenByteSource(&src, text);
    StreamRecord* f = OpenPassAll(&src);
    ASSERT_NE(f, nullptr);
    std::string got;
    for (size_t i = 0; text[i]; ++i) {
      // The flag must still be clear before the read that returns the last byte. For "a" the one
      // read both returns 'a' and sets the flag.
      EXPECT_FALSE(f->flags & kStreamEOF) << i;
      got.push_back(static_cast<char>(StreamGetChar(f)));
    }
    EXPECT_EQ(got, text);
    EXPECT_TRUE(f->flags & kStreamEOF);
    EXPECT_EQ(StreamGetChar(f), -1);
    EXPECT_EQ(f->procs->Close(f), 0);
  }
}

TEST_F(FrameworkTest, UngetAfterTheLastByteRedeliversItOnce) {
  ByteSource src;
  OpenByteSource(&src, "xyz");
  StreamRecord* f = OpenPassAll(&src);
  EXPECT_EQ(ReadToEnd(f).bytes, "xyz");
  // After the end one byte can be pushed back, which clears the end flag again. A second push-back
  // is refused with -1, and reading the 'z' sets the flag once more.
  EXPECT_EQ(f->procs->UngetChar('z', f), 'z');
  EXPECT_FALSE(f->flags & kStreamEOF);
  EXPECT_EQ(f->procs->UngetChar('y', f), -1);
  EXPECT_EQ(StreamGetChar(f), 'z');
  EXPECT_TRUE(f->flags & kStreamEOF);
  EXPECT_EQ(StreamGetChar(f), -1);
  // Inside the data the ordinary push-back works.
  ByteSource src2;
  OpenByteSource(&src2, "pq");
  StreamRecord* g = OpenPassAll(&src2);
  EXPECT_EQ(StreamGetChar(g), 'p');
  EXPECT_EQ(g->procs->UngetChar('p', g), 'p');
  EXPECT_EQ(ReadToEnd(g).bytes, "pq");
  f->procs->Close(f);
  g->procs->Close(g);
}

TEST_F(FrameworkTest, BlocksUseEightSlotsAndComeBackWhenFreed) {
  ByteSource src;
  OpenByteSource(&src, "");
  StreamRecord* f = OpenPassAll(&src);
  std::vector<void*> blocks;
  for (int i = 0; i < kFilterBlockSlots; ++i) {
    // Even slots get 20000 bytes and odd ones 100, so blocks[3] below is a small block.
    int32_t size = (i % 2) ? 100 : 20000;  // small and large blocks
    void* b = FilterAlloc(size, f);
    ASSERT_NE(b, nullptr) << i;
    const uint8_t* p = static_cast<const uint8_t*>(b);
    // Zeroing is sampled: a 100-byte block is checked at offsets 0 and 97.
    for (int32_t k = 0; k < size; k += 97) EXPECT_EQ(p[k], 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
    blocks.push_back(b);
  }
  // The limit is on the number of blocks, not on their size, so even 16 bytes are refused once the
  // slots are taken.
  EXPECT_EQ(FilterAlloc(16, f), nullptr);
  FilterFree(blocks[3], f);
  int dummy = 0;
  FilterFree(&dummy, f);  // not ours: left alone
  // One slot was freed, so exactly one allocation succeeds; a second success would mean that the
  // foreign address had released a slot too.
  EXPECT_NE(FilterAlloc(16, f), nullptr);
  EXPECT_EQ(FilterAlloc(16, f), nullptr);
  EXPECT_EQ(FilterAlloc(0, f), nullptr);
  EXPECT_EQ(f->procs->Close(f), 0);
}

// A source that counts its closes.
int g_closes = 0;
int32_t CountingClose(StreamRecord* s) {
  ++g_closes;
  return FilterClose(s);
}
// Procs not named here come from kDecodeFilterProcs.
const StreamProcs kCountingProcs = WithDefaultProcs(
    {
        .FillBuffer = FilterFillHeldOrEnd,
        .Close = CountingClose,
        .name = "!Counting",
    },
    kDecodeFilterProcs);

TEST_F(FrameworkTest, ClosingAFilterClosesOnlyOwnedSources) {
  // The loop value is both the ownership flag and the expected number of closes: 0 when not owned,
  // 1 when owned.
  for (int owned = 0; owned < 2; ++owned) {
    SCOPED_TRACE(owned);
    g_closes = 0;
    StreamRecord* inner = CreateFilter(&kCountingProcs, 0, LinkToObject(MakeNull()));
    inner->flags = kStreamReadable;
    FilterOf(inner)->owned = owned;
    StreamRecord* f = OpenSubFileDecode(LinkToStream(inner), 0, nullptr, 0, MakeNull());
    EXPECT_EQ(ReadToEnd(f).bytes, "");
    EXPECT_EQ(f->procs->Close(f), 0);
    EXPECT_EQ(g_closes, owned);
    // Without ownership the inner stream outlives the filter and the test must close it; with
    // ownership this would be a second close.
    if (!owned) inner->procs->Close(inner);
  }
}

TEST_F(FrameworkTest, ClassNamesTellFilterStreams) {
  ByteSource src;
  OpenByteSource(&src, "");
  EXPECT_FALSE(IsFilterStream(src.stream));
  StreamRecord* f = OpenPassAll(&src);
  EXPECT_TRUE(IsFilterStream(f));
  EXPECT_FALSE(IsProcFilterStream(f));
  StreamRecord* p = OpenProcReadStream(MakeNull());
  EXPECT_TRUE(IsProcFilterStream(p));
  p->procs->Close(p);
  f->procs->Close(f);
}

}  // namespace
