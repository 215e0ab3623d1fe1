// The Type 1 technologies over a recording fake engine: checks at definefont, charstrings handed to the engine, the callbacks.
#include "interp/fonts/type1fonts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/dicts.h"
#include "interp/fonts/charstrings.h"
#include "interp/fonts/engine.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/fontinstances.h"
#include "interp/fonts/glyphcache.h"
#include "interp/fonts/glyphbuild.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/technologies.h"
#include "interp/fonts/type1build.h"
#include "interp/fonts/type1desc.h"
#include "interp/names.h"
#include "interp/stream/devices.h"
#include "tests/hostinterp.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {
namespace QUOR_UNITY_ID {

// What the engine saw of each build.
struct Seen {
  std::string glyph;  // the glyph's name, or the CID in decimal
  std::string charstring;
  int32_t lenIV;
  Type1FontDescription description;
  std::vector<std::string> subrs;  // as the description holds them; "(none)" for an empty entry
  std::vector<std::string> cidData, cidSubrs;  // a CIDFont's data as the access procedures read it
};

struct FakeType1Engine {
  std::vector<Seen> builds;
  // Run at each build: the callbacks under test.
  std::vector<int32_t> otherSubrCall;  // n args, m: empty for none
  std::vector<Fixed> otherSubrResults;
  int32_t otherSubrAnswer = 0;
  std::vector<int32_t> seacCodes;
  std::vector<std::string> components;
  bool readCIDData = false;
  std::vector<std::vector<Fixed>> weightsSet;
};
FakeType1Engine* g_engine = nullptr;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

int32_t Create(const void*, const Fixed*, const Fixed*, const int32_t*, FontProgramCallbacks*, void** instance, void*) {
  *instance = g_engine;
  return 0;
}
int32_t Destroy(void*, FontProgramCallbacks*, void*) { return 0; }
int32_t SetWeights(const Fixed* weights, int32_t count, void*) {
  g_engine->weightsSet.emplace_back(weights, weights + count);
  return 0;
}

int32_t Record(FontProgramCallbacks* callbacks, void* program, void* result) {
  auto* p = static_cast<GlyphProgram*>(program);
  auto* r = reinterpret_cast<Type1BuildRecord*>(reinterpret_cast<char*>(p) - offsetof(Type1BuildRecord, program));
  Seen seen;
  PSObject key;
  GetGlyphKeyObject(&r->build.glyph, &key);
  if (IsType(key, PSObjectType::Name)) {
    const NameRecord* n = NameOf(key);
    seen.glyph.assign(reinterpret_cast<const char*>(NameText(n)), NameLength(n));
  } else {
    seen.glyph = std::to_string(ObjectIntValue(key));
  }
  seen.charstring.assign(reinterpret_cast<const char*>(p->charString), p->charStringLength);
  auto* d = static_cast<const Type1FontDescription*>(r->build.instance->descriptor->engineData);
  seen.lenIV = d->lenIV;
  seen.description = *d;
  for (uint32_t n = 0; n < d->subrsCount; ++n) {
    const uint8_t* e = d->program.subrsOffsets + 4 * n;
    uint32_t at = uint32_t(e[0]) << 24 | uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3];
    uint32_t end = at;
    // The entry runs to the next one present, or to the end of the copies.
    uint32_t limit = 0;
    for (uint32_t k = 0; k < d->subrsCount; ++k) {
      const uint8_t* f = d->program.subrsOffsets + 4 * k;
      uint32_t o = uint32_t(f[0]) << 24 | uint32_t(f[1]) << 16 | uint32_t(f[2]) << 8 | f[3];
      if (o > at && (limit == 0 || o < limit)) limit = o;
    }
    end = limit ? limit : d->subrsSize;
    seen.subrs.push_back(at ? std::string(reinterpret_cast<const char*>(d->program.subrsBase + at), end - at) : "(none)");
  }
  PSObject root = r->build.glyph.font->key.root, type;
  if (g_engine->readCIDData && DictFindNoCheck(root, FontName(FName::CIDFontType), &type)) {
    g_engine->readCIDData = false;
    PSObject count, fds, fd;
    DictFindNoCheck(root, FontName(FName::CIDCount), &count);
    for (int32_t cid = 0; cid < ObjectIntValue(count); ++cid) {
      int32_t index = -1;
      FontDataBlock* b = GetCIDGlyphData(root, cid, &index);
      seen.cidData.push_back(b ? Hex(std::string(reinterpret_cast<const char*>(b->data), b->length)) : "(null)");
      ReleaseFontFileBlock(b);
    }
    DictFindNoCheck(root, FontName(FName::FDArray), &fds);
    ArrayGet(fds, 0, &fd);
    for (uint32_t n = 0; n < d->subrsCount; ++n) {
      FontDataBlock* b = GetCIDSubrData(root, fd, int32_t(n));
      seen.cidSubrs.push_back(b ? Hex(std::string(reinterpret_cast<const char*>(b->data), b->length)) : "(null)");
      ReleaseFontFileBlock(b);
    }
  }
  g_engine->builds.push_back(seen);
  if (!g_engine->otherSubrCall.empty()) {
    std::vector<Fixed> area;
    int32_t n = g_engine->otherSubrCall[0];
    for (int32_t k = 0; k < n; ++k) area.push_back((k + 1) << 16);
    area.push_back(g_engine->otherSubrCall[1] << 16);
    g_engine->otherSubrAnswer = callbacks->otherSubrs(n + 1, area.data(), nullptr);
    g_engine->otherSubrResults = area;
  }
  for (int32_t code : g_engine->seacCodes) {
    uint32_t length = 0;
    const uint8_t* bytes = callbacks->fetch(2, code, &length, nullptr);
    g_engine->components.push_back(bytes ? Hex(std::string(reinterpret_cast<const char*>(bytes), length)) : "(null)");
  }
  auto* res = static_cast<GlyphResult*>(result);
  res->metrics->deviceWidth.x = 5 << 16;
  return 0;
}
int32_t Metrics(void*, FontProgramCallbacks* c, void* program, void* result, void*) { return Record(c, program, result); }
int32_t Outline(void*, FontProgramCallbacks* c, void* program, void* result, const OutlineSink*, int32_t, void*) {
  return Record(c, program, result);
}

