// Tests of the filters from PostScript text: inline data, round trips, JPEG files and the errors of the filter operator.
#include "interp/stream/ops/filterops.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "interp/base/bytes.h"
#include "interp/context.h"
#include "interp/exec.h"
#include "interp/stacks.h"
#include "interp/stream/filters/dct_filters.h"
#include "interp/stream/stream.h"
#include "interp/vm/gc.h"
#include "interp/vm/vm.h"
#include "tests/filetest.h"
#include "tests/filtertools.h"
#include "tests/jpegtools.h"
#include "tests/pstext.h"
#include "tests/pythoncommand.h"

namespace {
namespace QUOR_UNITY_ID {

// Runs PostScript text through the filter operator and compares what it leaves on the operand
// stack, what it prints and what it writes to files with expected text. Job() is the common path:
// the text becomes a temporary file, the interpreter runs it, and the stack comes back as a string
// while the printed bytes wait in TestStdout(). Reference data comes from zlib, from outside tools
// or from the encoder core, so an encoder and a decoder that share a mistake do not pass merely by
// agreeing. Tests whose tools are not installed are skipped.
class FilterOpsTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    // The expected stacks below depend on these handlers: after a failure inside stopped they show
    // the operator's operands, the operator such as --read--, the error name, and then the true
    // that stopped pushes.
    InstallStoppingErrorHandlers();
  }

  // Runs the text as a file (the current file while it runs); answers the
  // operand stack as text. What it printed is in TestStdout().
  std::string Job(const std::string& text) {
    // The text goes through a file because "run" makes that file the current file. A filter over
    // currentfile then reads the bytes that follow in the job itself, which a string executed
    // directly would not allow.
    temp.Write("job.ps", text);
    std::string run = "(" + temp.At("job.ps") + ") run";
    PSObject str;
    NewString(static_cast<uint32_t>(run.size()), &str);
    MoveBytes(run.data(), RefTo<uint8_t>(str.value), static_cast<int32_t>(run.size()));
    SetExecutable(str, true);
    // Cleared before the run, so the output belongs to this job alone. A caller that needs the
    // output of an earlier job has to copy it first.
    TestStdout().clear();
    // The depth is taken before the run and compared after it: a job, even one with a caught
    // error, must leave no file or procedure behind on the execution stack.
    uint32_t exec = StackDepth(g_execStack);
    EXPECT_EQ(ExecuteObject(str), 0);
    EXPECT_EQ(StackDepth(g_execStack), exec);
    // An interrupt left pending would reach the next job, where RaiseFilterError drops the class
    // name and message as long as one is pending.
    SetPendingInterrupt(0);
    // Printed bytes may still sit in the stream's buffer; without the flush TestStdout() could
    // lack the end of the output.
    StreamRecord* out = GetStdStream(StdStream::Output);
    out->procs->Flush(out);
    return TakeOperandText();
  }

  // A PostScript string literal of a temporary file's path.
  std::string Path(const std::string& name) { return "(" + temp.At(name) + ")"; }
};

// Compresses the bytes into a complete zlib stream. compressBound gives the worst-case size,
// compress then sets n to the real length, and the resize cuts the rest off. Empty input still
// gives a stream with header and checksum, which the empty FlateDecode row relies on.
std::string Zlib(const std::string& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(n);
  return out;
}

// Two lowercase digits per byte, so that a failed comparison of binary data prints legibly. The
// loop variable is unsigned because a negative char would give a negative index after the shift;
// 0xC2 becomes "c2".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Reads digits in pairs, "800b" giving the bytes 0x80 and 0x0B. A last digit without a partner is
// dropped, and writing the test as i + 1 < size keeps it right for an empty string, where size - 1
// would wrap.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Debian's python3 when it is there.
std::string Python() { return RunCommand("test -x /usr/bin/python3") == 0 ? PythonCommand() : "python3"; }

// Base-85 text of the bytes (with the closing mark) by Python's encoder.
std::string Python85(const std::string& bytes, const std::string& dir) {
  // The bytes travel through a file, since arbitrary binary data, zero bytes included, cannot be
  // put on a command line.
  WriteFileBytes(dir + "/a85.in", bytes);
  // With adobe=True the encoder frames its text in <~ and ~>. The slice [2:] removes the opening
  // mark, which is not part of the data ASCII85Decode expects, and keeps the closing one, which
  // ends it. A failed command gives an empty string, and the caller takes that as a reason to
  // skip.
  if (RunCommand(Python() + " -c \"import sys,base64; sys.stdout.buffer.write(base64.a85encode(open(sys.argv[1],'rb')"
                 ".read(), adobe=True)[2:])\" " +
                 dir + "/a85.in > " + dir + "/a85.out") != 0)
    return "";
  return ReadFileBytes(dir + "/a85.out");
}

// The size is compared first because the subtraction would otherwise wrap for a short s, and
// compare would throw for a position past the end.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The job that reads a decoder over the current file to its end, prints
// what came and whether the filter is still open, then runs the rest.
std::string InlineJob(const std::string& setup, const std::string& data) {
  // The single newline after readstring ends that token, so the data starts at the very next byte.
  // The 30000-byte string is larger than any decoded data used here, which makes readstring run
  // into the filter's end and push the shorter substring and false; pop drops the false. The text
  // after the data runs only if the decoder consumed its end mark and nothing beyond it: one byte
  // too many or too few would damage "pop print".
  return "/S 30000 string def /F currentfile " + setup + " def F S readstring\n" + data +
         "\npop print (|) print F status { (open) } { (closed) } ifelse print (|tail) print";
}

// --- inline data ---------------------------------------------------------------------------------

