// Tests of the open-file cache: parking, reuse, eviction, uncached streams and memory pressure.
#include "interp/stream/filecache.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/memory/arbiter.h"
#include "interp/memory/caches.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "tests/filtertools.h"
#include "tests/memtest.h"
#include "tests/tempdir.h"

namespace {

// Drives the cache with temporary host files and an opener that counts its calls, so g_opens tells
// a reused parked stream from a fresh host open. Tests end their use of a stream through its
// Close, which parks a cached one, and probe its descriptor to see whether the host file is still
// held. The fixture rebuilds memory, named caches and streams before each test. The last test
// replaces host files with a stream class over a fixed array that cannot seek, to follow what
// happens when a parked stream fails to rewind.
int32_t g_opens = 0;

// The opener is part of the cache key, so a parked stream comes back only to calls that pass this
// same function. A failed open counts too, since the counter rises first.
StreamRecord* CountingOpen(const char* name, const char* access) {
  ++g_opens;
  return OpenOSFileStream(name, access);
}

// F_GETFD reads the descriptor's flags without moving the file position, and fails once the number
// is closed. A number that the host has handed out again would look open.
bool DescriptorOpen(int32_t fd) { return fcntl(fd, F_GETFD) != -1; }
int32_t Descriptor(StreamRecord* s) { return static_cast<HostStreamData*>(StreamPrivate(s))->descriptor; }

struct FileCacheTest : ::testing::Test {
  TempFolder t;
  void SetUp() override {
    StartTestMemory();
    ResetNamedCaches();
    ResetStreams();
    g_opens = 0;
  }
  StreamRecord* Open(const std::string& name, const char* access = "r") {
    return OpenCachedFile(t.At(name).c_str(), access, CountingOpen);
  }
};

TEST_F(FileCacheTest, OpenCloseOpenIsOneHostOpen) {
  t.Write("font", "0123456789");
  StreamRecord* s = Open("font");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(StreamGetChar(s), '0');
  EXPECT_EQ(StreamGetChar(s), '1');
  int32_t fd = Descriptor(s);
  EXPECT_EQ(s->procs->Close(s), 0);
  EXPECT_TRUE(DescriptorOpen(fd));  // parked, not closed
  // A parked stream counts as closed to its user, so a second Close is refused instead of parking
  // it twice.
  EXPECT_EQ(s->procs->Close(s), -1);
  StreamRecord* again = Open("font");
  EXPECT_EQ(again, s);
  EXPECT_EQ(g_opens, 1);
  EXPECT_EQ(ReadToEnd(again).bytes, "0123456789");
  again->procs->Close(again);
  again = Open("font");  // read to its end before: rewound and no longer ended
  EXPECT_EQ(ReadToEnd(again).bytes, "0123456789");
  EXPECT_EQ(g_opens, 1);
  StreamRecord* other = OpenCachedFile(t.At("font").c_str(), "r", OpenOSFileStream);
  EXPECT_NE(other, again);  // another opener is another key
  other->procs->Close(other);
  again->procs->Close(again);
}

TEST_F(FileCacheTest, AFileInUseOpensASecondStream) {
  t.Write("font", "abc");
  StreamRecord* a = Open("font");
  StreamRecord* b = Open("font");
  EXPECT_NE(a, b);
  EXPECT_EQ(g_opens, 2);
  EXPECT_EQ(StreamGetChar(a), 'a');
  EXPECT_EQ(ReadToEnd(b).bytes, "abc");
  // Two streams now park under one key. Either may come back first, but the next open must give
  // the other, since a stream taken out is no longer on offer.
  a->procs->Close(a);
  b->procs->Close(b);
  StreamRecord* c = Open("font");
  EXPECT_TRUE(c == a || c == b);
  StreamRecord* d = Open("font");
  EXPECT_TRUE((d == a || d == b) && d != c);
  EXPECT_EQ(g_opens, 2);
  c->procs->Close(c);
  d->procs->Close(d);
}

TEST_F(FileCacheTest, ASixthFileEvictsTheLeastRecentlyUsedParkedOne) {
  std::vector<int32_t> fds;
  for (int i = 1; i <= 5; ++i) {
    t.Write("f" + std::to_string(i), "x");
    StreamRecord* s = Open("f" + std::to_string(i));
    fds.push_back(Descriptor(s));
    s->procs->Close(s);
  }
  StreamRecord* first = Open("f1");  // f1 becomes the most recently used; f2 is now the oldest
  first->procs->Close(first);
  t.Write("f6", "x");
  StreamRecord* sixth = Open("f6");
  EXPECT_EQ(g_opens, 6);
  // This needs f6 to be opened before the eviction: had f2 been closed first, the host could have
  // given its number to f6 and the probe would see it open.
  EXPECT_FALSE(DescriptorOpen(fds[1]));
  for (int i : {0, 2, 3, 4}) EXPECT_TRUE(DescriptorOpen(fds[static_cast<size_t>(i)]));
  sixth->procs->Close(sixth);
  StreamRecord* f2 = Open("f2");
  EXPECT_EQ(g_opens, 7);
  f2->procs->Close(f2);
}

TEST_F(FileCacheTest, StreamsThatWriteAreNeverCached) {
  // The order matters: w creates the file that r+ needs to exist.
  for (const char* access : {"w", "a", "r+"}) {
    SCOPED_TRACE(access);
    g_opens = 0;
    StreamRecord* s = Open("out", access);
    ASSERT_NE(s, nullptr);
    StreamPutChar('z', s);
    int32_t fd = Descriptor(s);
    EXPECT_EQ(s->procs->Close(s), 0);
    EXPECT_FALSE(DescriptorOpen(fd));
    EXPECT_NE(t.Read("out").find('z'), std::string::npos);
    s = Open("out", access);
    EXPECT_EQ(g_opens, 2);
    s->procs->Close(s);
  }
  EXPECT_EQ(Open("missing"), nullptr);
}

TEST_F(FileCacheTest, MemoryPressureClosesParkedFilesOnly) {
  t.Write("parked", "p");
  t.Write("busy", "b");
  StreamRecord* parked = Open("parked");
  int32_t parkedFd = Descriptor(parked);
  parked->procs->Close(parked);
  StreamRecord* busy = Open("busy");
  int32_t busyFd = Descriptor(busy);
  PageArbiterOps* a = PageArbiter();
  a->EnableReclaim(a);
  a->PurgeAndCompact(a);
  EXPECT_FALSE(DescriptorOpen(parkedFd));
  EXPECT_TRUE(DescriptorOpen(busyFd));
  EXPECT_EQ(ReadToEnd(busy).bytes, "b");
  busy->procs->Close(busy);
  StreamRecord* again = Open("parked");
  EXPECT_EQ(g_opens, 3);
  again->procs->Close(again);
}

// A reopenable test class whose seek always fails.
uint8_t g_bytes[] = {'s', 'e', 'e', 'k'};
int32_t g_unseekableOpens = 0;
bool g_refuseReopen = false;

// No seek is named here, so the one from kFailingStreamProcs stands and a rewind cannot succeed.
const StreamProcs kUnseekableProcs = WithDefaultProcs(
    {
        .FillBuffer = StreamFillAtEnd,
        .ReadBlock = StreamReadBlock,
        .UngetChar = StreamUngetChar,
        .Flush = StreamFlushOrSkip,
        .Close = StreamCloseDefault,
        .BytesAvailable = StreamBytesBuffered,
        .name = "Unseekable",
    },
    kFailingStreamProcs);

StreamRecord* OpenUnseekable(const char*, const char*) {
  ++g_unseekableOpens;
  // The first open succeeds even when reopening is refused, so that there is a stream to park.
  if (g_refuseReopen && g_unseekableOpens > 1) return nullptr;
  StreamRecord* s = NewStream(&kUnseekableProcs, 0);
  s->base = s->cursor = g_bytes;
  s->count = 4;
  s->flags = kStreamReadable | kStreamReopenable;
  return s;
}

TEST_F(FileCacheTest, AParkedStreamThatCannotRewindIsOpenedAnew) {
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "reopen refused" : "reopened");
    g_unseekableOpens = 0;
    g_refuseReopen = refuse;
    StreamRecord* s = OpenCachedFile("u", "r", OpenUnseekable);
    EXPECT_EQ(ReadToEnd(s).bytes, "seek");
    s->procs->Close(s);
    StreamRecord* again = OpenCachedFile("u", "r", OpenUnseekable);
    EXPECT_EQ(g_unseekableOpens, 2);
    if (refuse) {
      // A refused reopen must give null, not the parked stream that still stands at its end.
      EXPECT_EQ(again, nullptr);
      continue;
    }
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ReadToEnd(again).bytes, "seek");
    again->procs->Close(again);
    StreamRecord* third = OpenCachedFile("u", "r", OpenUnseekable);
    // The replacement was parked in turn and cannot rewind either, so the opener runs a third
    // time.
    EXPECT_EQ(g_unseekableOpens, 3);
    third->procs->Close(third);
  }
  ResetOpenFileCache();
}

}  // namespace
