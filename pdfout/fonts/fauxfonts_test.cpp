// Tests of the faux-font writer: the program text against a golden copy, the counter, angle texts and biased values; the substitute from the database.
#include "pdfout/fonts/fauxfonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "pdfout/fonts/fontdb.h"
#include "pdfout/testing/outputtest.h"

namespace {

// Checks the faux-font writer by letting it write to real files and comparing the text read back.
// A test hands Written a callback that receives an open stream; Written closes the stream and
// returns the file's content, which is then matched whole or by fragments. Made-up metrics and
// widths serve for the exact texts, while one test takes its metrics from the font database. That
// database is process-wide state, so TearDown closes it and drops the path override before the
// base fixture's own TearDown.
class FauxFont : public OutputTest {
 protected:
  template <class Write>
  std::string Written(Write&& write) {
    // The counter gives every call within a test its own file, so a second text does not overwrite
    // the first.
    std::string path = temp.At("faux" + std::to_string(++files_) + ".ps");
    StreamRecord* s = OpenOSFileStream(path.c_str(), "w");
    // A fatal ASSERT needs a function returning void, so a stream that did not open is reported
    // here and answered with an empty text.
    EXPECT_NE(s, nullptr);
    if (!s) return "";
    write(s);
    // Closed before reading back, so that bytes the stream may still hold have reached the file.
    s->procs->Close(s);
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void TearDown() override {
    // OpenFontDatabase returns at once while a database is open, so without this close a later
    // test would go on with this one's file, whatever path it sets.
    CloseFontDatabase();
    SetFontDatabasePath(nullptr);
    OutputTest::TearDown();
  }
  int32_t files_ = 0;
};

// The text after "/FauxFontID " up to the line end.
std::string FauxID(const std::string& text) {
  size_t at = text.find("/FauxFontID ");
  if (at == std::string::npos) return "";
  // 12 is the length of the searched text, slash and trailing blank included. The number then runs
  // to the blank before "def".
  at += 12;
  return text.substr(at, text.find(' ', at) - at);
}

TEST_F(FauxFont, TheProgramTextEqualsItsGoldenCopy) {
  SubstFontMetrics m{};
  m.flags = 0x2 | 0x40;
  m.llx = -166;
  m.lly = -283;
  m.urx = 1080;
  m.ury = 1109;
  // Tenths of a degree: -120 appears as -12 in the text, while the box values appear divided by
  // 1000.
  m.italicAngle = -120;
  // The zero widths leave out B and E, but their names must still be stepped over, or C would not
  // get -100 and space not 250. Three entries and .notdef make the "4 dict" of the golden copy.
  const int16_t widths[5] = {600, 0, -100, 250, 0};
  const char names[] = "A\0B\0C\0space\0E\0";
  std::string text = Written([&](StreamRecord* s) { WriteSubstGlyphEntries(s, "Garamond-Italic", &m, 5, widths, names); });
  std::string id = FauxID(text);
  ASSERT_FALSE(id.empty());
  // The identifier is a running number that depends on the heads written before, so it is taken
  // from the text itself; everything else is fixed.
  const std::string golden =
      "\n"
      "12 dict begin\n"
      "/VaprillerFauxFont true def\n"
      "/FontName /Garamond-Italic def\n"
      "/FontType 3 def\n"
      "/FauxFontID " + id + " def\n"
      "/SubstMaster /TessalySerifMM findfont def\n"
      "/CharStrings SubstMaster /CharStrings get def\n"
      "/FontBBox [-0.166000 -0.283000 1.080000 1.109000] def\n"
      "/FontInfo 3 dict def FontInfo begin\n"
      "  /FamilyName (Garamond-Italic) def\n"
      "  /FullName (Garamond-Italic-Faux) def\n"
      "  /ItalicAngle -12 def\n"
      "end\n"
      "/FontMatrix [1 0 FontInfo /ItalicAngle get -12 sub sin 1 0 0] def\n"
      "/PaintType 0 def\n"
      "/BuildGlyph {\n"
      "  exch begin\n"
      "  dup InfoDict exch known {\n"
      "    %% InfoDict entries contain a string with bytes:\n"
      "    %%    1-2 ==> char width + 32768\n"
      "    %%    3-4 ==> min height + 32768\n"
      "    %%    5-6 ==> max height + 32768\n"
      "    InfoDict exch get 0 exch\n"
      "    dup          1 get 256 mul exch\n"
      "    dup 3 1 roll 2 get add 32768 sub 1000 div exch\n"
      "    dup          3 get 256 mul exch\n"
      "    dup 3 1 roll 4 get add 32768 sub 1000 div exch\n"
      "    dup          5 get 256 mul exch\n"
      "                 6 get add 32768 sub 1000 div\n"
      "    3 1 roll exch 3 -1 roll 4 copy\n"
      "    exch dup 0 6 2 roll exch\n"
      "    setcachedevice rectstroke\n"
      "  } {\n"
      "    pop\n"
      "  } ifelse\n"
      "  end\n"
      "} bind def\n"
      "/Encoding StandardEncoding def\n"
      "/InfoDict 4 dict def InfoDict begin\n"
      "  /.notdef <00800080008000> def\n"
      "  /A <0082587ee58455> def\n"
      "  /C <007f9c7ee58455> def\n"
      "  /space <0080fa7ee58455> def\n"
      "end\n"
      "currentdict end\n"
      "/Garamond-Italic exch definefont pop\n";
  EXPECT_EQ(text, golden);
  // The next head counts on.
  SubstFontMetrics sans{};
  std::string second = Written([&](StreamRecord* s) { WriteSubstGlyphEntries(s, "Futura", &sans, 5, widths, names); });
  EXPECT_EQ(std::stoll(FauxID(second)), std::stoll(id) + 1);
  // Flags of zero select the sans master; the first text, with flags 0x42, named the serif one.
  EXPECT_NE(second.find("/SubstMaster /TessalySansMM findfont def\n"), std::string::npos);
  // No glyph of non-zero width: one entry.
  const int16_t none[2] = {0, 0};
  std::string empty = Written([&](StreamRecord* s) { WriteSubstGlyphEntries(s, "Empty", &sans, 2, none, "A\0B\0"); });
  // The dictionary size counts .notdef too, so it is 1 here and not 0.
  EXPECT_NE(empty.find("/InfoDict 1 dict def InfoDict begin\n  /.notdef <00800080008000> def\nend\n"), std::string::npos);
}

TEST_F(FauxFont, ItalicAngleTexts) {
  // -5 checks that the sign survives a whole part of 0, whole degrees come without a fraction, and
  // -3601 shows that an angle is not reduced to one turn.
  struct Case {
    int32_t tenths;
    const char* text;
  } cases[] = {{-120, "-12"}, {5, "0.5"}, {-5, "-0.5"}, {-125, "-12.5"}, {0, "0"}, {90, "9"}, {-3601, "-360.1"}};
  for (const Case& c : cases) {
    char buffer[24];
    ItalicAngleText(c.tenths, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.text) << c.tenths;
  }
}

TEST_F(FauxFont, EntriesAreBiasedSixteenBitHex) {
  // Each number is stored as value + 32768 in four hex digits: 600 gives 33368 = 8258. The last
  // case takes the ends: 32767 gives ffff, -32768 gives 0000, and 40000 gives 72768, of which the
  // low 16 bits, 7232 = 1c40, remain.
  struct Case {
    int32_t width, low, high;
    const char* line;
  } cases[] = {{-100, 0, 0, "  /g <007f9c80008000> def\n"},
               {600, -283, 1109, "  /g <0082587ee58455> def\n"},
               {0, 0, 0, "  /g <00800080008000> def\n"},
               {32767, -32768, 40000, "  /g <00ffff00001c40> def\n"}};
  for (const Case& c : cases)
    EXPECT_EQ(Written([&](StreamRecord* s) { WriteFauxGlyphEntry(s, "g", c.width, c.low, c.high); }), c.line);
}

TEST_F(FauxFont, ASubstituteFromTheDatabaseHasItsWidthsAndBox) {
  const char* build = std::getenv("QUOR_BUILD_DIR");
  std::string db = std::string(build ? build : "build") + "/vaprsadb.dos";
  // Only the pointer is kept, so db has to live for as long as a call may open the database.
  SetFontDatabasePath(db.c_str());
  std::string text = Written([&](StreamRecord* s) { EXPECT_TRUE(WriteSubstituteFont("Palatino-Roman", s)); });
  EXPECT_NE(text.find("/FontName /Palatino-Roman def\n"), std::string::npos);
  EXPECT_NE(text.find("/SubstMaster /TessalySerifMM findfont def\n"), std::string::npos);
  EXPECT_NE(text.find("/FontBBox [-0.166000 -0.283000 1.080000 1.109000] def\n"), std::string::npos);
  // P052-Roman.afm: A 778, space 250, ury 1109 (0x8455), lly -283 (0x7ee5).
  EXPECT_NE(text.find("  /A <00830a7ee58455> def\n"), std::string::npos) << text.substr(0, 3000);
  EXPECT_NE(text.find("  /space <0080fa7ee58455> def\n"), std::string::npos);
  EXPECT_EQ(text.find("/.notdef <00800080008000> def"), text.find("/.notdef"));
  std::string helvetica = Written([&](StreamRecord* s) { EXPECT_TRUE(WriteSubstituteFont("Helvetica", s)); });
  EXPECT_NE(helvetica.find("/SubstMaster /TessalySansMM findfont def\n"), std::string::npos);
  // A name the database lacks must leave the file empty, without even a head.
  std::string unknown = Written([&](StreamRecord* s) { EXPECT_FALSE(WriteSubstituteFont("NoSuchFont-Bold", s)); });
  EXPECT_EQ(unknown, "");
}

}  // namespace