TEST_F(FilterOpsTest, DecodersReadInlineDataAndTheTextAfterItRuns) {
  // The random tail gives Flate bytes that hardly compress, next to readable text that does.
  std::string text = "The quick brown fox jumps over the lazy dog. " + RandomBytes(300, 7);
  struct Row {
    const char* name;
    std::string setup, data, decoded;
  };
  // In the hex rows a lone last digit counts as if a 0 followed: 7 gives 0x70, "p". In the
  // run-length row the byte 2 copies three bytes, 0xFD repeats x 257 - 253 = 4 times, 0 copies y
  // and 0x80 ends the data. That string needs its explicit length of 9 because it contains a zero
  // byte, and its literal is split after \x02 because a, b and c would be read as further hex
  // digits. SubFileDecode with count 0 swallows the mark, while count 2 passes both marks on.
  std::vector<Row> rows = {
      {"ASCIIHexDecode", "/ASCIIHexDecode filter", "48 65 6c6C\n6f2>", "Hello "},
      {"ASCIIHexDecode, odd digit", "/ASCIIHexDecode filter", "4a 4B7>", "JKp"},
      {"ASCII85Decode", "/ASCII85Decode filter", "87cURD]j7BEbo7~>", "Hello world"},
      {"ASCII85Decode, z group", "/ASCII85Decode filter", "z~>", std::string(4, '\0')},
      {"RunLengthDecode", "/RunLengthDecode filter", std::string("\x02" "abc\xfdx\x00y\x80", 9), "abcxxxxy"},
      // The example of the LZW code in the PostScript Language Reference.
      {"LZWDecode", "/LZWDecode filter", Unhex("800b6050220c0c8501"), "-----A---B"},
      {"FlateDecode", "/FlateDecode filter", Zlib(text), text},
      {"FlateDecode, empty", "/FlateDecode filter", Zlib(""), ""},
      {"SubFileDecode, end mark", "0 (%%EOD) /SubFileDecode filter", "line 1\nline 2\n%%EOD", "line 1\nline 2\n"},
      {"SubFileDecode, counted mark", "2 (~) /SubFileDecode filter", "a~b~", "a~b~"},
      {"SubFileDecode, byte count", "5 () /SubFileDecode filter", "12345", "12345"},
      {"SubFileDecode, partial match given back", "0 (ab) /SubFileDecode filter", "aab", "a"},
  };
  // The empty stack shows that the job ran through without an error, and the printed text shows
  // the decoded bytes, the filter closed by its own end of data, and the rest of the job still
  // running.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Job(InlineJob(r.setup, r.data)), "");
    EXPECT_EQ(TestStdout(), r.decoded + "|closed|tail");
  }
}

TEST_F(FilterOpsTest, ASCII85AndFlateStackOverInlineData) {
  std::string dir = MakeTempFolder();
  std::string text = "stacked filters " + RandomBytes(2000, 3) + std::string(500, 'z');
  std::string a85 = Python85(Zlib(text), dir);
  if (a85.empty()) GTEST_SKIP() << "python3 missing";
  // The Flate data can be complete before the outer text is. The ~> must be consumed all the same,
  // or the interpreter would scan it as program text and the tail would not print.
  EXPECT_EQ(Job(InlineJob("/ASCII85Decode filter /FlateDecode filter", a85)), "");
  EXPECT_EQ(TestStdout(), text + "|closed|tail");
  RunCommand("rm -rf " + dir);
}

TEST_F(FilterOpsTest, LZWAndCCITTDataMadeByOutsideTools) {
  std::string tool = TiffToolCommand();
  if (!HaveCommand("tiffcp") || tool.empty()) GTEST_SKIP() << "tiffcp or python3 missing";
  std::string dir = MakeTempFolder();
  // LZW with EarlyChange 0 by the tool's encoder.
  std::string text = RandomBytes(3000, 11) + std::string(3000, 'q');
  // Bytes that rarely repeat add a table entry with almost every code, so the codes grow beyond
  // nine bits. EarlyChange decides at which code that growth happens; a short text would decode
  // alike with either value and prove nothing. The run of q then adds long table entries.
  WriteFileBytes(dir + "/lzw.in", text);
  ASSERT_EQ(RunCommand(tool + " lzw0 " + dir + "/lzw.in " + dir + "/lzw.out"), 0);
  EXPECT_EQ(Job(InlineJob("<< /EarlyChange 0 >> /LZWDecode filter", ReadFileBytes(dir + "/lzw.out"))), "");
  EXPECT_EQ(TestStdout(), text + "|closed|tail");

  // A G4 strip by tiffcp; the data ends with its end-of-block codes.
  const int32_t columns = 40, rowCount = 12;
  std::string image;
  // Builds 12 rows of 5 bytes, 40 pixels each, and these numbers must agree with the tool's
  // arguments and /Columns below. The & binds more loosely than the %, so the mask applies to the
  // finished byte: x = 1, y = 1 gives 48 & 0xF0 = 0x30, and x = 1, y = 3 gives 70 & 0x3C = 0x04.
  // Rows that differ give the two-dimensional code changes to encode.
  for (int32_t y = 0; y < rowCount; ++y)
    for (int32_t x = 0; x < columns / 8; ++x) image.push_back(static_cast<char>((x * 37 + y * 11) % 256 & (y % 3 ? 0xF0 : 0x3C)));
  WriteFileBytes(dir + "/in.raw", image);
  ASSERT_EQ(RunCommand(tool + " bilevel 40 12 " + dir + "/in.raw " + dir + "/in.tif"), 0);
  ASSERT_EQ(RunCommand("tiffcp -c g4 " + dir + "/in.tif " + dir + "/g4.tif >/dev/null 2>&1"), 0);
  ASSERT_EQ(RunCommand(tool + " strip " + dir + "/g4.tif " + dir + "/g4.bin"), 0);
  // K -1 selects Group 4 coding. Rows is left out, so the decoder has to find the end by the
  // end-of-block codes, and BlackIs1 true sets the bits of black pixels, where the default would
  // return the picture inverted.
  EXPECT_EQ(Job(InlineJob("<< /K -1 /Columns 40 /BlackIs1 true >> /CCITTFaxDecode filter",
                          ReadFileBytes(dir + "/g4.bin"))),
            "");
  EXPECT_EQ(TestStdout(), image + "|closed|tail");
  RunCommand("rm -rf " + dir);
}


