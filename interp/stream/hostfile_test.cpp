// Tests of the "Unix" host file streams and the host file services.
#include "interp/stream/hostfile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "interp/memory/caches.h"
#include "interp/stream/stream.h"
#include "platform/hostfs.h"
#include "tests/memtest.h"
#include "tests/tempdir.h"

namespace {
namespace QUOR_UNITY_ID {

struct HostFileTest : ::testing::Test {
  TempFolder t;
  void SetUp() override {
    StartTestMemory();
    ResetNamedCaches();
    ResetStreams();
  }
  StreamRecord* Open(const std::string& name, const char* access) {
    return OpenOSFileStream(t.At(name).c_str(), access);
  }
};

void Put(StreamRecord* s, const std::string& text) {
  for (char c : text) ASSERT_EQ(StreamPutChar(static_cast<uint8_t>(c), s), static_cast<uint8_t>(c));
}

std::string Get(StreamRecord* s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) {
    int32_t c = StreamGetChar(s);
    if (c < 0) break;
    r.push_back(static_cast<char>(c));
  }
  return r;
}

int64_t HostPosition(StreamRecord* s) {
  return lseek(static_cast<HostStreamData*>(StreamPrivate(s))->descriptor, 0, SEEK_CUR);
}

TEST_F(HostFileTest, MissingFileForReadingGivesTheHostCode) {
  HostClearError();
  EXPECT_EQ(Open("none", "r"), nullptr);
  EXPECT_EQ(HostLastError(), kHostNoSuchFile);
  StreamRecord* s = Open("none", "a");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->procs->Close(s), 0);
  EXPECT_TRUE(t.Exists("none"));
}

TEST_F(HostFileTest, UnknownAccessTextGivesNoHostCode) {
  t.Write("f", "abc");
  for (const char* access : {"x", "", "+r"}) {
    SCOPED_TRACE(access);
    HostSetError(kHostNoSuchFile);
    EXPECT_EQ(Open("f", access), nullptr);
    EXPECT_EQ(HostLastError(), kHostNoError);
  }
}

TEST_F(HostFileTest, AccessTextsOpenAsTheirModes) {
  struct Row {
    const char* access;
    const char* before;
    const char* written;
    const char* after;
    uint32_t flags;
  };
  const std::vector<Row> rows = {
      {"r", "abc", "", "abc", kStreamReadable | kStreamReopenable},
      {"w", "abc", "xy", "xy", kStreamWritable | kStreamReopenable},
      {"a", "abc", "xy", "abcxy", kStreamWritable | kStreamReopenable},
      {"w+", "abc", "xy", "xy", kStreamUpdate | kStreamReopenable},
      {"a+", "abc", "xy", "abcxy", kStreamUpdate | kStreamReopenable},
      {"r+", "abc", "xy", "xyc", kStreamUpdate | kStreamReopenable},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.access);
    t.Write("f", r.before);
    StreamRecord* s = Open("f", r.access);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags, r.flags);
    Put(s, r.written);
    EXPECT_EQ(s->procs->Close(s), 0);
    EXPECT_EQ(t.Read("f"), r.after);
  }
}

TEST_F(HostFileTest, WritePlusTruncatesAndReadsBackAfterSeek) {
  t.Write("f", "old contents");
  StreamRecord* s = Open("f", "w+");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(t.Read("f"), "");
  Put(s, "hello");
  EXPECT_EQ(s->procs->Seek(s, 0, 0), 0);
  EXPECT_EQ(Get(s, 10), "hello");
  EXPECT_EQ(s->procs->Close(s), 0);
}

TEST_F(HostFileTest, UpdateModeKeepsBothDirectionsInStep) {
  t.Write("f", "abcdef");
  StreamRecord* s = Open("f", "r+");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Get(s, 1), "a");
  EXPECT_EQ(s->procs->Tell(s), 1);
  Put(s, "X");  // lands after the byte read, not in the read-ahead
  EXPECT_EQ(s->procs->Tell(s), 2);
  EXPECT_EQ(Get(s, 2), "cd");  // the write is out before reading goes on
  EXPECT_EQ(s->procs->UngetChar('d', s), 'd');
  EXPECT_EQ(Get(s, 1), "d");
  EXPECT_EQ(s->procs->Close(s), 0);
  EXPECT_EQ(t.Read("f"), "aXcdef");

  s = Open("f", "w+");
  Put(s, "abc");
  EXPECT_EQ(StreamGetChar(s), -1);  // at the end of what was written
  EXPECT_EQ(s->procs->Seek(s, 1, 0), 0);
  EXPECT_EQ(Get(s, 5), "bc");
  EXPECT_EQ(s->procs->Close(s), 0);
  EXPECT_EQ(t.Read("f"), "abc");
}

