// Tests of the Type 1 to CFF converter: whole URW fonts and small made fonts, judged by fontTools.
#include "pdfout/fonts/type1/cffconvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "pdfout/fonts/type1/cffstandard.h"
#include "pdfout/testing/outputtest.h"
#include "tests/tempdir.h"
#include "tests/pythoncommand.h"

#ifdef QUOR_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace {
namespace QUOR_UNITY_ID {

// The tests that read fonts from this folder take an empty result of ReadFile as a sign that the
// fonts are not installed and then skip, so a machine without the package does not report failures
// there.
constexpr char kUrwFolder[] = "/usr/share/fonts/type1/urw-base35";
// The start of a shell command; callers append a subcommand (dump, outlines or pdftext) and its
// arguments, and take exit status 0 as agreement. The script's path is relative, so the tests must
// run from the folder that holds pdfout/.
std::string Checker() { return PythonCommand() + " pdfout/fonts/type1/cffcheck.py"; }

// Reads a whole file in binary mode. A file that cannot be opened gives an empty vector and no
// error, because the stream iterator is then at its end from the start. Callers test empty() for
// that reason.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Type 1 charstring text ("100 200 rmoveto ...") as plain bytes.
std::string Assemble(const std::string& program) {
  // Operators of two bytes are the escape 12 and a second code, hence the lists of ints. The names
  // are the words the tests write in their programs; a word not found here is taken to be a
  // number.
  static const std::map<std::string, std::vector<int>> ops = {
      {"hstem", {1}},         {"vstem", {3}},          {"vmoveto", {4}},       {"rlineto", {5}},
      {"hlineto", {6}},       {"vlineto", {7}},        {"rrcurveto", {8}},     {"closepath", {9}},
      {"callsubr", {10}},     {"return", {11}},        {"hsbw", {13}},         {"endchar", {14}},
      {"rmoveto", {21}},      {"hmoveto", {22}},       {"vhcurveto", {30}},    {"hvcurveto", {31}},
      {"dotsection", {12, 0}}, {"vstem3", {12, 1}},    {"hstem3", {12, 2}},    {"seac", {12, 6}},
      {"sbw", {12, 7}},       {"div", {12, 12}},       {"callothersubr", {12, 16}}, {"pop", {12, 17}},
      {"setcurrentpoint", {12, 33}}, {"compose", {2}},
  };
  std::string out;
  std::istringstream in(program);
  std::string word;
  while (in >> word) {
    auto it = ops.find(word);
    if (it != ops.end()) {
      for (int b : it->second) out.push_back(static_cast<char>(b));
      continue;
    }
    // stoi throws for a word that is neither a known operator nor a number, so a misspelt operator
    // in a test's program stops that test instead of being encoded as something else.
    int v = std::stoi(word);
    // The shortest form for each range is used, as the Type 1 number encoding defines them. One
    // byte covers -107 to 107: 100 becomes 239.
    if (v >= -107 && v <= 107) {
      out.push_back(static_cast<char>(v + 139));
    } else if (v >= 108 && v <= 1131) {
      // Two bytes for 108 to 1131. For 500 the rest is 392, so the bytes are 392 / 256 + 247 = 248
      // and 392 % 256 = 136; a reader gets back (248 - 247) * 256 + 136 + 108 = 500.
      out.push_back(static_cast<char>((v - 108) / 256 + 247));
      out.push_back(static_cast<char>((v - 108) % 256));
    } else if (v >= -1131 && v <= -108) {
      // The mirror image for negative numbers: -200 has the rest 92 and becomes 251 92, read back
      // as -(0 * 256) - 92 - 108.
      out.push_back(static_cast<char>((-v - 108) / 256 + 251));
      out.push_back(static_cast<char>((-v - 108) % 256));
    } else {
      // Numbers outside the short forms take the marker 255 and four bytes, high byte first: 1500
      // becomes 255 0 0 5 220. The cast to unsigned lets a negative value be shifted as its two's
      // complement bits.
      out.push_back(static_cast<char>(255));
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(static_cast<uint32_t>(v) >> s));
    }
  }
  return out;
}

// The Type 1 cipher, used with key 4330 for one charstring and 55665 for the eexec part. The
// result is four bytes longer than the input, so lengths written into a font must be taken from
// the encrypted string, not from the plain one.
std::string Encrypt(const std::string& plain, uint16_t key) {
  std::string out;
  uint16_t r = key;
  // A reader decrypts and then drops the first four bytes. Zeros make the output the same on each
  // run. With key 55665 the first cipher byte is 55665 >> 8 = 217, which is neither white space
  // nor a hex digit, so the eexec part is recognised as binary.
  for (char ch : std::string(4, '\0') + plain) {
    uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (r >> 8));
    out.push_back(static_cast<char>(c));
    // The next key depends on the cipher byte, not the plain one, since that is what a reader has
    // at hand. The product is taken in unsigned arithmetic and cut to 16 bits, which is the modulo
    // 65536 the cipher needs.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

// The standard flex and hint replacement Subrs 0 to 4.
const std::vector<std::string> kStandardSubrs = {
    "3 0 callothersubr pop pop setcurrentpoint return", "0 1 callothersubr return", "0 2 callothersubr return",
    "return", "1 3 callothersubr pop callsubr return"};

// A small Type 1 font described by its variable parts. As it stands it holds just .notdef and
// converts; a test changes fields and then calls Text(), which builds the program afresh from
// whatever the fields hold. Charstrings are kept here as readable text and are assembled and
// encrypted there.
struct MadeFont {
  // Text() puts this after its own FontInfo and PaintType entries. A test that appends /PaintType
  // 2 or a second /FontMatrix therefore leaves both definitions in the font and relies on the
  // later one winning.
  std::string top = "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 -200 1000 800} readonly def\n";
  std::string encoding = "StandardEncoding";  // or "dup 65 /A put ..." entries
  // Goes into the Private dictionary just before /Subrs. Entries need their own newline at the
  // end, as nothing is added between them and the next key.
  std::string privateExtra;
  // The position in the vector is the Subr number. With the five standard ones in place, the first
  // Subr a test appends is number 5, which is why the programs say "5 callsubr" or "5 4 callsubr".
  std::vector<std::string> subrs = kStandardSubrs;
  // Name and charstring text, written in this order. Tests append to it to keep .notdef, or assign
  // a new list when .notdef has to be absent or of another width.
  std::vector<std::pair<std::string, std::string>> glyphs = {{".notdef", "0 500 hsbw endchar"}};

  // Builds the three parts of a Type 1 program: clear text up to eexec, the encrypted Private and
  // CharStrings part, and the trailer of zeros. The sizes of the Subrs array and the CharStrings
  // dictionary come from the vectors, so they stay right when a test adds entries.
  std::string Text() const {
    std::string t = "%!PS-AdobeFont-1.0: Made 001\n12 dict begin\n/FontInfo 4 dict dup begin\n"
                    "/version (001.000) readonly def\n/ItalicAngle 0 def\n/isFixedPitch false def\n"
                    "/UnderlinePosition -100 def\n/UnderlineThickness 50 def\nend readonly def\n"
                    "/FontName /Made def\n/PaintType 0 def\n/FontType 1 def\n" + top;
    // Just this exact word selects the predefined encoding. Anything else, the empty string
    // included, is written as entries of a custom array whose 256 places were first filled with
    // .notdef.
    if (encoding == "StandardEncoding") {
      t += "/Encoding StandardEncoding def\n";
    } else {
      t += "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n" + encoding + "\nreadonly def\n";
    }
    t += "currentdict end\ncurrentfile eexec\n";
    // The Private part is collected as plain text first and encrypted in one go at the end,
    // because the cipher's key runs on through all of it. RD, ND and NP are defined here since the
    // Subrs and CharStrings below use them.
    std::string p = "dup /Private 10 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
                    "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
                    "/BlueValues [-20 0 700 720] def\n/MinFeature {16 16} def\n/password 5839 def\n" + privateExtra;
    p += "/Subrs " + std::to_string(subrs.size()) + " array\n";
    for (size_t i = 0; i < subrs.size(); ++i) {
      // The count before RD includes the four lead bytes: a Subr that is just "return" has one
      // byte of program and is written with length 5. Exactly one space follows RD, after which a
      // reader takes that many binary bytes.
      std::string e = Encrypt(Assemble(subrs[i]), 4330);
      p += "dup " + std::to_string(i) + " " + std::to_string(e.size()) + " RD " + e + " NP\n";
    }
    // Ends the Subrs array and opens CharStrings. The two dictionaries are closed again, and the
    // font defined, by the text that follows the glyph loop.
    p += "ND\n2 index /CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n";
    for (const auto& [name, program] : glyphs) {
      std::string e = Encrypt(Assemble(program), 4330);
      p += "/" + name + " " + std::to_string(e.size()) + " RD " + e + " ND\n";
    }
    p += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
    // The charstrings in p are already encrypted with 4330, so they are now encrypted twice, as
    // the format asks; a reader undoes the eexec layer first and each charstring's layer
    // afterwards.
    t += Encrypt(p, 55665);
    // HexEexecAndAbsentAccentParts finds the end of the binary part by searching backwards for a
    // newline and these 512 zeros, so the two must be changed together.
    t += "\n" + std::string(512, '0') + "\ncleartomark\n";
    return t;
  }
};

// Shared steps for the tests: convert, save the result in a folder of the test's own, let the
// Python checker read it and pick lines out of its text. GoogleTest makes a new fixture object for
// each test, so no file or state passes from one test to another.
class CFFConvert : public ::testing::Test {
 protected:
  TempFolder temp;
  // A skip in SetUp keeps the test body from running. It applies to each test of the fixture, also
  // to those that look only at messages or use FreeType.
  void SetUp() override {
    if (!HavePythonModules("fontTools.cffLib")) GTEST_SKIP() << "no fontTools";
  }

  // Converts; false with the message when the font stays Type 1.
  bool Convert(const std::string& type1, std::vector<uint8_t>* cff, std::string* message,
               const std::vector<std::string>* subset = nullptr) {
    // The parameters are in another order than the converter's: the subset comes last here so that
    // it can default to null, which converts the whole font.
    return ConvertType1ToCFF(reinterpret_cast<const uint8_t*>(type1.data()), type1.size(), subset, cff, message);
  }

  // Returns the path, so that a call can stand inside the command text it is needed for. The file
  // is then written before the command runs.
  std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) {
    temp.Write(name, std::string(bytes.begin(), bytes.end()));
    return temp.At(name);
  }

  // fontTools' reading of a made font's CFF: DICT, charset, encoding and the glyphs' programs.
  std::string Dump(const MadeFont& font, const std::string& glyphs) {
    std::vector<uint8_t> cff;
    std::string message;
    // EXPECT rather than ASSERT, here and below: ASSERT leaves the function with a plain return,
    // which a function that returns a string does not allow. After a failed conversion the checker
    // still runs and adds its own failure.
    EXPECT_TRUE(Convert(font.Text(), &cff, &message)) << message;
    std::string out;
    EXPECT_EQ(RunCapture(Checker() + " dump " + Save("made.cff", cff) + " " + glyphs, &out), 0) << out;
    // The made font's outlines against fontTools' Type 1 reading as well.
    temp.Write("made.t1", font.Text());
    // This second check makes each Dump call an outline test too, so tests that seem to look only
    // at DICT entries or operators also fail when a glyph's shape changes. It reads made.cff,
    // which the dump command above has just written.
    std::string check;
    EXPECT_EQ(RunCapture(Checker() + " outlines " + temp.At("made.t1") + " " + temp.At("made.cff"), &check), 0)
        << check;
    return out;
  }

  static std::string Line(const std::string& dump, const std::string& prefix) {
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line))
      if (line.compare(0, prefix.size(), prefix) == 0) return line;
    return "<none>";
  }
};