TEST_F(FilterOpsTest, FilterDictAndTheFilesFiltersMake) {
  struct Row {
    const char* name;
    const char* text;
    const char* stack;
  };
  // The count of 16 has to change along with the built-in filter table. In the status row one read
  // returns 65, and the filter is closed by then, without a further read that meets the end. In
  // the last row five bytes fill the target, so the sixth fails in its own writestring while T
  // keeps the first five.
  const std::vector<Row> rows = {
      {"FilterDict holds the sixteen filters", "1183615869 internaldict /FilterDict get dup length exch "
       "dup /DCTEncode known exch /SubFileDecode known",
       "16 true true"},
      {"a decoder is readable, an encoder writable", "(41>) /ASCIIHexDecode filter dup rcheck exch wcheck "
       "10 string /ASCIIHexEncode filter dup rcheck exch wcheck",
       "true false false true"},
      {"closing a filter leaves the file it reads open",
       "currentfile /ASCIIHexDecode filter closefile currentfile status", "true"},
      {"the end of the data closes the filter", "(41>) /ASCIIHexDecode filter dup read pop exch status", "65 false"},
      // NullEncode over a string is the string's own stream: no buffer delays the overflow.
      {"NullEncode over a string target",
       "/T 5 string def { T /NullEncode filter dup (abcde) writestring (f) writestring } stopped T",
       "-file- (f) --writestring-- /ioerror true (abcde)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Job(r.text), r.stack);
  }
}

// Damaged data: the good bytes come first, then every kind of read raises
// ioerror, never a clean end.
TEST_F(FilterOpsTest, DamagedAsciiDataFailsEveryReadAfterTheGoodBytes) {
  struct Row {
    const char* name;
    const char* text;
    const char* stack;
  };
  // A group cut off by a bad character still yields the bytes it determines: hex 4 before G gives
  // 0x40 = 64, and the base-85 digits a and b give one byte, 201. A single base-85 digit
  // determines no byte, so its read fails at once. In the program row the lone 2 becomes 0x20, a
  // space, which ends the token 2 before the error. s8W-! is 2^32 - 1, the largest group, and the
  // same digits ending in a quote are one above it. The strings shown as (ABxx) are the operands
  // put back, already partly filled.
  const std::vector<Row> rows = {
      {"hex: read, then read", "/F (4G>) /ASCIIHexDecode filter def F read pop { F read } stopped", "64 -file- --read-- /ioerror true"},
      {"hex: readstring", "/F (4142G>) /ASCIIHexDecode filter def { F (xxxx) readstring } stopped",
       "-file- (ABxx) --readstring-- /ioerror true"},
      {"hex: readline", "/F (41420a43G>) /ASCIIHexDecode filter def F 9 string readline { F (xxxx) readline } stopped",
       "(AB) true -file- (Cxxx) --readline-- /ioerror true"},
      {"hex: token", "/F (31203220G>) /ASCIIHexDecode filter def F token pop F token pop { F token } stopped",
       "1 2 -file- --token-- /ioerror true"},
      {"hex: run as a program", "/F (3120322G>) /ASCIIHexDecode filter def { F cvx exec } stopped", "1 2 -file- /ioerror true"},
      {"hex: bytes after the mark's place are not read", "/F (4G>) /ASCIIHexDecode filter def F read pop { F read } stopped pop pop pop",
       "64 -file-"},
      {"85: read, then read", "/F (ab{c~>) /ASCII85Decode filter def F read pop { F read } stopped",
       "201 -file- --read-- /ioerror true"},
      {"85: z inside a group", "/F (9jz~>) /ASCII85Decode filter def F read pop { F read } stopped",
       "77 -file- --read-- /ioerror true"},
      {"85: a group above 2^32 - 1", "/F (9jqo^s8W-\"~>) /ASCII85Decode filter def { F (xxxxxxxx) readstring } stopped",
       "-file- (Man xxxx) --readstring-- /ioerror true"},
      {"85: the largest group", "/F (s8W-!~>) /ASCII85Decode filter def F 8 string readstring", "(\xFF\xFF\xFF\xFF) false"},
      {"85: one digit", "/F (9~>) /ASCII85Decode filter def { F read } stopped", "-file- --read-- /ioerror true"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Job(r.text), r.stack);
  }
}

// What only a filter keeps survives a collection: its source string, its
// procedure and the string the procedure gave last, a filter below it.
TEST_F(FilterOpsTest, ACollectionKeepsWhatFiltersKeep) {
  // The source strings have no name in the job, so the filters alone refer to them, and
  // MarkFilterSources has to reach them through the file objects. P reads one byte first, leaving
  // its filter in the middle of the string that the procedure returned. S checks a chain: the file
  // object of the lower filter is kept only by the upper one.
  EXPECT_EQ(Job("/A (41424344454647>) /ASCIIHexDecode filter def "
                "/P { (3132333435363738) } /ASCIIHexDecode filter def P read pop pop "
                "/S (!b#PJJ,~>) /ASCII85Decode filter /RunLengthDecode filter def"),
            "");
  // The jobs ran with local allocation, so this is the VM that holds their strings and filters.
  CollectLocal(g_localVM);
  // Reuse what the collection freed.
  EXPECT_EQ(Job("0 1 200 { pop 64 string pop (zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz) pop } for"), "");
  // P goes on where it stopped: of 12345678 the 1 was read before the collection, so 234 follows.
  // The text of S decodes to the bytes 2, a, b, c, 0x80, a run-length literal of three and its
  // end, hence (abc) with false for a string of 9.
  EXPECT_EQ(Job("A 7 string readstring P 3 string readstring S 9 string readstring"),
            "(ABCDEFG) true (234) true (abc) false");
}

// A filter lives in local VM when anything it keeps does, so that no
// restore frees what a global filter reads.
TEST_F(FilterOpsTest, AFilterIsGlobalOnlyWhenWhatItKeepsIs) {
  temp.Write("41.txt", "41>");
  // L and LF have to be made here, before the loop switches to global allocation; made inside it,
  // they would be global and the two rows about local sources would test nothing.
  EXPECT_EQ(Job("/L (4142>) def /LF " + Path("41.txt") + " (r) file def"), "");
  struct Row {
    const char* name;
    const char* text;
    const char* stack;
  };
  // The literals in a row are created while the job is scanned, hence in global VM. In the last
  // row the source is global and only the dictionary is local, which shows that FinishFilter looks
  // at every object the filter keeps and not just at the source.
  const std::vector<Row> rows = {
      {"a global string", "(4142>) /ASCIIHexDecode filter gcheck", "true"},
      {"a local string", "L /ASCIIHexDecode filter gcheck", "false"},
      {"a local file", "LF /ASCIIHexDecode filter gcheck", "false"},
      {"a global procedure", "{ () } /ASCIIHexDecode filter gcheck", "true"},
      {"a local dictionary", "(4142>) userdict /DCTDecode filter gcheck", "false"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Selected again for each row, and set back after it so that later jobs allocate locally. The
    // check between the two calls is an EXPECT, so the reset happens even when a row fails.
    SelectAllocationVM(true);
    EXPECT_EQ(Job(r.text), r.stack);
    SelectAllocationVM(false);
  }
}

// --- round trips -----------------------------------------------------------------------------------


// Collects what a procedure target is given into Acc (N bytes).
const char kSinkDefs[] =
    "/Acc 60000 string def /N 0 def\n"
    "/Sink { pop Acc N 2 index putinterval /N N 3 -1 roll length add def (................................) } def\n";

// One encoder with the decoder that undoes it. The texts hold operands and name but not the word
// filter, so the tests can put a string or a procedure in front as source or target.
struct RoundTrip {
  const char* name;
  const char* encode;  // operands and name between the target and filter
  const char* decode;  // between the source and filter
  bool bitmap;         // data of 64-pixel rows
};

// Parameters that shape the data must agree on both sides, such as EarlyChange, Columns and K.
// Effort concerns the encoder alone. The PNG rows may differ, 15 against 12, because each encoded
// row carries a tag naming its own predictor. The predictor rows are 21 and 18 bytes long and the
// data has 6043 bytes, so both encoders also end on an incomplete row.
const RoundTrip kRoundTrips[] = {
    {"ASCIIHex", "/ASCIIHexEncode", "/ASCIIHexDecode", false},
    {"ASCII85", "/ASCII85Encode", "/ASCII85Decode", false},
    {"RunLength", "0 /RunLengthEncode", "/RunLengthDecode", false},
    {"RunLength in records of 3", "3 /RunLengthEncode", "/RunLengthDecode", false},
    {"LZW", "/LZWEncode", "/LZWDecode", false},
    {"LZW, EarlyChange 0", "<< /EarlyChange 0 >> /LZWEncode", "<< /EarlyChange 0 >> /LZWDecode", false},
    {"LZW, TIFF predictor", "<< /Predictor 2 /Colors 3 /Columns 7 >> /LZWEncode",
     "<< /Predictor 2 /Colors 3 /Columns 7 >> /LZWDecode", false},
    {"Flate", "/FlateEncode", "/FlateDecode", false},
    {"Flate, Effort 0", "<< /Effort 0 >> /FlateEncode", "/FlateDecode", false},
    {"Flate, PNG predictor", "<< /Predictor 15 /Colors 2 /Columns 9 >> /FlateEncode",
     "<< /Predictor 12 /Colors 2 /Columns 9 >> /FlateDecode", false},
    {"CCITT G4", "<< /Columns 64 /K -1 >> /CCITTFaxEncode", "<< /Columns 64 /K -1 >> /CCITTFaxDecode", true},
    {"CCITT 1D", "<< /Columns 64 >> /CCITTFaxEncode", "<< /Columns 64 >> /CCITTFaxDecode", true},
    {"CCITT mixed, aligned end-of-line codes",
     "<< /Columns 64 /K 3 /EndOfLine true /EncodedByteAlign true /BlackIs1 true >> /CCITTFaxEncode",
     "<< /Columns 64 /K 3 /EndOfLine true /EncodedByteAlign true /BlackIs1 true >> /CCITTFaxDecode", true},
};

// The plain data mixes bytes that hardly compress, a run of 700, far longer than the 128 bytes one
// run-length code covers, and an alternating pattern that makes LZW use a table entry as soon as
// it is defined. The bitmap has 40 rows of 8 bytes, which is the /Columns 64 of the CCITT rows;
// each fifth row is solid, and the masks clear bits in the others so that runs of several pixels
// appear.
std::string RoundTripData(bool bitmap) {
  if (!bitmap) return RandomBytes(5000, 5) + std::string(700, 'r') + "ababababab" + RandomBytes(333, 6);
  std::string rows;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 8; ++x) rows.push_back(static_cast<char>(y % 5 == 0 ? 0xFF : (x * 29 + y * 7) & (x < 4 ? 0xF8 : 0x1F)));
  return rows;
}


TEST_F(FilterOpsTest, EncodersRoundTripThroughTheirDecoders) {
  for (const RoundTrip& r : kRoundTrips) {
    SCOPED_TRACE(r.name);
    std::string data = RoundTripData(r.bitmap);
    // The data is handed over in a file because random bytes inside a PostScript literal would
    // need escapes for parentheses and backslashes.
    temp.Write("data", data);
    std::string read = "/D " + Path("data") + " (r) file 60000 string readstring pop def /S 60000 string def\n";
    // A procedure target, then decoding what it collected.
    std::string proc = kSinkDefs + read + "/E /Sink load " + r.encode + " filter def E D writestring E closefile\n" +
                       "Acc 0 N getinterval " + r.decode + " filter S readstring pop D eq\n";
    // Sink drops the flag, copies its string into Acc at N, advances N by the length and returns a
    // 32-byte string as the next buffer. It is fetched with load, since filter needs the procedure
    // itself as operand and a bare Sink would run it. The closefile comes before Acc is read
    // because it delivers what is still buffered and the end mark.
    EXPECT_EQ(Job(proc), "true");
    // A string target; the decoder stops at the encoder's end-of-data mark.
    std::string str = read + "/T 60000 string def T " + r.encode + " filter dup D writestring closefile\n" + "T " +
                      r.decode + " filter S readstring pop D eq";
    // S is longer than the data, so readstring goes on until the decoder reports its end, and D eq
    // would also notice surplus bytes. T leaves room for encodings that grow: ASCIIHex turns 6043
    // bytes into more than 12000.
    EXPECT_EQ(Job(str), "true");
  }
}

TEST_F(FilterOpsTest, NullEncodePassesBytesOnUnchanged) {
  std::string data = RoundTripData(false);
  temp.Write("data", data);
  // The inner parentheses matter to C++: kSinkDefs and "/D " are both character arrays, and +
  // needs a std::string on one side.
  std::string job = kSinkDefs + ("/D " + Path("data") + " (r) file 60000 string readstring pop def\n") +
                    "/O " + Path("out") + " (w) file def /E O /NullEncode filter def E D writestring E closefile " +
                    "O status O closefile\n" +
                    "/E /Sink load /NullEncode filter def E D writestring E closefile Acc 0 N getinterval D eq";
  // The first true is O status, showing that closing the filter left its target file open. The job
  // then closes O itself, so the bytes are on disk when the file is read below. The second true
  // comes from comparing what the procedure collected.
  EXPECT_EQ(Job(job), "true true");
  EXPECT_EQ(temp.Read("out"), data);
}

TEST_F(FilterOpsTest, ProcedureTargetsAreCalledWithEachBufferAndFinallyWithFalse) {
  // Note appends a string to Log at position L. Sink logs t or f for the flag and then the length
  // as one character, 48 + 5 being the digit 5, which works for lengths up to 9. Buf has 5 bytes,
  // so the 12 bytes written arrive as 5, 5 and 2.
  std::string job =
      "/Log 200 string def /L 0 def /Buf (xxxxx) def\n"
      "/Note { Log L 3 -1 roll putinterval /L L 1 add def } def\n"
      "/Sink { { (t) } { (f) } ifelse Note length 48 add 1 string dup 0 4 -1 roll put Note Buf } def\n"
      "/E /Sink load /NullEncode filter def E (abcdefghijkl) writestring E closefile Log 0 L getinterval";
  // The first call gets an empty string; the last, with false, the rest.
  EXPECT_EQ(Job(job), "(t0t5t5f2)");
}

TEST_F(FilterOpsTest, ProcedureSourcesAndTheirFailures) {
  struct Row {
    const char* name;
    const char* text;
    const char* stack;
  };
  // In the first row K counts the calls: three of them return (4142), giving AB each time, and the
  // fourth returns the string that ends the data. The mark in the other rows shows that nothing
  // below the operands is lost. Even after clear it reappears, because clear lowers the depth
  // without wiping the slots, PoppedOperands rewrites the operands above, and the failing operator
  // sets its old depth again. The hex encoder first needs its procedure at closefile, so the error
  // names closefile and not writestring.
  const std::vector<Row> rows = {
      {"strings until an empty one",
       "/K 0 def { /K K 1 add def K 3 le { (4142) } { () } ifelse } /ASCIIHexDecode filter 100 string readstring",
       "(ABABAB) false"},
      // What a failing procedure leaves is dropped; the read that called it
      // raises ioerror with its own operands back, whatever the procedure
      // pushed where they lay.
      {"an error inside the procedure fails the read", "mark { { 1 0 idiv } /ASCIIHexDecode filter read } stopped",
       "-mark- -file- --read-- /ioerror true"},
      {"a procedure that leaves no string", "mark { { 5 } /ASCIIHexDecode filter read } stopped",
       "-mark- -file- --read-- /ioerror true"},
      {"a write procedure that answers no string",
       "mark { { pop pop 7 } /ASCIIHexEncode filter dup (ab) writestring closefile } stopped",
       "-mark- -file- --closefile-- /ioerror true"},
      {"a write procedure that clears the stack",
       "mark { { clear } /NullEncode filter (abc) writestring } stopped", "-mark- -file- (abc) --writestring-- /ioerror true"},
      {"a write procedure that fails its second call",
       "/K 0 def mark { { pop pop /K K 1 add def K 1 eq { 1 string } if } /NullEncode filter (abc) writestring } stopped",
       "-mark- -file- (abc) --writestring-- /ioerror true"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Job(r.text), r.stack);
  }
}

// --- JPEG ------------------------------------------------------------------------------------------------


#define REQUIRE_JPEG_TOOLS() \
  if (!HaveJpegTools()) GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) not installed"

