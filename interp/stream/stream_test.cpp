// Tests of the stream classes and their default procedures.
#include "interp/stream/stream.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "interp/memory/heaps.h"
#include "interp/stream/format.h"
#include "tests/memtest.h"

namespace {

// Exercises the stream classes through the inline byte calls and the procedure table: closed
// streams, memory buffers, host-procedure streams, then the bit writer and the bit give-back. A
// typical test opens a stream over local storage, drives it, and checks the record's count, flags
// or cursor along with the bytes moved. The storage outlives the stream because each opened stream
// is closed before its test returns. The fixture starts the test memory before each of its tests;
// the closed-stream and allocation tests do without it, using a record on the stack and a pool of
// their own.
struct StreamTest : ::testing::Test {
  void SetUp() override { StartTestMemory(); }
};

// Turns variable arguments into the va_list that StreamVScan takes, and passes its result through
// after va_end.
int32_t ScanThrough(StreamRecord* s, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int32_t r = StreamVScan(s, format, ap);
  va_end(ap);
  return r;
}

std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(ClosedStream, FailsWithoutTouchingMemory) {
  uint8_t buffer[4] = {1, 2, 3, 4};
  StreamRecord s{};
  s.procs = &kClosedStreamProcs;
  s.base = s.cursor = buffer;
  // Repeats both calls because each one enters the class with count at -1; if the inline helpers
  // decremented instead, count would end at -6 rather than -1.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(StreamGetChar(&s), -1);
    EXPECT_EQ(StreamPutChar('x', &s), -1);
  }
  EXPECT_EQ(s.count, -1);
  EXPECT_EQ(s.cursor, buffer);
  EXPECT_EQ(Text(buffer, 4), std::string("\1\2\3\4", 4));
  EXPECT_EQ(s.procs->ReadBlock(buffer, 1, 4, &s), 0);
  EXPECT_EQ(s.procs->GetDataAt(&s, 0, 1), nullptr);
}

// A pool that hands out one static block, or nothing.
struct OneBlockPool {
  // Must stay the first member: the pool functions get a ByteAllocator pointer and cast it back to
  // the whole OneBlockPool.
  ByteAllocator base;
  alignas(8) uint8_t block[256];
  bool given = false;
  bool refuse = false;
  void* freed = nullptr;
};

void* OneBlockAlloc(ByteAllocator* b, uint32_t size) {
  OneBlockPool* p = reinterpret_cast<OneBlockPool*>(b);
  if (p->refuse || p->given || size > sizeof p->block) return nullptr;
  // Fills the block with nonzero bytes so that the zero checks on the record and its private bytes
  // can only pass if AllocStream clears them.
  std::memset(p->block, 0xEE, sizeof p->block);
  p->given = true;
  return p->block;
}
// Only notes the address. The block lives inside the pool object, so the test can still read the
// record after FreeStream.
void OneBlockFree(ByteAllocator* b, void* block) { reinterpret_cast<OneBlockPool*>(b)->freed = block; }
const ByteAllocatorOps kOneBlockOps = {OneBlockAlloc, OneBlockFree, nullptr, nullptr};

TEST(StreamAllocation, RecordsAreZeroedAndGoBackToTheirPool) {
  OneBlockPool pool;
  pool.base.ops = &kOneBlockOps;
  pool.refuse = true;
  EXPECT_EQ(AllocStream(&kClosedStreamProcs, &pool.base, 16), nullptr);
  pool.refuse = false;
  static const StreamProcs* const kProcs = &kClosedStreamProcs;
  StreamRecord* s = AllocStream(kProcs, &pool.base, 16);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->procs, kProcs);
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(s->base, nullptr);
  EXPECT_EQ(s->flags, 0u);
  const uint8_t* priv = static_cast<const uint8_t*>(StreamPrivate(s));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(priv[i], 0) << i;
  // Sets nonzero flags and count first, so the checks after FreeStream show that it cleared them.
  s->flags = kStreamReadable;
  s->count = 5;
  FreeStream(s);
  EXPECT_EQ(pool.freed, pool.block);
  // The freed record reads as closed.
  EXPECT_EQ(s->procs, &kClosedStreamProcs);
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(s->flags, 0u);
}

