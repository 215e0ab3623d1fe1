// Font files: header patterns, data recording into segments and data blocks read back through the two caches.
#include "interp/fonts/fontfiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "tests/errorname.h"
#include "interp/stream/devices.h"
#include "tests/hostinterp.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {

// The host interpreter is started afresh for each test, since the segment, cache and system
// parameter calls need a running one. Should an assertion in SetUp fail, GoogleTest skips the test
// body but still runs TearDown.
class FontFilesTest : public ::testing::Test {
 protected:
  FakeHost host;
  TempFolder temp;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    // Other tests in this program may have changed the folders jobs reach.
    AddFileAccessFolder(FileAccessFolders::Temporary, temp.path.c_str());
  }
  void TearDown() override { ForgetHostInterpreter(); }
};

// Gives an empty string when the file is empty or cannot be opened. The header table below expects
// no kind for that, so an unreadable font file shows up as a failed match.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);
  return line;
}

// Turns a null match into -1, so that a table row can state "no pattern fits" as a plain number.
int32_t KindOf(const std::string& line) {
  const FontFileKind* k = MatchFontFileHeader(line.c_str());
  return k ? k->kind : -1;
}

TEST_F(FontFilesTest, HeaderLinesSelectTheirKinds) {
  struct Row {
    const char* line;
    int32_t kind;
  } rows[] = {
      {"%!PS-TessalyFont-1.0: Foo 001.000", kFontKindType1},
      {"%!PS-AdobeFont-1.0: NimbusSans-Regular 1.00", kFontKindType1},
      {"%!FontType1-1.0: CairoFont-0-0 1.0", kFontKindType1},
      {"%!PS-Adobe-3.0 Resource-Font", kFontKindType1},
      {"%!PS-Adobe-3.1  Resource-Font", kFontKindType1},  // more than one space
      {"%!PS-Adobe-3.0\tResource-Font", kFontKindType1},
      {"%!PS-Tessaly-3.0 Resource-CIDFont", kFontKindCIDFont},
      {"%!PS-Adobe-3.0 Resource-CIDFont", kFontKindCIDFont},
      {"%!PS-Adobe-2 Resource-CIDFont", kFontKindCIDFont},
      {"%!PS-Adobe-3.0", -1},
      {"%!PS-Adobe-Resource-Font", -1},        // "#" needs a digit or a point
      {"%!PS-Adobe-3.0Resource-Font", -1},     // a space needs one at least
      {"%!PS-AdobeFont-2.0: Foo", -1},
      {"%!PS-TrueTypeFont-65536-0", kFontKindTrueType},  // TrueType fonts are registered at start-up
      {"", -1},
  };
  for (const Row& r : rows) EXPECT_EQ(KindOf(r.line), r.kind) << r.line;
}

TEST_F(FontFilesTest, TheInstalledAndCorpusFontsAreRecognised) {
  std::vector<std::string> lines;
  // A folder that cannot be opened leaves the list empty, which leads to the skip below instead of
  // a failure.
  if (DIR* d = opendir(URWFontDir().c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // The length test comes first because size() - 3 would wrap round for a shorter name such as
      // ".".
      if (name.size() > 3 && name.substr(name.size() - 3) == ".t1") lines.push_back(FirstLine(URWFontDir() + "/" + name));
    }
    closedir(d);
  }
  // This must come before the corpus lines are added: here an empty list can mean only that the
  // folder gave no fonts.
  if (lines.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  EXPECT_EQ(lines.size(), 35u);
  // The embedded font programs of the corpus files.
  for (const char* file : {"cairo-libtasn1.ps", "pdftops-libtasn1.ps"}) {
    std::ifstream in(CorpusDir() + "/" + file, std::ios::binary);
    std::string line;
    // The whole file is scanned, as an embedded font program starts somewhere inside a page
    // description and not on its first line.
    while (std::getline(in, line))
      if (line.rfind("%!FontType1", 0) == 0 || line.rfind("%!PS-AdobeFont", 0) == 0) lines.push_back(line);
  }
  // The match has to succeed on the first 35 characters alone, so a long name may be cut:
  // "%!PS-AdobeFont-1.0: NimbusSans-Regular" is tried as "%!PS-AdobeFont-1.0: NimbusSans-Regu".
  for (const std::string& l : lines) EXPECT_EQ(KindOf(l.substr(0, 35)), kFontKindType1) << l;
}

// A file object's stream over a temporary file.
StreamRecord* OpenTemp(const TempFolder& temp, const std::string& name) {
  return OpenNamedFile(temp.At(name).c_str(), "r");
}

// Holds copies of the segment values, so a test can look at them after the linked list has been
// freed.
struct Recorded {
  std::vector<std::pair<uint32_t, uint32_t>> segments;  // position, length
  uint32_t result;
};

Recorded Record(StreamRecord* s, uint32_t n, bool hex, bool canSeek, bool even) {
  FontDataSegment *head = nullptr, *tail = nullptr;
  // The recording runs inside this initializer, so head is already set when the loop below walks
  // the list. If nothing was recorded, head is still null and the loop does nothing.
  Recorded r{{}, RecordFontData(s, n, hex, canSeek, even, &head, &tail)};
  for (FontDataSegment* g = head; g; g = g->next) r.segments.push_back({g->position, g->length});
  FreeFontDataSegments(head);
  return r;
}

// Byte i is written with high digit (7i + 3) mod 16 and low digit i mod 16, so the text starts 30
// A1 12. A line break follows each perLine bytes, and also the last byte when the count divides
// evenly, so white space inside the data is tested as well.
std::string HexText(size_t bytes, size_t perLine) {
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    static const char* digits = "0123456789ABCDEF";
    out += digits[(i * 7 + 3) & 15];
    out += digits[i & 15];
    if ((i + 1) % perLine == 0) out += '\n';
  }
  return out;
}