std::string Font(const char* name) { return "/usr/share/fonts/type1/urw-base35/" + std::string(name) + ".t1"; }

// name -> hex of the plain charstring, from the test's own decoder.
std::map<std::string, std::string> Decoded(const std::string& font) {
  std::map<std::string, std::string> out;
  std::string command = PythonCommand() + " " + SourceDir() + "/tests/t1decode.py " + font;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char line[70000];
  while (fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string name, hex;
    in >> name >> hex;
    out[name] = hex;
  }
  pclose(p);
  return out;
}

class Type1FontsTest : public ::testing::Test {
 protected:
  FakeHost host;
  FakeType1Engine engine;
  FontEngineProcs procs{};
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    AddFileAccessFolder(FileAccessFolders::Fonts, "/usr/share/fonts/type1/urw-base35");
    g_engine = &engine;
    procs.createInstance = Create;
    procs.destroyInstance = Destroy;
    procs.buildMetrics = Metrics;
    procs.buildOutline = Outline;
    procs.setDesignWeights = SetWeights;
    procs.version = 103;
    for (int32_t key : {1, 4, 5, 6, 9}) {
      FontTechnology* t = FindFontTechnology(key);
      ASSERT_NE(t, nullptr) << key;
      t->engine = &procs;
    }
  }
  void TearDown() override {
    PurgeFontDescriptors();
    g_engine = nullptr;
    ForgetHostInterpreter();
  }
  std::string Job(const std::string& text) { return RunHostJob(&host, text).output; }
};

