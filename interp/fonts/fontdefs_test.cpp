// Font definition, made fonts, selectfont and the cache counts, from PostScript jobs on the VM image.
#include "interp/fonts/fontdefs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/dicts.h"
#include "interp/fonts/cacheparams.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/fontids.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphcache.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/namecache.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/selectfont.h"
#include "interp/fonts/technologies.h"
#include "interp/names.h"
#include "interp/pdfdevice.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "tests/hostinterp.h"

namespace {

// A font of the test technology for FontType 3 with extra entries.
std::string Font(const std::string& extra = "") {
  // >> keeps the first of two equal keys: the extra entries come first.
  return "<< " + extra + " /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
         "/Encoding StandardEncoding /BuildChar {pop pop} >>";
}
// The trailing pop leaves the operand stack as it was, so definitions can be strung together in
// front of the code under test.
std::string Define(const char* key, const std::string& extra = "") {
  return std::string("/") + key + " " + Font(extra) + " definefont pop ";
}

// A snapshot of the font cache counts. The defaulted comparison lets a test check them all at once
// with one EXPECT_EQ.
struct Counts {
  uint32_t ids, made, select, ready, encodings, names;
  bool operator==(const Counts&) const = default;
};
Counts CacheCounts() {
  return {FontIDCount(), MakeFontCacheForTest()->recordCount, SelectFontCacheForTest()->recordCount,
          ReadyFontCacheForTest()->recordCount, EncodingCacheForTest()->recordCount, NameCacheForTest()->recordCount};
}
// Google Test prints a Counts through this operator, so a failed comparison shows which cache
// differs.
std::ostream& operator<<(std::ostream& o, const Counts& c) {
  return o << "ids " << c.ids << " made " << c.made << " select " << c.select << " ready " << c.ready
           << " encodings " << c.encodings << " names " << c.names;
}

class FontDefsTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    // Test technologies: their font check accepts every dictionary.
    NewFontTechnology(3, 0);
    // FontType 11 is what CheckAndMakeFont derives from CIDFontType 2, the type the CIDFont tests
    // use.
    NewFontTechnology(11, 0);
  }
  void TearDown() override { ForgetHostInterpreter(); }
  // The save around a job is undone at its end, so the rows of a table can all define /F without
  // seeing each other's fonts.
  std::string Job(const std::string& text) { return RunHostJob(&host, text).output; }
  // Runs outside a job (no save around it); true when it ended without error.
  bool Outside(const std::string& text) { return RunString(text.c_str()) == 0; }
};