TEST_F(FontFilesTest, DataRecordingCutsSegments) {
  struct Row {
    const char* name;
    std::string text;
    uint32_t n;
    bool hex, canSeek, even;
    uint32_t result;
    // Lengths count decoded bytes, not digits. 1000 bytes give 512 and 488. For 520 the tail would
    // be 8 bytes, fewer than 128, so it joins the first segment.
    std::vector<uint32_t> lengths;
  } rows[] = {
      {"1000 hexadecimal bytes: 512 and 488", HexText(1000, 32) + ">", 1000, true, false, true, 1000, {512, 488}},
      {"520 hexadecimal bytes: the short tail joins the first", HexText(520, 40) + ">", 520, true, false, true, 520,
       {520}},
      {"binary data in a file that seeks: one segment", std::string(3000, 'x'), 3000, false, true, false, 3000,
       {3000}},
      // The last 76 bytes are fewer than 128: they join the segment before.
      {"binary data read in pieces", std::string(1100, 'x'), 1100, false, false, false, 1100, {512, 588}},
      {"hexadecimal text that ends early at its closing bracket", HexText(100, 30) + ">", 200, true, false, false,
       100, {100}},
      {"hexadecimal text broken by another character", HexText(50, 30) + "x" + HexText(50, 30), 100, true, false,
       false, 0, {}},
      {"binary data that ends before the count", std::string(10, 'x'), 100, false, false, false, 0, {}},
  };
  int32_t k = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string name = "d" + std::to_string(k++);
    // The two extra characters shift the data, so the position check below shows that positions
    // count from the start of the file and not from where recording began.
    temp.Write(name, "ab" + r.text);
    HandlerFrame f;
    ASSERT_TRUE(RunProtected(f, [&] {
      StreamRecord* s = OpenTemp(temp, name);
      StreamGetChar(s);
      StreamGetChar(s);
      Recorded got = Record(s, r.n, r.hex, r.canSeek, r.even);
      s->procs->Close(s);
      EXPECT_EQ(got.result, r.result);
      // Rows with result 0 expect no usable data. Their segments are not looked at, which also
      // keeps segments[0] from being read on an empty list.
      if (r.result) {
        std::vector<uint32_t> lengths;
        for (auto& g : got.segments) lengths.push_back(g.second);
        EXPECT_EQ(lengths, r.lengths);
        EXPECT_EQ(got.segments[0].first, 2u);
      }
    })) << f.code;
  }
}

// A segment record over a file: plain bytes at the given positions.
PSObject SegmentRecord(const std::string& file, const std::vector<std::pair<uint32_t, uint32_t>>& segments,
                       uint8_t format) {
  std::vector<FontFileRecordEntry> entries;
  uint32_t total = 0;
  for (auto [position, length] : segments) {
    total += length;
    // An entry holds the running total after its segment, not the segment's own length, split into
    // a low and a high half of 16 bits. Lengths 50, 100 and 30 give 50, 150 and 180; a total of
    // 70000 would be stored as 4464 and 1.
    entries.push_back({position, uint16_t(total), uint16_t(total >> 16)});
  }
  // The closing entry repeats the final total under a special position, which marks the end of the
  // list.
  entries.push_back({kSegmentClosePosition, uint16_t(total), uint16_t(total >> 16)});
  return MakeFontFileRecord(kFontKindCIDFont | uint32_t(format) << 8 | kFontFormatSegments, entries.data(),
                            uint32_t(entries.size()), file.c_str());
}

// Copies by length, because block data is not text with a closing zero and the copy must outlive
// the block's release.
std::string BlockText(const FontDataBlock* b) { return std::string(reinterpret_cast<const char*>(b->data), b->length); }

