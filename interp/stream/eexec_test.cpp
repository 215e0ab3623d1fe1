// Tests of the eexec decryption streams against an independent encryptor and a real font program.
#include "interp/stream/eexec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interp/base/objects.h"
#include "interp/stream/fatalids.h"
#include "interp/stream/stream.h"
#include "tests/filtertools.h"
#include "tests/memtest.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {

// The published Type 1 encryption (r = 55665, c1 = 52845, c2 = 22719) in
// Python, run as a separate program. It writes the binary form, the hex form
// with a line break after every 64 digits, and a binary form whose first four
// cipher bytes are all hexadecimal digit codes.
const char* kEncryptor = R"PY(
import os, random, sys
def encrypt(data, r=55665):
    out = bytearray()
    for p in data:
        c = p ^ (r >> 8)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)
hexdigits = set(b"0123456789abcdefABCDEF")
folder = sys.argv[1]
plain = open(os.path.join(folder, "plain"), "rb").read()
rng = random.Random(1183615869)
while True:
    binary = encrypt(bytes(rng.randrange(256) for _ in range(4)) + plain)
    if not all(b in hexdigits for b in binary[:4]):
        break
digits = binary.hex()
open(os.path.join(folder, "binary"), "wb").write(binary)
lines = [digits[i:i + 64] for i in range(0, len(digits), 64)]
open(os.path.join(folder, "hex"), "wb").write(("\n".join(lines) + "\n").encode())
while True:
    lead = bytes(rng.randrange(256) for _ in range(4))
    if all(b in hexdigits for b in encrypt(lead)):
        break
open(os.path.join(folder, "chance"), "wb").write(encrypt(lead + plain))
)PY";

// Sources by node number, for the file-object procedures under test.
struct Sources {
  // Indexed by node number; null once TestCloseSource has closed the source.
  std::vector<StreamRecord*> streams;
  // The nodes handed to TestCloseSource, in order, so that a test can see whether and how often a
  // source was closed.
  std::vector<uint32_t> closed;
  int32_t endedSystemDict = 0;
};
Sources g_sources;
// Stands in for a source that is closed or was never added. SetUp gives it the closed class again
// for each test.
StreamRecord g_placeholder;

StreamRecord* TestSourceStream(uint32_t, uint32_t node) {
  if (node >= g_sources.streams.size() || !g_sources.streams[node]) return &g_placeholder;
  return g_sources.streams[node];
}
void TestCloseSource(uint32_t, uint32_t node) {
  g_sources.closed.push_back(node);
  if (node < g_sources.streams.size() && g_sources.streams[node]) {
    StreamRecord* s = g_sources.streams[node];
    // Cleared before the close, so that later lookups get the placeholder and TearDown does not
    // close the stream a second time.
    g_sources.streams[node] = nullptr;
    s->procs->Close(s);
  }
}
void TestEndSystemDict() { ++g_sources.endedSystemDict; }
const EexecFileProcs kTestFileProcs = {TestSourceStream, TestCloseSource, TestEndSystemDict};