// For dictionaries, eq tests whether both operands are the same object, not whether the contents
// are equal. A true therefore proves that the second request got the cached made font: scaling by
// 2 and then 3 must find the entry that scaling by 6 uses.
TEST_F(FontDefsTest, MadeFontsAreSharedByKey) {
  struct Case {
    const char* name;
    std::string job;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"12 scalefont twice is one dictionary", Define("F") + "/F findfont 12 scalefont /F findfont 12 scalefont eq =",
       "true\n"},
      {"2 then 3 is 6", Define("F") + "/F findfont 2 scalefont 3 scalefont /F findfont 6 scalefont eq =", "true\n"},
      {"makefont and scalefont of one matrix",
       Define("F") + "/F findfont [5 0 0 5 0 0] makefont /F findfont 5 scalefont eq =", "true\n"},
      {"another size is another dictionary",
       Define("F") + "/F findfont 12 scalefont /F findfont 13 scalefont eq =", "false\n"},
      {"the made dictionary's entries",
       Define("F") +
           "/F findfont 2 scalefont 3 scalefont dup /FontMatrix get == dup /ScaleMatrix get == "
           "/OrigFont get /F findfont eq =",
       "[0.006 0.0 0.0 0.006 0.0 0.0]\n[6.0 0.0 0.0 6.0 0.0 0.0]\ntrue\n"},
      {"a defined font's matrix is its identity's: no ScaleMatrix",
       Define("F") + "/F findfont dup /ScaleMatrix known = dup /OrigFont get eq =", "false\ntrue\n"},
      {"setfont and currentfont", Define("F") + "/F findfont 9 scalefont dup setfont currentfont eq =", "true\n"},
      {"selectfont sets the made font",
       Define("F") + "/F 12 selectfont currentfont /F findfont 12 scalefont eq = rootfont currentfont eq =",
       "true\ntrue\n"},
      {"definefont of a font keeps its FID",
       Define("F") + "/F findfont dup /FID get exch /G exch definefont /FID get eq =", "true\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Job(c.job), c.out) << c.name;
}

// Most rows define two fonts and compare their FIDs, which are equal exactly when the fonts share
// an identity. The later rows give malformed UniqueID and XUID values and expect the error each
// one raises.
TEST_F(FontDefsTest, IdentitiesFromUniqueIDAndXUID) {
  struct Case {
    const char* name;
    std::string job;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"UniqueID 5000 twice shares the FID",
       "/A " + Font("/UniqueID 5000") + " definefont /FID get /B " + Font("/UniqueID 5000") +
           " definefont /FID get eq =",
       "true\n"},
      {"another ExactSize does not",
       "/A " + Font("/UniqueID 5000") + " definefont /FID get /B " + Font("/UniqueID 5000 /ExactSize 0") +
           " definefont /FID get eq =",
       "false\n"},
      {"equal XUIDs share", "/A " + Font("/XUID [1 2 3]") + " definefont /FID get /B " + Font("/XUID [1 2 3]") +
                                " definefont /FID get eq =",
       "true\n"},
      {"without identities two fonts differ",
       "/A " + Font() + " definefont /FID get /B " + Font() + " definefont /FID get eq =", "false\n"},
      {"a copy of a made font shares its OrigFont's FID",
       Define("F") + "/F findfont 12 scalefont dup length dict copy /C exch definefont dup /FID get "
                     "/F findfont /FID get eq = /ScaleMatrix get 0 get =",
       "true\n12.0\n"},
      {"a copy with another entry does not",
       Define("F") + "/F findfont 12 scalefont dup length 1 add dict copy dup /PaintType 2 put /C exch "
                     "definefont /FID get /F findfont /FID get eq =",
       "false\n"},
      {"UniqueID 16777216", Define("A", "/UniqueID 16777216"), "%%[ Error: rangecheck; OffendingCommand: definefont"},
      {"a real UniqueID", Define("A", "/UniqueID 5.0"), "%%[ Error: typecheck"},
      {"XUID of 17 integers", Define("A", "/XUID [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17]"),
       "%%[ Error: limitcheck"},
      {"an empty XUID", Define("A", "/XUID []"), "%%[ Error: rangecheck"},
      {"an XUID of a name", Define("A", "/XUID [/x]"), "%%[ Error: typecheck"},
      {"a failed definefont leaves no font", Define("A", "/UniqueID 16777216") + "} stopped = clear FontDirectory /A known =",
       "true\nfalse\n"},
  };
  for (const Case& c : cases) {
    std::string job = c.job;
    // The text of this row closes a procedure that it does not open. The prefix supplies the
    // opening brace, so the failing definefont runs under stopped, which prints true, and the job
    // can go on to look for /A in FontDirectory.
    if (job.find("} stopped") != std::string::npos) job = "FontDirectory { " + job;
    // Only the start of the output is compared, so an error row need not spell out the whole
    // message.
    EXPECT_EQ(Job(job).substr(0, std::string(c.out).size()), c.out) << c.name;
  }
}