TEST_F(HostFileTest, FreshUpdateStreamSeeksAndTells) {
  t.Write("f", "0123456789");
  StreamRecord* s = Open("f", "r+");
  EXPECT_EQ(s->procs->Tell(s), 0);
  EXPECT_EQ(s->procs->Seek(s, 7, 0), 0);
  EXPECT_EQ(Get(s, 5), "789");
  s->procs->Close(s);
}

TEST_F(HostFileTest, FullBufferGoesToTheHostInWholeBuffers) {
  StreamRecord* s = Open("f", "w");
  ASSERT_NE(s, nullptr);
  Put(s, std::string(1024, 'a'));
  EXPECT_EQ(t.Read("f").size(), 0u);
  Put(s, "b");
  EXPECT_EQ(t.Read("f").size(), 1024u);
  Put(s, std::string(475, 'c'));
  EXPECT_EQ(s->procs->Tell(s), 1500);
  EXPECT_EQ(t.Read("f").size(), 1024u);
  EXPECT_EQ(s->procs->Close(s), 0);
  EXPECT_EQ(t.Read("f"), std::string(1024, 'a') + "b" + std::string(475, 'c'));
}

TEST_F(HostFileTest, SeekInsideTheBufferStaysOffTheHost) {
  std::string text;
  for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('0' + i % 10));
  t.Write("f", text);
  StreamRecord* s = Open("f", "r");
  EXPECT_EQ(Get(s, 10), text.substr(0, 10));
  EXPECT_EQ(HostPosition(s), 100);
  struct Row {
    const char* name;
    int32_t offset, origin;
    int32_t tell;
    bool hostMoves;
  };
  const std::vector<Row> rows = {
      {"back from the start", 5, 0, 5, false},
      {"forward relative", 20, 1, 25, false},
      {"to the window's end", 100, 0, 100, false},
      {"before the window", -1, 0, -1, true},
      {"from the end", -3, 2, 97, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int64_t before = HostPosition(s);
    int32_t result = s->procs->Seek(s, r.offset, r.origin);
    if (r.tell < 0) {
      EXPECT_EQ(result, -1);
      continue;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(HostPosition(s) != before, r.hostMoves);
    EXPECT_EQ(s->procs->Tell(s), r.tell);
    if (r.tell < 100) {
      EXPECT_EQ(StreamGetChar(s), text[static_cast<size_t>(r.tell)]);
    }
    s->procs->Seek(s, r.tell, 0);
  }
  s->procs->Close(s);
}

TEST_F(HostFileTest, ReadToTheEndSetsTheEndFlag) {
  t.Write("f", "ab");
  StreamRecord* s = Open("f", "r");
  EXPECT_EQ(Get(s, 5), "ab");
  EXPECT_TRUE(s->flags & kStreamEOF);
  EXPECT_EQ(StreamGetChar(s), -1);
  EXPECT_EQ(s->procs->Seek(s, 0, 0), 0);
  EXPECT_FALSE(s->flags & kStreamEOF);
  EXPECT_EQ(Get(s, 5), "ab");
  EXPECT_EQ(s->procs->FinishWrite(s), -1);
  EXPECT_EQ(s->procs->Reset(s), -1);
  s->procs->Close(s);
}

TEST_F(HostFileTest, LineBufferedOutputWaitsForALineFeedOrAnInputRead) {
  int out[2], in[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(in), 0);
  StreamRecord* o = OpenOSStreamOnHandle(out[1], "w");
  static_cast<HostStreamData*>(StreamPrivate(o))->bufferWord |= kHostBufferLine;
  StreamRecord* i = OpenOSStreamOnHandle(in[0], "r");
  SetStdStream(StdStream::Output, o);
  SetStdStream(StdStream::Input, i);
  auto pending = [&] {
    char buffer[64];
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    ssize_t n = read(out[0], buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  };
  Put(o, "ab");
  EXPECT_EQ(o->count, 0);
  EXPECT_EQ(pending(), "");
  Put(o, "\n");
  EXPECT_EQ(pending(), "ab\n");
  Put(o, "prompt> ");
  ASSERT_EQ(write(in[1], "x", 1), 1);
  EXPECT_EQ(StreamGetChar(i), 'x');
  EXPECT_EQ(pending(), "prompt> ");
  ResetStreams();
  o->procs->Close(o);
  i->procs->Close(i);
  close(out[0]);
  close(in[1]);
}

TEST_F(HostFileTest, UnbufferedStreamWritesEachByte) {
  StreamRecord* s = Open("f", "w");
  static_cast<HostStreamData*>(StreamPrivate(s))->bufferWord |= kHostBufferNone;
  Put(s, "abc");
  EXPECT_EQ(t.Read("f"), "abc");
  EXPECT_EQ(s->procs->Tell(s), 3);
  s->procs->Close(s);
}

TEST_F(HostFileTest, FoldersDoNotOpen) {
  EXPECT_EQ(OpenOSFileStream(t.path.c_str(), "r"), nullptr);
  EXPECT_EQ(HostLastError(), kHostIsDirectory);
}

TEST_F(HostFileTest, DeleteRenameAndStatus) {
  t.Write("f", std::string(2000, 'z'));
  int32_t words[3] = {-1, -1, -1};
  ASSERT_EQ(OSFileStatus(t.At("f").c_str(), words), 0);
  EXPECT_EQ(words[0], 2000);
  EXPECT_GT(words[2], 0);
  EXPECT_EQ(RenameOSFile(t.At("f").c_str(), t.At("g").c_str()), 0);
  EXPECT_FALSE(t.Exists("f"));
  EXPECT_EQ(t.Read("g").size(), 2000u);
  EXPECT_EQ(DeleteOSFile(t.At("g").c_str()), 0);
  EXPECT_FALSE(t.Exists("g"));
  EXPECT_LT(DeleteOSFile(t.At("g").c_str()), 0);
  EXPECT_EQ(HostLastError(), kHostNoSuchFile);
  EXPECT_NE(OSFileStatus(t.At("g").c_str(), words), 0);
}

TEST_F(HostFileTest, LocateAlongADirectoryList) {
  t.Write("fonts/Courier", "%!");
  t.Write("other/Courier", "%!");
  std::string none = t.At("none"), fonts = t.At("fonts"), fontsSlash = t.At("fonts") + "/";
  std::string other = t.At("other");
  struct Row {
    const char* name;
    std::vector<const char*> dirs;
    const char* file;
    std::string expected;  // empty: not found
  };
  const std::vector<Row> rows = {
      {"first directory that has it", {none.c_str(), fonts.c_str(), other.c_str()}, "Courier", fonts + "/Courier"},
      {"directory ending in a slash", {fontsSlash.c_str()}, "Courier", fonts + "/Courier"},
      {"missing everywhere", {none.c_str(), fonts.c_str()}, "Times", ""},
      {"a null text counts as empty", {nullptr}, "Courier", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DirectoryList list{static_cast<int32_t>(r.dirs.size()), r.dirs.data()};
    char* found = LocateOSFile(r.file, &list);
    if (r.expected.empty()) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(std::string(found), r.expected);
    }
    FreeHostText(found);
  }
  std::string path = t.At("fonts/Courier");
  char* found = LocateOSFile(path.c_str(), nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), path);
  FreeHostText(found);
}

TEST_F(HostFileTest, LocateStopsAtAFailureOtherThanAMissingFile) {
  t.Write("plain", "x");
  t.Write("fonts/Courier", "%!");
  std::string through = t.At("plain");  // a file used as a folder
  std::string fonts = t.At("fonts");
  const char* dirs[] = {through.c_str(), fonts.c_str()};
  DirectoryList list{2, dirs};
  EXPECT_EQ(LocateOSFile("Courier", &list), nullptr);
}

TEST(JobTimeout, MinusOneOnlyReads) {
  JobTimeoutValue(0);
  EXPECT_EQ(JobTimeoutValue(30), 0);
  EXPECT_EQ(JobTimeoutValue(-1), 30);
  EXPECT_EQ(JobTimeoutValue(-1), 30);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