// Every glyph of whole URW fonts drawn from its Type 2 charstring equals its Type 1 glyph,
// and no well-formed font falls back to Type 1.
TEST_F(CFFConvert, UrwFontsKeepEveryOutline) {
  const char* fonts[] = {"NimbusSans-Regular", "NimbusRoman-Italic", "C059-BdIta", "Z003-MediumItalic",
                         "StandardSymbolsPS", "D050000L", "NimbusMonoPS-Bold", "URWGothic-Demi", "P052-Roman"};
  for (const char* name : fonts) {
    SCOPED_TRACE(name);
    std::string path = std::string(kUrwFolder) + "/" + name + ".t1";
    std::vector<uint8_t> type1 = ReadFile(path);
    // The skip ends the whole test at the first font that cannot be read, so the names after it
    // are not tried.
    if (type1.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::vector<uint8_t> cff;
    std::string message;
    ASSERT_TRUE(ConvertType1ToCFF(type1.data(), type1.size(), nullptr, &cff, &message)) << message;
    // The CFF holds all the glyphs of its source here, so the two sizes can be compared fairly; a
    // larger CFF would mean the conversion lost the point of the format.
    EXPECT_LT(cff.size(), type1.size());
    std::string out;
    EXPECT_EQ(RunCapture(Checker() + " outlines " + path + " " + Save(std::string(name) + ".cff", cff), &out), 0)
        << out;
  }
}


// The operators of a glyph's program in fontTools' reading, each with its operand count ("rlineto/48").
std::vector<std::string> Operators(const std::string& dump, const std::string& glyph) {
  std::istringstream in(dump);
  // The space after the name keeps glyph A from also matching a line of glyph Aacute.
  std::string line, prefix = "glyph " + glyph + " ";
  std::vector<std::string> ops;
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::istringstream words(line.substr(prefix.size()));
    std::string w;
    int32_t operands = 0;
    while (words >> w) {
      // Numbers are known by their first character, which covers negative ones and reals such as
      // 500.5. They are only counted, so the tests that use this check the choice of operators,
      // not the coordinates.
      bool number = !w.empty() && (std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '-');
      if (number) {
        ++operands;
      } else if (w.compare(0, 2, "b'") == 0 || w.compare(0, 2, "b\"") == 0) {
        // A mask follows its operator and is no operand, so it must not be counted for the next
        // one. From "100 50 150 50 hintmask b'\xa0' 100 100 rmoveto" come hintmask/4 and
        // rmoveto/2.
        continue;  // mask bytes
      } else {
        // The count starts again after each operator, as an operator clears the stack: "100
        // hmoveto 300 300 hlineto endchar" gives hmoveto/1, hlineto/2 and endchar/0.
        ops.push_back(w + "/" + std::to_string(operands));
        operands = 0;
      }
    }
  }
  return ops;
}

// Compares the slash along with the name, so that "flex" does not match "flex1/11" and "hstem"
// does not match "hstemhm/4". The operand count itself is ignored.
bool Has(const std::vector<std::string>& ops, const std::string& op) {
  for (const std::string& o : ops)
    if (o.compare(0, op.size() + 1, op + "/") == 0) return true;
  return false;
}

// Matches like Has, name and slash together, and returns how many entries match;
// FlexBecomesOneFlexOperator adds these counts up to show that one flex operator of any kind was
// written.
int32_t Count(const std::vector<std::string>& ops, const std::string& op) {
  int32_t n = 0;
  for (const std::string& o : ops)
    if (o.compare(0, op.size() + 1, op + "/") == 0) ++n;
  return n;
}

