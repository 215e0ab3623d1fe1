// Tests of string and procedure streams, SubFileDecode and NullEncode.
#include "interp/stream/filters/sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/filtertools.h"
#include "tests/memtest.h"

namespace {

// Exercises the string and procedure streams, the cutting filter and the copying filter through
// their stream procedures, as a caller would. The procedure tests replace the execution loop with
// a fake that takes its answers from a queue and records each call, so both the data and the order
// of calls can be compared. The queue, the record and the interrupt switch are globals, which the
// derived fixture resets before each of its tests. The hooks are removed after each test, so the
// other tests run without them.
struct SourcesTest : ::testing::Test {
  void SetUp() override { StartTestMemory(); }
  void TearDown() override { SetDataProcHooks(nullptr); }
};

// --- string streams ---------------------------------------------------------------------

TEST_F(SourcesTest, StringSourceReadsItsBytesAndUngetLeavesThemAlone) {
  PSObject str = TestStringObject("hello");
  StreamRecord* s = OpenStringStream(str, true);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(FilterOf(s)->owned);
  EXPECT_EQ(ReadToEnd(s).bytes, "hello");
  EXPECT_TRUE(s->flags & kStreamEOF);
  // A byte can be put back even after the end was seen. It is delivered once, then the end is
  // reported again, and the string itself must not change.
  EXPECT_EQ(s->procs->UngetChar('Q', s), 'Q');
  EXPECT_EQ(StreamGetChar(s), 'Q');
  EXPECT_EQ(StreamGetChar(s), -1);
  EXPECT_EQ(StringObjectBytes(str), "hello");
  EXPECT_EQ(s->procs->Close(s), 0);
}

TEST_F(SourcesTest, StringTargetFailsPastItsEnd) {
  PSObject str = TestStringObject("....");
  StreamRecord* s = OpenStringStream(str, false);
  for (char c : std::string("abcd")) EXPECT_EQ(StreamPutChar(c, s), c);
  // The string is exactly full here, which is not yet an error; only the fifth byte overflows it.
  EXPECT_EQ(s->procs->Flush(s), 0);
  EXPECT_EQ(StreamPutChar('e', s), -1);
  EXPECT_TRUE(s->flags & kStreamError);
  EXPECT_EQ(StringObjectBytes(str), "abcd");
  // Closing repeats the earlier overflow, so a caller that checks nothing but the close still
  // learns of it.
  EXPECT_EQ(s->procs->Close(s), -1);
}

// --- procedure streams ------------------------------------------------------------------

struct ProcCall {
  std::string given;
  bool more;
};
std::vector<std::string> g_results;  // "<null>" answers the null object
std::vector<ProcCall> g_calls;
bool g_interrupt = false;

// Records the call, then answers with the front of g_results. A read call passes no string and is
// recorded as "-"; an empty queue answers null, like a procedure that failed.
PSObject FakeRun(const PSObject&, const PSObject* string, bool more) {
  g_calls.push_back({string ? StringObjectBytes(*string) : std::string("-"), more});
  if (g_results.empty()) return MakeNull();
  std::string r = g_results.front();
  g_results.erase(g_results.begin());
  if (r == "<null>") return MakeNull();
  return TestStringObject(r);
}
bool FakeInterrupt() { return g_interrupt; }
// With no EmptyString hook, write streams take the fallback empty string they make themselves.
const DataProcHooks kFakeHooks = {FakeRun, FakeInterrupt, nullptr};

struct ProcStreamTest : SourcesTest {
  void SetUp() override {
    SourcesTest::SetUp();
    g_results.clear();
    g_calls.clear();
    g_interrupt = false;
    SetDataProcHooks(&kFakeHooks);
  }
};

TEST_F(ProcStreamTest, ReadProcedureStrings) {
  struct Row {
    const char* name;
    std::vector<std::string> results;
    std::string expected;
    bool error;
  };
  // An empty string is a normal end while a missing string is an error, and in both cases the
  // bytes from earlier strings are still delivered.
  const Row rows[] = {
      {"empty string ends the data", {"ab", "c", ""}, "abc", false},
      {"no string fails", {"ab", "<null>"}, "ab", true},
      {"empty at once", {""}, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_results = row.results;
    g_calls.clear();
    StreamRecord* s = OpenProcReadStream(MakeNull());
    ReadResult r = ReadToEnd(s);
    EXPECT_EQ(r.bytes, row.expected);
    EXPECT_EQ(r.error, row.error);
    size_t calls = g_calls.size();
    EXPECT_EQ(StreamGetChar(s), -1);
    EXPECT_EQ(g_calls.size(), calls);  // never called again once ended
    s->procs->Close(s);
  }
}

TEST_F(ProcStreamTest, WriteProcedureIsFirstCalledWithAnEmptyString) {
  // The first two answers are buffers of 4 bytes. The third answers the final call made by Close,
  // and nothing is written into it.
  g_results = {"1234", "1234", "xx"};
  StreamRecord* s = OpenProcWriteStream(MakeNull());
  for (char c : std::string("abcdef")) EXPECT_EQ(StreamPutChar(c, s), c);
  EXPECT_EQ(s->procs->Close(s), 0);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].given, "");
  EXPECT_TRUE(g_calls[0].more);
  EXPECT_EQ(g_calls[1].given, "abcd");
  EXPECT_TRUE(g_calls[1].more);
  EXPECT_EQ(g_calls[2].given, "ef");
  EXPECT_FALSE(g_calls[2].more);
}