TEST_F(StreamTest, PushingBackTheByteJustReadLeavesReadOnlyMemoryAlone) {
  static const char kText[] = "abc";
  // Length 3 leaves out the literal's closing zero, so the fourth distinct read meets the end of
  // data and not a 0 byte.
  StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(const_cast<char*>(kText)), 3, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(StreamGetChar(s), 'a');
  EXPECT_EQ(StreamGetChar(s), 'b');
  // A write into the literal would fault.
  EXPECT_EQ(s->procs->UngetChar('b', s), 'b');
  EXPECT_EQ(StreamGetChar(s), 'b');
  EXPECT_EQ(StreamGetChar(s), 'c');
  EXPECT_EQ(StreamGetChar(s), -1);
  EXPECT_TRUE(s->flags & kStreamEOF);
  EXPECT_EQ(s->procs->Close(s), 0);
}

TEST_F(StreamTest, PushBackAtTheWindowStart) {
  uint8_t buffer[4] = {'a', 'b', 'c', 'd'};
  StreamRecord* s = OpenBufferStream(buffer, 4, 1);
  ASSERT_NE(s, nullptr);
  // A non-empty window at its start takes nothing back.
  EXPECT_EQ(s->procs->UngetChar('x', s), -1);
  // An empty window at its start takes the byte at base.
  s->count = 0;
  // With count 0 there is no unread byte to lose, so 'x' overwrites the 'a' at base and becomes
  // the next byte read.
  EXPECT_EQ(s->procs->UngetChar('x', s), 'x');
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(StreamGetChar(s), 'x');
  // The cursor now stands past base, so this refusal comes from the value -1 and not from a lack
  // of room.
  EXPECT_EQ(s->procs->UngetChar(-1, s), -1);
  s->procs->Close(s);
}