// Adds the two outside JPEG programs: cjpeg makes input for the decoder, and djpeg decodes
// independently, as the reference for DCTDecode and as the judge of DCTEncode. Both helpers reuse
// fixed file names in the temporary folder, so a result has to be kept in a string or written
// under another name, as the tests do.
class DCTFilterTest : public FilterOpsTest {
 protected:
  // A JPEG of the picture made by cjpeg with the options.
  std::string Cjpeg(const TestImage& im, const std::string& options) {
    // One component is written as a grey PGM and anything else as a colour PPM; cjpeg derives the
    // number of components from that file.
    std::string in = temp.At(im.comps == 1 ? "in.pgm" : "in.ppm");
    EXPECT_TRUE(WritePNM(in, im));
    EXPECT_EQ(RunShell("cjpeg " + options + " -outfile " + temp.At("made.jpg") + " " + in), 0);
    return temp.Read("made.jpg");
  }
  // djpeg with the options closest to the decoder: the floating-point form
  // of the same inverse DCT, upsampling by replication.
  bool Djpeg(const std::string& jpeg, TestImage* out) {
    temp.Write("judge.jpg", jpeg);
    if (RunShell("djpeg -dct float -nosmooth -outfile " + temp.At("judge.pnm") + " " + temp.At("judge.jpg") +
                 " 2>/dev/null") != 0)
      return false;
    return ReadPNM(temp.At("judge.pnm"), out);
  }
};