TEST_F(Type1FontsTest, EveryGlyphOfAURWFontReachesTheEngineDecrypted) {
  std::string file = Font("NimbusSans-Regular");
  if (!std::ifstream(file)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::map<std::string, std::string> expected = Decoded(file);
  ASSERT_GT(expected.size(), 800u);
  std::string shows;
  for (const auto& [name, hex] : expected) shows += "/" + name + " glyphshow ";
  // Run as it stands (charstrings in VM), and found as a resource, whose
  // loader leaves the charstrings in the file.
  for (const std::string& load : {"(" + file + ") run ", std::string()}) {
    engine.builds.clear();
    EXPECT_EQ(Job(load + "/NimbusSans-Regular findfont dup /CharStrings get /A get type = 10 scalefont setfont "
                         "0 0 moveto " + shows + "(done) print"),
              (load.empty() ? "integertype\n" : "stringtype\n") + std::string("done"));
    std::map<std::string, std::string> seen;
    for (const Seen& s : engine.builds) seen[s.glyph] = Hex(s.charstring);
    EXPECT_EQ(seen.size(), expected.size()) << load;
    for (const auto& [name, hex] : expected) EXPECT_EQ(seen[name], hex) << name << " " << load;
  }
}


// The charstring cipher run forwards; lead bytes are zeros.
std::string Encrypted(const std::string& plain, int32_t lenIV = 4) {
  std::string in(size_t(lenIV), '\0');
  in += plain;
  std::string out;
  uint16_t r = 4330;
  for (unsigned char p : in) {
    auto c = static_cast<unsigned char>(p ^ (r >> 8));
    r = uint16_t((c + r) * 52845u + 22719u);
    out += char(c);
  }
  return "<" + Hex(out) + ">";
}

std::string PlainHex(const std::string& bytes) { return "<" + Hex(bytes) + ">"; }

// A font F of the FontType with those Private entries, CharStrings entries and further entries.
std::string FontJob(const std::string& fontType, const std::string& priv, const std::string& strings,
                    const std::string& extra = "") {
  // The first of two equal keys stands.
  return "/F << " + extra + " /FontType " + fontType +
         " /FontName /F /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /Encoding StandardEncoding "
         "/PaintType 0 /Private << " +
         priv + " >> /CharStrings << " + strings + " >> >> definefont pop ";
}
const std::string kShow = "/F findfont 10 scalefont setfont 0 0 moveto ";

std::string DefineError(const char* error) {
  return std::string("%%[ Error: ") + error + "; OffendingCommand: definefont ]%%\n";
}

TEST_F(Type1FontsTest, DefinefontChecksTheFontAndItsPrivateDictionary) {
  const std::string notdef = "/.notdef " + Encrypted("\x8b\x8b\x0d\x0e");
  struct Row {
    const char* name;
    std::string job;
    std::string output;
  } rows[] = {
      {"a sound font", FontJob("1", "/BlueValues [-10 0 500 510] /StemSnapH [50 60]", notdef) + "(ok) print", "ok"},
      {"PaintType 4", FontJob("1", "", notdef, "/PaintType 4"), DefineError("rangecheck")},
      {"PaintType a name", FontJob("1", "", notdef, "/PaintType /p"), DefineError("typecheck")},
      {"no Private", "/F << /FontType 1 /FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] /Encoding [] /CharStrings << " + notdef +
                         " >> >> definefont",
       DefineError("typecheck")},
      {"a Private that is an array", FontJob("1", "", notdef, "/Private []"), DefineError("typecheck")},
      {"CharStrings without .notdef", FontJob("1", "", "/a <00>"), DefineError("undefined")},
      {"a .notdef that is a name", FontJob("1", "", "/.notdef /a"), DefineError("typecheck")},
      {"an integer .notdef without font file", FontJob("1", "", "/.notdef 0"), DefineError("invalidfont")},
      {"a CDevProc that is a number", FontJob("1", "", notdef, "/CDevProc 7"), DefineError("typecheck")},
      {"Metrics that are an array", FontJob("1", "", notdef, "/Metrics []"), DefineError("typecheck")},
      {"StemSnapH of 13 values", FontJob("1", "/StemSnapH [1 2 3 4 5 6 7 8 9 10 11 12 13]", notdef),
       DefineError("rangecheck")},
      {"StemSnapV of 12 values", FontJob("1", "/StemSnapV [1 2 3 4 5 6 7 8 9 10 11 12]", notdef) + "(ok) print",
       "ok"},
      {"StemSnapH [50 50]", FontJob("1", "/StemSnapH [50 50]", notdef), DefineError("invalidfont")},
      {"StemSnapV decreasing", FontJob("1", "/StemSnapV [60 50]", notdef), DefineError("invalidfont")},
      {"StemSnapH a number", FontJob("1", "/StemSnapH 50", notdef), DefineError("typecheck")},
      {"BlueValues of 5 numbers", FontJob("1", "/BlueValues [-10 0 500 510 600]", notdef), DefineError("rangecheck")},
      {"a BlueValues top below its bottom", FontJob("1", "/BlueValues [0 -10]", notdef), DefineError("invalidfont")},
      {"a compact font without its offsets", FontJob("5", "", "/.notdef 0"), DefineError("undefined")},
      {"a compact font whose data is an array", FontJob("5", "", "/.notdef 0", "/CharOffsets <0001> /CharData []"),
       DefineError("typecheck")},
  };
  for (const Row& r : rows) EXPECT_EQ(Job(r.job), r.output) << r.name;
}

TEST_F(Type1FontsTest, CharstringsAreDecryptedAsLenIVSays) {
  struct Row {
    const char* name;
    std::string priv, strings;
    std::string charstring;  // what the engine sees; empty: invalidfont
  } rows[] = {
      {"lenIV absent: 4", "", "/.notdef <00> /a " + Encrypted("\x8b\x8b\x0d\x0e"), "\x8b\x8b\x0d\x0e"},
      {"lenIV 0", "/lenIV 0", "/.notdef <00> /a " + Encrypted("\x8b\x0e", 0), "\x8b\x0e"},
      {"lenIV -1: bytes unchanged", "/lenIV -1", "/.notdef <00> /a " + PlainHex("\xf7\x53\x0d\x0e"),
       "\xf7\x53\x0d\x0e"},
      {"lenIV 4 on 4 bytes", "", "/.notdef <00> /a <01020304>", ""},
      {"lenIV 4 on 5 bytes", "", "/.notdef <00> /a " + Encrypted("\x0e"), "\x0e"},
      {"a missing glyph is .notdef", "/lenIV -1", "/.notdef <0d0e>", "\x0d\x0e"},
  };
  for (const Row& r : rows) {
    engine.builds.clear();
    std::string out = Job(FontJob("1", r.priv, r.strings) + kShow + "(a) show");
    if (r.charstring.empty()) {
      EXPECT_EQ(out, "%%[ Error: invalidfont; OffendingCommand: show ]%%\n") << r.name;
      continue;
    }
    EXPECT_EQ(out, "") << r.name;
    ASSERT_EQ(engine.builds.size(), 1u) << r.name;
    EXPECT_EQ(Hex(engine.builds[0].charstring), Hex(r.charstring)) << r.name;
  }
}

TEST_F(Type1FontsTest, CompactFontsFindCharstringsThroughTheirOffsets) {
  // FontType 5: a at 1 ("ND"), b absent, c at 3 ("cc"); FontType 6 continues in the second string.
  const std::string strings = "/.notdef 0 /a 1 /b 2 /c 3";
  struct Row {
    const char* name;
    std::string fontType, extra;
    const char* shown;
    std::vector<std::string> seen;  // glyph name and bytes per build
  } rows[] = {
      {"FontType 5", "5", "/CharOffsets <0001 0003 0000 0005> /CharData (NDaacc)", "ac", {"a", "aa", "c", "cc"}},
      {"offset 0 is .notdef", "5", "/CharOffsets <0001 0003 0000 0005> /CharData (NDaacc)", "b", {".notdef", "ND"}},
      {"FontType 6 across its data strings", "6",
       "/CharOffsets <000001 000003 000000 000006> /CharData (NDaa!) /CharData2 (cc)", "c", {"c", "cc"}},
  };
  for (const Row& r : rows) {
    engine.builds.clear();
    EXPECT_EQ(Job(FontJob(r.fontType, "/lenIV -1", strings, r.extra) + kShow + "(" + r.shown + ") show"), "")
        << r.name;
    std::vector<std::string> seen;
    for (const Seen& s : engine.builds) {
      seen.push_back(s.glyph);
      seen.push_back(s.charstring);
    }
    EXPECT_EQ(seen, r.seen) << r.name;
  }
}

TEST_F(Type1FontsTest, OtherSubrsRunInPostScriptAndGiveTheirResults) {
  const std::string notdef = "/.notdef <0e> ";
  struct Row {
    const char* name;
    std::string otherSubrs;
    std::vector<int32_t> call;  // arguments, number
    std::vector<Fixed> area;    // null: invalidfont
  } rows[] = {
      // Arguments 1 and 2 arrive with the first on top: sub gives 2 - 1.
      {"one result", "[{} {} {} {} {sub 10 mul}]", {2, 4}, {10 << 16, 2 << 16, 4 << 16}},
      {"two results, the first popped first", "[{} {} {} {} {10 mul exch 100 mul}]", {2, 4}, {200 << 16, 10 << 16, 4 << 16}},
      {"a fraction as 16.16", "[{} {} {} {} {pop pop 0.5}]", {2, 4}, {1 << 15, 2 << 16, 4 << 16}},
      {"more results than arguments", "[{} {} {} {} {dup dup}]", {2, 4}, {}},
      {"a number beyond the array", "[{} {}]", {2, 4}, {1 << 16, 2 << 16, 4 << 16}},
  };
  for (const Row& r : rows) {
    engine.builds.clear();
    engine.otherSubrCall = r.call;
    std::string out = Job(FontJob("1", "/lenIV -1 /OtherSubrs " + r.otherSubrs, notdef) + kShow + "(a) show count =");
    if (r.area.empty()) {
      EXPECT_EQ(out, "%%[ Error: invalidfont; OffendingCommand: show ]%%\n") << r.name;
      continue;
    }
    EXPECT_EQ(out, "0\n") << r.name;
    EXPECT_EQ(engine.otherSubrAnswer, 1) << r.name;
    EXPECT_EQ(engine.otherSubrResults, r.area) << r.name;
  }
}

TEST_F(Type1FontsTest, SeacComponentsComeByTheirStandardCodes) {
  // 65 A and 97 a in StandardEncoding; 66 B has no charstring.
  const std::string strings = "/.notdef <0e> /A " + Encrypted("AAA") + " /a " + Encrypted("aa") + " /c " + Encrypted("\x0e");
  struct Row {
    const char* name;
    std::vector<int32_t> codes;
    std::vector<std::string> components;  // empty: invalidfont
  } rows[] = {
      {"base and accent", {65, 97}, {Hex("AAA"), Hex("aa")}},
      {"the same code twice is cached", {65, 65, 97, 65}, {Hex("AAA"), Hex("AAA"), Hex("aa"), Hex("AAA")}},
      {"a name without charstring", {66}, {"(null)"}},
      {"a third code", {65, 97, 99}, {}},
      {"a code beyond StandardEncoding", {256}, {}},
  };
  for (const Row& r : rows) {
    engine.components.clear();
    engine.seacCodes = r.codes;
    std::string out = Job(FontJob("1", "", strings) + kShow + "(c) show");
    if (r.components.empty()) {
      EXPECT_EQ(out, "%%[ Error: invalidfont; OffendingCommand: show ]%%\n") << r.name;
      continue;
    }
    EXPECT_EQ(out, "") << r.name;
    EXPECT_EQ(engine.components, r.components) << r.name;
  }
}

TEST_F(Type1FontsTest, TheCharstringRunOperatorTakesAPrivateOnTop) {
  const std::string font = "/F << /FontType 4 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                           "/Encoding StandardEncoding /PaintType 0 /Private << /lenIV -1 >> ";
  struct Row {
    const char* name;
    std::string buildChar;
    std::string output;
    std::string seen;
  } rows[] = {
      {"the font's Private", "{ (xyz) .charstringrun }", "", "xyz"},
      {"a Private on top", "{ " + Encrypted("uvw") + " << >> .charstringrun }", "", "uvw"},
      {"a font other than the current one", "{ exch pop << >> exch (xyz) .charstringrun }",
       "%%[ Error: invalidfont; OffendingCommand: .charstringrun ]%%\n", ""},
      {"a code beyond the Encoding", "{ pop 300 (xyz) .charstringrun }",
       "%%[ Error: rangecheck; OffendingCommand: .charstringrun ]%%\n", ""},
  };
  for (const Row& r : rows) {
    engine.builds.clear();
    EXPECT_EQ(Job(font + "/BuildChar " + r.buildChar + " >> definefont pop " + kShow + "(a) show"), r.output)
        << r.name;
    if (r.seen.empty()) continue;
    ASSERT_EQ(engine.builds.size(), 1u) << r.name;
    EXPECT_EQ(engine.builds[0].charstring, r.seen) << r.name;
    EXPECT_EQ(engine.builds[0].glyph, "a") << r.name;
  }
  EXPECT_EQ(Job("(xyz) .charstringrun"), "%%[ Error: undefined; OffendingCommand: .charstringrun ]%%\n");
}


TEST_F(Type1FontsTest, DescriptionsReadTheHintValuesAndSubrs) {
  const std::string strings = "/.notdef " + Encrypted("\x0e");
  struct Row {
    const char* name;
    std::string priv, extra;
    bool (*check)(const Seen& s);
  } rows[] = {
      {"Subrs decrypted, lenIV absent dropping 4",
       "/Subrs [" + Encrypted("\x0b") + " <> " + Encrypted("\x8b\x0b") + "]", "",
       [](const Seen& s) { return s.subrs == std::vector<std::string>{"\x0b", "(none)", "\x8b\x0b"}; }},
      {"Subrs kept as they are under lenIV -1", "/lenIV -1 /Subrs [(ab) (cde)]", "",
       [](const Seen& s) { return s.subrs == std::vector<std::string>{"ab", "cde"}; }},
      {"14 BlueValues", "/BlueValues [-20 0 100 110 200 210 300 310 400 410 500 510 600 610] /OtherBlues [-200 -190]", "",
       [](const Seen& s) {
         return s.description.zoneCount == 8 && s.description.zoneMask == 0x81 &&
                s.description.hints.zones[13] == 610 << 16 && s.description.hints.zones[14] == -200 << 16;
       }},
      {"StdHW 80 with StemSnapH 70 78 90 is 78", "/StdHW [80] /StemSnapH [70 78 90] /StdVW [100]", "",
       [](const Seen& s) {
         return s.description.hints.stdHW == 78 << 16 && s.description.stemSnapHCount == 3 &&
                s.description.hints.stdVW == 100 << 16 && s.description.stemSnapVCount == 1;
       }},
      {"StdHW 76 with StemSnapH 70 78 90 is 78, the nearer", "/StdHW [76] /StemSnapH [70 78 90]", "",
       [](const Seen& s) { return s.description.hints.stdHW == 78 << 16; }},
      {"defaults", "", "",
       [](const Seen& s) {
         const Type1FontDescription& d = s.description;
         return d.hints.blueScale == 2597 && d.hints.blueFuzz == 1 << 16 && d.hints.blueShift == 7 << 16 &&
                d.expansionFactor == 3932 && d.lenIV == 4 && d.buildCharArrayLength == 32 && d.zoneCount == 0 &&
                d.matrix[0] == FloatToFrac(0.001f) && d.matrix[1] == 0 && d.hints.fontBBox[2] == 1000 << 16;
       }},
      {"a FontMatrix coefficient of 40000", "", "/FontMatrix [40000 0 0 0.001 0 0]",
       [](const Seen& s) {
         const Frac* m = s.description.matrix;
         return m[0] == FloatToFrac(0.001f) && m[1] == 0 && m[2] == 0 && m[3] == FloatToFrac(0.001f);
       }},
      {"ForceBold and LanguageGroup", "/ForceBold true /LanguageGroup 1", "",
       [](const Seen& s) { return (s.description.hints.flags & 1) && s.description.languageGroup == 1; }},
  };
  for (const Row& r : rows) {
    engine.builds.clear();
    PurgeFontDescriptors();
    EXPECT_EQ(Job(FontJob("1", r.priv, strings, r.extra) + kShow + "(a) show"), "") << r.name;
    ASSERT_EQ(engine.builds.size(), 1u) << r.name;
    EXPECT_TRUE(r.check(engine.builds[0])) << r.name;
  }
  struct Bad {
    const char* name;
    std::string priv;
  } bad[] = {{"16 BlueValues", "/BlueValues [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16]"},
             {"11 OtherBlues", "/OtherBlues [1 2 3 4 5 6 7 8 9 10 11]"},
             {"3 StdHW values", "/StdHW [1 2 3]"},
             {"a lenIV that is a name", "/lenIV /x"},
             {"Subrs that are a string", "/Subrs (x)"},
             {"RndStemUp with LanguageGroup 0", "/RndStemUp true /LanguageGroup 0"}};
  for (const Bad& b : bad)
    EXPECT_EQ(Job(FontJob("1", b.priv, strings) + kShow + "(a) show"),
              "%%[ Error: invalidfont; OffendingCommand: show ]%%\n")
        << b.name;
}

// "cid N HEX" and "subr N HEX" lines of the generator.
void ReadExpected(const std::string& path, std::vector<std::string>* cids, std::vector<std::string>* subrs) {
  std::ifstream in(path);
  std::string kind, hex;
  int32_t n;
  while (in >> kind >> n >> hex) (kind == "cid" ? cids : subrs)->push_back(hex);
}

std::string Decrypted(const std::string& hex) {
  std::string out;
  uint16_t r = 4330;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    auto c = static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    out += char(c ^ (r >> 8));
    r = uint16_t((c + r) * 52845u + 22719u);
  }
  return Hex(out.substr(4));
}