TEST_F(FontDefsTest, FIDsFollowTheIdentityHash) {
  uint32_t next = FontIDs()->nextFID;
  ASSERT_TRUE(Outside(Define("U", "/UniqueID 5000")));
  PSObject font, fid;
  ASSERT_TRUE(DictFind(FontDirectoryObject(), LiteralNameFromText("U"), &font));
  ASSERT_TRUE(DictFind(font, FontName(FName::FID), &fid));
  // For FontType 3 and UniqueID 5000 the sum is 50336648, which leaves 21 when divided by 23. The
  // FID is the first number from the counter on with that remainder: a counter at 100 would give
  // 113 and move on to 114.
  uint32_t hash = ((3u << 24) + 5000u) % 23;
  EXPECT_EQ(fid.value % 23, hash);
  EXPECT_GE(fid.value, next);
  // Any 23 consecutive numbers contain the wanted remainder once, so the search ends before next +
  // 23.
  EXPECT_LT(fid.value, next + 23);
  EXPECT_EQ(FontIDs()->nextFID, fid.value + 1);
  // A serial identity takes the counter itself.
  uint32_t unique = fid.value;
  // This font has no UniqueID or XUID, so no remainder is asked for and no number is skipped.
  ASSERT_TRUE(Outside(Define("S")));
  ASSERT_TRUE(DictFind(FontDirectoryObject(), LiteralNameFromText("S"), &font));
  ASSERT_TRUE(DictFind(font, FontName(FName::FID), &fid));
  EXPECT_EQ(fid.value, unique + 1);
}

TEST_F(FontDefsTest, DirectoriesAndUndefinefont) {
  // The local font carries Tag and hides the global one. The first undefinefont, under local
  // allocation, brings the global font back into FontDirectory, so Tag is no longer known. The
  // second finds the global font there and enters it again, which is why /G is still known at the
  // end.
  EXPECT_EQ(Job("true setglobal " + Define("G") + "false setglobal " + Define("G", "/Tag 1") +
                "/G findfont /Tag known = /G undefinefont /G findfont /Tag known = "
                "GlobalFontDirectory /G known = /G undefinefont FontDirectory /G known ="),
            "true\nfalse\ntrue\ntrue\n");
  // Without a global font of the same key nothing is put back.
  EXPECT_EQ(Job(Define("L") + "/L undefinefont FontDirectory /L known ="), "false\n");
}

TEST_F(FontDefsTest, CompositeFontChecks) {
  const std::string base = "/f /f " + Font() + " definefont def ";
  // A composite with the one descendant f. The extra entries come first and so win over the
  // defaults after them, which lets a row replace just FMapType, Encoding or FDepVector.
  auto composite = [](const std::string& extra) {
    return "<< " + extra + " /FontType 0 /FontMatrix [1 0 0 1 0 0] /FMapType 2 /Encoding [0] /FDepVector [f] >>";
  };
  struct Case {
    const char* name;
    std::string job;
    const char* out;
  };
  // In the first row the loop redefines f four times, each time as a composite over the previous
  // f. With the base font that is depth 5 and prints ok; the composite after the loop makes 6. In
  // the SubsVector row two descendants and first byte 1 need 3 bytes, so 010010 passes and 0100
  // does not.
  const std::vector<Case> cases = {
      {"five levels are accepted, six refused",
       base + "1 1 4 { pop /f /T " + composite("") + " definefont def } for (ok) = /T " + composite("") +
           " definefont",
       "ok\n%%[ Error: limitcheck"},
      {"an Encoding element past FDepVector", base + "/T " + composite("/Encoding [1]") + " definefont",
       "%%[ Error: rangecheck"},
      {"FMapType 10", base + "/T " + composite("/FMapType 10") + " definefont", "%%[ Error: rangecheck"},
      {"a descendant that is no font", "/f 1 dict def /T " + composite("") + " definefont",
       "%%[ Error: invalidfont"},
      {"SubsVector for two descendants with first byte 1 is 3 bytes",
       base + "/T " + composite("/FMapType 6 /FDepVector [f f] /SubsVector <01 0010>") +
           " definefont /FMapType get = /U " + composite("/FMapType 6 /FDepVector [f f] /SubsVector <01 00>") +
           " definefont",
       "6\n%%[ Error: rangecheck"},
      {"SubsVector first byte above 3", base + "/T " + composite("/FMapType 6 /SubsVector <04>") + " definefont",
       "%%[ Error: limitcheck"},
      {"EscChar defaults to 255", base + "/T " + composite("/FMapType 3") + " definefont /EscChar get =",
       "255\n"},
      {"a composite makefont scales the nested composite",
       base + "/T " + composite("") + " definefont pop /U " + composite("/FDepVector [/T findfont]") +
           " definefont 2 scalefont /FDepVector get 0 get /FontMatrix get ==",
       "[2.0 0.0 0.0 2.0 0.0 0.0]\n"},
      {"a base font's Encoding of integers", "/A " + Font("/Encoding [1 2]") + " definefont",
       "%%[ Error: typecheck"},
  };
  for (const Case& c : cases) EXPECT_EQ(Job(c.job).substr(0, std::string(c.out).size()), c.out) << c.name;
}

