// The font-program watcher: URW fonts and t1asm fixtures loaded through the loader against plain runs.
#include "interp/fonts/fontwatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/fonts/charstrings.h"
#include "interp/fonts/fontfiles.h"
#include "interp/operands.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/stream/ops/files.h"
#include "interp/vm/vm.h"
#include "interp/stream/devices.h"
#include "tests/hostinterp.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {

std::string URWFont(const std::string& name) { return URWFontDir() + "/" + name + ".t1"; }
// One font stands for the whole set: the URW tests skip when this file cannot be opened, and take
// the other fonts for granted when it can.
bool HaveURW() { return bool(std::ifstream(URWFont("NimbusSans-Regular"))); }

// plain value record .sameglyph bool: whether the plain run's charstring
// (read without access checks) holds the bytes of the watched load's value:
// an item of the record, or a string.
void SameGlyphOperator() {
  // Operands come off in reverse order: the record is on top, then the watched load's value, then
  // the plain run's string at the bottom.
  PSObject record = PopOperand();
  PSObject value = PopOperand();
  PSObject plain = PopOperand();
  if (!IsType(plain, PSObjectType::String)) RaiseTypeCheck();
  // For a string value the record is never looked at, so a job may pass null for it when the load
  // made no record.
  if (IsType(value, PSObjectType::String)) {
    // The lengths are compared first, so memcmp runs only on strings of equal length and cannot
    // read past the shorter one.
    PushOperand(MakeBool(ObjLength(plain) == ObjLength(value) &&
                         std::memcmp(ObjectText(plain), ObjectText(value), ObjLength(plain)) == 0));
    return;
  }
  // An integer value is the index of the glyph's entry in the record; the block fetched for it
  // holds the charstring's bytes.
  FontDataBlock* b = GetFontFileBlock(record, uint32_t(ObjectIntValue(value)), 0);
  // The result is worked out before the block is released, because b->data must not be read after
  // that.
  bool same = ObjLength(plain) == b->length && std::memcmp(ObjectText(plain), b->data, b->length) == 0;
  ReleaseFontFileBlock(b);
  PushOperand(MakeBool(same));
}

// What GetCIDGlyphData and GetCIDSubrData read, as hexadecimal lines.
std::vector<std::string> g_cidData, g_cidSubrs;

// Each byte gives two digits, high half first: 0xa5 gives 10 and 5, so "a5". A null block gives an
// empty string, since the loop tests b before it reads b->length.
std::string HexOf(const FontDataBlock* b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint32_t i = 0; b && i < b->length; ++i) {
    out += digits[b->data[i] >> 4];
    out += digits[b->data[i] & 15];
  }
  return out;
}

// cidfont cids subrs .readciddata -: every CID's and Subr's bytes (FDArray 0).
void ReadCIDDataOperator() {
  // The two counts are popped before the font, the reverse of the order in which the job pushes
  // them.
  int32_t subrs = PopInteger();
  int32_t cids = PopInteger();
  PSObject font = PopOperand(), fds, fd;
  // The lists are globals that outlive the job, so they are emptied first; otherwise a second call
  // would append to the results of the first.
  g_cidData.clear();
  g_cidSubrs.clear();
  for (int32_t cid = 0; cid < cids; ++cid) {
    int32_t fdIndex = -1;
    // The index of the font dictionary used for the CID is written to fdIndex, but only the bytes
    // are kept here.
    FontDataBlock* b = GetCIDGlyphData(font, cid, &fdIndex);
    g_cidData.push_back(HexOf(b));
    ReleaseFontFileBlock(b);
  }
  // fds holds the name FDArray first and then the array found under it. Subrs are read through
  // element 0 alone, so the results cover fonts whose Subrs belong to the first font dictionary.
  NameFromText("FDArray", 7, &fds);
  DictFind(font, fds, &fds);
  ArrayGet(fds, 0, &fd);
  for (int32_t n = 0; n < subrs; ++n) {
    FontDataBlock* b = GetCIDSubrData(font, fd, n);
    g_cidSubrs.push_back(HexOf(b));
    ReleaseFontFileBlock(b);
  }
}