TEST_F(StreamTest, ReadBlockCountsWholeItems) {
  uint8_t source[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t out[12] = {};
  StreamRecord* s = OpenBufferStream(source, 10, 1);
  ASSERT_NE(s, nullptr);
  // Ten bytes hold two whole items of 4, so the answer is 2. The two bytes left over are still
  // copied, which is why the comparison covers all 10.
  EXPECT_EQ(s->procs->ReadBlock(out, 4, 3, s), 2);
  EXPECT_EQ(std::memcmp(out, source, 10), 0);
  s->procs->Close(s);
}

TEST_F(StreamTest, AFullWriteBufferEndsTheStream) {
  uint8_t buffer[12];
  std::memset(buffer, '#', sizeof buffer);
  // The stream gets only 10 of the 12 bytes; the last two keep their '#' and would show a write
  // past the window.
  StreamRecord* s = OpenBufferStream(buffer, 10, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->procs->WriteBlock("0123456", 1, 7, s), 7);
  EXPECT_EQ(StreamPutString("789", s), '9');
  EXPECT_EQ(StreamPutChar('X', s), -1);
  EXPECT_TRUE(s->flags & kStreamEOF);
  EXPECT_EQ(Text(buffer, 12), "0123456789##");
  EXPECT_EQ(s->procs->WriteBlock("ab", 1, 2, s), 0);
  // The window is still reachable over its whole length.
  EXPECT_EQ(s->procs->GetDataAt(s, 2, 8), buffer + 2);
  // Offset 2 with length 9 ends at 11, past the 10-byte window, and is refused even though the
  // array itself has 12 bytes.
  EXPECT_EQ(s->procs->GetDataAt(s, 2, 9), nullptr);
  EXPECT_EQ(s->procs->GetDataAt(s, -1, 1), nullptr);
  s->procs->Close(s);
}

TEST_F(StreamTest, ReadLine) {
  struct Row {
    const char* input;
    int32_t n;
    const char* expected;  // null: no line
  };
  // With n 5 at most four bytes and a zero are stored, and a line feed is kept in the result. With
  // n 1 there is room for the zero alone, so the line is empty but not null, unlike the case of
  // empty input.
  const Row rows[] = {
      {"abcdefg", 5, "abcd"},
      {"ab\ncdef", 5, "ab\n"},
      {"xy", 5, "xy"},
      {"", 5, nullptr},
      {"abc", 1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    char line[8];
    StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(const_cast<char*>(r.input)),
                                       static_cast<int32_t>(std::strlen(r.input)), 1);
    ASSERT_NE(s, nullptr);
    char* got = StreamReadLine(line, r.n, s);
    if (r.expected) {
      ASSERT_EQ(got, line);
      EXPECT_STREQ(line, r.expected);
    } else {
      EXPECT_EQ(got, nullptr);
    }
    s->procs->Close(s);
  }
}

TEST_F(StreamTest, FormattedIOOverBufferStreams) {
  uint8_t out[32] = {};
  StreamRecord* w = OpenBufferStream(out, sizeof out, 0);
  ASSERT_NE(w, nullptr);
  // The number comes out as "1.5" without the second decimal, so the count is 3 + 1 + 2 = 6.
  EXPECT_EQ(StreamPrintf(w, "%^.2f %s", 1.5, "pt"), 6);
  EXPECT_EQ(Text(out, 6), "1.5 pt");
  w->procs->Close(w);

  static const char kIn[] = "7 x";
  StreamRecord* r = OpenBufferStream(reinterpret_cast<uint8_t*>(const_cast<char*>(kIn)), 3, 1);
  ASSERT_NE(r, nullptr);
  int32_t n = 0;
  // The 7 is stored and the blank matches, then 'x' fails against 'y'; the scan stops there and
  // answers the one conversion made.
  EXPECT_EQ(ScanThrough(r, "%d y", &n), 1);
  EXPECT_EQ(n, 7);
  // The mismatching byte was pushed back.
  EXPECT_EQ(StreamGetChar(r), 'x');
  r->procs->Close(r);
}

TEST_F(StreamTest, FlushOfAReadStreamSkipsToTheEnd) {
  uint8_t buffer[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  StreamRecord* s = OpenBufferStream(buffer, 6, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(StreamGetChar(s), 'a');
  // On a read stream Flush discards the unread "bcdef", so the next read finds the end.
  EXPECT_EQ(s->procs->Flush(s), 0);
  EXPECT_EQ(StreamGetChar(s), -1);
  EXPECT_TRUE(s->flags & kStreamEOF);
  ClearStreamFlags(s);
  EXPECT_FALSE(s->flags & kStreamEOF);
  s->procs->Close(s);
}

// --- host-procedure streams ----------------------------------------------------------------

struct HostSource {
  std::vector<std::string> chunks;
  size_t next = 0;
  std::vector<int32_t> consumed;
  std::vector<int32_t> finals;
  int32_t failWith = 0;  // nonzero: answer this
  // Owns the bytes that base points to. It has to keep them unchanged until the stream asks for
  // the next chunk.
  std::string current;
};

// Logs each call before choosing an answer, so refused and final calls are recorded too. Running
// out of chunks answers 0, which the stream takes as the end of data.
int32_t ReadFromHost(uint8_t** base, int32_t bytes, int32_t final, void* data) {
  HostSource* h = static_cast<HostSource*>(data);
  h->consumed.push_back(bytes);
  h->finals.push_back(final);
  if (final) return 0;
  if (h->failWith) return h->failWith;
  if (h->next >= h->chunks.size()) return 0;
  h->current = h->chunks[h->next++];
  *base = reinterpret_cast<uint8_t*>(h->current.data());
  return static_cast<int32_t>(h->current.size());
}

TEST_F(StreamTest, ReadClientStreamFillsFromTheHost) {
  HostSource host;
  host.chunks = {"abc", "de"};
  StreamRecord* s = OpenClientProcStream(ReadFromHost, 0, &host);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->procs->name, "ClientProcStm");
  std::string got;
  for (int c; (c = StreamGetChar(s)) >= 0;) got += static_cast<char>(c);
  EXPECT_EQ(got, "abcde");
  EXPECT_TRUE(s->flags & kStreamEOF);
  EXPECT_FALSE(s->flags & kStreamError);
  // Each call reports what was read since the one before: nothing at first, then the 3 bytes of
  // "abc", then the 2 of "de". That third call is the one answered with 0.
  EXPECT_EQ(host.consumed, (std::vector<int32_t>{0, 3, 2}));
  // Already at the end: no final call.
  EXPECT_EQ(s->procs->Close(s), 0);
  EXPECT_EQ(host.finals, (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(StreamTest, ReadClientStreamCloseTellsTheHostWhenStoppedEarly) {
  HostSource host;
  host.chunks = {"abcdef"};
  StreamRecord* s = OpenClientProcStream(ReadFromHost, 0, &host);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(StreamGetChar(s), 'a');
  EXPECT_EQ(StreamGetChar(s), 'b');
  EXPECT_EQ(s->procs->BytesAvailable(s), 4);
  EXPECT_EQ(s->procs->Close(s), 0);
  // The first call filled the window; Close makes the second with final 1 and reports the two
  // bytes read, not the six supplied.
  EXPECT_EQ(host.finals, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(host.consumed.back(), 2);
}

TEST_F(StreamTest, AFailingHostSetsBothFlags) {
  HostSource host;
  host.failWith = -1;
  StreamRecord* s = OpenClientProcStream(ReadFromHost, 0, &host);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(StreamGetChar(s), -1);
  EXPECT_TRUE(s->flags & kStreamError);
  EXPECT_TRUE(s->flags & kStreamEOF);
  // Ended: the host is not asked again.
  EXPECT_EQ(StreamGetChar(s), -1);
  // The end flag set by the failure keeps the second read from reaching the host, so only one call
  // is logged.
  EXPECT_EQ(host.consumed.size(), 1u);
  s->procs->Close(s);
}

struct HostSink {
  uint8_t chunk[4];
  std::string delivered;
  std::vector<int32_t> finals;
  bool refuse = false;
};

// Hands out a 4-byte buffer and takes what was written into it.
int32_t WriteToHost(uint8_t** base, int32_t bytes, int32_t final, void* data) {
  HostSink* h = static_cast<HostSink*>(data);
  // Takes the bytes before base is set again; base may still be null on the first call, when no
  // buffer has been handed out.
  if (*base && bytes > 0) h->delivered.append(reinterpret_cast<char*>(*base), bytes);
  h->finals.push_back(final);
  if (h->refuse) return -1;
  *base = h->chunk;
  return sizeof h->chunk;
}

TEST_F(StreamTest, WriteClientStreamDeliversEachByteOnce) {
  HostSink host;
  StreamRecord* s = OpenClientProcStream(WriteToHost, 1, &host);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(StreamPrintf(s, "hello %s", "world"), 11);
  // Eleven bytes pass through a 4-byte window: "hell" and "o wo" go out when the next byte finds
  // it full, while "rld" waits for the Flush.
  EXPECT_EQ(host.delivered, "hello wo");
  EXPECT_EQ(s->procs->Flush(s), 0);
  EXPECT_EQ(host.delivered, "hello world");
  EXPECT_EQ(s->procs->WriteBlock("!!", 1, 2, s), 2);
  EXPECT_EQ(s->procs->Close(s), 0);
  EXPECT_EQ(host.delivered, "hello world!!");
  EXPECT_EQ(host.finals.back(), 1);
}

TEST_F(StreamTest, KeptOpenWriteStreamCanBeFinishedRepeatedly) {
  HostSink host;
  StreamRecord* s = OpenClientProcStream(WriteToHost, 1, &host);
  ASSERT_NE(s, nullptr);
  // With this flag FinishWrite delivers what is held but leaves the stream writable, so "cd" can
  // follow. Once the flag is cleared, the next FinishWrite ends the stream, and later finishes and
  // puts answer -1.
  s->flags |= kStreamKeepOpen;
  StreamPutString("ab", s);
  EXPECT_EQ(s->procs->FinishWrite(s), 0);
  StreamPutString("cd", s);
  EXPECT_EQ(s->procs->FinishWrite(s), 0);
  EXPECT_EQ(host.delivered, "abcd");
  EXPECT_FALSE(s->flags & kStreamEOF);
  s->flags &= ~kStreamKeepOpen;
  EXPECT_EQ(s->procs->FinishWrite(s), 0);
  EXPECT_TRUE(s->flags & kStreamEOF);
  EXPECT_EQ(s->procs->FinishWrite(s), -1);
  EXPECT_EQ(StreamPutChar('x', s), -1);
  EXPECT_EQ(host.delivered, "abcd");
  s->procs->Close(s);
}

TEST_F(StreamTest, ARefusingHostFailsTheWrite) {
  HostSink host;
  host.refuse = true;
  StreamRecord* s = OpenClientProcStream(WriteToHost, 1, &host);
  ASSERT_NE(s, nullptr);
  // The first put already needs room from the host, so the refusal shows at once and not at a
  // later flush.
  EXPECT_EQ(StreamPutChar('a', s), -1);
  EXPECT_TRUE(s->flags & kStreamError);
  EXPECT_EQ(StreamPrintf(s, "x"), -1);
  s->procs->Close(s);
}

// --- bits -----------------------------------------------------------------------------------

TEST_F(StreamTest, BitSinkWritesMostSignificantBitFirst) {
  uint8_t out[4] = {};
  StreamRecord* s = OpenBufferStream(out, sizeof out, 0);
  ASSERT_NE(s, nullptr);
  BitSink sink{s, 0, 0};
  // 5 in three bits is 101 and 1 in five bits is 00001; together they make 10100001, or 0xA1.
  BitSinkPut(5, 3, &sink);
  BitSinkPut(1, 5, &sink);
  EXPECT_EQ(out[0], 0xA1);
  // Deferred bits wait for the next put.
  BitSinkPutDeferred(0xF, 4, &sink);
  // Whole bytes are put before the new bits are added. Only 4 bits are held at that moment, so
  // nothing goes out, and the 8 then held stay in the accumulator.
  BitSinkPutDeferred(0x3, 4, &sink);
  EXPECT_EQ(sink.bits, 8);
  EXPECT_EQ(out[1], 0);
  // The 8 held bits and these 12 make 20: 0xF3 and 0xAB are put, and the 4 bits of 0xC remain
  // until the next put completes 0xC5.
  BitSinkPut(0xABC, 12, &sink);
  EXPECT_EQ(out[1], 0xF3);
  EXPECT_EQ(out[2], 0xAB);
  EXPECT_EQ(sink.bits, 4);
  BitSinkPut(0x5, 4, &sink);
  EXPECT_EQ(out[3], 0xC5);
  EXPECT_EQ(sink.bits, 0);
  s->procs->Close(s);
}

TEST_F(StreamTest, BitSourceGivesBackUnusedBytes) {
  uint8_t in[4] = {0x11, 0x22, 0x33, 0x44};
  StreamRecord* s = OpenBufferStream(in, 4, 1);
  ASSERT_NE(s, nullptr);
  BitSource src{s, 0, 0, 0};
  // A decoder that took three bytes straight from the window and used only
  // four bits of them.
  for (int i = 0; i < 3; ++i) src.accumulator = (src.accumulator << 8) | StreamGetChar(s);
  // 24 bits read less 4 used leaves 20, that is two whole bytes and 4 bits. Both bytes, 0x22 and
  // 0x33, go back although handback covers only one, and the 4 bits stay in the source.
  src.bits = 20;
  src.handback = 1;
  EXPECT_EQ(BitSourceGiveBack(&src), 0);
  EXPECT_EQ(src.bits, 4);
  EXPECT_EQ(src.handback, 0);
  EXPECT_EQ(StreamGetChar(s), 0x22);
  EXPECT_EQ(StreamGetChar(s), 0x33);
  EXPECT_EQ(StreamGetChar(s), 0x44);
  s->procs->Close(s);
}

}  // namespace