TEST_F(Type1FontsTest, ACIDFontType0ResourceGivesEveryCIDAndSubr) {
  std::string font = Font("NimbusSans-Regular");
  if (!std::ifstream(font)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  TempFolder dir;
  AddFileAccessFolder(FileAccessFolders::Fonts, dir.path.c_str());
  // Run as it stands (GlyphData strings in VM), also with a directory, and
  // through the loader, which leaves the binary data in the file.
  for (const char* variant : {"map", "directory", "loaded"}) {
    bool loaded = variant[0] == 'l';
    std::string out = dir.At(std::string(variant) + ".ps"), expected = dir.At(std::string(variant) + ".txt");
    std::string command = PythonCommand() + " " + SourceDir() + "/tests/mkcidfont0.py " + font + " " +
                          font.substr(0, font.size() - 3) + ".afm " + out + " " + expected + " " +
                          (loaded ? "map" : variant);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> cids, subrs;
    ReadExpected(expected, &cids, &subrs);
    ASSERT_GT(cids.size(), 800u);
    std::string name = std::string("TestCID0") + (variant[0] == 'd' ? "Dir" : "");
    std::string shows;
    for (size_t cid = 0; cid < cids.size(); ++cid) shows += std::to_string(cid) + " glyphshow ";
    engine.builds.clear();
    engine.readCIDData = true;
    std::string job = "(" + out + (loaded ? ") .loadfontprogram /" : ") run /") + name +
                      " /CIDFont findresource dup /GlyphData get dup type /integertype eq { } { 0 exch dup type "
                      "/stringtype eq { length add } { { length add } forall } ifelse } ifelse = 10 scalefont "
                      "setfont 0 0 moveto " +
                      shows;
    std::string printed = Job(job);
    // GlyphData holds the StartData bytes: the maps, the Subrs and (without a directory) the charstrings.
    size_t total = (subrs.size() + 1) * 4;
    for (const std::string& s : subrs) total += s.size() / 2;
    if (variant[0] != 'd') {
      total += (cids.size() + 1) * 5;
      for (const std::string& c : cids) total += c.size() / 2;
    }
    EXPECT_EQ(printed, std::to_string(total) + "\n") << variant;
    ASSERT_EQ(engine.builds.size(), cids.size()) << variant;
    EXPECT_EQ(engine.builds[0].cidData, cids) << variant;
    EXPECT_EQ(engine.builds[0].cidSubrs, subrs) << variant;
    for (size_t cid = 0; cid < cids.size(); ++cid) {
      EXPECT_EQ(engine.builds[cid].glyph, std::to_string(cid)) << variant;
      EXPECT_EQ(Hex(engine.builds[cid].charstring), Decrypted(cids[cid])) << variant << " " << cid;
    }
    ASSERT_EQ(engine.builds[0].subrs.size(), subrs.size()) << variant;
    for (size_t n = 0; n < subrs.size(); ++n)
      EXPECT_EQ(Hex(engine.builds[0].subrs[n]), Decrypted(subrs[n])) << variant << " subr " << n;
  }
}


// The font sections of the corpus files: each runs in a job of its own
// under local allocation, and every glyph of it reaches the engine as the
// test's decoder reads it.
TEST_F(Type1FontsTest, TheCorpusFontSectionsLoadLocallyAndTheirGlyphsReachTheEngine) {
  EXPECT_EQ(Job("1183615869 internaldict /FlxProc known =="), "true\n");
  // internaldict stays global: a local value cannot go into it.
  EXPECT_EQ(Job("1183615869 internaldict /x [1] put"), "%%[ Error: invalidaccess; OffendingCommand: put ]%%\n");
  TempFolder dir;
  AddFileAccessFolder(FileAccessFolders::Fonts, dir.path.c_str());
  int32_t sections = 0;
  for (const char* file : {"cairo-libtasn1.ps", "pdftops-libtasn1.ps"}) {
    std::string text = ReadHostFile(CorpusDir() + "/" + file);
    ASSERT_NE(text, "<missing>") << "tests/corpus/ps has no " << file;
    const std::string begin = "%%BeginResource: font ", end = "%%EndResource";
    for (size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
      size_t body = text.find('\n', at) + 1, stop = text.find(end, body);
      ASSERT_NE(stop, std::string::npos);
      std::string section = text.substr(body, stop - body);
      size_t nameAt = section.find("/FontName /") + 11;
      std::string fontName = section.substr(nameAt, section.find_first_of(" \r\n", nameAt) - nameAt);
      std::string path = dir.At("section" + std::to_string(++sections) + ".ps");
      dir.Write("section" + std::to_string(sections) + ".ps", section);
      std::map<std::string, std::string> expected = Decoded(path);
      ASSERT_FALSE(expected.empty()) << fontName;
      std::string shows;
      for (const auto& [name, hex] : expected) shows += "/" + name + " glyphshow ";
      engine.builds.clear();
      EXPECT_EQ(Job("(" + path + ") run currentglobal = /" + fontName +
                    " findfont dup /FontName get = 10 scalefont setfont 0 0 moveto " + shows),
                "false\n" + fontName + "\n")
          << file << " " << fontName;
      std::map<std::string, std::string> seen;
      for (const Seen& s : engine.builds) seen[s.glyph] = Hex(s.charstring);
      EXPECT_EQ(seen, expected) << file << " " << fontName;
    }
  }
  EXPECT_EQ(sections, 15);
}


TEST_F(Type1FontsTest, DecryptionToTheEndFollowsTheCommands) {
  auto plain = [](const std::string& cipherHex, uint32_t room, int32_t lenIV, std::string* out) {
    std::string bytes;
    for (size_t i = 1; i + 2 < cipherHex.size(); i += 2) bytes += char(std::stoi(cipherHex.substr(i, 2), nullptr, 16));
    std::string buffer(room, '\0');
    uint32_t n = DecryptToEnd(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()),
                              reinterpret_cast<uint8_t*>(buffer.data()), room, lenIV);
    *out = buffer.substr(0, n < room ? n : room);
    return n;
  };
  struct Row {
    const char* name;
    std::string plain;  // then garbage follows
    uint32_t length;    // 0: invalidfont
  } rows[] = {
      {"ends at endchar", std::string("\x8b\xf7\x01\x0e", 4), 4},
      {"ends at return", std::string("\x8b\x0b", 2), 2},
      {"ends at seac", std::string("\xff\x00\x00\x00\x0e\x0c\x06", 7), 7},
      {"a 255 number holds 14 and 11 bytes", std::string("\xff\x0e\x0b\x0e\x0b\x0e", 6), 6},
      {"an escape other than seac goes on", std::string("\x0c\x0c\x8b\x0e", 4), 4},
      {"no end within the data", std::string("\x8b\x8b", 2), 0},
  };
  for (const Row& r : rows) {
    std::string cipher = Encrypted(r.length ? r.plain + "\x8b\x8b" : r.plain), out;
    uint32_t n = 0;
    HandlerFrame f;
    bool ok = RunProtected(f, [&] { n = plain(cipher, 64, 4, &out); });
    if (!r.length) {
      EXPECT_FALSE(ok) << r.name;
      continue;
    }
    ASSERT_TRUE(ok) << r.name;
    EXPECT_EQ(n, r.length) << r.name;
    EXPECT_EQ(Hex(out), Hex(r.plain)) << r.name;
  }
  // A buffer too small answers the whole length so that the caller grows it.
  std::string out;
  EXPECT_EQ(plain(Encrypted(std::string(20, '\x8b') + "\x0e"), 8, 4, &out), 21u);
}