// Takes width, height and component count from like and only the samples from the string. The
// sizes are not compared here, so callers assert them first.
TestImage AsImage(const std::string& samples, const TestImage& like) {
  TestImage im = like;
  im.data.assign(samples.begin(), samples.end());
  return im;
}

TEST_F(DCTFilterTest, DecodesJpegsMadeByCjpegFromFilesAndInlineData) {
  REQUIRE_JPEG_TOOLS();
  struct Row {
    const char* name;
    int32_t comps;
    const char* options;
  };
  const Row rows[] = {
      {"gray", 1, "-quality 75"},
      {"colour, chroma 2 x 2", 3, "-quality 90"},
      {"colour, no subsampling, restarts", 3, "-quality 80 -sample 1x1 -restart 1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // 45 by 30 is a multiple of neither 8 nor 16, so the blocks at the right and bottom edges are
    // partly outside the picture and have to be cut off.
    TestImage im = MakeTestImage(45, 30, r.comps, 17);
    std::string jpeg = Cjpeg(im, r.options);
    TestImage reference;
    ASSERT_TRUE(Djpeg(jpeg, &reference));
    temp.Write("a.jpg", jpeg);

    // The picture has at most 45 * 30 * 3 = 4050 samples, so a string of 20000 makes readstring
    // meet the end of the image, and status then gives false for the closed filter.
    EXPECT_EQ(Job("/F " + Path("a.jpg") + " (r) file /DCTDecode filter def F 20000 string readstring pop print " +
                  "F status"),
              "false");
    ASSERT_EQ(TestStdout().size(), reference.data.size());
    ImageDiff d = CompareImages(AsImage(TestStdout(), reference), reference);
    // Two decoders may round the inverse transform and the colour conversion differently, so
    // samples may be off by 2, but not more.
    EXPECT_LE(d.maxAbs, 2);
    // A copy, because the next Job clears TestStdout(). The inline run has to give exactly these
    // bytes, without the tolerance.
    std::string fromFile = TestStdout();

    EXPECT_EQ(Job(InlineJob("/DCTDecode filter", jpeg)), "");
    EXPECT_EQ(TestStdout(), fromFile + "|closed|tail");
  }
}

// What the encoder core writes for the picture and parameters, for comparison.
std::string CoreEncode(const TestImage& im, DCTEncodeParams p) {
  // The parameters came by value, so the picture's size can be filled in without changing the
  // caller's set.
  p.columns = im.width;
  p.rows = im.height;
  p.colors = im.comps;
  codecs::VectorSink out;
  codecs::DCTEncoder e(&out, p);
  if (e.started()) {
    // Samples are interleaved, so a line is width times components bytes: 45 * 3 = 135 for the
    // colour picture.
    size_t line = static_cast<size_t>(im.width * im.comps);
    for (int32_t y = 0; y < im.height; ++y) {
      memcpy(e.line(), im.data.data() + line * y, line);
      e.EncodeLine();
    }
    e.Finish();
  }
  return std::string(out.bytes.begin(), out.bytes.end());
}

TEST_F(DCTFilterTest, EncoderWritesWhatTheCoreWritesAndDjpegDecodesIt) {
  REQUIRE_JPEG_TOOLS();
  // The AC table of T.81 Annex K.5.
  const std::string ac = Unhex(
      "0002010303020403050504040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282"
      "090a161718191a25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a83"
      "8485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1"
      "e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa");
  // The DC table of T.81 Annex K.3.
  const int32_t dc[] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  std::vector<int32_t> acInts(ac.begin(), ac.end());
  // Where char is signed, bytes from 0x80 up arrive as negative numbers, 0x81 as -127; the mask
  // turns them back into 129.
  for (int32_t& v : acInts) v &= 0xFF;
  // A whole marker segment: FF FE, the length 5, which counts its own two bytes, and three
  // characters. It is the same 7 bytes as the hex string in the /DCTMarkers row.
  const uint8_t comment[] = {0xFF, 0xFE, 0x00, 0x05, 'h', 'i', '!'};
  // Quantiser 6 throughout, and the DC and AC tables above.
  const auto givenTables = [&](DCTEncodeParams* p) {
    p->quantCount = 1;
    for (double& q : p->quantTables[0]) q = 6;
    p->dcCount = p->acCount = 1;
    // 28 is 16 counts, which add up to 12, followed by 12 values. The spec points at dc and
    // acInts, so both must stay alive and unchanged until the encoder has run.
    p->dcTables[0] = DCTHuffSpec{dc, 28};
    p->acTables[0] = DCTHuffSpec{acInts.data(), static_cast<int32_t>(acInts.size())};
  };
  struct Row {
    const char* name;
    int32_t comps;
    const char* params;
    std::function<void(DCTEncodeParams*)> set;
    double minPsnr;
  };
  // The PostScript text and the set function of a row must describe the same parameters, since the
  // outputs are compared byte for byte. The row with Q three times expects what one quantisation
  // table and one pair of Huffman tables give: repeated references to one object are written as a
  // single table. HSamples is given as an array and VSamples as a string of bytes, so both forms
  // are covered.
  const Row rows[] = {
      {"gray", 1, "", [](DCTEncodeParams*) {}, 28},
      {"colour", 3, "", [](DCTEncodeParams*) {}, 24},
      {"colour, chroma 2 x 2, QFactor 0.5", 3, "/HSamples [2 1 1] /VSamples (\002\001\001) /QFactor 0.5",
       [](DCTEncodeParams* p) {
         p->hSamples[0] = p->vSamples[0] = 2;
         p->qFactor = 0.5;
       },
       20},
      {"colour, restart interval, comment marker, no APP14", 3,
       "/DCTRestartInterval 2 /DCTMarkers <FFFE0005686921> /DCTNoAPP14 true",
       [&](DCTEncodeParams* p) {
         p->restartInterval = 2;
         p->markers = comment;
         p->markersLength = 7;
         p->noAPP14 = true;
       },
       24},
      {"gray, given tables", 1, "/QuantTables [ 64 string dup 0 1 63 { 6 put dup } for pop ] /HuffTables [ DC AC ]",
       givenTables, 34},
      {"colour, one table object for every component", 3, "/QuantTables [ Q Q Q ] /HuffTables [ DC AC DC AC DC AC ]",
       givenTables, 30},
  };
  temp.Write("ac.bin", ac);
  std::string dcText;
  for (int32_t v : dc) dcText.push_back(static_cast<char>(v));
  temp.Write("dc.bin", dcText);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TestImage im = MakeTestImage(45, 30, r.comps, 23, 4);
    temp.Write("raw", std::string(im.data.begin(), im.data.end()));
    // readstring into 200 bytes leaves AC as a substring of its real 178 bytes, 16 counts and 162
    // values. E is closed before O, because closing the filter writes the end of the JPEG into the
    // file that O still has to flush.
    std::string job = "/AC " + Path("ac.bin") + " (r) file 200 string readstring pop def /DC " + Path("dc.bin") +
                      " (r) file 28 string readstring pop def /Q 64 string def 0 1 63 { Q exch 6 put } for\n" +
                      "/D " + Path("raw") + " (r) file 20000 string readstring pop def /O " + Path("out.jpg") +
                      " (w) file def\n/E O << /Columns 45 /Rows 30 /Colors " + std::to_string(r.comps) + " " +
                      r.params + " >> /DCTEncode filter def E D writestring E closefile O closefile";
    EXPECT_EQ(Job(job), "");
    DCTEncodeParams p;
    r.set(&p);
    std::string jpeg = temp.Read("out.jpg");
    // Compared as hex so that a difference can be read in the test's output.
    EXPECT_EQ(Hex(jpeg), Hex(CoreEncode(im, p)));
    TestImage decoded;
    ASSERT_TRUE(Djpeg(jpeg, &decoded));
    ASSERT_EQ(decoded.data.size(), im.data.size());
    // The tables are lossy, so the decoded picture is held against the original by a minimum
    // signal-to-noise ratio set for each row.
    EXPECT_GE(CompareImages(decoded, im).psnr, r.minPsnr);
  }
}