TEST_F(FontFilesTest, BlocksCrossSegmentsAndShareTheirEntries) {
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += char('A' + i % 26);
  temp.Write("data", bytes);
  // Three pieces of the file, in another order than in the file.
  HandlerFrame f;
  ASSERT_TRUE(RunProtected(f, [&] {
    PSObject record = SegmentRecord(temp.At("data"), {{300, 50}, {10, 100}, {200, 30}}, kFontDataPlain);
    FontFileRecordView v;
    // Inside the lambda a failed ASSERT leaves just the lambda; GoogleTest still records the
    // failure.
    ASSERT_TRUE(ReadFontFileRecord(record, &v));
    // The requests below are measured against this total: 11 bytes at offset 170 would end at 181,
    // one too far.
    EXPECT_EQ(FontFileRecordTotal(v), 180u);
    int32_t before = OutlineCacheUsage();
    FontDataBlock* a = GetFontFileBlock(record, 40, 80);  // 10 from the first, 70 from the second
    EXPECT_EQ(BlockText(a), bytes.substr(340, 10) + bytes.substr(10, 70));
    FontDataBlock* across = GetFontFileBlock(record, 45, 130);  // all three
    EXPECT_EQ(BlockText(across), bytes.substr(345, 5) + bytes.substr(10, 100) + bytes.substr(200, 25));
    // A shorter request at the same offset shares the first entry.
    int32_t after = OutlineCacheUsage();
    // The block gets its own length but points at the bytes already cached for offset 40, so the
    // usage stays as it was.
    FontDataBlock* shorter = GetFontFileBlock(record, 40, 30);
    EXPECT_EQ(shorter->data, a->data);
    EXPECT_EQ(shorter->length, 30u);
    EXPECT_EQ(OutlineCacheUsage(), after);
    // Blocks are charged by their full length, although these two overlap from offset 45 to 120.
    EXPECT_EQ(after - before, 80 + 130);
    ReleaseFontFileBlock(a);
    ReleaseFontFileBlock(across);
    ReleaseFontFileBlock(shorter);
    // Past the total, or an item asked of a segment record.
    EXPECT_EQ(ErrorNameOf([&] { GetFontFileBlock(record, 170, 11); }), "invalidfont");
    EXPECT_EQ(ErrorNameOf([&] { GetFontFileBlock(record, 0, 0); }), "invalidfont");
    // Hexadecimal data: positions in the text, bytes decoded.
    temp.Write("hex", "<" + HexText(300, 20) + ">");
    std::string decoded;
    // Uses the same digit formula as HexText, so decoded[i] is the byte that its i-th digit pair
    // stands for.
    for (size_t i = 0; i < 300; ++i) decoded += char(((((i * 7 + 3) & 15)) << 4) | (i & 15));
    // Position 1 skips the opening bracket. The first 200 bytes take 400 digits and, at 20 bytes a
    // line, 10 line breaks, so the second segment starts at 411. The request below takes 50 bytes
    // from either side of that join.
    PSObject hexRecord = SegmentRecord(temp.At("hex"), {{1, 200}, {1 + 400 + 10, 100}}, kFontDataHex);
    FontDataBlock* h = GetFontFileBlock(hexRecord, 150, 100);
    EXPECT_EQ(BlockText(h), decoded.substr(150, 100));
    ReleaseFontFileBlock(h);
    // A missing file, a file the job may not read, a string that is no record.
    PSObject missing = SegmentRecord(temp.At("none"), {{0, 10}}, kFontDataPlain);
    EXPECT_EQ(ErrorNameOf([&] { GetFontFileBlock(missing, 0, 5); }), "undefinedfilename");
    PSObject forbidden = SegmentRecord("/etc/hostname", {{0, 2}}, kFontDataPlain);
    EXPECT_EQ(ErrorNameOf([&] { GetFontFileBlock(forbidden, 0, 1); }), "invalidfileaccess");
    EXPECT_EQ(ErrorNameOf([&] { GetFontFileBlock(MakeStringObject("not a record", false), 0, 1); }), "invalidfont");
  })) << f.code;
}

// Values outside the range are brought to the nearest limit without an error: 100000 becomes 65536
// and -5 becomes 0, while 4000 is kept. For the current usage just the type is checked, so the
// test does not depend on the amount.
TEST_F(FontFilesTest, OutlineCacheParametersKeepTheirLimits) {
  HostJob j = RunHostJob(&host,
                         "<< /MaxOutlineCache 100000 >> setsystemparams currentsystemparams dup /MaxOutlineCache get = "
                         "/CurOutlineCache get type = << /MaxOutlineCache -5 >> setsystemparams "
                         "currentsystemparams /MaxOutlineCache get = << /MaxOutlineCache 4000 >> setsystemparams "
                         "currentsystemparams /MaxOutlineCache get =");
  EXPECT_EQ(j.output, "65536\nintegertype\n0\n4000\n");
}

}  // namespace