TEST_F(Type1FontsTest, CompactOffsetsThatDoNotIncreaseAreDecryptedToTheEnd) {
  // a and .notdef share an offset: the table gives no lengths.
  const std::string cipher = Encrypted("\x8b\x0e");
  EXPECT_EQ(Job(FontJob("5", "", "/.notdef 0 /a 1", "/CharOffsets <0001 0001> /CharData " + cipher.substr(0, cipher.size() - 1) + "8b8b8b>") +
                kShow + "(a) show"),
            "");
  ASSERT_EQ(engine.builds.size(), 1u);
  EXPECT_EQ(engine.builds[0].charstring, "\x8b\x0e");
}

TEST_F(Type1FontsTest, TheCIDGlyphRunOperatorDrawsACIDOfACIDFont) {
  const std::string cidFont =
      "/C << /CIDFontType 0 /CIDFontName /C /CIDSystemInfo << /Registry (T) /Ordering (T) /Supplement 0 >> "
      "/FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] /CIDCount 3 /CIDMapOffset 0 /FDBytes 0 /GDBytes 1 "
      "/GlyphData <04060608 63306332> /FDArray [<< /FontType 1 /FontMatrix [0.001 0 0 0.001 0 0] "
      "/Private << /lenIV -1 >> >>] >> /CIDFont defineresource pop ";
  auto font = [](const std::string& buildChar) {
    return "/F << /FontType 4 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
           "/Encoding StandardEncoding /PaintType 0 /Private << >> /BuildChar { pop pop " +
           buildChar + " } >> definefont pop ";
  };
  struct Row {
    const char* name;
    std::string buildChar;
    std::string output, seen;
  } rows[] = {
      {"a CID with data", "/C /CIDFont findresource 2 .cidglyphrun", "", "c2"},
      {"CID 0", "/C /CIDFont findresource 0 .cidglyphrun", "", "c0"},
      {"a CID without data is drawn as CID 0", "/C /CIDFont findresource 1 .cidglyphrun", "", "c0"},
      {"a CID beyond CIDCount is drawn as CID 0", "/C /CIDFont findresource 9 .cidglyphrun", "", "c0"},
      {"a dictionary that is no CIDFontType 0", "<< /CIDFontType 2 >> 1 .cidglyphrun",
       "%%[ Error: invalidfont; OffendingCommand: .cidglyphrun ]%%\n", ""},
      {"a CID beyond 65535", "/C /CIDFont findresource 65536 .cidglyphrun",
       "%%[ Error: rangecheck; OffendingCommand: .cidglyphrun ]%%\n", ""},
  };
  for (const Row& r : rows) {
    engine.builds.clear();
    EXPECT_EQ(Job(cidFont + font(r.buildChar) + kShow + "(a) show"), r.output) << r.name;
    if (r.seen.empty()) continue;
    ASSERT_EQ(engine.builds.size(), 1u) << r.name;
    EXPECT_EQ(engine.builds[0].charstring, r.seen) << r.name;
  }
  // Only a FontType 4 glyph may run a CID.
  EXPECT_EQ(Job(cidFont + "/C /CIDFont findresource 0 .cidglyphrun"),
            "%%[ Error: undefined; OffendingCommand: .cidglyphrun ]%%\n");
}