struct EexecTest : ::testing::Test {
  TempFolder t;
  std::vector<std::string> held;  // bytes the buffer streams read
  void SetUp() override {
    StartTestMemory();
    g_sources = Sources{};
    g_placeholder = StreamRecord{};
    g_placeholder.procs = &kClosedStreamProcs;
    g_placeholder.flags = kStreamEOF | kStreamKeepOpen;
    SetEexecFileProcs(&kTestFileProcs);
    // The buffer streams point into these strings, and a growing vector would move them; short
    // strings carry their bytes along. Room for 16 is enough, as no test adds more than five.
    held.reserve(16);
  }
  void TearDown() override {
    // Closes the sources the test left open; the eexec streams over them must be closed by the
    // test itself.
    for (StreamRecord* s : g_sources.streams) {
      if (s) s->procs->Close(s);
    }
    SetEexecFileProcs(nullptr);
  }
  // A source node over the bytes.
  uint32_t Source(const std::string& bytes) {
    // The stream reads the string kept in held, not the argument, which may be a temporary that is
    // gone after the call.
    held.push_back(bytes);
    std::string& b = held.back();
    StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(b.data()), static_cast<int32_t>(b.size()), 1);
    g_sources.streams.push_back(s);
    return static_cast<uint32_t>(g_sources.streams.size() - 1);
  }
  // Opens the stream as "CryptBin", the class StartEexecDecryption begins with, and lets it
  // switch. Tag 0 will do because the test procedures ignore the tag.
  StreamRecord* Start(uint32_t node) {
    StreamRecord* s = OpenEexecStream(0, node, 1);
    StartEexecDecryption(s, kEexecInitialKey);
    return s;
  }
  // Runs the encryptor on the plaintext; false when it could not run.
  bool Encrypt(const std::string& plain) {
    // The script finds "plain" in the folder it gets as its argument and leaves "binary", "hex"
    // and "chance" beside it, which the tests then read by name.
    t.Write("plain", plain);
    t.Write("encrypt.py", kEncryptor);
    std::string command = PythonCommand() + " " + t.At("encrypt.py") + " " + t.path;
    return std::system(command.c_str()) == 0;
  }
};

// 68 bytes long. With the four random lead bytes the cipher has 72 bytes, or 144 hexadecimal
// digits on lines of 64, 64 and 16.
const std::string kProgram =
    "/greet { (eexec works) print } def greet\n"
    "mark currentfile closefile\n";