TEST_F(FontDefsTest, CIDFontsAreStoredWithTheirFontType) {
  // The FontType printed is 11, the number stored for CIDFontType 2. The FID found through
  // findresource shows that the resource kept by the category is the finished font.
  EXPECT_EQ(Job("/C << /CIDFontType 2 /FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] /CIDCount 1 >> "
                "/CIDFont defineresource /FontType get = /C /CIDFont findresource /FID known ="),
            "11\ntrue\n");
  // CIDFontType 3 has no matching FontType. The 23 characters compared are the message up to and
  // including the semicolon.
  EXPECT_EQ(Job("/C << /CIDFontType 3 /FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] >> /CIDFont defineresource")
                .substr(0, 23),
            "%%[ Error: invalidfont;");
}

// The test runs outside a job because its counts must carry over from one step to the next; inside
// a job the restore would take the entries away between steps.
TEST_F(FontDefsTest, SelectfontHitsOnTheSecondCallAndMatricesNeverMatchScales) {
  ASSERT_TRUE(Outside(Define("F")));
  Counts before = CacheCounts();
  ASSERT_TRUE(Outside("/F 12 selectfont"));
  Counts once = CacheCounts();
  EXPECT_EQ(once.select, before.select + 1);
  EXPECT_EQ(once.made, before.made + 1);
  // The string (F) is turned into the name F, so both calls hit the entry of the first one and no
  // count moves.
  ASSERT_TRUE(Outside("/F 12 selectfont (F) 12 selectfont"));
  EXPECT_EQ(CacheCounts(), once);
  // A matrix and a number are different select keys even when they mean the same scaling, so one
  // select entry is added.
  ASSERT_TRUE(Outside("/F [12 0 0 12 0 0] selectfont"));
  Counts matrix = CacheCounts();
  EXPECT_EQ(matrix.select, once.select + 1);
  EXPECT_EQ(matrix.made, once.made);  // the same made font
  // Redefining the key drops its entries.
  ASSERT_TRUE(Outside(Define("F")));
  // Both entries, the one for the scale and the one for the matrix, are gone, because
  // DefineFontOperator drops all entries of the key.
  EXPECT_EQ(CacheCounts().select, before.select);
  ASSERT_TRUE(Outside("/F undefinefont"));
}

TEST_F(FontDefsTest, SelectfontBetweenTwoDirectories) {
  // The global definition enters D into both directories; the local one then replaces it in
  // FontDirectory only. Tag tells the two fonts apart.
  ASSERT_TRUE(Outside("true setglobal " + Define("D") + "false setglobal " + Define("D", "/Tag 1")));
  uint32_t entries = CacheCounts().select;
  // Local allocation: the font directory's font, cached.
  ASSERT_TRUE(Outside("/D 12 selectfont currentfont /Tag known"));
  // Takes the result of known that the PostScript text left on the operand stack.
  EXPECT_TRUE(PopBoolean());
  EXPECT_EQ(CacheCounts().select, entries + 1);
  // Global allocation: the global font, not cached, and the local entry does not match.
  ASSERT_TRUE(Outside("true setglobal /D 12 selectfont currentfont /Tag known false setglobal"));
  EXPECT_FALSE(PopBoolean());
  // The count is unchanged, since the global lookup neither used nor added an entry.
  EXPECT_EQ(CacheCounts().select, entries + 1);
  // Only in the global directory: local allocation enters it into the font directory.
  ASSERT_TRUE(Outside("true setglobal " + Define("Only") + "false setglobal /Only 10 selectfont "
                      "FontDirectory /Only known"));
  EXPECT_TRUE(PopBoolean());
  EXPECT_EQ(CacheCounts().select, entries + 2);
}