TEST_F(CFFConvert, PrivateKeysTheFormatCannotCarryKeepType1) {
  struct Case {
    const char* name;
    const char* privateExtra;
    const char* message;
  } cases[] = {
      {"RndStemUp", "/RndStemUp true def\n", "unknown /Private dict key </RndStemUp>"},
      {"unknown key", "/Frobnicate 3 def\n", "unknown /Private dict key </Frobnicate>"},
      {"bad value", "/BlueScale /x def\n", "/BlueScale: bad value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MadeFont font;
    font.privateExtra = c.privateExtra;
    // Filled beforehand so that the empty vector expected below proves the failed call cleared it,
    // instead of just leaving it as it was.
    std::vector<uint8_t> cff{1, 2, 3};
    std::string message;
    EXPECT_FALSE(Convert(font.Text(), &cff, &message));
    // Searches for the essential part of the message, as the text may hold more around it.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_TRUE(cff.empty());
  }
  // The same font without the key converts.
  std::vector<uint8_t> cff;
  // The control case: it shows that the failures above come from the added key and not from the
  // made font itself.
  std::string message;
  EXPECT_TRUE(Convert(MadeFont().Text(), &cff, &message)) << message;
}

TEST_F(CFFConvert, BrokenFontsGiveAMessageNotACrash) {
  // An intact font that is cut in two places below, once before eexec and once 300 bytes into or
  // near the encrypted part, so that both the clear text reader and the Private reader meet an
  // early end.
  MadeFont good;
  good.glyphs.push_back({"A", "0 500 hsbw 100 0 rmoveto 300 0 rlineto 0 300 rlineto closepath endchar"});
  std::string text = good.Text();
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"cut in the clear part", text.substr(0, 200)},
      {"cut in the eexec part", text.substr(0, text.find("eexec") + 300)},
      {"no notdef", [] {
         MadeFont f;
         f.glyphs = {{"A", "0 500 hsbw endchar"}};
         return f.Text();
       }()},
      {"stack overflow", [] {
         MadeFont f;
         // Nothing takes these operands off the stack, so it grows past the 24 entries a Type 1
         // charstring may use.
         f.glyphs.push_back({"A", "0 500 hsbw 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 endchar"});
         return f.Text();
       }()},
      {"missing operands", [] {
         MadeFont f;
         // A curve needs six operands and finds one.
         f.glyphs.push_back({"A", "0 500 hsbw 5 rrcurveto endchar"});
         return f.Text();
       }()},
      {"Subr out of range", [] {
         MadeFont f;
         f.glyphs.push_back({"A", "0 500 hsbw 99 callsubr endchar"});
         return f.Text();
       }()},
      {"Subrs calling themselves", [] {
         MadeFont f;
         // The new Subr is number 5 and calls itself, so its expansion would never end without a
         // limit.
         f.subrs.push_back("5 callsubr return");
         f.glyphs.push_back({"A", "0 500 hsbw 5 callsubr endchar"});
         return f.Text();
       }()},
      {"Subrs calling each other many times", [] {
         // Subr k calls Subr k + 1 forty times, ten levels deep: far too much work.
         MadeFont f;
         // Subrs 5 to 13 each call the next one forty times and Subr 14 draws the line. That is
         // ten levels, which the nesting limit allows, yet it would run the last Subr 40^9 times,
         // about 2.6e14. Only a limit on the total work can stop it.
         for (int32_t k = 5; k < 14; ++k) {
           std::string body;
           for (int32_t i = 0; i < 40; ++i) body += std::to_string(k + 1) + " callsubr ";
           f.subrs.push_back(body + "return");
         }
         f.subrs.push_back("1 0 rlineto return");
         f.glyphs.push_back({"A", "0 500 hsbw 0 0 rmoveto 5 callsubr closepath endchar"});
         return f.Text();
       }()},
      {"glyphs that each read almost all they may", [] {
         // Each glyph reads about 900 KB through its Subrs; 300 of them pass what a font may read.
         MadeFont f;
         // Subr 5 is 250 calls of two bytes and a return, 501 bytes, and each call reads the one
         // byte of Subr 6: 751 bytes in total. A glyph calls Subr 5 1200 times, which makes about
         // 901,000 bytes.
         std::string calls;
         for (int32_t i = 0; i < 250; ++i) calls += "6 callsubr ";
         f.subrs.push_back(calls + "return");
         f.subrs.push_back("return");
         std::string glyph = "0 500 hsbw";
         for (int32_t i = 0; i < 1200; ++i) glyph += " 5 callsubr";
         for (int32_t g = 0; g < 300; ++g) f.glyphs.push_back({"g" + std::to_string(g), glyph + " endchar"});
         return f.Text();
       }()},
      {"a stem with an odd operand count", [] {
         MadeFont f;
         // Stems come in pairs of edge and width, so three operands leave one without its partner.
         f.glyphs.push_back({"A", "0 500 hsbw 5 0 100 hstem endchar"});
         return f.Text();
       }()},
      {"compose", [] {
         MadeFont f;
         f.glyphs.push_back({"A", "0 500 hsbw compose endchar"});
         return f.Text();
       }()},
      {"vertical width", [] {
         MadeFont f;
         // The operands of sbw are the side bearing's x and y and the width's x and y. The 10 is a
         // vertical advance, and a CFF charstring has room for a horizontal width only.
         f.glyphs.push_back({"A", "0 0 500 10 sbw endchar"});
         return f.Text();
       }()},
  };
  // Checks only that there is some message; the wording for particular faults is tested elsewhere.
  // Reaching the end of the loop is itself part of the test, since several cases would run without
  // end if expanded naively.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> cff;
    std::string message;
    EXPECT_FALSE(Convert(c.text, &cff, &message));
    EXPECT_FALSE(message.empty());
  }
}

// Subrs expand in place ten levels deep; an eleventh level is a bad charstring.
TEST_F(CFFConvert, SubrsNestTenLevels) {
  for (int32_t levels : {10, 11}) {
    SCOPED_TRACE(levels);
    MadeFont font;
    // For ten levels this adds Subrs 5 to 13, each calling the next, and the Subr added after the
    // loop is number 14, the tenth. With eleven levels the last one is number 15.
    for (int32_t k = 0; k + 1 < levels; ++k) font.subrs.push_back(std::to_string(6 + k) + " callsubr return");
    font.subrs.push_back("300 0 rlineto 0 300 rlineto return");
    font.glyphs.push_back({"A", "0 500 hsbw 100 0 rmoveto 5 callsubr closepath endchar"});
    std::vector<uint8_t> cff;
    std::string message;
    bool converted = Convert(font.Text(), &cff, &message);
    if (levels == 11) {
      EXPECT_FALSE(converted);
      // The message is compared in full, as it names the glyph and the font in the form
      // "glyph/font" and ends with a newline.
      EXPECT_EQ(message, "bad charstring [A/Made]\n");
      continue;
    }
    ASSERT_TRUE(converted) << message;
    std::string dump = Dump(font, "A");
    // The Subrs leave no trace. The two lines, one horizontal and one vertical, share one hlineto
    // whose operands alternate in direction, and no width operand appears because both glyphs are
    // 500 wide.
    EXPECT_EQ(Line(dump, "glyph A "), "glyph A 100 hmoveto 300 300 hlineto endchar");
  }
}