TEST_F(EexecTest, DecryptsTheIndependentEncryptorsForms) {
  ASSERT_TRUE(Encrypt(kProgram));
  std::string hex = t.Read("hex");
  // Breaks after the fourth and the seventh digit. Both fall among the digits that NextHexDigit
  // reads for the lead, and the second one splits the pair of the fourth byte.
  std::string broken = hex.substr(0, 4) + "\r\n" + hex.substr(4, 3) + " \t" + hex.substr(7);
  struct Row {
    const char* name;
    std::string cipher;
    int32_t mode;
  };
  const std::vector<Row> rows = {
      {"binary", t.Read("binary"), 1},
      {"binary after white space", " \t\r\n" + t.Read("binary"), 1},
      {"hexadecimal, 64 digits a line", hex, 0},
      {"hexadecimal after white space", "\n\n  " + hex, 0},
      {"line breaks after the first four digits", broken, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StreamRecord* s = Start(Source(r.cipher));
    EXPECT_EQ(EexecStreamMode(s), r.mode);
    // The exact text also shows that the four lead bytes are dropped and that the key is right
    // from the first byte on.
    EXPECT_EQ(ReadToEnd(s).bytes, kProgram);
    EXPECT_TRUE(s->flags & kStreamEOF);
    s->procs->Close(s);
  }
}

// The form is judged by the first four bytes alone, so binary data that happens to start with four
// digit codes is read as hexadecimal.
TEST_F(EexecTest, HexDigitsByChanceAreTakenAsHexadecimal) {
  ASSERT_TRUE(Encrypt(kProgram));
  StreamRecord* s = Start(Source(t.Read("chance")));
  EXPECT_EQ(EexecStreamMode(s), 0);
  s->procs->Close(s);
  // A line break among the first four digits keeps the binary form.
  std::string hex = t.Read("hex");
  // The third byte is now a line feed, which is no digit, so the lead counts as binary.
  s = Start(Source(hex.substr(0, 2) + "\n" + hex.substr(2)));
  EXPECT_EQ(EexecStreamMode(s), 1);
  s->procs->Close(s);
}

TEST_F(EexecTest, ReadBlockMatchesByteReads) {
  ASSERT_TRUE(Encrypt(kProgram));
  for (const char* form : {"binary", "hex"}) {
    SCOPED_TRACE(form);
    StreamRecord* s = Start(Source(t.Read(form)));
    // Reading and pushing back one byte makes the block read below start with the held byte and go
    // on with fresh cipher bytes.
    int32_t first = StreamGetChar(s);
    ASSERT_EQ(first, kProgram[0]);
    EXPECT_EQ(s->procs->UngetChar(first, s), first);
    EXPECT_EQ(s->procs->UngetChar(first, s), -1);  // one byte is held at most
    std::vector<char> block(kProgram.size() + 10);
    EXPECT_EQ(s->procs->ReadBlock(block.data(), 1, 10, s), 10);
    EXPECT_EQ(std::string(block.data(), 10), kProgram.substr(0, 10));
    // 58 bytes remain, so 14 whole items of 4 are reported although 400 bytes are asked for.
    EXPECT_EQ(s->procs->ReadBlock(block.data(), 4, 100, s), static_cast<int32_t>((kProgram.size() - 10) / 4));
    // The 2 bytes beyond the last whole item are stored as well, so all 58 can be compared.
    EXPECT_EQ(std::string(block.data(), kProgram.size() - 10), kProgram.substr(10));
    EXPECT_TRUE(s->flags & kStreamEOF);
    EXPECT_EQ(s->procs->BytesAvailable(s), -1);
    s->procs->Close(s);
  }
}

// Stops after nine bytes, then resumes with nothing but the key, the mode and the rest of the
// cipher. StartEexecDecryption is not called again, as it would take four more bytes for a lead.
TEST_F(EexecTest, SavedKeyContinuesOnAFreshStream) {
  ASSERT_TRUE(Encrypt(kProgram));
  for (const char* form : {"binary", "hex"}) {
    SCOPED_TRACE(form);
    std::string cipher = t.Read(form);
    uint32_t node = Source(cipher);
    StreamRecord* s = Start(node);
    std::string head;
    for (int i = 0; i < 9; ++i) head.push_back(static_cast<char>(StreamGetChar(s)));
    uint32_t key = GetEexecKey(s);
    // The source is read byte by byte with nothing taken ahead, so its cursor marks where the
    // saved key applies: four lead bytes and nine more, 13 in the binary form or 26 digits in the
    // other.
    int32_t consumed = static_cast<int32_t>(g_sources.streams[node]->cursor - g_sources.streams[node]->base);
    int32_t mode = EexecStreamMode(s);
    s->procs->Close(s);
    StreamRecord* fresh = OpenEexecStream(0, Source(cipher.substr(static_cast<size_t>(consumed))), mode);
    SetEexecKey(fresh, key);
    EXPECT_EQ(head + ReadToEnd(fresh).bytes, kProgram);
    fresh->procs->Close(fresh);
  }
}

TEST_F(EexecTest, CloseEndsTheSourceOnlyAfterItsEnd) {
  ASSERT_TRUE(Encrypt(kProgram));
  // One byte is read and the source has not met its end, so closing the eexec stream must leave it
  // open.
  uint32_t early = Source(t.Read("binary"));
  StreamRecord* s = Start(early);
  StreamGetChar(s);
  EXPECT_EQ(s->procs->Close(s), 0);
  EXPECT_TRUE(g_sources.closed.empty());
  EXPECT_EQ(g_sources.endedSystemDict, 0);

  uint32_t late = Source(t.Read("binary"));
  s = Start(late);
  // Set by hand, as OpenEexecStream starts with 0 and no function of the header sets it.
  static_cast<EexecStreamData*>(StreamPrivate(s))->endFlag = 1;
  // Reading on until the source itself reports its end sets the flag that EexecClose looks at.
  ReadToEnd(s);
  EXPECT_EQ(StreamGetChar(s), -1);
  EXPECT_EQ(s->procs->Close(s), 0);
  EXPECT_EQ(g_sources.closed, std::vector<uint32_t>{late});
  EXPECT_EQ(g_sources.endedSystemDict, 1);

  // A closed source reads as the end of data.
  s = OpenEexecStream(0, late, 1);
  EXPECT_EQ(StreamGetChar(s), -1);
  EXPECT_TRUE(s->flags & kStreamEOF);
  // The lookup gives the placeholder, whose class is neither of the two.
  EXPECT_EQ(FileIsEexecStream(0, late), 0);
  s->procs->Close(s);
}

TEST_F(EexecTest, ModesOutsideZeroAndOneAreFatal) {
  // The mode is checked before a stream is made, so nothing is left to close here.
  EXPECT_EQ(FatalIdOf([] { OpenEexecStream(0, 0, 2); }), kFatalEexecMode);
  uint8_t bytes[1] = {0};
  StreamRecord* other = OpenBufferStream(bytes, 1, 1);
  EXPECT_EQ(FatalIdOf([&] { EexecStreamMode(other); }), kFatalNotEexec);
  other->procs->Close(other);
}

TEST_F(EexecTest, DecryptsAFontProgramOfTheSampleFiles) {
  std::string sample = ReadHostFile(CorpusDir() + "/pdftops-libtasn1.ps");
  ASSERT_NE(sample, "<missing>") << "tests/corpus/ps has no pdftops-libtasn1.ps";
  size_t at = sample.find("currentfile eexec");
  ASSERT_NE(at, std::string::npos);
  // "currentfile eexec" has 17 characters. The white space behind it stays in the source for
  // StartEexecDecryption to skip.
  StreamRecord* s = Start(Source(sample.substr(at + 17)));
  EXPECT_EQ(EexecStreamMode(s), 0);
  std::string plain;
  // The limit keeps a wrong decryption, which would not meet "closefile", from running on without
  // bound.
  for (int i = 0; i < 200000; ++i) {
    int32_t c = StreamGetChar(s);
    if (c < 0) break;
    plain.push_back(static_cast<char>(c));
    // Stops at the end of the encrypted part, since the text behind it in the file is not cipher.
    // The size test comes first so that size() - 9 cannot wrap below zero.
    if (plain.size() > 20 && plain.compare(plain.size() - 9, 9, "closefile") == 0) break;
  }
  s->procs->Close(s);
  EXPECT_NE(plain.find("/Private"), std::string::npos);
  // The word has to come early, so a decryption that goes right only later on does not pass.
  EXPECT_LT(plain.find("/Private"), 200u);
  EXPECT_NE(plain.find("/CharStrings"), std::string::npos);
  EXPECT_EQ(plain.substr(plain.size() - 9), "closefile");
}

TEST_F(EexecTest, StringStreamReadsItsBytes) {
  static const uint8_t bytes[] = {'a', 'b', 'c', 'd'};
  // The tag gives length 3 while the array has four bytes, so 'd' must not appear.
  StreamRecord* s = OpenEexecStringStream(MakeTag(PSObjectType::String, 0, 3), bytes);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->procs->BytesAvailable(s), 3);
  EXPECT_EQ(StreamGetChar(s), 'a');
  EXPECT_EQ(s->procs->UngetChar('a', s), 'a');
  EXPECT_EQ(s->procs->UngetChar('a', s), -1);  // nothing before the first byte
  EXPECT_EQ(ReadToEnd(s).bytes, "abc");
  EXPECT_TRUE(s->flags & kStreamEOF);
  // Stepping back works after the end too and clears the end flag; Flush then drops that one byte,
  // and the next read ends again.
  EXPECT_EQ(s->procs->UngetChar('c', s), 'c');
  EXPECT_EQ(s->procs->Flush(s), 0);
  EXPECT_EQ(StreamGetChar(s), -1);
  // The class sets no Tell or Seek of its own, so both come from the failing defaults.
  EXPECT_EQ(s->procs->Tell(s), -1);
  EXPECT_EQ(s->procs->Seek(s, 0, 0), -1);
  EXPECT_EQ(s->procs->Close(s), 0);
}

}  // namespace