TEST_F(DCTFilterTest, EncodedDataDecodesThroughDCTDecode) {
  TestImage im = MakeTestImage(20, 9, 3, 5, 4);
  temp.Write("raw", std::string(im.data.begin(), im.data.end()));
  // T is far larger than the JPEG written into it, so the decoder has to stop at the end-of-image
  // marker; the size check below would notice additional samples.
  std::string job = "/D " + Path("raw") + " (r) file 20000 string readstring pop def /T 20000 string def\n" +
                    "/E T << /Columns 20 /Rows 9 /Colors 3 >> /DCTEncode filter def E D writestring E closefile\n" +
                    "T /DCTDecode filter 20000 string readstring pop print";
  EXPECT_EQ(Job(job), "");
  ASSERT_EQ(TestStdout().size(), im.data.size());
  EXPECT_GE(CompareImages(AsImage(TestStdout(), im), im).psnr, 20);
}

TEST_F(DCTFilterTest, AProgressiveJpegFailsTheReadWithTheDecodersMessage) {
  REQUIRE_JPEG_TOOLS();
  TestImage im = MakeTestImage(64, 48, 3, 3);
  temp.Write("p.jpg", Cjpeg(im, "-progressive"));
  std::string baseline = Cjpeg(im, "-quality 75");
  // Three quarters of the file keep the headers and the first part of the scan, so decoding starts
  // well and fails in the middle of the picture.
  temp.Write("cut.jpg", baseline.substr(0, baseline.size() * 3 / 4));
  std::string job = "/F " + Path("p.jpg") + " (r) file /DCTDecode filter def { F read } stopped " +
                    "$error /errorinfo get";
  // 194 is 0xC2, the start-of-frame marker of a progressive JPEG.
  EXPECT_EQ(Job(job), "-file- --read-- /ioerror true [(DCTDecodeFilter) (Non-baseline or invalid marker code = 194)]");
  // A damaged JPEG later in the same job: the good lines come first, then
  // the failure, reported in its own words.
  job += " clear /G " + Path("cut.jpg") + " (r) file /DCTDecode filter def /N 0 def " +
         "{ { G read { pop /N N 1 add def } { exit } ifelse } loop } stopped $error /errorinfo get aload pop " +
         "N 10 string cvs";
  // The extended job repeats the first failure and then has a second one, also an ioerror. Its own
  // message can appear because RaiseFilterError clears an error name slot that already holds the
  // same name.
  std::string stack = Job(job);
  const std::string head = "-file- --read-- /ioerror true (DCTDecodeFilter) (Source EOF in 8x8 block no. ";
  ASSERT_EQ(stack.substr(0, head.size()), head) << stack;
  // The count was turned into a string by cvs, so the last parenthesis on the stack opens it, and
  // stoi stops at the closing one. The bounds ask for more than the first 8 lines, 64 * 3 * 8 =
  // 1536 samples, and fewer than the whole picture, 9216.
  int32_t good = std::stoi(stack.substr(stack.rfind('(') + 1));
  EXPECT_GT(good, 64 * 3 * 8);
  EXPECT_LT(good, 64 * 48 * 3);
}

