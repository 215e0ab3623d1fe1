// Show-string decoding through CMaps: poppler-data's CMaps over a CIDFontType 1 font give BuildGlyph the CIDs a reader in Python gives.
#include "interp/fonts/showdecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/base/hostconfig.h"
#include "interp/fonts/glyphprocs.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/showops.h"
#include "tests/cmapreader.h"
#include "tests/hostinterp.h"
#include "tests/tempdir.h"
#include "tests/pythoncommand.h"

namespace {

// Runs PostScript jobs in a hosted interpreter and compares what they print with what
// composite-font decoding must give. A test font's glyph procedure typically prints the CID or
// glyph name it is handed and sets a width of 500, so the output shows which glyphs were selected
// and in what order, and the current point shows how far they advanced. The fixture lays out a
// resource folder and starts the interpreter before a test sends its jobs. The glyph hook and the
// lookup-failure counters are global state, so a test that sets them puts them back before it
// ends.
const char kPoppler[] = "/usr/share/poppler/cMap";

// A CIDFontType 1 font whose BuildGlyph prints its CID, under a Type 0 font
// over the CMap.
std::string CMapFontJob(const std::string& cmap, const std::string& text) {
  // BuildGlyph is entered with the font below the CID: cvs and print use up the CID, and pop drops
  // the font. A glyph advances by 5 units, from 500 * 0.001 (the CIDFont's FontMatrix) * 10
  // (scalefont). The text must be hex digits, since it is placed between angle brackets.
  return "/C1 << /CIDFontType 1 /CIDFontName /C1 "
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 0 >> "
         "/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
         "/BuildGlyph { 20 string cvs print ( ) print pop 500 0 0 0 400 700 setcachedevice } >> /CIDFont defineresource pop "
         "/T0 << /FontType 0 /FMapType 9 /FontMatrix [1 0 0 1 0 0] /Encoding [0] "
         "/FDepVector [/C1 /CIDFont findresource] /CMap /" +
         cmap + " /CMap findresource >> definefont 10 scalefont setfont 72 72 moveto <" + text + "> show";
}

class CMapShowTest : public ::testing::Test {
 protected:
  FakeHost host;
  TempFolder temp;
  // Must stay unchanged once the interpreter is started, because dirs[0] points into its
  // characters.
  std::string resFolder;
  const char* dirs[1] = {nullptr};
  ResourceListRecord resources{};
  void SetUp() override { temp.MakeFolder("res"); }
  // Runs before the fixture's members are destroyed, so the interpreter is forgotten while the
  // resource list and folder name it was given still exist.
  void TearDown() override { ForgetHostInterpreter(); }
  // Copies the CMaps into the resource folder under their resource names and starts the
  // interpreter on it. Answers false if a source file is missing or empty. An empty list is valid
  // and suits jobs that define their own CMaps.
  bool Start(const std::vector<std::pair<std::string, std::string>>& cmaps) {
    // The index names its resource types up to a lone dot, then has a CMap section of name=file
    // lines that the dot written below closes.
    std::string upr = "PS-Resources-1.0\nCMap\n.\nCMap\n";
    for (const auto& [name, path] : cmaps) {
      std::string text = ReadHostFile(path);
      if (text.empty()) return false;
      temp.Write("res/" + name, text);
      upr += name + "=" + name + "\n";
    }
    temp.Write("res/psres.upr", upr + ".\n");
    temp.Write("reader.py", kCMapReader);
    InitHostInterpreterConfig(&host);
    resFolder = temp.At("res");
    dirs[0] = resFolder.c_str();
    resources = ResourceListRecord{"psres.upr", {1, dirs}};
    // Set after the config is initialised and before the start, so that the interpreter starts
    // with this list.
    host.config.resourceList = &resources;
    return StartHostInterpreter(&host);
  }
  // Maps each code, as the hex text the script prints, to its CID. If the script cannot be run the
  // map is empty, which the caller's size check catches.
  std::map<std::string, uint32_t> Reader(const std::string& name) {
    std::map<std::string, uint32_t> cids;
    FILE* p = popen((PythonCommand() + " " + temp.At("reader.py") + " " + resFolder + " " + name).c_str(), "r");
    if (!p) return cids;
    // Room for the 15 characters fscanf may store and the terminating zero.
    char hex[16];
    unsigned cid = 0;
    while (std::fscanf(p, "%15s %u", hex, &cid) == 2) cids[hex] = cid;
    pclose(p);
    return cids;
  }
};

TEST_F(CMapShowTest, BuildGlyphGetsTheCIDsOfTheReader) {
  std::string japan = std::string(kPoppler) + "/Adobe-Japan1/90ms-RKSJ-H";
  std::string identity = std::string(kPoppler) + "/Identity-H";
  if (ReadHostFile(japan).empty() || ReadHostFile(identity).empty()) GTEST_SKIP() << "poppler-data is absent";
  ASSERT_TRUE(Start({{"90ms-RKSJ-H", japan}, {"Identity-H", identity}}));
  struct Row {
    const char* cmap;
    std::vector<std::string> codes;
  } rows[] = {
      {"Identity-H", {"0041", "1234", "0000", "ffff"}},
      {"90ms-RKSJ-H", {"41", "8140", "889f", "a1", "20", "9fa0", "eaa4", "5c"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cmap);
    std::map<std::string, uint32_t> cids = Reader(r.cmap);
    // Guards against a reader that printed little or nothing, which would leave no independent
    // CIDs to compare with.
    ASSERT_GT(cids.size(), 100u);
    std::string text, expected;
    for (const std::string& c : r.codes) {
      // Checked before cids[c] is read, because operator[] would insert a missing code with CID 0
      // and hide the mismatch.
      ASSERT_EQ(cids.count(c), 1u) << c;
      // Codes are joined without separators, so 41 followed by 8140 becomes 418140 and the decoder
      // itself must find where each code ends.
      text += c;
      expected += std::to_string(cids[c]) + " ";
    }
    // One advance of 5 per code: the four Identity-H codes end at 92.0 and the eight 90ms-RKSJ-H
    // codes at 112.0. A code split wrongly would therefore change the position as well as the
    // CIDs.
    EXPECT_EQ(RunHostJob(&host, CMapFontJob(r.cmap, text) + " (|) print currentpoint pop =").output,
              expected + "|" + std::to_string(72 + 5 * r.codes.size()) + ".0\n");
  }
}

TEST_F(CMapShowTest, ACIDFontReachedWithoutACMapIsAnError) {
  ASSERT_TRUE(Start({}));
  // The CIDFont is itself the root font and no enclosing show uses a CMap, so DecodeDirectCID
  // raises typecheck before any glyph is built.
  EXPECT_EQ(RunHostJob(&host, "/C1 << /CIDFontType 1 /CIDFontName /C1 "
                              "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                              "/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /BuildGlyph {pop pop} >> "
                              "/CIDFont defineresource 10 scalefont setfont 72 72 moveto (A) show")
                .output,
            "%%[ Error: typecheck; OffendingCommand: show ]%%\n");
  // This dictionary has neither CIDSystemInfo nor FontBBox. The first 20 characters end just after
  // the error name, so the offending command is not compared.
  EXPECT_EQ(RunHostJob(&host, "/C1 << /CIDFontType 1 /CIDFontName /C1 /FontMatrix [1 0 0 1 0 0] /BuildGlyph {} >> "
                              "/CIDFont defineresource")
                .output.substr(0, 20),
            "%%[ Error: undefined");
}

// A glyph procedure of a CMap show may show its own glyph with the CIDFont
// itself, by the low byte of the glyph's code.
TEST_F(CMapShowTest, AGlyphProcedureShowsItsGlyphWithTheCIDFont) {
  ASSERT_TRUE(Start({}));
  // Code 0141 maps to CID 321. Depth lets only the outermost BuildGlyph run the inner show; the
  // nested call sees Depth 2 and just prints, which stops the recursion.
  auto job = [](const std::string& inner) {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /TestH def "
           "1 begincodespacerange <0000> <ffff> endcodespacerange 1 begincidrange <0000> <ffff> 0 endcidrange "
           "endcmap /TestH currentdict /CMap defineresource pop end end /Depth 0 def "
           "/C1 << /CIDFontType 1 /CIDFontName /C1 "
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
           "/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
           "/BuildGlyph { dup 20 string cvs print ( ) print /Depth Depth 1 add store "
           "Depth 1 eq { 1 index setfont 0 0 moveto " +
           inner +
           " show } if pop pop 500 0 0 0 400 700 setcachedevice } >> /CIDFont defineresource pop "
           "/T0 << /FontType 0 /FMapType 9 /FontMatrix [1 0 0 1 0 0] /Encoding [0] "
           "/FDepVector [/C1 /CIDFont findresource] /CMap /TestH /CMap findresource >> definefont 10 scalefont "
           "setfont 72 72 moveto <0141> show";
  };
  // 41 is the low byte of 0141, so RepeatOuterGlyph reuses the outer glyph's key and CID 321 is
  // printed a second time.
  EXPECT_EQ(RunHostJob(&host, job("<41>")).output, "321 321 ");
  EXPECT_EQ(RunHostJob(&host, job("<42>")).output, "321 %%[ Error: typecheck; OffendingCommand: show ]%%\n");
  // The length is tested before the byte, so two bytes give rangecheck even though both match.
  EXPECT_EQ(RunHostJob(&host, job("<4141>")).output, "321 %%[ Error: rangecheck; OffendingCommand: show ]%%\n");
  // So may a cshow procedure, with the byte cshow gives it.
  std::string fonts = job("<41>");
  // Keeps the definitions and the setfont but cuts the job's own moveto and show.
  fonts = fonts.substr(0, fonts.rfind("72 72 moveto"));
  // Starting Depth at 1 makes BuildGlyph skip its inner show, leaving the cshow procedure as the
  // only one that shows. It drops the two widths, puts the character code into a one-byte string
  // and shows that, moving from 72 to 77.
  EXPECT_EQ(RunHostJob(&host, fonts + "/Depth 1 def 72 72 moveto { pop pop ( ) dup 0 4 -1 roll put show } <0141> "
                                      "cshow currentpoint pop =")
                .output,
            "321 77.0\n");
  EXPECT_EQ(RunHostJob(&host, fonts + "/Depth 1 def 72 72 moveto { pop pop (AA) show } <0141> cshow").output,
            "321 %%[ Error: rangecheck; OffendingCommand: show ]%%\n");
}

// Before the glyph procedure of the glyph whose selector is the trigger
// (0: any) runs, the glyph the show maps code to is built.
uint32_t g_trigger = 0;
int32_t g_nestedCode = -1;
// Set while the nested glyph is built, since building it can call the hook again.
bool g_nesting = false;
void BuildNestedFirst(int32_t phase) {
  ShowContext* s = CurrentShowContext();
  if (phase != 1 || g_nesting || !s || !s->glyphInProcedure) return;
  if (g_trigger && GlyphSelector(s->glyphInProcedure) != g_trigger) return;
  g_nesting = true;
  // Only the code identifies the wanted glyph; the fonts and key are left empty.
  GlyphRef wanted{nullptr, nullptr, g_nestedCode, 0};
  // An error clears the flag on its way out; otherwise the hook would do nothing in later jobs.
  RunGuarded([&] { ShowNestedGlyph(&wanted); }, [&] { g_nesting = false; });
  g_nesting = false;
}

TEST_F(CMapShowTest, ANestedGlyphBuildFindsTheGlyphItsShowMapsACodeTo) {
  ASSERT_TRUE(Start({}));
  // The CID range maps a code to its own value, 0141 to 321, while the notdef range gives 7 for
  // 0140 to 014f. Printing 7 thus shows that the nested build took the notdef mapping.
  const std::string fonts =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /TestH def "
      "1 begincodespacerange <0000> <ffff> endcodespacerange 1 begincidrange <0000> <ffff> 0 endcidrange "
      "1 beginnotdefrange <0140> <014f> 7 endnotdefrange "
      "endcmap /TestH currentdict /CMap defineresource pop end end "
      "/C1 << /CIDFontType 1 /CIDFontName /C1 "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
      "/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
      "/BuildGlyph { dup 20 string cvs print ( ) print pop pop 500 0 0 0 400 700 setcachedevice } >> "
      "/CIDFont defineresource pop "
      "/T0 << /FontType 0 /FMapType 9 /FontMatrix [1 0 0 1 0 0] /Encoding [0] "
      "/FDepVector [/C1 /CIDFont findresource] /CMap /TestH /CMap findresource >> definefont 10 scalefont "
      "setfont 72 72 moveto ";
  // Installed only after the fatal assertion on Start, so an early return cannot leave the hook
  // behind.
  SetGlyphProcedureHook(BuildNestedFirst);
  struct Row {
    const char* name;
    uint32_t trigger;
    int32_t code;
    const char* output;
  } rows[] = {
      // The substitute of code 0141 (its notdef mapping, CID 7) is built
      // before the procedure of 0142, which still finds itself inside its
      // glyph procedure.
      {"an earlier code", 322, 0x141, "321 7 322 82.0\n"},
      {"a later code", 321, 0x142, "7 321 322 82.0\n"},
      {"a code the string does not have", 322, 0x143, "321 %%[ Error: invalidfont; OffendingCommand: show ]%%\n"},
  };
  for (const Row& r : rows) {
    g_trigger = r.trigger;
    g_nestedCode = r.code;
    // Both shown glyphs advance, 72 + 2 * 5 = 82, and the nested build adds nothing. Code 0143
    // also lies in the notdef range, yet it fails because the string does not contain it.
    EXPECT_EQ(RunHostJob(&host, fonts + "<01410142> show currentpoint pop =").output, r.output) << r.name;
    // Checked for the failing row too: an error must also give back the show contexts.
    EXPECT_TRUE(StaticShowContextFree()) << r.name;
    EXPECT_EQ(ShowContextsInUse(), 0u) << r.name;
  }
  // Under cshow, whose procedure shows nothing here.
  g_trigger = 322;
  g_nestedCode = 0x141;
  // The glyphs are still built, but the procedure only discards its three operands, so the point
  // stays at 72.
  EXPECT_EQ(RunHostJob(&host, fonts + "{pop pop pop} <01410142> cshow currentpoint pop =").output, "321 7 322 72.0\n");
  // Outside a CMap show there is nothing to find.
  g_trigger = 0;
  EXPECT_EQ(RunHostJob(&host, "/T << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] "
                              "/Encoding StandardEncoding /BuildChar {pop pop} >> definefont 10 scalefont setfont "
                              "0 0 moveto (A) show")
                .output,
            "%%[ Error: typecheck; OffendingCommand: show ]%%\n");
  SetGlyphProcedureHook(nullptr);
  EXPECT_TRUE(StaticShowContextFree());
}

TEST_F(CMapShowTest, CodesMappedToCharacterCodesAndNamesReachBaseFonts) {
  ASSERT_TRUE(Start({}));
  // Font 0 of MixH is the base font T3 and font 1 is C2, whose FMapType 2 takes a font byte and
  // then a character byte. Code 03 becomes 0142, which C2 reads as font 1 (U3) and character 42,
  // printing uB. Code 05 becomes 4142, of which T3 uses only 41. Code 04 gives C2 only the byte
  // 01, and the string has no byte left for the character.
  const std::string fonts =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /MixH def "
      "1 begincodespacerange <00> <ff> endcodespacerange "
      "0 usefont 3 beginbfchar <01> <41> <02> /B <05> <4142> endbfchar "
      "1 usefont 2 beginbfchar <03> <0142> <04> <01> endbfchar "
      "endcmap /MixH currentdict /CMap defineresource pop end end "
      "/T3 << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] /Encoding StandardEncoding "
      "/BuildGlyph { exch pop 20 string cvs print ( ) print 500 0 0 0 400 700 setcachedevice } >> definefont pop "
      "/U3 << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] /Encoding StandardEncoding "
      "/BuildGlyph { exch pop (u) print 20 string cvs print ( ) print 500 0 0 0 400 700 setcachedevice } >> "
      "definefont pop "
      "/C2 << /FontType 0 /FMapType 2 /FontMatrix [1 0 0 1 0 0] /Encoding [0 1] "
      "/FDepVector [/T3 findfont /U3 findfont] >> definefont pop "
      "/M << /FontType 0 /FMapType 9 /FontMatrix [1 0 0 1 0 0] /Encoding [0 1] "
      "/FDepVector [/T3 findfont /C2 findfont] /CMap /MixH /CMap findresource >> definefont 10 scalefont "
      "setfont 72 72 moveto ";
  struct Row {
    const char* name;
    const char* text;
    const char* output;
  } rows[] = {
      // A one-byte code replaces the byte; a glyph name selects by name; a
      // two-byte code is decoded by the composite descendant.
      {"codes and names", "<010203>", "A B uB 87.0\n"},
      {"the same in another order", "<030201>", "uB B A 87.0\n"},
      // A code of two bytes for a base font leaves a byte unread.
      {"a code too long for its font", "<05>", "%%[ Error: rangecheck; OffendingCommand: show ]%%\n"},
      // One byte for an 8/8 font is too short.
      {"a code too short for its font", "<04>", "%%[ Error: rangecheck; OffendingCommand: show ]%%\n"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(RunHostJob(&host, fonts + r.text + " show currentpoint pop =").output, r.output) << r.name;
    EXPECT_TRUE(StaticShowContextFree()) << r.name;
  }
  // A descendant the font caches cannot give at once for a mapped code: the
  // code is mapped again once it is had.
  for (int32_t after : {0, 1, 2}) {
    // The value is the number of lookups that succeed first. The first three lookups of this
    // string choose the descendants for 01, 02 and 03 straight from the CMap, so each failure is
    // left pending and the retry succeeds.
    FailDescendantLookupsForTest(after, 1);
    EXPECT_EQ(RunHostJob(&host, fonts + "<010203> show currentpoint pop =").output, "A B uB 87.0\n") << after;
    FailDescendantLookupsForTest(0, 0);
  }
  // One a code read from a pushed source selects is the show's error.
  FailDescendantLookupsForTest(1, 1);
  EXPECT_EQ(RunHostJob(&host, fonts + "<030201> show").output, "%%[ Error: limitcheck; OffendingCommand: show ]%%\n");
  // Clears both counters so that an unspent failure cannot reach a later job.
  FailDescendantLookupsForTest(0, 0);
  EXPECT_TRUE(StaticShowContextFree());
  // stringwidth decodes them alike.
  EXPECT_EQ(RunHostJob(&host, fonts + "<0102> stringwidth pop =").output, "A B 10.0\n");
}

}  // namespace