// More glyphs or strings than the format's 16-bit counts hold: limitcheck, never a truncated font.
TEST_F(CFFConvert, CountsBeyondTheFormatGiveLimitcheck) {
  // CFF has 391 standard strings, SIDs 0 to 390, so n names of a font's own end at SID 390 + n.
  // With 65535 - 390 = 65145 names the last one is 65535, the largest a 16-bit SID can hold; one
  // more would need 65536.
  struct Case {
    const char* name;
    int32_t glyphs;  // besides .notdef, each with a name of its own (the version is a standard string)
    bool converts;
  } cases[] = {
      {"custom strings up to SID 65535", 65535 - 390, true},
      {"one custom string too many", 65535 - 389, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MadeFont font;
    for (int32_t g = 0; g < c.glyphs; ++g) font.glyphs.push_back({"g" + std::to_string(g), "0 500 hsbw endchar"});
    std::vector<uint8_t> cff;
    std::string message;
    bool converted = Convert(font.Text(), &cff, &message);
    EXPECT_EQ(converted, c.converts) << message;
    if (c.converts) {
      std::string out;
      // The dump lists more than 65,000 names, so a failure prints just its first 2000 characters.
      EXPECT_EQ(RunCapture(Checker() + " dump " + Save("many.cff", cff), &out), 0) << out.substr(0, 2000);
      std::istringstream charset(Line(out, "charset "));
      // Counts the words of the charset line without storing them.
      EXPECT_EQ(std::distance(std::istream_iterator<std::string>(charset), std::istream_iterator<std::string>()),
                c.glyphs + 2);  // the word "charset" and .notdef
    } else {
      EXPECT_NE(message.find("limitcheck"), std::string::npos) << message;
      EXPECT_TRUE(cff.empty());
    }
  }
}

TEST_F(CFFConvert, DefaultsWriteNoDictEntry) {
  MadeFont font;
  font.glyphs.push_back({"A", "0 500 hsbw 100 0 rmoveto 300 0 rlineto 0 300 rlineto closepath endchar"});
  std::string dump = Dump(font, "");
  // The made font gives these keys the values the CFF format assumes when they are absent, or does
  // not have them at all (BlueScale), so writing them would only add bytes.
  for (const char* key : {"isFixedPitch", "ItalicAngle", "UnderlinePosition", "UnderlineThickness", "PaintType",
                          "FontMatrix", "BlueScale"})
    EXPECT_EQ(Line(dump, std::string("top ") + key + " "), "<none>") << key;
  EXPECT_EQ(Line(dump, "top version "), "top version 001.000");
  EXPECT_EQ(Line(dump, "top FontBBox "), "top FontBBox [0, -200, 1000, 800]");
  EXPECT_EQ(Line(dump, "private BlueValues "), "private BlueValues [-20, 0, 700, 720]");
  EXPECT_EQ(Line(dump, "top encoding"), "top encoding absent");  // StandardEncoding

  // Values other than the defaults are written; a tiny real keeps its exponent.
  MadeFont other = font;
  // These follow the entries that Text() and MadeFont already wrote for the same keys. The values
  // expected below are these later ones, so the test also covers repeated definitions.
  other.top += "/ItalicAngle -12.5 def\n/UnderlinePosition -151 def\n/PaintType 2 def\n/StrokeWidth 0.00001 def\n"
               "/FontMatrix [0.0005 0 0 0.0005 0 0] readonly def\n";
  other.privateExtra = "/BlueScale 0.05 def\n/ForceBold true def\n";
  dump = Dump(other, "");
  EXPECT_EQ(Line(dump, "top ItalicAngle "), "top ItalicAngle -12.5");
  EXPECT_EQ(Line(dump, "top UnderlinePosition "), "top UnderlinePosition -151");
  EXPECT_EQ(Line(dump, "top PaintType "), "top PaintType 2");
  EXPECT_EQ(Line(dump, "top StrokeWidth "), "top StrokeWidth 1e-05");
  EXPECT_EQ(Line(dump, "top FontMatrix "), "top FontMatrix [0.0005, 0, 0, 0.0005, 0, 0]");
  EXPECT_EQ(Line(dump, "private BlueScale "), "private BlueScale 0.05");
  EXPECT_EQ(Line(dump, "private ForceBold "), "private ForceBold 1");

  // Without StdVW the sixteenth element of Erode stands for it.
  MadeFont erode = font;
  // Counting from 0, the number 88 is element 15 of the procedure. It differs from its neighbours,
  // so taking the wrong element would show.
  erode.privateExtra = "/Erode{0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 88 16 17}def\n";
  dump = Dump(erode, "");
  EXPECT_EQ(Line(dump, "private StdVW "), "private StdVW 88");
  // Appended, so the font now has both keys: an explicit StdVW has to win over the value taken
  // from Erode.
  erode.privateExtra += "/StdVW [93] def\n";
  dump = Dump(erode, "");
  EXPECT_EQ(Line(dump, "private StdVW "), "private StdVW 93");
}

TEST_F(CFFConvert, TwiceEncodedGlyphIsASupplement) {
  MadeFont font;
  // A has two codes. A CFF encoding gives each glyph one code and lists further ones as
  // supplements, which the top bit of the format byte (0x80) announces; the low bits stay 0, a
  // plain list of codes.
  font.encoding = "dup 65 /A put\ndup 66 /A put\ndup 67 /B put";
  // B comes before A in the font on purpose. The expected charset ".notdef A B Z" then shows that
  // glyphs are put in order of their codes, and that Z, which has none, comes last.
  font.glyphs.push_back({"B", "0 600 hsbw 100 0 rmoveto 300 0 rlineto 0 300 rlineto closepath endchar"});
  font.glyphs.push_back({"A", "0 500 hsbw 100 0 rmoveto 300 0 rlineto 0 200 rlineto closepath endchar"});
  font.glyphs.push_back({"Z", "0 700 hsbw 100 0 rmoveto 300 0 rlineto 0 100 rlineto closepath endchar"});
  std::string dump = Dump(font, "");
  EXPECT_EQ(Line(dump, "encoding "), "encoding 65=A 66=A 67=B");
  EXPECT_EQ(Line(dump, "encoding-format "), "encoding-format 0x80");  // with supplements
  EXPECT_EQ(Line(dump, "charset "), "charset .notdef A B Z");      // coded glyphs first

  // Every code a glyph of its own: 256 codes, one range.
  MadeFont full;
  // An empty string makes Text() write a custom array; the entries for all 256 codes are then
  // added one by one.
  full.encoding.clear();
  for (int32_t c = 0; c < 256; ++c) {
    full.encoding += "dup " + std::to_string(c) + " /c" + std::to_string(c) + " put\n";
    full.glyphs.push_back({"c" + std::to_string(c), "0 500 hsbw endchar"});
  }
  dump = Dump(full, "");
  EXPECT_EQ(Line(dump, "encoding-format "), "encoding-format 0x1");
  std::istringstream codes(Line(dump, "encoding "));
  // The 257 words are "encoding" itself and 256 pairs. Format 1 stores ranges of codes, so this
  // run of consecutive codes takes a single entry.
  EXPECT_EQ(std::distance(std::istream_iterator<std::string>(codes), std::istream_iterator<std::string>()), 257);
  EXPECT_NE(Line(dump, "encoding ").find(" 0=c0 1=c1 "), std::string::npos);
  EXPECT_NE(Line(dump, "encoding ").find(" 255=c255"), std::string::npos);

  // The same codes once each: no supplement bit.
  font.encoding = "dup 65 /A put\ndup 67 /B put";
  dump = Dump(font, "");
  EXPECT_EQ(Line(dump, "encoding "), "encoding 65=A 67=B");
  EXPECT_EQ(Line(dump, "encoding-format "), "encoding-format 0x0");
}

TEST_F(CFFConvert, SubsetWithThePredefinedCharset) {
  std::string path = std::string(kUrwFolder) + "/NimbusSans-Regular.t1";
  std::vector<uint8_t> type1 = ReadFile(path);
  if (type1.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::string names;
  // Takes the glyph names from fontTools rather than from the converter's own tables, so that an
  // error in those tables cannot hide itself. The slice leaves out .notdef, which the converter
  // adds without being asked.
  ASSERT_EQ(RunCapture(PythonCommand() + " -c 'import fontTools.cffLib as c; print(\" \".join(c.cffISOAdobeStrings[1:]))'",
                       &names), 0);
  std::vector<std::string> subset;
  std::istringstream in(names);
  for (std::string n; in >> n;) subset.push_back(n);
  ASSERT_EQ(subset.size(), 228u);
  std::vector<uint8_t> cff;
  std::string message;
  ASSERT_TRUE(ConvertType1ToCFF(type1.data(), type1.size(), &subset, &cff, &message)) << message;
  std::string out;
  std::string file = Save("iso.cff", cff);
  EXPECT_EQ(RunCapture(Checker() + " dump " + file, &out), 0) << out;
  // The predefined charset and the Standard encoding are both the format's defaults, so the best
  // output names neither. This needs the glyphs in exactly the predefined order.
  EXPECT_EQ(Line(out, "top charset"), "top charset absent");
  EXPECT_EQ(Line(out, "top encoding"), "top encoding absent");
  EXPECT_EQ(RunCapture(Checker() + " outlines " + path + " " + file + " " + names, &out), 0) << out;

  // A small subset: only the glyphs asked for and .notdef.
  std::vector<std::string> few = {"a", "b", "Euro", "nosuchglyph"};
  ASSERT_TRUE(ConvertType1ToCFF(type1.data(), type1.size(), &few, &cff, &message)) << message;
  file = Save("few.cff", cff);
  EXPECT_EQ(RunCapture(Checker() + " dump " + file, &out), 0) << out;
  EXPECT_EQ(Line(out, "charset "), "charset .notdef a b Euro");
  EXPECT_EQ(RunCapture(Checker() + " outlines " + path + " " + file + " a b Euro", &out), 0) << out;
}

// A font with the Expert encoding's glyphs at its codes names the predefined encoding (id 1)
// instead of writing one; a glyph elsewhere, or one more code, needs its own encoding. FreeType
// misreads code 175 of that encoding (Macronsmall): a font with that glyph writes its encoding.
MadeFont ExpertFont(bool withCode175) {
  MadeFont font;
  font.encoding.clear();
  for (int32_t c = 0; c < 256; ++c) {
    // An entry of 0 in the table marks a code without a glyph, as SID 0 is .notdef.
    if (!kCFFExpertEncoding[c] || (c == 175 && !withCode175)) continue;
    std::string name = kCFFStandardStrings[kCFFExpertEncoding[c]];
    font.encoding += "dup " + std::to_string(c) + " /" + name + " put\n";
    // Width 300 + c and height c differ from code to code, so an outline check notices when two
    // glyphs have changed places even if their names look right.
    font.glyphs.push_back({name, "0 " + std::to_string(300 + c) + " hsbw 50 0 rmoveto 100 0 rlineto 0 " +
                                     std::to_string(c) + " rlineto closepath endchar"});
  }
  return font;
}

// The code=name pairs of a made font's encoding.
std::map<int32_t, std::string> Encoded(const MadeFont& font) {
  // Reads entries of exactly four words, "dup code /name put", and drops the slash. A code given
  // twice keeps its last name, and the single word StandardEncoding gives an empty map.
  std::map<int32_t, std::string> encoded;
  std::istringstream in(font.encoding);
  for (std::string dup, code, name, put; in >> dup >> code >> name >> put;) encoded[std::stoi(code)] = name.substr(1);
  return encoded;
}

TEST_F(CFFConvert, ExpertEncodedFontNamesThePredefinedEncoding) {
  MadeFont font = ExpertFont(false);
  ASSERT_EQ(font.glyphs.size(), 165u);  // the Expert charset but Macronsmall, and .notdef
  std::string dump = Dump(font, "");
  EXPECT_EQ(Line(dump, "top encoding"), "top encoding 1");
  EXPECT_EQ(Line(dump, "encoding "), "encoding Expert");

  // poppler shows each code's glyph, as the Type 1 Encoding has it, through the predefined encoding
  // (the space glyph gives no text line).
  std::vector<uint8_t> cff;
  std::string message, out;
  ASSERT_TRUE(Convert(font.Text(), &cff, &message)) << message;
  std::string pairs;
  // Builds arguments such as " 97=Asmall" for the checker. They begin with a space because they
  // are added right behind the file's path.
  for (const auto& [code, name] : Encoded(font))
    if (name != "space") pairs += " " + std::to_string(code) + "=" + name;
  EXPECT_EQ(RunCapture(Checker() + " pdftext " + Save("expert.cff", cff) + pairs, &out), 0) << out;

  // A subset keeps the predefined encoding: its glyphs are at their Expert codes.
  std::vector<std::string> few = {"Asmall", "onesuperior", "ff"};
  ASSERT_TRUE(Convert(font.Text(), &cff, &message, &few)) << message;
  EXPECT_EQ(RunCapture(Checker() + " dump " + Save("few.cff", cff), &out), 0) << out;
  EXPECT_EQ(Line(out, "top encoding"), "top encoding 1");
  // The glyphs come out in order of their Expert codes, ff before Asmall before onesuperior, and
  // not in the order the subset lists them.
  EXPECT_EQ(Line(out, "charset "), "charset .notdef ff Asmall onesuperior");

  // Glyphs both predefined encodings place alike: the Standard one.
  std::vector<std::string> both = {"space", "comma", "hyphen"};
  ASSERT_TRUE(Convert(font.Text(), &cff, &message, &both)) << message;
  EXPECT_EQ(RunCapture(Checker() + " dump " + Save("both.cff", cff), &out), 0) << out;
  EXPECT_EQ(Line(out, "top encoding"), "top encoding absent");

  // Asmall at 65 instead of 97, or one more code (35): an encoding of its own.
  MadeFont moved = ExpertFont(false);
  // Moves the glyph by later entries that replace earlier ones: code 97 goes back to .notdef and
  // 65 takes Asmall. The number of coded glyphs stays the same, so a converter that merely counted
  // them would be caught.
  moved.encoding += "dup 97 /.notdef put\ndup 65 /Asmall put\n";
  dump = Dump(moved, "");
  EXPECT_NE(Line(dump, "encoding ").find(" 65=Asmall "), std::string::npos) << Line(dump, "encoding ");
  MadeFont more = ExpertFont(false);
  // The font already has fi at its Expert code, so this is a second code for the same glyph and
  // not a new glyph. The line with the encoding's format must then appear, as it does for an
  // encoding written into the font.
  more.encoding += "dup 35 /fi put\n";
  dump = Dump(more, "");
  EXPECT_NE(Line(dump, "encoding-format "), "<none>");

  // The whole Expert charset: its own encoding, Macronsmall at 175.
  MadeFont whole = ExpertFont(true);
  dump = Dump(whole, "");
  // The two pairs stand next to each other, which also shows that codes 173 and 174 have no glyph.
  EXPECT_NE(Line(dump, "encoding ").find(" 172=Dotaccentsmall 175=Macronsmall "), std::string::npos)
      << Line(dump, "encoding ");
  ASSERT_TRUE(Convert(whole.Text(), &cff, &message)) << message;
  // The list still holds the pairs of the first font and must be emptied before it is filled
  // again.
  pairs.clear();
  for (const auto& [code, name] : Encoded(whole))
    if (name != "space") pairs += " " + std::to_string(code) + "=" + name;
  EXPECT_EQ(RunCapture(Checker() + " pdftext " + Save("whole.cff", cff) + pairs, &out), 0) << out;
}

TEST_F(CFFConvert, AccentedGlyphsBringTheirParts) {
  MadeFont font;
  font.glyphs = {{".notdef", "0 600 hsbw endchar"}};  // one width: no width operands
  font.glyphs.push_back({"A", "0 600 hsbw 100 0 rmoveto 300 0 rlineto 0 300 rlineto closepath endchar"});
  font.glyphs.push_back({"acute", "50 600 hsbw 0 600 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar"});
  // The operands are the accent's side bearing 50, its offset 150 and 0, and the Standard codes of
  // the parts, 65 for A and 194 for acute. The side bearing matches the 50 in acute's own hsbw.
  font.glyphs.push_back({"Aacute", "0 600 hsbw 50 150 0 65 194 seac"});
  std::vector<uint8_t> cff;
  std::string message;
  std::vector<std::string> subset = {"Aacute"};
  ASSERT_TRUE(Convert(font.Text(), &cff, &message, &subset)) << message;
  std::string out;
  EXPECT_EQ(RunCapture(Checker() + " dump " + Save("seac.cff", cff) + " Aacute", &out), 0) << out;
  EXPECT_EQ(Line(out, "charset "), "charset .notdef A acute Aacute");
  // adx + sbx - asb, ady, the base's and the accent's codes.
  std::vector<std::string> ops = Operators(out, "Aacute");
  // Guards the call of back() below, which must not be made on an empty vector.
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.back(), "endchar/4");
  EXPECT_NE(Line(out, "glyph Aacute "), "<none>");
  // The accent's offset is 150 + 0 - 50 = 100, because CFF has no side bearing to subtract later.
  // CFF keeps seac as an endchar with four operands, and the parts must be in the font, which is
  // why the charset has A and acute too.
  EXPECT_NE(Line(out, "glyph Aacute ").find("100 0 65 194 endchar"), std::string::npos) << out;
  temp.Write("seac.t1", font.Text());
  EXPECT_EQ(RunCapture(Checker() + " outlines " + temp.At("seac.t1") + " " + temp.At("seac.cff") + " Aacute A acute", &out), 0) << out;
}

TEST_F(CFFConvert, FlexBecomesOneFlexOperator) {
  // From (100, 100): the reference point, then six points, with the standard flex Subrs.
  auto flex = [](const std::string& points, const std::string& end) {
    // Subr 1 starts the flex, each "rmoveto 2 callsubr" records a point, and Subr 0 ends it with
    // the flex height and the absolute end point. The end must agree with the moves: from (100,
    // 100) the first case arrives at (400, 100).
    return "0 500 hsbw 100 100 rmoveto 1 callsubr " + points + " " + end + " 0 callsubr 0 -100 rlineto closepath endchar";
  };
  // Turns pairs into recorded moves. The first pair leads to the reference point and the second
  // goes from there to the first control point, so (150, 0) and (-100, 0) together are a first
  // step of (50, 0).
  auto moves = [](std::initializer_list<std::pair<int, int>> d) {
    std::string s;
    for (auto [x, y] : d) s += std::to_string(x) + " " + std::to_string(y) + " rmoveto 2 callsubr ";
    return s;
  };
  // The short operators fix the height at 50 and need an end level with the start. hflex also
  // wants flat outer steps and joining point, hflex1 allows sloped outer steps, flex1 a sloped
  // middle. The fourth case has height 30 and the last ends at y 105 instead of 100, so both need
  // the general flex with all its operands.
  struct Case {
    const char* op;
    std::string program;
  } cases[] = {
      {"hflex", flex(moves({{150, 0}, {-100, 0}, {50, 10}, {50, 0}, {50, 0}, {50, -10}, {50, 0}}), "50 400 100")},
      {"hflex1", flex(moves({{150, 0}, {-100, 10}, {50, 5}, {50, 0}, {50, 0}, {50, -5}, {50, -10}}), "50 400 100")},
      {"flex1", flex(moves({{150, 0}, {-100, 10}, {50, 5}, {50, 5}, {50, -5}, {50, -5}, {50, -10}}), "50 400 100")},
      {"flex", flex(moves({{150, 0}, {-100, 10}, {50, 5}, {50, 5}, {50, -5}, {50, -5}, {50, -10}}), "30 400 100")},
      {"flex", flex(moves({{150, 0}, {-100, 10}, {50, 5}, {50, 5}, {50, -5}, {50, -5}, {50, -5}}), "50 400 105")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    MadeFont font;
    font.glyphs.push_back({"A", c.program});
    std::vector<std::string> ops = Operators(Dump(font, "A"), "A");
    // The sum shows that there is exactly one flex operator of any kind; the next check says which
    // one it is.
    EXPECT_EQ(Count(ops, "hflex") + Count(ops, "hflex1") + Count(ops, "flex1") + Count(ops, "flex"), 1);
    EXPECT_TRUE(Has(ops, c.op));
    EXPECT_FALSE(Has(ops, "setcurrentpoint"));
  }
  // A vertical flex whose end is plumb with its start.
  MadeFont font;
  // The x steps 0 + 10 + 5 + 5 - 5 - 5 - 10 cancel out, so the end (100, 400) is straight above
  // the start. Neither hflex form can describe that, but flex1 can, since it leaves out the last
  // step's coordinate in the other direction.
  font.glyphs.push_back({"A", "0 500 hsbw 100 100 rmoveto 1 callsubr " +
                                  moves({{0, 150}, {10, -100}, {5, 50}, {5, 50}, {-5, 50}, {-5, 50}, {-10, 50}}) +
                                  " 50 100 400 0 callsubr 100 0 rlineto closepath endchar"});
  EXPECT_TRUE(Has(Operators(Dump(font, "A"), "A"), "flex1"));
}

TEST_F(CFFConvert, HintsStemsAndMasks) {
  struct Case {
    const char* name;
    std::vector<std::string> extraSubrs;
    std::string program;
    std::vector<std::string> expected;  // operators that must appear
    int32_t hintmasks;
    const char* written;  // fontTools' reading
  } cases[] = {
      {"plain stems", {}, "0 500 hsbw 0 100 hstem 100 50 vstem 100 100 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar",
       {"hstem/", "vstem/", "rmoveto/"}, 0, "0 100 hstem 100 50 vstem 100 100 rmoveto 100 100 hlineto endchar"},
      {"two stems in one operator", {}, "0 500 hsbw 0 100 200 100 hstem 100 100 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar",
       {"hstem/"}, 0, "0 100 100 100 hstem 100 100 rmoveto 100 100 hlineto endchar"},
      {"hint replacement", {"200 100 hstem 300 50 vstem return"},
       "0 500 hsbw 0 100 hstem 100 50 vstem 100 100 rmoveto 100 0 rlineto 5 4 callsubr 0 100 rlineto closepath endchar",
       {"hstemhm/", "hintmask/"}, 2,
       // Sorted stems h0 h200 v100 v300: the initial set is bits 0 and 2, the replacement 1 and 3;
       // the last vertical stems are implied by the first mask.
       "0 100 100 100 hstemhm 100 50 150 50 hintmask b'\\xa0' 100 100 rmoveto 100 hlineto hintmask b'P' 100 vlineto endchar"},
      {"vstem3", {}, "0 500 hsbw 100 50 200 50 300 50 vstem3 100 100 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar",
       {"cntrmask/"}, 0, "100 50 50 50 50 50 cntrmask b'\\xe0' 100 100 rmoveto 100 100 hlineto endchar"},
  };
  // In the hint replacement case "5 4 callsubr" passes 5 through Subr 4, which calls Subr 5 with
  // the new stems. Each mask has a bit per sorted stem from the top: stems 0 and 2 give 1010 0000,
  // or 0xa0, and stems 1 and 3 give 0101 0000, or 0x50, printed as P. Stem edges are written as
  // distances, so the stem at 300 after one that ends at 150 is "150 50".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MadeFont font;
    for (const std::string& s : c.extraSubrs) font.subrs.push_back(s);
    font.glyphs.push_back({"A", c.program});
    std::string dump = Dump(font, "A");
    EXPECT_EQ(Line(dump, "glyph A "), std::string("glyph A ") + c.written);
    std::vector<std::string> ops = Operators(dump, "A");
    std::string all;
    // One string for the searches below. The expected names include the slash, so "hstem/" is not
    // satisfied by hstemhm.
    for (const std::string& o : ops) all += o + " ";
    for (const std::string& e : c.expected) EXPECT_NE(all.find(e), std::string::npos) << e << " in " << all;
    EXPECT_EQ(Count(ops, "hintmask"), c.hintmasks) << all;
    EXPECT_FALSE(Has(ops, "callsubr")) << all;
  }
}

TEST_F(CFFConvert, LongRunsSplitAt48Operands) {
  std::string program = "0 500 hsbw 100 100 rmoveto";
  // Both coordinates of each step differ from zero, so no line can become hlineto or vlineto and
  // all stay in one run. Thirty lines have 60 operands; a Type 2 stack holds 48, so the run splits
  // into 48 and 12.
  for (int i = 0; i < 30; ++i) program += " 10 " + std::to_string(i % 2 ? 20 : -20) + " rlineto";
  program += " closepath endchar";
  MadeFont font;
  font.glyphs.push_back({"A", program});
  std::vector<std::string> ops = Operators(Dump(font, "A"), "A");
  std::vector<std::string> lines;
  for (const std::string& o : ops)
    if (o.compare(0, 8, "rlineto/") == 0) lines.push_back(o);
  EXPECT_EQ(lines, (std::vector<std::string>{"rlineto/48", "rlineto/12"}));
}

TEST_F(CFFConvert, WidthsChooseDefaultAndNominal) {
  // Every glyph 500 wide: defaultWidthX 500 and no width operands.
  MadeFont same;
  same.glyphs.push_back({"A", "0 500 hsbw 100 100 rmoveto 300 0 rlineto 0 300 rlineto closepath endchar"});
  same.glyphs.push_back({"B", "0 500 hsbw 100 100 rmoveto 200 0 rlineto 0 300 rlineto closepath endchar"});
  std::string dump = Dump(same, "A B .notdef");
  EXPECT_EQ(Line(dump, "private defaultWidthX "), "private defaultWidthX 500");
  EXPECT_EQ(Line(dump, "private nominalWidthX "), "<none>");
  // With a width, the first operator that clears the stack would have one operand more, rmoveto/3
  // or endchar/1. The counts 2 and 0 show there is none.
  EXPECT_EQ(Operators(dump, "A").front(), "rmoveto/2");
  EXPECT_EQ(Operators(dump, ".notdef").front(), "endchar/0");

  // A fractional width keeps absolute widths and no width entries.
  MadeFont fraction = same;
  // 1001 2 div is 500.5. One such glyph changes the treatment of the whole font: A, which is still
  // 500 wide, now carries its width as a third operand as well.
  fraction.glyphs.push_back({"C", "0 1001 2 div hsbw 100 100 rmoveto 100 0 rlineto 0 300 rlineto closepath endchar"});
  dump = Dump(fraction, "A C");
  EXPECT_EQ(Line(dump, "private defaultWidthX "), "<none>");
  EXPECT_EQ(Line(dump, "private nominalWidthX "), "<none>");
  EXPECT_EQ(Operators(dump, "A").front(), "rmoveto/3");
  // The width is the first number of the program and is written in full, not as a difference from
  // a nominal width.
  EXPECT_EQ(Line(dump, "glyph C ").substr(0, 14), "glyph C 500.5 ");

  // Several widths: the outlines check compares every width.
  MadeFont mixed = same;
  // The names use the current number of glyphs and so stay distinct although 556 comes three
  // times. The width 1500 also takes the five-byte number form in the Type 1 source.
  for (int w : {250, 278, 556, 556, 556, 667, 722, 1000, 1500})
    mixed.glyphs.push_back({"g" + std::to_string(mixed.glyphs.size()),
                            "0 " + std::to_string(w) + " hsbw 10 10 rmoveto 100 0 rlineto closepath endchar"});
  dump = Dump(mixed, "");
  EXPECT_NE(Line(dump, "private defaultWidthX "), "<none>");
}

TEST_F(CFFConvert, LayoutConvergesAcrossOffsetSizes) {
  // Fonts of growing size around 32 KB and 64 KB, where offsets and offset sizes get longer.
  std::string line;
  for (int i = 0; i < 24; ++i) line += " 10 " + std::to_string(i % 2 ? 20 : -20) + " rlineto";  // 48 bytes in Type 2
  // Crosses each size in small steps. A layout that settles on wrong offsets may do so at just a
  // few sizes near the border, so one font on each side would not be enough.
  for (size_t target : {32768u, 65536u}) {
    size_t lastSize = 0;
    for (int32_t extra = 0; extra < 8000; ++extra) {
      MadeFont font;
      // One run is 48 one-byte operands and an operator, 49 bytes. The 1200 bytes kept back leave
      // room for the rest of the font, so the first try lands below the target: for 32768 there
      // are 31568 / 49 = 644 runs, spread over 17 glyphs of up to 40.
      size_t runs = (target - 1200) / 49;
      for (size_t g = 0; g * 40 < runs; ++g) {
        std::string program = "0 500 hsbw 100 100 rmoveto";
        for (size_t r = 0; r < 40 && g * 40 + r < runs; ++r) program += line;
        font.glyphs.push_back({"g" + std::to_string(g), program + " closepath endchar"});
      }
      std::string tail = "0 500 hsbw 100 100 rmoveto";
      // Two steps of extra add one more line, and an odd step adds a short horizontal one, so the
      // size grows a few bytes at a time.
      for (int32_t k = 0; k < extra / 2; ++k) tail += " 10 20 rlineto";
      if (extra % 2) tail += " 5 hlineto";
      font.glyphs.push_back({"tail", tail + " closepath endchar"});
      std::vector<uint8_t> cff;
      std::string message;
      ASSERT_TRUE(Convert(font.Text(), &cff, &message)) << message;
      // Far below the target the loop jumps ahead without running the slow checker. With 300 bytes
      // still to go, extra rises by 200 and then by the loop's own step. From 8 bytes below the
      // target on, each new size is checked.
      if (cff.size() + 8 < target) {
        extra += static_cast<int32_t>(2 * (target - 8 - cff.size()) / 3);  // about 1.5 bytes a step
        continue;
      }
      // Neighbouring steps can give the same size, and a second check of it would add only time.
      if (lastSize == cff.size()) continue;
      lastSize = cff.size();
      SCOPED_TRACE(cff.size());
      std::string out;
      std::string file = Save("big.cff", cff);
      EXPECT_EQ(RunCapture(Checker() + " dump " + file, &out), 0) << out;
      // The Private DICT is reached through an offset in the Top DICT, so its values read
      // correctly only if the final layout and the written offsets agree.
      EXPECT_EQ(Line(out, "private BlueValues "), "private BlueValues [-20, 0, 700, 720]");
      temp.Write("big.t1", font.Text());
      // Compares just the one glyph that changes from step to step, which keeps the check short.
      EXPECT_EQ(RunCapture(Checker() + " outlines " + temp.At("big.t1") + " " + file + " tail", &out), 0) << out;
      if (cff.size() > target + 8) break;
    }
    // Keeps the test from passing without having checked a font beyond the border, for example if
    // the jump or the loop's limit no longer fits the sizes.
    EXPECT_GT(lastSize, target) << "the sweep never crossed " << target;
  }
}


TEST_F(CFFConvert, PathRulesWhileRecording) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> ops;  // the glyph's operators after the width choice
  } cases[] = {
      {"two movetos collapse", "0 500 hsbw 100 100 rmoveto 50 50 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar",
       {"rmoveto/2", "hlineto/2", "endchar/0"}},
      {"a moveto before endchar goes",
       "0 500 hsbw 100 100 rmoveto 100 0 rlineto 0 100 rlineto closepath 20 20 rmoveto endchar",
       {"rmoveto/2", "hlineto/2", "endchar/0"}},
      {"a line after closepath gets a moveto",
       "0 500 hsbw 100 100 rmoveto 100 0 rlineto 0 100 rlineto closepath 50 50 rlineto 10 0 rlineto closepath endchar",
       {"rmoveto/2", "hlineto/2", "vmoveto/1", "rlineto/2", "hlineto/1", "endchar/0"}},
      {"dotsection is kept", "0 500 hsbw 100 100 rmoveto dotsection 100 0 rlineto 0 100 rlineto closepath endchar",
       {"rmoveto/2", "ignore/0", "hlineto/2", "endchar/0"}},
      {"a curve after lines ends the run", "0 500 hsbw 100 100 rmoveto 10 20 rlineto 20 10 rlineto 10 20 30 40 50 60 rrcurveto closepath endchar",
       {"rmoveto/2", "rlinecurve/10", "endchar/0"}},
      {"a line after curves ends the run", "0 500 hsbw 100 100 rmoveto 10 20 30 40 50 60 rrcurveto 10 20 30 40 50 60 rrcurveto 10 20 rlineto closepath endchar",
       {"rmoveto/2", "rcurveline/14", "endchar/0"}},
      {"vh and hv curves alternate", "0 500 hsbw 100 100 rmoveto 0 50 50 50 50 0 rrcurveto 50 0 50 -50 0 -50 rrcurveto 0 -50 -50 -50 -50 0 rrcurveto closepath endchar",
       {"rmoveto/2", "vhcurveto/12", "endchar/0"}},
      {"a final curve ends its run", "0 500 hsbw 100 100 rmoveto 0 50 50 50 50 5 rrcurveto 0 50 50 50 50 0 rrcurveto closepath endchar",
       {"rmoveto/2", "vhcurveto/5", "vhcurveto/4", "endchar/0"}},
  };
  // closepath leaves the current point where it is, so the moveto added before a following line
  // moves by nothing and has the short form with one operand. For curves, a run alternates
  // vertical and horizontal starts with four operands each; an end that is not straight adds a
  // fifth operand and must close the run, hence vhcurveto/5 followed by vhcurveto/4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MadeFont font;
    font.glyphs.push_back({"A", c.program});
    std::string dump = Dump(font, "A");
    std::vector<std::string> ops = Operators(dump, "A");
    // Evens out a leading width operand, so the lists above do not depend on how the converter
    // chooses the default width.
    if (!ops.empty() && ops.front() == "rmoveto/3") ops.front() = "rmoveto/2";  // a width operand before it
    EXPECT_EQ(ops, c.ops) << Line(dump, "glyph A ");
  }
}