// A font program in t1asm's source form: FontType, Private entries and font
// dictionary entries go in at the marks.
const char kAsmSource[] = R"(%!FontType1-1.0: T1Test 001.000
10 dict begin
/FontName /T1Test def
/FontType @TYPE@ def
/PaintType 0 def
/FontMatrix [0.001 0 0 0.001 0 0] readonly def
/FontBBox {0 0 1000 1000} readonly def
/Encoding StandardEncoding def
@FONT@
currentdict end
currentfile eexec
dup /Private 8 dict dup begin
/RD {string currentfile exch readstring pop} executeonly def
/ND {noaccess def} executeonly def
/NP {noaccess put} executeonly def
@PRIVATE@
/MinFeature {16 16} def
/password 5839 def
/Subrs 1 array
dup 0 {
	return
	} NP
ND
2 index /CharStrings 2 dict dup begin
/.notdef {
	0 250 hsbw
	endchar
	} ND
/a {
	0 500 hsbw
	0 callsubr
	endchar
	} ND
end
end
readonly put
noaccess put
dup /FontName get exch definefont pop
mark currentfile closefile
)";

std::string Replaced(std::string text, const std::string& mark, const std::string& by) {
  text.replace(text.find(mark), mark.size(), by);
  return text;
}

TEST_F(Type1FontsTest, FontProgramsMadeByT1asmReachTheEngine) {
  if (std::system("command -v t1asm >/dev/null 2>&1") != 0) GTEST_SKIP() << "t1asm is not installed";
  TempFolder dir;
  AddFileAccessFolder(FileAccessFolders::Fonts, dir.path.c_str());
  // FontType 4: BuildChar hands over the charstring of the code's name.
  const std::string buildChar =
      "/BuildChar { 1 index /Encoding get 1 index get 2 index /CharStrings get exch get .charstringrun } bind def";
  struct Row {
    const char* name;
    std::string fontType, font, priv;
    std::string output;  // after the font is run and (a) shown
  } rows[] = {
      {"FontType 1", "1", "", "/BlueValues [-10 0 500 510] def", ""},
      {"FontType 4", "4", buildChar, "/BlueValues [-10 0 500 510] def", ""},
      {"an odd BlueValues", "1", "", "/BlueValues [-10 0 500] def",
       "%%[ Error: rangecheck; OffendingCommand: definefont ]%%\n"},
      {"StemSnapH [50 50]", "1", "", "/StemSnapH [50 50] def",
       "%%[ Error: invalidfont; OffendingCommand: definefont ]%%\n"},
      {"StemSnapV of 13 values", "1", "", "/StemSnapV [1 2 3 4 5 6 7 8 9 10 11 12 13] def",
       "%%[ Error: rangecheck; OffendingCommand: definefont ]%%\n"},
      {"16 BlueValues", "1", "", "/BlueValues [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16] def",
       "%%[ Error: invalidfont; OffendingCommand: show ]%%\n"},
  };
  int32_t n = 0;
  for (const Row& r : rows) {
    std::string source = Replaced(Replaced(Replaced(kAsmSource, "@TYPE@", r.fontType), "@FONT@", r.font), "@PRIVATE@", r.priv);
    std::string name = "font" + std::to_string(++n);
    dir.Write(name + ".txt", source);
    std::string command = "t1asm -a " + dir.At(name + ".txt") + " " + dir.At(name + ".pfa");
    ASSERT_EQ(std::system(command.c_str()), 0) << r.name;
    engine.builds.clear();
    EXPECT_EQ(Job("(" + dir.At(name + ".pfa") + ") run /T1Test findfont 10 scalefont setfont 0 0 moveto (a) show"),
              r.output)
        << r.name;
    if (!r.output.empty()) continue;
    ASSERT_EQ(engine.builds.size(), 1u) << r.name;
    // 0 500 hsbw 0 callsubr endchar, as t1asm encodes it, and the Subr's return.
    EXPECT_EQ(Hex(engine.builds[0].charstring), "8bf8880d8b0a0e") << r.name;
    EXPECT_EQ(engine.builds[0].subrs, std::vector<std::string>{"\x0b"}) << r.name;
    EXPECT_EQ(engine.builds[0].description.zoneCount, 2) << r.name;
  }
}