// string .bytecount int: its length, without access checks.
void ByteCountOperator() {
  // Charstrings defined by a font's ND procedure are noaccess, and the standard length operator
  // refuses such strings. This operator lets a job add up their sizes all the same.
  PSObject s = PopOperand();
  PushOperand(MakeInteger(int32_t(ObjLength(s))));
}

// Starts an interpreter for each test and drops it afterwards, with the comparison operators
// defined on top of the usual ones. If the start fails, the ASSERT in SetUp keeps the test body
// from running. Job returns everything the job printed, error messages included, so a test can
// expect an error by comparing text.
class WatcherTest : public ::testing::Test {
 protected:
  FakeHost host;
  TempFolder temp;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    // Other tests in this program may have changed the folders jobs reach.
    AddFileAccessFolder(FileAccessFolders::Temporary, temp.path.c_str());
    DefineOperator(".sameglyph", SameGlyphOperator);
    DefineOperator(".bytecount", ByteCountOperator);
    DefineOperator(".readciddata", ReadCIDDataOperator);
  }
  void TearDown() override { ForgetHostInterpreter(); }
  std::string Job(const std::string& text) { return RunHostJob(&host, text).output; }
};

// The entry count of the font's record, read from the record's header.
const std::string kRecordCount = "dup 6 get exch 7 get 256 mul add";

// Compares every glyph of the font's CharStrings loaded by run (strings) with
// the one the loader left in the file (a record entry); prints the glyph
// count, the entries of the record, the mismatches.
std::string CompareWithPlainRun(const std::string& file, const std::string& fontName) {
  // The plain CharStrings are stored under /plain before the second load defines the same font
  // name again. The entry count is bytes 6 and 7 of the record, low byte first: 87 and 3 give 87 +
  // 3 * 256 = 855. A glyph that the loader did not leave as an integer adds 1000000 to the
  // mismatches, so it stands out from a glyph whose bytes differ, which adds 1.
  return "(" + file + ") run /" + fontName + " findfont /CharStrings get /plain exch def " + "(" + file +
         ") .loadfontprogram /" + fontName +
         " findfont dup /FontFile get /rec exch def /CharStrings get /watched exch def "
         "plain length = rec " + kRecordCount + " = "
         "0 plain { exch watched exch get dup type /integertype ne { pop pop 1000000 add } "
         "{ rec .sameglyph not { 1 add } if } ifelse } forall = ";
}