TEST_F(ProcStreamTest, WriteProcedureFailures) {
  struct Row {
    const char* name;
    std::vector<std::string> results;
    bool interrupt;
  };
  // The first byte already needs a buffer, so each case fails on the first put. In the interrupt
  // case a usable string is queued, but the procedure is not run to fetch it.
  const Row rows[] = {
      {"empty string", {""}, false},
      {"no string", {"<null>"}, false},
      {"interrupt pending", {"abcd"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_results = row.results;
    g_interrupt = row.interrupt;
    StreamRecord* s = OpenProcWriteStream(MakeNull());
    EXPECT_EQ(StreamPutChar('a', s), -1);
    EXPECT_TRUE(s->flags & kStreamError);
    EXPECT_EQ(s->procs->Close(s), -1);
  }
}

// --- SubFileDecode ------------------------------------------------------------------------

TEST_F(SourcesTest, SubFileDecodeEndConditions) {
  struct Row {
    const char* name;
    std::string input;
    int32_t count;
    std::string eod;
    std::string expected;
    std::string rest;
  };
  std::string big(1000, 'q');
  // With count 0 the mark is swallowed, with a higher count it is passed on; in both cases the
  // source must stand right after it. The overlapping and repeated prefix rows need the match
  // table: restarting from nothing after a mismatch would miss the mark in "aaaab" and
  // "abcabcabd". The 1000 byte rows take several fills.
  const Row rows[] = {
      {"before the first mark", "ab~>cd", 0, "~>", "ab", "cd"},
      {"through one mark", "ab~>cd", 1, "~>", "ab~>", "cd"},
      {"through two marks", "a%b%c%d", 2, "%", "a%b%", "c%d"},
      {"everything", "abcdef", 0, "", "abcdef", ""},
      {"five bytes", "abcdefgh", 5, "", "abcde", "fgh"},
      {"partial match given back", "aab", 0, "ab", "a", ""},
      {"partial match at the end", "xxab", 0, "abc", "xxab", ""},
      {"overlapping candidates", "aaaab!", 0, "aab", "aa", "!"},
      {"repeated prefix", "abcabcabd.", 0, "abcabd", "abc", "."},
      {"long data then the mark", big + "END" + "tail", 0, "END", big, "tail"},
      {"mark never met", big, 1, "zz", big, ""},
      {"count of bytes past the end", "abc", 10, "", "abc", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ByteSource src;
    OpenByteSource(&src, row.input);
    StreamRecord* f = OpenSubFileDecode(LinkToStream(src.stream), row.count,
                                        reinterpret_cast<const uint8_t*>(row.eod.data()),
                                        static_cast<int32_t>(row.eod.size()), MakeNull());
    ASSERT_NE(f, nullptr);
    ReadResult r = ReadToEnd(f);
    EXPECT_EQ(r.bytes, row.expected);
    EXPECT_FALSE(r.error);
    // Running out of source before the mark or the count is reached is a plain end, not an error.
    EXPECT_TRUE(r.eof);
    EXPECT_EQ(f->procs->Close(f), 0);
    // What is left in the source shows that the filter read nothing past its end point.
    EXPECT_EQ(RestOf(src.stream), row.rest);
  }
}

TEST_F(SourcesTest, SubFileDecodeOverAFailingSourceFails) {
  StreamRecord* src = OpenProcReadStream(MakeNull());  // no hooks: the procedure fails
  // The test closes the source itself below, so the owned mark is taken off first.
  FilterOf(src)->owned = 0;
  StreamRecord* f = OpenSubFileDecode(LinkToStream(src), 0, reinterpret_cast<const uint8_t*>("x"), 1, MakeNull());
  ReadResult r = ReadToEnd(f);
  EXPECT_TRUE(r.error);
  f->procs->Close(f);
  src->procs->Close(src);
}

TEST_F(SourcesTest, SubFileDecodeRejectsBadArguments) {
  ByteSource src;
  OpenByteSource(&src, "");
  EXPECT_EQ(OpenSubFileDecode(LinkToStream(src.stream), -1, nullptr, 0, MakeNull()), nullptr);
  // A length without mark bytes must be refused before the bytes are copied.
  EXPECT_EQ(OpenSubFileDecode(LinkToStream(src.stream), 0, nullptr, 3, MakeNull()), nullptr);
}

// --- NullEncode -----------------------------------------------------------------------------

TEST_F(SourcesTest, NullEncodePassesBytesUnchanged) {
  // The sizes lie around the filter's 256 byte buffer: nothing, one short, exactly full, one over,
  // and several buffers.
  for (size_t n : {size_t(0), size_t(1), size_t(255), size_t(256), size_t(257), size_t(3000)}) {
    SCOPED_TRACE(n);
    std::string data;
    // Since 7 is odd, each stretch of 256 bytes contains every byte value once, so a lost, doubled
    // or altered byte shows up.
    for (size_t i = 0; i < n; ++i) data.push_back(static_cast<char>(i * 7 + 3));
    ByteSink sink;
    OpenByteSink(&sink);
    StreamRecord* f = OpenNullEncode(LinkToStream(sink.stream));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->procs->WriteBlock(data.data(), 1, static_cast<int32_t>(n), f), static_cast<int32_t>(n));
    EXPECT_EQ(f->procs->Close(f), 0);
    sink.stream->procs->Close(sink.stream);
    EXPECT_EQ(sink.bytes, data);
  }
}

TEST_F(SourcesTest, NullEncodeOverAnOwnedStringIsThatString) {
  PSObject str = TestStringObject("......");
  StreamRecord* target = OpenStringStream(str, false);
  StreamRecord* f = OpenNullEncode(LinkToStream(target));
  // The target itself comes back without its owned mark, and no extra filter is put in front of
  // it.
  EXPECT_EQ(f, target);
  EXPECT_FALSE(FilterOf(target)->owned);
  StreamPutString("abc", f);
  EXPECT_EQ(f->procs->Close(f), 0);
  // Only the written part changes; the rest of the string keeps its old bytes.
  EXPECT_EQ(StringObjectBytes(str), "abc...");
}

TEST_F(SourcesTest, NullEncodeFailsWithItsTarget) {
  ByteSink sink;
  OpenByteSink(&sink, 16);
  sink.failAfter = true;
  sink.limit = 100;
  StreamRecord* f = OpenNullEncode(LinkToStream(sink.stream));
  std::string data(2000, 'z');
  // The filter can hold only 256 of the 2000 bytes, so it has to write to the target during this
  // call and meets the failure here and not first at Close.
  EXPECT_LT(f->procs->WriteBlock(data.data(), 1, 2000, f), 2000);
  EXPECT_TRUE(f->flags & kStreamError);
  EXPECT_EQ(f->procs->Close(f), -1);
}

}  // namespace