TEST_F(Type1FontsTest, ANewWeightVectorReachesTheEngineBeforeTheNextGlyph) {
  const std::string font = FontJob("1", "/lenIV -1", "/.notdef <0e> /a <0e> /b <0e>", "/WeightVector [0.5 0.5]");
  EXPECT_EQ(Job(font + kShow + "(a) show currentfont [0.25 0.75] .weightvector (b) show "
                "currentfont /WeightVector get == currentfont [1 2 3] 1 .weightvector"),
            "[0.25 0.75]\n%%[ Error: typecheck; OffendingCommand: .weightvector ]%%\n");
  ASSERT_EQ(engine.builds.size(), 2u);
  const Type1FontDescription& first = engine.builds[0].description;
  const Type1FontDescription& second = engine.builds[1].description;
  EXPECT_EQ(first.weightCount, 2u);
  EXPECT_EQ(first.weights[0], 1 << 15);
  EXPECT_EQ(second.weights[0], 1 << 14);
  EXPECT_EQ(second.weights[1], 3 << 14);
  // Instance creation gave the first weights, the build before the second glyph the new ones.
  ASSERT_EQ(engine.weightsSet.size(), 2u);
  EXPECT_EQ(engine.weightsSet[0], (std::vector<Fixed>{1 << 15, 1 << 15}));
  EXPECT_EQ(engine.weightsSet[1], (std::vector<Fixed>{1 << 14, 3 << 14}));
  EXPECT_EQ(Job("<< >> [0.5] .weightvector"), "%%[ Error: invalidfont; OffendingCommand: .weightvector ]%%\n");
}


// Glyphs cached with the old weights leave the glyph cache at every size; another font's stay.
TEST_F(Type1FontsTest, ANewWeightVectorPurgesTheFontsCachedGlyphs) {
  const std::string font = FontJob("1", "/lenIV -1", "/.notdef <0e> /a <0e> /b <0e>", "/WeightVector [0.5 0.5]");
  const std::string other = Replaced(Replaced(FontJob("1", "/lenIV -1", "/.notdef <0e> /a <0e>"), "/F <<", "/G <<"),
                                     "/FontName /F", "/FontName /G");
  const std::string shows = "/F findfont 20 scalefont setfont 0 0 moveto (a) show /G findfont 10 scalefont setfont "
                            "(a) show /F findfont 10 scalefont setfont (ab) show ";
  EXPECT_EQ(Job(font + other + shows + shows), "");
  EXPECT_EQ(engine.builds.size(), 4u);  // the second round came from the cache
  engine.builds.clear();
  // The glyph count of cachestatus: F's three glyphs left the cache, and came back.
  const std::string count = "cachestatus pop pop = pop pop pop pop ";
  std::string out = Job(font + other + shows + count + "currentfont [0.25 0.75] .weightvector " + count + shows + count);
  int32_t before = 0, purged = 0, after = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%d %d %d", &before, &purged, &after), 3) << out;
  EXPECT_EQ(purged, before - 3);
  EXPECT_EQ(after, before);
  ASSERT_EQ(engine.builds.size(), 7u);
  // F's glyphs at both sizes were built again, G's came from the cache.
  std::vector<std::string> again;
  for (size_t i = 4; i < 7; ++i) again.push_back(engine.builds[i].glyph);
  EXPECT_EQ(again, (std::vector<std::string>{"a", "a", "b"}));
  // They were built with the new weights at both sizes.
  for (size_t i = 4; i < 7; ++i) {
    EXPECT_EQ(engine.builds[i].description.weights[0], 1 << 14) << i;
    EXPECT_EQ(engine.builds[i].description.weights[1], 3 << 14) << i;
  }
}