TEST_F(FontDefsTest, ARestoreLeavesEveryCountAsBefore) {
  Counts before = CacheCounts();
  // The 256 nulls form an Encoding array of the job's own, so the job adds an encoding entry that
  // the restore must remove again. The font set between gsave and grestore also tests that a font
  // held only by a saved graphics state is let go.
  std::string job = "/F " + Font("/Encoding 256 array") + " definefont 10 scalefont setfont " +
                    "/F findfont [1 2 3 4 5 6] makefont pop /F 14 selectfont /F findfont 2 scalefont pop "
                    "gsave /F 20 selectfont grestore (done) =";
  EXPECT_EQ(Job(job), "done\n");
  EXPECT_EQ(CacheCounts(), before);
  // A second run would show anything the first left behind, such as an entry that is found again
  // or a count that has drifted.
  EXPECT_EQ(Job(job), "done\n");
  EXPECT_EQ(CacheCounts(), before);
}

TEST_F(FontDefsTest, VmreclaimFreesTheIdentitiesOfDroppedFonts) {
  uint32_t ids = FontIDCount();
  // Local allocation is set explicitly, because 1 vmreclaim collects local VM only.
  ASSERT_TRUE(Outside("false setglobal /X " + Font("/Encoding 256 array") + " definefont pop"));
  EXPECT_EQ(FontIDCount(), ids + 1);
  // After undefinefont the directory no longer holds the font and its result was popped, so the
  // collection can free the dictionary and with it the identity.
  ASSERT_TRUE(Outside("/X undefinefont 1 vmreclaim"));
  EXPECT_EQ(FontIDCount(), ids);
}

TEST_F(FontDefsTest, CacheParametersRoundTrip) {
  // The operator = prints from the top of the stack down, so the upper limit comes first, then the
  // lower one, then the cache size.
  EXPECT_EQ(Job("mark 300000 1000 5000 setcacheparams currentcacheparams = = = cleartomark"),
            "5000\n1000\n300000\n");
  // The first job's MinFontCompress went with its restore.
  EXPECT_EQ(Job("mark 4000 setcacheparams currentcacheparams = = pop pop 3000 setcachelimit "
                "cachestatus = 6 { pop } repeat"),
            "4000\n1250\n3000\n");
}

// The user parameters of the font cache are per context and go back at restore, through every route that sets them.
TEST_F(FontDefsTest, RestoreBringsBackMaxFontItemAndMinFontCompress) {
  // Prints the upper limit and then the lower one, and pops the cache size and the mark, so a save
  // object below them stays within reach of the next restore.
  const std::string show = "currentcacheparams = = pop pop ";
  struct Row {
    const char* name;
    std::string set;
  } rows[] = {
      {"setcacheparams", "mark 333 4444 setcacheparams "},
      {"setcachelimit and setcacheparams", "4444 setcachelimit mark 333 4444 setcacheparams "},
      {"setuserparams", "<< /MaxFontItem 4444 /MinFontCompress 333 >> setuserparams "},
  };
  for (const Row& r : rows) {
    // Two saves are nested. The output goes from the start values 12500 and 1250 to 4444 and 333,
    // then to 8 and 7 inside the second save. Each restore steps back one level, and cachestatus
    // must agree with the last value.
    EXPECT_EQ(Job(show + "save " + r.set + show + "save mark 7 8 setcacheparams " + show + "restore " + show +
                  "restore " + show + "cachestatus = 6 { pop } repeat"),
              "12500\n1250\n4444\n333\n8\n7\n4444\n333\n12500\n1250\n12500\n")
        << r.name;
  }
  // A clamped value is what comes back, and a value set outside any save stays.
  EXPECT_EQ(Job("save -5 setcachelimit mark -9 0 setcacheparams " + show + "restore " + show), "0\n0\n12500\n1250\n");
}