TEST_F(DCTFilterTest, EncoderFailuresReportTheirCause) {
  struct Row {
    const char* name;
    const char* text;
    const char* tail;
  };
  // The dictionary is left open so that a row can add keys and close it; a key given again, such
  // as /Colors 3, replaces the earlier value. The picture takes 8 * 2 = 16 bytes, so 8 bytes are a
  // premature end and a 17th is one too many.
  const char* gray = "/T 3000 string def T << /Columns 8 /Rows 2 /Colors 1 ";
  const std::vector<Row> rows = {
      {"a quantisation table too short", "/QuantTables [ (short) ] >> /DCTEncode filter",
       "/rangecheck true [(DCTEncodeFilter) /QuantTables]"},
      {"three DC tables in baseline",
       "/Colors 3 /HuffTables [ DC AC DC2 AC DC3 AC ] >> /DCTEncode filter",
       "/rangecheck true [(DCTEncodeFilter) /HuffTables]"},
      {"sampling 5", "/HSamples [5] >> /DCTEncode filter", "/rangecheck true [(DCTEncodeFilter) (Sampling not [1..4])]"},
      {"closed before the last line", ">> /DCTEncode filter dup 8 string writestring closefile",
       "/ioerror true [(DCTEncodeFilter) (Premature close before EOI)]"},
      {"a byte after the last line", ">> /DCTEncode filter dup 16 string writestring 1 write",
       "-file- 1 --write-- /ioerror true"},
  };
  std::string tables = "/DC <00010501010101010100000000000000000102030405060708090a0b> def /AC <0002> 176 string "
                       "dup 0 3 -1 roll putinterval def /DC2 DC 28 string copy def /DC3 DC 28 string copy def\n";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A tail ending in a bracket expects the error information array, so the job fetches it from
    // $error. The row without one checks just the operands, the operator and the error name.
    bool info = std::string(r.tail).back() == ']';
    std::string stack = Job(tables + "{ " + gray + r.text + " } stopped" + (info ? " $error /errorinfo get" : ""));
    EXPECT_TRUE(EndsWith(stack, r.tail)) << stack;
  }
}


// --- damaged data and operand errors ---------------------------------------------------------------