TEST_F(CFFConvert, HexEexecAndAbsentAccentParts) {
  MadeFont font;
  font.glyphs.push_back({"A", "0 500 hsbw 100 100 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar"});
  std::string text = font.Text();
  // The 6 is the length of "eexec\n". The search for the end goes backwards, as the bytes in
  // between are binary and the trailer is what comes last.
  size_t start = text.find("eexec\n") + 6, end = text.rfind("\n" + std::string(512, '0'));
  std::string hex;
  static const char* digits = "0123456789abcdef";
  for (size_t i = start; i < end; ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    hex += digits[b >> 4];
    hex += digits[b & 15];
    // A line break after 32 bytes, that is 64 digits, as in fonts on disk; the reader has to skip
    // it between digits.
    if ((i - start) % 32 == 31) hex += '\n';
  }
  std::string hexText = text.substr(0, start) + hex + text.substr(end);
  std::vector<uint8_t> binary, fromHex;
  std::string message;
  ASSERT_TRUE(Convert(text, &binary, &message)) << message;
  ASSERT_TRUE(Convert(hexText, &fromHex, &message)) << message;
  // Comparing the bytes is enough: the same font in another transport form must give the same CFF.
  EXPECT_EQ(binary, fromHex);

  // An accented glyph whose base is not in the font stays Type 1.
  MadeFont seac;
  // acute is present but A, the glyph of code 65, is not. The failure concerns one glyph, yet the
  // whole font stays Type 1.
  seac.glyphs.push_back({"acute", "0 300 hsbw 0 600 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar"});
  seac.glyphs.push_back({"Aacute", "0 600 hsbw 50 150 0 65 194 seac"});
  EXPECT_FALSE(Convert(seac.Text(), &binary, &message));
  EXPECT_NE(message.find("Aacute/Made"), std::string::npos) << message;
}