// A fresh start sizes the font caches by MaxFontCache's start value.
TEST_F(FontDefsTest, TheFontCachesStartFromTheirDefaultSize) {
  // After the two pops the cache size is on top and is printed; the last pop removes the mark.
  // Both lines must be the same number.
  EXPECT_EQ(Job("currentsystemparams /MaxFontCache get = currentcacheparams pop pop = pop"), "285000\n285000\n");
  uint32_t glyphs = 0, glyphLimit = 0;
  GlyphCacheStatus(&glyphs, &glyphLimit);
  int32_t ready = ReadyFontCacheForTest()->capacity, made = MakeFontCacheForTest()->capacity;
  int32_t names = NameCacheForTest()->capacity;
  // Sizing for the default again changes no capacity.
  SizeFontCaches(285000);
  uint32_t again = 0;
  GlyphCacheStatus(&glyphs, &again);
  EXPECT_EQ(glyphLimit, again);
  // 1306 is the glyph count that ComputeFontCacheSizes gives for 285000 in the next test.
  EXPECT_GE(glyphLimit, 1306u);
  EXPECT_EQ(ReadyFontCacheForTest()->capacity, ready);
  EXPECT_EQ(MakeFontCacheForTest()->capacity, made);
  EXPECT_EQ(NameCacheForTest()->capacity, names);
}

// First checks the computed sizes alone, then applies them and compares the capacities of the
// caches. Those are tested with at least, since a cache may have more room than was asked for.
TEST_F(FontDefsTest, SizeFontCachesDividesTheDefault) {
  FontCacheSizes s;
  ComputeFontCacheSizes(285000, &s);
  EXPECT_EQ(s.glyphs, 1306u);
  EXPECT_EQ(s.ready, 81u);
  EXPECT_EQ(s.readyReclaim, 8u);
  EXPECT_EQ(s.made, 67u);
  EXPECT_EQ(s.madeReclaim, 6u);
  EXPECT_EQ(s.select, 11u);
  EXPECT_EQ(s.encodings, 11u);
  // Holds for any computed value up to 450, the least capacity expected of the name cache below.
  EXPECT_EQ(std::max(s.names, 450u), 450u);
  uint32_t reserved = SizeFontCaches(285000);
  // 142500 is half of 285000: the tables reserved up front may take no more than that.
  EXPECT_LE(reserved, 142500u);
  EXPECT_GE(MakeFontCacheForTest()->capacity, 67);
  EXPECT_GE(ReadyFontCacheForTest()->capacity, 81);
  EXPECT_GE(NameCacheForTest()->capacity, 450);
  EXPECT_EQ(ReadyFontCacheForTest()->reclaimCount, 8);
}

// A PDF device class that records the fonts it is offered.
std::vector<std::pair<std::string, int32_t>> g_registered;
// Adds a mark to the key when the dictionary is not yet a font. The plain names expected below
// therefore also prove that registration comes after the font has been made.
int32_t RecordFont(const PSObject& key, const PSObject& font, int32_t fontType) {
  std::string k(reinterpret_cast<const char*>(ObjectText(key)), ObjectLength(key));
  g_registered.emplace_back(k + (IsFontDict(font) ? "" : " (no font)"), fontType);
  return 0;
}

TEST_F(FontDefsTest, EachDefinitionReachesThePDFClass) {
  // The empty braces leave every other member zero, so only the registration function is set.
  PDFDeviceClass recording{};
  recording.RegisterPDFFont = RecordFont;
  const PDFDeviceClass* was = g_pdfDeviceClass;
  g_pdfDeviceClass = &recording;
  g_registered.clear();
  Job(Define("One") + "/Two " + Font() + " definefont pop /C << /CIDFontType 2 /FontMatrix [1 0 0 1 0 0] "
      "/FontBBox [0 0 1 1] >> /CIDFont defineresource pop");
  // The global pointer is put back before the comparison, because recording goes out of scope with
  // this test.
  g_pdfDeviceClass = was;
  using P = std::pair<std::string, int32_t>;
  // The vector fixes the order as well as the types: each definition is reported once, and the
  // CIDFont with its derived FontType 11 rather than its CIDFontType 2.
  EXPECT_EQ(g_registered, (std::vector<P>{P{"One", 3}, P{"Two", 3}, P{"C", 11}}));
}

}  // namespace