TEST_F(Type1FontsTest, AFontWithoutItsFontFileRecordBorrowsTheOneOfItsOriginal) {
  std::string file = Font("NimbusSans-Regular");
  if (!std::ifstream(file)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::map<std::string, std::string> expected = Decoded(file);
  // A copy of the loaded font without the record: the same CharStrings and
  // Subrs lead to the original's record.
  const std::string copy =
      "/NimbusSans-Regular findfont dup length dict copy dup /FontFile undef dup /FontName /Copy put "
      "/Copy exch definefont /FontFile known = ";
  EXPECT_EQ(Job(copy + "/Copy findfont 10 scalefont setfont 0 0 moveto /A glyphshow /zcaron glyphshow"), "true\n");
  ASSERT_EQ(engine.builds.size(), 2u);
  EXPECT_EQ(Hex(engine.builds[0].charstring), expected["A"]);
  EXPECT_EQ(Hex(engine.builds[1].charstring), expected["zcaron"]);
  // Other Subrs: no font lends its record.
  EXPECT_EQ(Job("/NimbusSans-Regular findfont dup length dict copy dup /FontFile undef dup /FontName /Copy put "
                "dup /Private << /Subrs [()] >> put "
                "/Copy exch definefont"),
            "%%[ Error: invalidfont; OffendingCommand: definefont ]%%\n");
}


TEST_F(Type1FontsTest, ACIDFontElementMatrixGoesBeforeTheFontMatrix) {
  EXPECT_EQ(Job("/C << /CIDFontType 0 /CIDFontName /C /CIDSystemInfo << /Registry (T) /Ordering (T) /Supplement 0 >> "
                "/FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1000 1000] /CIDCount 2 /CIDMapOffset 0 /FDBytes 1 "
                "/GDBytes 1 /GlyphData <0106 0008 000a 6330 6332> /FDArray [<< /FontType 1 /FontMatrix [0.001 0 0 "
                "0.001 0 0] /Private << /lenIV -1 >> >> << /FontType 1 /FontMatrix [0.002 0 0 0.001 0 0] /StrokeWidth 10 "
                "/Private << /lenIV -1 >> >>] >> /CIDFont defineresource 10 scalefont setfont 0 0 moveto "
                "0 glyphshow 1 glyphshow"),
            "");
  ASSERT_EQ(engine.builds.size(), 2u);
  // CID 0 in FD 1, CID 1 in FD 0.
  const Type1FontDescription& wide = engine.builds[0].description;
  const Type1FontDescription& plain = engine.builds[1].description;
  EXPECT_EQ(engine.builds[0].charstring, "c0");
  EXPECT_EQ(engine.builds[1].charstring, "c2");
  EXPECT_EQ(wide.matrix[0], FloatToFrac(0.002f));
  EXPECT_EQ(wide.matrix[3], FloatToFrac(0.001f));
  EXPECT_EQ(wide.hints.fontBBox[2], 2 << 16);
  EXPECT_EQ(wide.hints.fontBBox[3], 1 << 16);
  // The stroke width: the element matrix applied to (10, 10), times 1/sqrt 2.
  EXPECT_NEAR(FixedToFloat(wide.strokeWidth), 0.0223607f * 0.707107f, 1e-4);
  EXPECT_EQ(plain.matrix[0], FloatToFrac(0.001f));
  EXPECT_EQ(plain.hints.fontBBox[2], 1 << 16);
  // A SubrMap needs all three of its keys.
  EXPECT_EQ(Job("/C << /CIDFontType 0 /CIDFontName /C /CIDSystemInfo << /Registry (T) /Ordering (T) /Supplement 0 >> "
                "/FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1000 1000] /CIDCount 1 /CIDMapOffset 0 /FDBytes 0 "
                "/GDBytes 1 /GlyphData <020463> /FDArray [<< /FontType 1 /FontMatrix [0.001 0 0 0.001 0 0] "
                "/Private << /lenIV -1 /SubrMapOffset 0 /SDBytes 1 >> >>] >> /CIDFont defineresource 10 scalefont "
                "setfont 0 0 moveto 0 glyphshow"),
            "%%[ Error: invalidfont; OffendingCommand: glyphshow ]%%\n");
}


TEST_F(Type1FontsTest, AFontType4SeacComponentComesThroughItsBuildChar) {
  const std::string font =
      "/F << /FontType 4 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /Encoding StandardEncoding "
      "/PaintType 0 /Private << >> /CharStrings << /.notdef " + Encrypted("\x0e") + " /A " + Encrypted("AAA") +
      " /c " + Encrypted("\x0e") +
      " >> /BuildChar { 1 index /Encoding get 1 index get 2 index /CharStrings get exch get .charstringrun } >> "
      "definefont pop ";
  // The fetch runs BuildChar with the code of A; the charstring-run operator hands the string over.
  engine.seacCodes = {65, 65};
  EXPECT_EQ(Job(font + kShow + "(c) show"), "");
  ASSERT_EQ(engine.builds.size(), 1u);
  EXPECT_EQ(engine.builds[0].glyph, "c");
  EXPECT_EQ(engine.components, (std::vector<std::string>{Hex("AAA"), Hex("AAA")}));
  // An error of BuildChar during the fetch (B has no charstring) ends the show.
  engine.seacCodes = {66};
  EXPECT_EQ(Job(font + kShow + "(c) show"), "%%[ Error: undefined; OffendingCommand: get ]%%\n");
}


}  // namespace QUOR_UNITY_ID
}  // namespace