TEST_F(CFFConvert, FileToFile) {
  std::string path = std::string(kUrwFolder) + "/NimbusSans-Italic.t1";
  std::vector<uint8_t> type1 = ReadFile(path);
  if (type1.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::vector<uint8_t> cff;
  std::string message;
  ASSERT_TRUE(ConvertType1ToCFF(type1.data(), type1.size(), nullptr, &cff, &message)) << message;
  ASSERT_TRUE(ConvertType1FileToCFF(path, temp.At("out.cff"), &message)) << message;
  // Ties the file function to the one tested everywhere else, so the file version needs no outline
  // checks of its own.
  EXPECT_EQ(ReadFile(temp.At("out.cff")), cff);
  // The first failure is the input and the second the output, which lies in a folder that does not
  // exist. The message names the file that could not be opened and replaces the text of the call
  // before.
  EXPECT_FALSE(ConvertType1FileToCFF(temp.At("absent.t1"), temp.At("x.cff"), &message));
  EXPECT_EQ(message, "ioerror [" + temp.At("absent.t1") + "]\n");
  EXPECT_FALSE(ConvertType1FileToCFF(path, temp.At("no/such/folder/x.cff"), &message));
  EXPECT_EQ(message, "ioerror [" + temp.At("no/such/folder/x.cff") + "]\n");
}

// Damaged copies of a font: each one converts or gives a message, never a crash or a hang.
TEST_F(CFFConvert, DamagedFontsNeverCrash) {
  // Hint stems, hint replacement and a flex are all in this font, so damage can strike each of
  // these paths and not just plain lines.
  MadeFont font;
  font.glyphs.push_back({"A", "0 500 hsbw 0 100 hstem 100 50 vstem 100 100 rmoveto 100 0 rlineto 5 4 callsubr "
                              "0 100 rlineto closepath endchar"});
  font.subrs.push_back("200 100 hstem 300 50 vstem return");
  font.glyphs.push_back({"B", "0 500 hsbw 100 100 rmoveto 1 callsubr 150 0 rmoveto 2 callsubr -100 0 rmoveto 2 callsubr "
                              "50 10 rmoveto 2 callsubr 50 0 rmoveto 2 callsubr 50 0 rmoveto 2 callsubr 50 -10 rmoveto "
                              "2 callsubr 50 0 rmoveto 2 callsubr 50 400 100 0 callsubr closepath endchar"});
  const std::string text = font.Text();
  // A fixed seed gives the same damage on each run, so a failure can be repeated. The position is
  // taken from the higher bits, because the low bits of such a generator repeat after a short
  // period.
  uint32_t seed = 12345;
  int32_t converted = 0;
  for (int32_t i = 0; i < 3000; ++i) {
    std::string damaged = text;
    seed = seed * 1103515245u + 12345u;
    size_t at = (seed >> 8) % damaged.size();
    if (i % 3 == 0) {
      damaged.resize(at);
    } else {
      // The value XORed in is 1 to 255 and never 0, so the byte really changes. Every third round
      // cuts the font instead, at any length from nothing to one byte short.
      damaged[at] = static_cast<char>(damaged[at] ^ (1 + (seed >> 24) % 255));
    }
    std::vector<uint8_t> cff;
    std::string message;
    if (Convert(damaged, &cff, &message)) {
      EXPECT_FALSE(cff.empty());
      ++converted;
    } else {
      EXPECT_FALSE(message.empty());
    }
  }
  // Some damage, such as a changed byte in the trailer, leaves the font readable. A count of zero
  // would mean that the conversion path was never tried on damaged input.
  EXPECT_GT(converted, 0);
}


#ifdef QUOR_HAVE_FREETYPE
// FreeType, as PDF readers use it: every glyph of the CFF font, loaded unscaled and unhinted, has the
// points, point kinds, contours and advance of the Type 1 glyph of the same name. Empty when all agree.
std::string FreeTypeDifferences(const std::string& type1, const std::vector<uint8_t>& cff) {
  FT_Library library;
  if (FT_Init_FreeType(&library)) return "no FreeType";
  std::string faults;
  FT_Face a = nullptr, b = nullptr;
  // FreeType reads from these buffers for as long as the faces are open and does not copy them, so
  // type1 and cff must outlive both faces. They do, as the faces are closed before the return.
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(type1.data()), static_cast<FT_Long>(type1.size()), 0, &a) ||
      FT_New_Memory_Face(library, cff.data(), static_cast<FT_Long>(cff.size()), 0, &b)) {
    faults = "a face does not open";
  } else {
    // Glyphs are taken from the CFF font and looked up by name in the Type 1 font, since the
    // converter may reorder them. The limit on faults keeps the message readable when a whole font
    // differs.
    for (FT_UInt gi = 0; gi < static_cast<FT_UInt>(b->num_glyphs) && faults.size() < 2000; ++gi) {
      char name[128];
      FT_Get_Glyph_Name(b, gi, name, sizeof name);
      FT_UInt ai = FT_Get_Name_Index(a, name);
      // Each face has a glyph slot of its own, so both outlines can be held at once. Without
      // scaling the coordinates stay in font units, and the comparison can be exact.
      if (FT_Load_Glyph(a, ai, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) ||
          FT_Load_Glyph(b, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) {
        faults += std::string(name) + ": does not load\n";
        continue;
      }
      // Contours as texts, sorted: the fill does not depend on their order, and FreeType
      // draws the parts of an accented glyph in one order for Type 1 and in the other for CFF.
      auto contours = [](const FT_Outline& o) {
        std::vector<std::string> out;
        int first = 0;
        // The outline stores for each contour the index of its last point, so the next contour
        // starts one after it.
        for (int c = 0; c < o.n_contours; ++c) {
          std::string t;
          for (int i = first; i <= o.contours[c]; ++i)
            t += std::to_string(o.points[i].x) + "," + std::to_string(o.points[i].y) + "/" + std::to_string(o.tags[i] & 3) + " ";
          out.push_back(t);
          first = o.contours[c] + 1;
        }
        std::sort(out.begin(), out.end());
        return out;
      };
      bool same = a->glyph->advance.x == b->glyph->advance.x && contours(a->glyph->outline) == contours(b->glyph->outline);
      if (!same) faults += std::string(name) + ": outline differs\n";
    }
  }
  // A face that was not opened is still null, for instance b when a failed. The faces must go
  // before the library they belong to.
  if (b) FT_Done_Face(b);
  if (a) FT_Done_Face(a);
  FT_Done_FreeType(library);
  return faults;
}

