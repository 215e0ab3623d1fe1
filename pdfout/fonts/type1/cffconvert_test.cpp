// Tests of the Type 1 to CFF converter: whole URW fonts and small made fonts, judged by fontTools.
#include "pdfout/fonts/type1/cffconvert.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "pdfout/testing/outputtest.h"
#include "tests/tempdir.h"

namespace {

constexpr char kUrwFolder[] = "/usr/share/fonts/type1/urw-base35";
constexpr char kChecker[] = "/usr/bin/python3 pdfout/fonts/type1/cffcheck.py";

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Type 1 charstring text ("100 200 rmoveto ...") as plain bytes.
std::string Assemble(const std::string& program) {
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
    int v = std::stoi(word);
    if (v >= -107 && v <= 107) {
      out.push_back(static_cast<char>(v + 139));
    } else if (v >= 108 && v <= 1131) {
      out.push_back(static_cast<char>((v - 108) / 256 + 247));
      out.push_back(static_cast<char>((v - 108) % 256));
    } else if (v >= -1131 && v <= -108) {
      out.push_back(static_cast<char>((-v - 108) / 256 + 251));
      out.push_back(static_cast<char>((-v - 108) % 256));
    } else {
      out.push_back(static_cast<char>(255));
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(static_cast<uint32_t>(v) >> s));
    }
  }
  return out;
}

std::string Encrypt(const std::string& plain, uint16_t key) {
  std::string out;
  uint16_t r = key;
  for (char ch : std::string(4, '\0') + plain) {
    uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (r >> 8));
    out.push_back(static_cast<char>(c));
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

// The standard flex and hint replacement Subrs 0 to 4.
const std::vector<std::string> kStandardSubrs = {
    "3 0 callothersubr pop pop setcurrentpoint return", "0 1 callothersubr return", "0 2 callothersubr return",
    "return", "1 3 callothersubr pop callsubr return"};

struct MadeFont {
  std::string top = "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 -200 1000 800} readonly def\n";
  std::string encoding = "StandardEncoding";  // or "dup 65 /A put ..." entries
  std::string privateExtra;
  std::vector<std::string> subrs = kStandardSubrs;
  std::vector<std::pair<std::string, std::string>> glyphs = {{".notdef", "0 500 hsbw endchar"}};

  std::string Text() const {
    std::string t = "%!PS-AdobeFont-1.0: Made 001\n12 dict begin\n/FontInfo 4 dict dup begin\n"
                    "/version (001.000) readonly def\n/ItalicAngle 0 def\n/isFixedPitch false def\n"
                    "/UnderlinePosition -100 def\n/UnderlineThickness 50 def\nend readonly def\n"
                    "/FontName /Made def\n/PaintType 0 def\n/FontType 1 def\n" + top;
    if (encoding == "StandardEncoding") {
      t += "/Encoding StandardEncoding def\n";
    } else {
      t += "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n" + encoding + "\nreadonly def\n";
    }
    t += "currentdict end\ncurrentfile eexec\n";
    std::string p = "dup /Private 10 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
                    "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
                    "/BlueValues [-20 0 700 720] def\n/MinFeature {16 16} def\n/password 5839 def\n" + privateExtra;
    p += "/Subrs " + std::to_string(subrs.size()) + " array\n";
    for (size_t i = 0; i < subrs.size(); ++i) {
      std::string e = Encrypt(Assemble(subrs[i]), 4330);
      p += "dup " + std::to_string(i) + " " + std::to_string(e.size()) + " RD " + e + " NP\n";
    }
    p += "ND\n2 index /CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n";
    for (const auto& [name, program] : glyphs) {
      std::string e = Encrypt(Assemble(program), 4330);
      p += "/" + name + " " + std::to_string(e.size()) + " RD " + e + " ND\n";
    }
    p += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
    t += Encrypt(p, 55665);
    t += "\n" + std::string(512, '0') + "\ncleartomark\n";
    return t;
  }
};

class CFFConvert : public ::testing::Test {
 protected:
  TempFolder temp;
  void SetUp() override {
    std::string out;
    if (RunCapture("/usr/bin/python3 -c 'import fontTools.cffLib'", &out) != 0) GTEST_SKIP() << "no fontTools";
  }

  // Converts; false with the message when the font stays Type 1.
  bool Convert(const std::string& type1, std::vector<uint8_t>* cff, std::string* message,
               const std::vector<std::string>* subset = nullptr) {
    return ConvertType1ToCFF(reinterpret_cast<const uint8_t*>(type1.data()), type1.size(), subset, cff, message);
  }

  std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) {
    temp.Write(name, std::string(bytes.begin(), bytes.end()));
    return temp.At(name);
  }

  // fontTools' reading of a made font's CFF: DICT, charset, encoding and the glyphs' programs.
  std::string Dump(const MadeFont& font, const std::string& glyphs) {
    std::vector<uint8_t> cff;
    std::string message;
    EXPECT_TRUE(Convert(font.Text(), &cff, &message)) << message;
    std::string out;
    EXPECT_EQ(RunCapture(std::string(kChecker) + " dump " + Save("made.cff", cff) + " " + glyphs, &out), 0) << out;
    // The made font's outlines against fontTools' Type 1 reading as well.
    temp.Write("made.t1", font.Text());
    std::string check;
    EXPECT_EQ(RunCapture(std::string(kChecker) + " outlines " + temp.At("made.t1") + " " + temp.At("made.cff"), &check), 0)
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
    if (type1.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::vector<uint8_t> cff;
    std::string message;
    ASSERT_TRUE(ConvertType1ToCFF(type1.data(), type1.size(), nullptr, &cff, &message)) << message;
    EXPECT_LT(cff.size(), type1.size());
    std::string out;
    EXPECT_EQ(RunCapture(std::string(kChecker) + " outlines " + path + " " + Save(std::string(name) + ".cff", cff), &out), 0)
        << out;
  }
}

}  // namespace