TEST_F(FilterOpsTest, DamagedDataGivesTheGoodBytesThenIoerror) {
  std::string text = "good bytes come first " + RandomBytes(900, 9);
  std::string flate = Zlib(text);
  struct Row {
    const char* name;
    std::string data, setup, good;
  };
  // The hex digit 4 before the bad g still gives 0x40, "@". The length byte 5 promises six literal
  // bytes and three come. The LZW data lacks its last byte: its seven complete 9-bit codes take 63
  // of the 64 bits left, so all the text arrives and just the end code is missing. The Flate data
  // loses its 4-byte checksum and two bytes before that.
  const std::vector<Row> rows = {
      {"ASCIIHexDecode, a bad digit", "4142 4g", "/ASCIIHexDecode", "AB@"},
      {"ASCII85Decode, a bad character", "87cURD]j7B{", "/ASCII85Decode", "Hello wo"},
      {"RunLengthDecode, a literal cut short", std::string("\x05" "abc", 4), "/RunLengthDecode", "abc"},
      {"LZWDecode, no end-of-data code", Unhex("800b6050220c0c85"), "/LZWDecode", "-----A---B"},
      {"FlateDecode, truncated", flate.substr(0, flate.size() - 6), "/FlateDecode", text.substr(0, 800)},
      {"CCITTFaxDecode, a bad row", Unhex("0000"), "<< /Columns 8 /K -1 >> /CCITTFaxDecode", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    temp.Write("bad", r.data);
    // Reads byte by byte and counts in N, so the bytes delivered before the failure can be printed
    // after stopped has caught it. A clean end would leave the loop through exit and give false
    // instead of true.
    std::string job = "/F " + Path("bad") + " (r) file " + r.setup + " filter def /Got 40000 string def /N 0 def " +
                      "{ { F read { Got exch N exch put /N N 1 add def } { exit } ifelse } loop } stopped " +
                      "Got 0 N getinterval print";
    EXPECT_EQ(Job(job), "-file- --read-- /ioerror true");
    // How much of a cut Flate stream can be decoded depends on how the compressor arranged it, so
    // the output has to be a prefix of the text with at least 800 of its 922 bytes.
    if (std::string(r.name).find("truncated") != std::string::npos) {
      EXPECT_EQ(TestStdout(), text.substr(0, TestStdout().size()));
      EXPECT_GE(TestStdout().size(), 800u);
    } else {
      EXPECT_EQ(TestStdout(), r.good);
    }
  }
}

TEST_F(FilterOpsTest, OperandAndParameterErrors) {
  struct Row {
    const char* name;
    const char* text;
    const char* stack;
  };
  // The operands and the filter's name must be back on the stack in their old order, although the
  // constructor had popped some of them when it failed. The error names follow the cause: a wrong
  // type gives typecheck, a value outside its range rangecheck, a missing required key undefined,
  // a source or target without the needed access invalidaccess, and the Flate predictor the filter
  // does not support limitcheck.
  const std::vector<Row> rows = {
      {"unknown filter", "{ (abc) /NoSuchDecode filter } stopped", "(abc) /NoSuchDecode --filter-- /undefined true"},
      {"a second dictionary", "{ (abc) << >> << >> /ASCIIHexDecode filter } stopped",
       "(abc) -dict- -dict- /ASCIIHexDecode --filter-- /typecheck true"},
      {"no source", "{ 5 /ASCIIHexDecode filter } stopped", "5 /ASCIIHexDecode --filter-- /typecheck true"},
      {"a literal array as source", "{ [ 1 ] /ASCIIHexDecode filter } stopped",
       "[1] /ASCIIHexDecode --filter-- /typecheck true"},
      {"a read-only string target", "{ (abc) readonly /ASCIIHexEncode filter } stopped",
       "(abc) /ASCIIHexEncode --filter-- /invalidaccess true"},
      {"a write-only file source", "{ (%stdout) (w) file /ASCIIHexDecode filter } stopped",
       "-file- /ASCIIHexDecode --filter-- /invalidaccess true"},
      {"record size out of range", "{ (..........) -1 /RunLengthEncode filter } stopped",
       "(..........) -1 /RunLengthEncode --filter-- /rangecheck true"},
      {"record size not a number", "{ (..........) (a) /RunLengthEncode filter } stopped",
       "(..........) (a) /RunLengthEncode --filter-- /typecheck true"},
      {"EODCount negative", "{ (x) -1 () /SubFileDecode filter } stopped",
       "(x) -1 () /SubFileDecode --filter-- /rangecheck true"},
      {"EODString not a string", "{ (x) 0 5 /SubFileDecode filter } stopped",
       "(x) 0 5 /SubFileDecode --filter-- /typecheck true"},
      {"LZW Predictor 12", "{ (x) << /Predictor 12 >> /LZWDecode filter } stopped",
       "(x) -dict- /LZWDecode --filter-- /rangecheck true"},
      {"LZW BitsPerComponent 3", "{ (x) << /BitsPerComponent 3 >> /LZWDecode filter } stopped",
       "(x) -dict- /LZWDecode --filter-- /rangecheck true"},
      {"LZW EarlyChange a name", "{ (x) << /EarlyChange /one >> /LZWDecode filter } stopped",
       "(x) -dict- /LZWDecode --filter-- /typecheck true"},
      {"LZW InitialCodeTable not a string", "{ (x) << /InitialCodeTable 5 >> /LZWDecode filter } stopped",
       "(x) -dict- /LZWDecode --filter-- /typecheck true"},
      {"LZW InitialCodeTable of the wrong length", "{ (x) << /InitialCodeTable <0103 00> >> /LZWDecode filter } stopped",
       "(x) -dict- /LZWDecode --filter-- /rangecheck true"},
      {"Flate Effort 10", "{ (..........) << /Effort 10 >> /FlateEncode filter } stopped",
       "(..........) -dict- /FlateEncode --filter-- /rangecheck true"},
      {"Flate BitsPerComponent 3", "{ (x) << /BitsPerComponent 3 >> /FlateDecode filter } stopped",
       "(x) -dict- /FlateDecode --filter-- /rangecheck true"},
      {"Flate Predictor 5 is not supported", "{ (x) << /Predictor 5 >> /FlateDecode filter } stopped",
       "(x) -dict- /FlateDecode --filter-- /limitcheck true"},
      {"CCITT Columns 0", "{ (x) << /Columns 0 >> /CCITTFaxDecode filter } stopped",
       "(x) -dict- /CCITTFaxDecode --filter-- /rangecheck true"},
      {"CCITT EndOfLine a number", "{ (x) << /EndOfLine 1 >> /CCITTFaxDecode filter } stopped",
       "(x) -dict- /CCITTFaxDecode --filter-- /typecheck true"},
      {"DCTDecode ColorTransform 20000", "{ (x) << /ColorTransform 20000 >> /DCTDecode filter } stopped",
       "(x) -dict- /DCTDecode --filter-- /rangecheck true"},
      {"DCTEncode without Colors", "{ (..........) << /Rows 1 /Columns 1 >> /DCTEncode filter } stopped",
       "(..........) -dict- /DCTEncode --filter-- /undefined true"},
      {"DCTEncode Colors 5", "{ (..........) << /Colors 5 /Rows 1 /Columns 1 >> /DCTEncode filter } stopped",
       "(..........) -dict- /DCTEncode --filter-- /rangecheck true"},
      {"DCTEncode DCTReserved 1",
       "{ (..........) << /Colors 1 /Rows 1 /Columns 1 /DCTReserved 1 >> /DCTEncode filter } stopped",
       "(..........) -dict- /DCTEncode --filter-- /rangecheck true"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Job(r.text), r.stack);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