TEST_F(CFFConvert, FreeTypeDrawsEveryUrwGlyphAlike) {
  std::string names;
  ASSERT_EQ(RunCapture(std::string("ls ") + kUrwFolder + " | grep '\\.t1$'", &names), 0);
  std::istringstream in(names);
  int32_t fonts = 0;
  for (std::string file; in >> file; ++fonts) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> type1 = ReadFile(std::string(kUrwFolder) + "/" + file);
    std::vector<uint8_t> cff;
    std::string message;
    ASSERT_TRUE(ConvertType1ToCFF(type1.data(), type1.size(), nullptr, &cff, &message)) << message;
    EXPECT_EQ(FreeTypeDifferences(std::string(type1.begin(), type1.end()), cff), "");
  }
  if (fonts == 0) GTEST_SKIP() << "fonts-urw-base35 is not installed";
}

// FreeType's own Expert encoding table, through the font's Adobe Expert charmap, gives each
// code the glyph of the Type 1 font's Encoding, and no glyph to the codes it leaves empty.
TEST_F(CFFConvert, FreeTypeReadsTheExpertEncodingAsTheFontHasIt) {
  // Leaves out code 175, without which the converter names the predefined encoding; FreeType then
  // uses its own table, which is what this test reads.
  MadeFont font = ExpertFont(false);
  std::vector<uint8_t> cff;
  std::string message;
  ASSERT_TRUE(Convert(font.Text(), &cff, &message)) << message;
  std::map<int32_t, std::string> encoded = Encoded(font);
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, cff.data(), static_cast<FT_Long>(cff.size()), 0, &face), 0);
  ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_ADOBE_EXPERT), 0);
  int32_t found = 0;
  for (int32_t c = 0; c < 256; ++c) {
    if (c == 175) continue;  // FreeType's reading of 175 is the glyph of 172
    FT_UInt gi = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
    std::string name;
    // Index 0 means the code has no glyph, and the name stays empty. The comparison below expects
    // just that for codes missing from the font's Encoding.
    if (gi) {
      char buffer[64];
      FT_Get_Glyph_Name(face, gi, buffer, sizeof buffer);
      name = buffer;
      ++found;
    }
    auto it = encoded.find(c);
    EXPECT_EQ(name, it == encoded.end() ? "" : it->second) << "code " << c;
  }
  // The 165 glyphs of the font less .notdef, one for each code.
  EXPECT_EQ(found, 164);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST_F(CFFConvert, FreeTypeDrawsFlexSeacAndHintReplacementAlike) {
  // Holds in one font the constructions that change form in the conversion: hint replacement in A,
  // a flex in B, an accented glyph with its parts, and in C counter stems, a side bearing of 10
  // and curves whose last end is not straight.
  MadeFont font;
  font.subrs.push_back("200 100 hstem 300 50 vstem return");
  font.glyphs.push_back({"A", "0 600 hsbw 0 100 hstem 100 50 vstem 100 100 rmoveto 100 0 rlineto 5 4 callsubr "
                              "0 100 rlineto closepath endchar"});
  font.glyphs.push_back({"B", "0 500 hsbw 100 100 rmoveto 1 callsubr 150 0 rmoveto 2 callsubr -100 0 rmoveto 2 callsubr "
                              "50 10 rmoveto 2 callsubr 50 0 rmoveto 2 callsubr 50 0 rmoveto 2 callsubr 50 -10 rmoveto "
                              "2 callsubr 50 0 rmoveto 2 callsubr 50 400 100 0 callsubr 0 -50 rlineto closepath endchar"});
  font.glyphs.push_back({"acute", "50 300 hsbw 0 600 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar"});
  font.glyphs.push_back({"Aacute", "0 600 hsbw 50 150 0 65 194 seac"});
  font.glyphs.push_back({"C", "10 600 hsbw 100 50 200 50 300 50 vstem3 100 100 rmoveto 0 50 50 50 50 0 rrcurveto "
                              "50 0 50 -50 0 -50 rrcurveto 0 -50 -50 -50 -50 5 rrcurveto closepath endchar"});
  std::vector<uint8_t> cff;
  std::string message;
  ASSERT_TRUE(Convert(font.Text(), &cff, &message)) << message;
  // No fontTools in this check: a second, independent reader has to find the same points, so a
  // misreading shared by the converter and the Python checker would show here.
  EXPECT_EQ(FreeTypeDifferences(font.Text(), cff), "");
}
#endif

}  // namespace QUOR_UNITY_ID
}  // namespace