TEST_F(WatcherTest, AURWFontKeepsItsCharstringsInTheFileAndGivesTheSameGlyphPrograms) {
  if (!HaveURW()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::string file = URWFont("NimbusSans-Regular");
  std::string out = Job(CompareWithPlainRun(file, "NimbusSans-Regular"));
  // 855 glyphs, one record entry each (plus the name's bytes), no mismatch.
  std::istringstream lines(out);
  // When the output ends early or an earlier number could not be read, mismatches keeps its -1, so
  // a count that was never printed does not pass as zero.
  int32_t glyphs = 0, entries = 0, mismatches = -1;
  lines >> glyphs >> entries >> mismatches;
  EXPECT_EQ(glyphs, 855) << out;
  EXPECT_EQ(entries, glyphs) << out;
  EXPECT_EQ(mismatches, 0) << out;
  // The same through the font folder: the record names the file by its resource name.
  out = Job("(" + file + ") run /NimbusSans-Regular findfont /CharStrings get /plain exch def "
            "/NimbusSans-Regular undefinefont /Helvetica findfont dup /FontFile get /rec exch def "
            "/CharStrings get /watched exch def 0 plain { exch watched exch get rec .sameglyph not { 1 add } if } "
            "forall = rec dup length 41 sub 40 getinterval =");
  // The expected name has 17 + 5 + 18 = 40 bytes and stands just before the last byte of the
  // record, hence the offset of length - 41. The job undefines the font that the plain run left,
  // so that it cannot serve the search for Helvetica.
  EXPECT_EQ(out, "0\n%genericresource%Font/NimbusSans-Regular\n");
  // VM grows by less than the charstrings' size; a plain run by more.
  auto number = [&](const std::string& job) {
    // An error message does not begin with a digit, so atoi turns it into 0. The lower bounds on
    // charstrings and watched below catch a job that failed in this way.
    std::string text = Job(job);
    return std::atoi(text.c_str());
  };
  // vmstatus pushes the save level, the bytes used and the maximum; the pops leave only the bytes
  // used. Run before and after a load, with "exch sub" at the end, it gives the growth.
  const std::string used = "vmstatus pop exch pop ";
  int32_t charstrings = number("(" + file + ") run /NimbusSans-Regular findfont /CharStrings get 0 exch "
                               "{ exch pop .bytecount add } forall =");
  int32_t watched = number(used + "(" + file + ") .loadfontprogram " + used + "exch sub =");
  int32_t plain = number(used + "(" + file + ") run " + used + "exch sub =");
  EXPECT_GT(charstrings, 50000);
  EXPECT_GT(watched, 0);
  // Half the charstrings' size leaves room for the dictionaries and the record but not for the
  // glyph data: with 60000 bytes of charstrings, the watched load must add fewer than 30000 and
  // the plain run more than 60000.
  EXPECT_LT(watched, charstrings / 2) << "plain run: " << plain;
  EXPECT_GT(plain, charstrings);
  EXPECT_EQ(Job("(" + file + ") .loadfontprogram /NimbusSans-Regular findfont /CharStrings get /a get type ="),
            "integertype\n");
}

TEST_F(WatcherTest, EveryURWFontLoadsByRunAndUnderItsStandardName) {
  if (!HaveURW()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::ifstream table(SourceDir() + "/fonts/standard35.txt");
  std::string line, expected, job;
  int32_t rows = 0;
  while (std::getline(table, line)) {
    // Blank lines and lines that begin with # are not rows, so they do not count towards the 35.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string standard, urw;
    fields >> standard >> urw;
    ++rows;
    // Each row checks two routes to a font: run defines it under its own URW name, while findfont
    // with the standard name must give a font whose FontName is that standard name and which
    // carries a record.
    job += "(" + URWFont(urw) + ") run /" + urw + " findfont /FontName get == /" + standard +
           " findfont dup /FontName get == /FontFile known == ";
    expected += "/" + urw + "\n/" + standard + "\ntrue\n";
  }
  // Without this count an unreadable table would go unnoticed: the job and the expected text would
  // both be empty.
  EXPECT_EQ(rows, 35);
  EXPECT_EQ(Job(job), expected);
  EXPECT_EQ(Job("/Times-Roman findfont /FontName get =="), "/Times-Roman\n");
}

TEST_F(WatcherTest, ACIDFontResourceKeepsItsGlyphDataInTheFile) {
  if (!HaveURW()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::string font = URWFont("NimbusSans-Regular");
  std::string out = temp.At("cid.ps"), expected = temp.At("cid.txt");
  // The last three characters, ".t1", are cut off to reach the metrics file next to the font. The
  // script writes the CID font and, for comparison, a text of lines with a kind, a number and the
  // bytes in hexadecimal.
  std::string command = PythonCommand() + " " + SourceDir() + "/tests/mkcidfont0.py " + font + " " +
                        font.substr(0, font.size() - 3) + ".afm " + out + " " + expected + " map";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> cids, subrs;
  std::ifstream in(expected);
  std::string kind, hex;
  // The number is read only to step over it; the entries are compared by their place in the list,
  // so the text must list them in ascending order from 0.
  int32_t n;
  while (in >> kind >> n >> hex) (kind == "cid" ? cids : subrs).push_back(hex);
  ASSERT_GT(cids.size(), 800u);
  std::string text = ReadHostFile(out);
  size_t at = text.find(" StartData ");
  ASSERT_NE(at, std::string::npos);
  // The byte count is the word before StartData. In "(Binary) 1234 StartData " the search
  // backwards from the 4 finds the space before the 1, and stoul stops at the space after the 4.
  size_t count = std::stoul(text.substr(text.rfind(' ', at - 1) + 1));
  // GlyphData is the byte count, the bytes stay in the file.
  EXPECT_EQ(Job("vmstatus pop exch pop (" + out + ") .loadfontprogram vmstatus pop exch pop exch sub " +
                std::to_string(count) + " lt = /TestCID0 /CIDFont findresource dup /GlyphData get = "
                "/FontFile known = /TestCID0 /CIDFont findresource " + std::to_string(cids.size()) + " " +
                std::to_string(subrs.size()) + " .readciddata"),
            "true\n" + std::to_string(count) + "\ntrue\n");
  // The lists were filled by .readciddata in the job above, so these checks must come after it and
  // before another job that calls the operator.
  EXPECT_EQ(g_cidData, cids);
  EXPECT_EQ(g_cidSubrs, subrs);
  // A plain run reads the bytes into VM, as strings of at most 65535 bytes.
  EXPECT_EQ(Job("(" + out + ") run /TestCID0 /CIDFont findresource /GlyphData get type ="), "arraytype\n");
  // Data that are not binary run as the program defines them.
  std::string hexForm = text.substr(0, text.rfind("(Binary)", at)) + "(Hex) 4 StartData 41424344>\n";
  temp.Write("hex.ps", hexForm);
  EXPECT_EQ(Job("(" + temp.At("hex.ps") + ") .loadfontprogram /TestCID0 /CIDFont findresource dup /GlyphData get = "
                "/FontFile known ="),
            "ABCD\nfalse\n");
}

// The set-up text runs with the font on the stack before the data are
// recorded; a font run by the special run interpreter must carry CIDInit's.
TEST_F(WatcherTest, ACIDFontsSetUpTextRunsAndTheSpecialRunInterpreterNeedsCIDInitsText) {
  if (!HaveURW()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::string font = URWFont("NimbusSans-Regular");
  std::string out = temp.At("cid.ps"), expected = temp.At("cid.txt");
  std::string command = PythonCommand() + " " + SourceDir() + "/tests/mkcidfont0.py " + font + " " +
                        font.substr(0, font.size() - 3) + ".afm " + out + " " + expected + " map";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string text = ReadHostFile(out);
  size_t at = text.find(" StartData ");
  ASSERT_NE(at, std::string::npos);
  // The same word as in the test above, but kept as text for the expected output: with spaces at
  // 15 and 20 the count is the 20 - 15 - 1 = 4 characters between them.
  const std::string count = text.substr(text.rfind(' ', at - 1) + 1, at - text.rfind(' ', at - 1) - 1);
  const std::string invalid = "%%[ Error: invalidfont; OffendingCommand: .loadfontprogram ]%%\n";
  struct Row {
    const char* name;
    // fontEntries go into the font dictionary and privateEntries into the Private dictionary. The
    // output is whether SetupRan is known in the font and then GlyphData, or an error message if
    // the load must fail.
    std::string fontEntries, privateEntries;
    std::string output;
  } rows[] = {
      {"a set-up text", "/CIDSetupText (/SetupRan true put) def", "", "true\n" + count + "\n"},
      {"a failing set-up text", "/CIDSetupText (nosuchoperator) def", "",
       "%%[ Error: undefined; OffendingCommand: nosuchoperator ]%%\n"},
      {"a set-up text that is no string", "/CIDSetupText 5 def", "", invalid},
      {"the special run interpreter with CIDInit's text", "/CIDSetupText (pop) def",
       "/RunInterpreter /CIDSpecialRun def", "false\n" + count + "\n"},
      {"the special run interpreter with another text", "/CIDSetupText (/SetupRan true put) def",
       "/RunInterpreter /CIDSpecialRun def", invalid},
      {"the special run interpreter without a text", "", "/RunInterpreter /CIDSpecialRun def", invalid},
      {"another run interpreter", "", "/RunInterpreter /OtherRun def", "false\n" + count + "\n"},
  };
  for (const Row& r : rows) {
    // Every row starts from a fresh copy of the generated font, so the entries of one row do not
    // reach the next.
    std::string variant = text;
    variant.insert(variant.find("/CIDFontType 0 def"), r.fontEntries + "\n");
    // Searched only after the first insertion, which may have moved the Private dictionary further
    // along.
    size_t priv = variant.find("/Private 8 dict dup begin ");
    ASSERT_NE(priv, std::string::npos);
    variant.insert(priv + std::strlen("/Private 8 dict dup begin "), r.privateEntries + " ");
    temp.Write("variant.ps", variant);
    EXPECT_EQ(Job("(" + temp.At("variant.ps") + ") .loadfontprogram /TestCID0 /CIDFont findresource "
                  "dup /SetupRan known = /GlyphData get ="),
              r.output)
        << r.name;
  }
}

// --- t1asm fixtures -------------------------------------------------------------------------

struct Fixture {
  std::vector<std::string> glyphs;  // besides .notdef
  bool notdef = true;
  // With false no password entry is written, which leaves privateExtra free to define another
  // value without defining the key twice.
  bool password = true;
  std::string header = "%!PS-AdobeFont-1.0: WatchTest 001.000";
  std::string beforeFont;     // cleartext before the font dictionary
  // Written right after the password, ahead of Subrs and CharStrings, so the watcher meets these
  // entries before it reaches the first charstring.
  std::string privateExtra;   // Private entries
  std::string afterDefine;    // encrypted text after definefont
  int32_t declared = -1;      // the CharStrings count, default the glyphs'
};

// beforeFont and declared are not parameters; they keep their defaults of no text and -1.
Fixture Fix(std::vector<std::string> glyphs, bool notdef = true, bool password = true,
            std::string header = "%!PS-AdobeFont-1.0: WatchTest 001.000", std::string privateExtra = "",
            std::string afterDefine = "") {
  Fixture f;
  f.glyphs = std::move(glyphs);
  f.notdef = notdef;
  f.password = password;
  f.header = std::move(header);
  f.privateExtra = std::move(privateExtra);
  f.afterDefine = std::move(afterDefine);
  return f;
}

// A t1asm source of a small Type 1 font named WatchTest.
std::string FixtureSource(const Fixture& f) {
  // The source follows the order in which the font runs: cleartext up to eexec, then Private with
  // its Subrs, then CharStrings, then definefont. The font dictionary is left on the operand stack
  // across eexec, and the encrypted part works on it there.
  std::string s = f.header + "\n%%Title: WatchTest\n" + f.beforeFont +
                  "10 dict begin\n/FontName /WatchTest def\n/FontType 1 def\n/PaintType 0 def\n"
                  "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 1000 1000} readonly def\n"
                  "/Encoding StandardEncoding def\ncurrentdict end\ncurrentfile eexec\n"
                  "dup /Private 10 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n"
                  "/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n/BlueValues [] def\n";
  if (f.password) s += "/password 5839 def\n";
  s += f.privateExtra + "/MinFeature {16 16} def\n/Subrs 2 array\ndup 0 {\n\t3 0 callothersubr\n\treturn\n\t} NP\n"
       "dup 1 {\n\treturn\n\t} NP\nND\n";
  // .notdef is counted apart from the listed glyphs: 99 names with it make 100.
  size_t count = f.glyphs.size() + (f.notdef ? 1 : 0);
  // At this point the stack holds the font, /Private and the Private dictionary on top, so "2
  // index" fetches the font to receive CharStrings. Another operand left by privateExtra would
  // shift that.
  s += "2 index /CharStrings " + std::to_string(f.declared >= 0 ? size_t(f.declared) : count) + " dict dup begin\n";
  if (f.notdef) s += "/.notdef {\n\t0 500 hsbw\n\tendchar\n\t} ND\n";
  int32_t width = 100;
  for (const std::string& g : f.glyphs) {
    // Each glyph its own program: its width and a move differ.
    s += "/" + g + " {\n\t0 " + std::to_string(width) + " hsbw\n\t" + std::to_string(width % 97) +
         " 10 rmoveto\n\t100 0 rlineto\n\tclosepath\n\tendchar\n\t} ND\n";
    // The width is what keeps the programs distinct. The move repeats after 97 glyphs: widths 100
    // and 197 both give 3.
    ++width;
  }
  // The two ends close CharStrings and Private, and the two puts store them in the font.
  // afterDefine comes before closefile, so it is still read as encrypted text.
  s += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n" + f.afterDefine +
       "mark currentfile closefile\n";
  return s;
}

// PFB segments to the raw file: cleartext, binary eexec part, cleartext.
std::string PfbToRaw(const std::string& pfb) {
  std::string out;
  size_t i = 0;
  while (i + 2 <= pfb.size() && uint8_t(pfb[i]) == 0x80 && pfb[i + 1] != 3) {
    // A segment starts with 0x80, a type byte and a four-byte length, low byte first: 2c 01 00 00
    // is 0x12c, or 300 bytes. The data follow at offset 6, so the next segment begins 306 bytes
    // on. Type 3 marks the end and has no length, which is why the loop stops there.
    size_t n = uint8_t(pfb[i + 2]) | uint8_t(pfb[i + 3]) << 8 | uint8_t(pfb[i + 4]) << 16 |
               size_t(uint8_t(pfb[i + 5])) << 24;
    out += pfb.substr(i + 6, n);
    i += 6 + n;
  }
  return out;
}

// Assembles the fixture with t1asm: hexadecimal eexec (PFA) or binary (raw).
std::string Assemble(const TempFolder& temp, const std::string& name, const std::string& source, bool hex) {
  temp.Write(name + ".txt", source);
  std::string out = temp.At(name + (hex ? ".pfa" : ".pfb"));
  std::string command = "t1asm " + std::string(hex ? "-a " : "-b ") + temp.At(name + ".txt") + " " + out;
  // An empty path tells the caller that assembly failed; the tests assert on it before they load
  // anything.
  if (std::system(command.c_str()) != 0) return "";
  if (hex) return out;
  // The segment headers of a PFB are not PostScript, so the file is unpacked before the
  // interpreter runs it.
  temp.Write(name + ".t1", PfbToRaw(ReadHostFile(out)));
  return temp.At(name + ".t1");
}

bool HaveT1asm() { return std::system("t1asm --version > /dev/null 2>&1") == 0; }

std::vector<std::string> StandardNames(size_t n) {
  // Names of StandardEncoding, all with a standard index.
  static const char* names[] = {
      "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright", "parenleft",
      "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two", "three",
      "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater",
      "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
      "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
      "underscore", "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
      "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde",
      "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section", "currency", "quotesingle"};
  // A request for more names than the table has gives the whole table, so a larger n does not
  // bring more glyphs. The order matters too: "exclam" is second, so ten names are enough for the
  // rows that look at it.
  std::vector<std::string> out(names, names + std::min(n, sizeof names / sizeof names[0]));
  return out;
}

// The names g0, g1 and so on are not in StandardEncoding, so such a font cannot be recorded by
// standard index.
std::vector<std::string> OwnNames(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back("g" + std::to_string(i));
  return out;
}

// What a load shows: the CharStrings length, whether a record is there
// (its entry count), the .notdef and one glyph value types.
std::string Shape(const std::string& load, const std::string& glyph) {
  // Prints four lines: the CharStrings length, the entry count or "none", the type of .notdef's
  // value and the type of the glyph's value. integertype means that the charstring stayed in the
  // file, stringtype that it was read into VM.
  return load + " /WatchTest findfont dup /CharStrings get length = dup /FontFile known "
                "{ dup /FontFile get " + kRecordCount + " = } { (none) = } ifelse "
                "/CharStrings get dup /.notdef known { dup /.notdef get type = } { (no-notdef) = } ifelse /" +
         glyph + " get type = ";
}

TEST_F(WatcherTest, FixturesGetRecordsAsTheirGlyphNamesAllow) {
  if (!HaveT1asm()) GTEST_SKIP() << "t1asm is not installed";
  struct Row {
    const char* name;
    Fixture fixture;
    std::string glyph;
    const char* shape;  // CharStrings length, record entries (or none), .notdef type, glyph type
  } rows[] = {
      {"100 standard names and .notdef: the standard index, 229 entries", Fix(StandardNames(99)), "a",
       "229\n229\nintegertype\nintegertype\n"},
      {"the same without .notdef: loaded normally (definefont refuses it)", Fix(StandardNames(99), false), "a",
       "%%[ Error: undefined; OffendingCommand: definefont ]%%\n"},
      {"300 glyphs: one entry per glyph", Fix(OwnNames(299)), "g17", "300\n300\nintegertype\nintegertype\n"},
      {"one name outside the standard set", Fix([] {
         // Twenty standard names, this one and .notdef make 22. A single name outside the set is
         // enough to give one entry per glyph instead of the 229.
         auto v = StandardNames(20);
         v.push_back("uni0041");
         return v;
       }()),
       "uni0041", "22\n22\nintegertype\nintegertype\n"},
      {"no password: runs normally", Fix(StandardNames(10), true, false), "exclam", "11\nnone\nstringtype\nstringtype\n"},
      {"an unrecognised first line: runs unchanged", Fix(StandardNames(10), true, true, "%!PS-Adobe-3.0"), "exclam",
       "11\nnone\nstringtype\nstringtype\n"},
      {"the other Type 1 header form", Fix(StandardNames(10), true, true, "%!PS-TessalyFont-1.0: WatchTest 1"), "exclam",
       "229\n229\nintegertype\nintegertype\n"},
      {"the alternative-set key false: the first set is the font's",
       Fix(StandardNames(10), true, true, "%!PS-AdobeFont-1.0: WatchTest 001.000", "/hires false def\n"), "exclam",
       "229\n229\nintegertype\nintegertype\n"},
      {"a resource header", Fix(StandardNames(10), true, true, "%!PS-Adobe-3.0 Resource-Font"), "exclam",
       "229\n229\nintegertype\nintegertype\n"},
  };
  // Runs on across both passes, so each assembled font has a file name of its own.
  int32_t k = 0;
  for (bool hex : {true, false}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (hex ? " (hexadecimal eexec)" : " (binary eexec)"));
      std::string file = Assemble(temp, "f" + std::to_string(k++), FixtureSource(r.fixture), hex);
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(Job(Shape("(" + file + ") .loadfontprogram", r.glyph)), r.shape);
      // Whatever the watcher did, every glyph program is the plain run's.
      std::string compare = Job(
          "(" + file + ") run /WatchTest findfont /CharStrings get /plain exch def (" + file +
          ") .loadfontprogram /WatchTest findfont dup /FontFile known { dup /FontFile get } { null } ifelse "
          "/rec exch def /CharStrings get /watched exch def "
          "0 plain { exch watched exch get rec .sameglyph not { 1 add } if } forall =");
      // A row whose shape is an error message must fail here too, with the same message, as the
      // plain run already stops at definefont. The loop goes over the plain run's glyphs, so the
      // further entries of a 229-entry record are not compared.
      EXPECT_EQ(compare, r.shape[0] == '%' ? std::string(r.shape) : "0\n");
    }
  }
}

TEST_F(WatcherTest, UnexpectedProgramsStopWatchingAndStillLoad) {
  if (!HaveT1asm()) GTEST_SKIP() << "t1asm is not installed";
  const std::string header = "%!PS-AdobeFont-1.0: WatchTest 001.000";
  struct Row {
    const char* name;
    Fixture fixture;
  } rows[] = {
      // A second font begun after a font-directory test gets a nested
      // record and the tables pushed; its CharStrings would push again.
      {"a nested font whose CharStrings push the tables a second time",
       Fix(StandardNames(10), true, true, header,
           "FontDirectory /WatchTest known pop 2 dict begin /FontType 1 def /password 5839 def "
           "/CharStrings 1 dict pop pop end\n")},
      {"a password that is not the published value", Fix(StandardNames(10), true, false, header, "/password 5838 def\n")},
      {"a CharstringType other than 1", Fix(StandardNames(10), true, true, header, "/CharstringType 2 def\n")},
      {"a font-directory test not followed by known",
       Fix(StandardNames(10), true, true, header, "FontDirectory length pop\n")},
  };
  int32_t k = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string file = Assemble(temp, "u" + std::to_string(k++), FixtureSource(r.fixture), true);
    ASSERT_FALSE(file.empty());
    // Ten names and .notdef make 11. The length, the missing record and the string values are what
    // a font loaded without the watcher shows.
    EXPECT_EQ(Job(Shape("(" + file + ") .loadfontprogram", "exclam")), "11\nnone\nstringtype\nstringtype\n");
  }
}

TEST_F(WatcherTest, AnErrorInsideTheProgramRestoresTheStacks) {
  if (!HaveT1asm()) GTEST_SKIP() << "t1asm is not installed";
  // The error comes in the encrypted part, with the font, Private and systemdict begun.
  std::string file = Assemble(temp, "e", FixtureSource(Fix(StandardNames(10), true, true,
                                                         "%!PS-AdobeFont-1.0: WatchTest 001.000", "nosuchname\n")),
                              false);
  ASSERT_FALSE(file.empty());
  // The values pushed before the load are checked from the top down: 7, the allocation mode, then
  // the dictionary stack depth. A dictionary left on the operand stack by the font would be met in
  // place of the 7, and one left begun would make the difference more than 0.
  EXPECT_EQ(Job("countdictstack currentglobal 7 (" + file + ") { .loadfontprogram } stopped = "
                "$error /errorname get = 7 eq = currentglobal eq = countdictstack exch sub = count ="),
            "true\nundefined\ntrue\ntrue\n0\n0\n");
}

// Two faults that would end the interpreter: both only stop watching.
TEST_F(WatcherTest, ASecondTablePushAndAForeignClosefileStopWatching) {
  const FontFileKind* kind = MatchFontFileHeader("%!PS-AdobeFont-1.0: X 1");
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->kind, kFontKindType1);
  temp.Write("a.ps", "a");
  temp.Write("b.ps", "b");
  HandlerFrame f;
  // Errors raised inside the body come back as a false result with their code in f, so they fail
  // the expectation instead of leaving the test.
  EXPECT_TRUE(RunProtected(f, [&] {
    WatcherRecord* w = NewWatcherRecord(nullptr);
    w->kind = kind;
    w->tables[0] = kind->tables[0];
    w->tables[1] = kind->tables[1];
    PushWatchTables(w, kind->tables[2], nullptr);
    EXPECT_TRUE(w->flags & kWatchKeepWatching);
    PushWatchTables(w, kind->tables[3], nullptr);
    EXPECT_FALSE(w->flags & kWatchKeepWatching);
    // The refused push must leave the tables of the first push in use; only the flag changes.
    EXPECT_EQ(w->tables[0], kind->tables[2]);
    PopWatchTables(w);
    EXPECT_EQ(w->tables[0], kind->tables[0]) << "the saved pair is the first push's";

    PSObject a, b, closeName;
    OpenFileObject(MakeStringObject(temp.At("a.ps").c_str(), false), "r", &a);
    OpenFileObject(MakeStringObject(temp.At("b.ps").c_str(), false), "r", &b);
    NameFromText("closefile", 9, &closeName);
    // The second push above cleared the flag, so it is set again; otherwise the check after
    // closefile would pass without the handler having done anything.
    w->flags |= kWatchKeepWatching;
    w->fontFile = a;
    w->watchedFile = b;  // as the eexec file would be, but not on the execution stack
    // closefile takes its file from the operand stack. The operand is the watched file itself, so
    // what stops the watching is its absence from the execution stack, not a mismatch of files.
    PushOperand(b);
    DispatchName(w, kind->tables[0], closeName);
    EXPECT_FALSE(w->flags & kWatchKeepWatching);
    EXPECT_EQ(w->watchedFile.value, b.value);
    // The handler only reacts to the name and leaves the operand for the real closefile, so the
    // test removes it.
    PopOperand();
    FreeWatcherRecords(w);
  })) << f.code;
}

TEST_F(WatcherTest, TheLoaderChecksItsOperandAndTheAccessPolicy) {
  EXPECT_EQ(Job("1 .loadfontprogram"), "%%[ Error: typecheck; OffendingCommand: .loadfontprogram ]%%\n");
  // The missing file is in the temporary folder, which jobs may reach, so the load gets past the
  // access policy and fails on the name.
  EXPECT_EQ(Job("(" + temp.At("none.pfa") + ") .loadfontprogram"),
            "%%[ Error: undefinedfilename; OffendingCommand: .loadfontprogram ]%%\n");
  // Outside the font, resource, temporary and job folders.
  EXPECT_EQ(Job("(/etc/hostname) .loadfontprogram"),
            "%%[ Error: invalidfileaccess; OffendingCommand: .loadfontprogram ]%%\n");
  // A plain PostScript file runs unchanged, after the loader returns.
  temp.Write("plain.ps", "%!PS\n(ran) print 1 2 add =\n");
  // The loader leaves the file on the execution stack above the rest of the job, so the file's
  // output, "ran" and 3, comes before "after".
  EXPECT_EQ(Job("(" + temp.At("plain.ps") + ") .loadfontprogram (after) print"), "ran3\nafter");
}

}  // namespace
