// Tests of the Type 1 program records: metrics through the charstring processor, matching, names, subtypes and instance vectors.
#include "pdfout/fonts/type1programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "interp/access.h"
#include "interp/dicts.h"
#include "interp/stacks.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/fonts/type1embed.h"
#include "pdfout/resources/objhash.h"
#include "pdfout/testing/outputtest.h"
#include "pdfout/testing/type1text.h"
#include "tests/pstext.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

class Type1Programs : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    // The core context has no font start-up: the part of StandardEncoding that seac needs, and a test encoding.
    PSObject standard = Value("true setglobal [256 {/.notdef} repeat] dup 65 /A put dup 194 /acute put false setglobal");
    PSObject systemDict;
    GetSystemDict(&systemDict);
    if (!DictFind(systemDict, NameObject("StandardEncoding"), nullptr)) DictStore(systemDict, NameObject("StandardEncoding"), standard);
  }
  PSObject Value(const std::string& text) {
    EXPECT_EQ(RunText(text.c_str()), 0) << PendingErrorText() << " in " << text.substr(0, 200);
    return PopOperand();
  }
  PSObject NameObject(const char* text) {
    PSObject o;
    NameFromText(text, static_cast<uint32_t>(std::strlen(text)), &o);
    return o;
  }
  // A font in userdict under key, with encrypted (lenIV 4) charstrings of the given texts.
  PSObject Font(const std::string& key, const std::map<std::string, std::string>& glyphs, const std::string& extra = "") {
    std::string text = "/" + key + " << /FontType 1 /FontName /" + key +
                       " /FontMatrix [0.001 0 0 0.001 0 0] /Encoding StandardEncoding /Private << /lenIV 4 >> "
                       "/CharStrings << ";
    for (const auto& [name, cs] : glyphs) text += "/" + name + " " + HexString(EncryptCharString(Assemble(cs), 4)) + " ";
    text += ">> >> << " + extra + " >> { 2 index 3 1 roll put } forall def " + key;
    return MarkedAsFont(Value(text));
  }
  // As definefont leaves a font dictionary (Type 1 fonts are not defined in this context).
  static PSObject MarkedAsFont(const PSObject& font) {
    ResolveDict(font)->flags |= kDictNotifyHook;
    return font;
  }
};

TEST_F(Type1Programs, InstanceVectors) {
  struct Row {
    const char* name;
    const char* font;
    bool instance;
    std::vector<int32_t> vector;
    bool weights;
  } rows[] = {
      {"halfway", "<< /WeightVector [0.5 0.5] /FontInfo << /BlendDesignPositions [[0] [1]] "
                  "/BlendDesignMap [[[200 0] [900 1]]] /BlendAxisTypes [/Weight] >> >>",
       true, {550}, false},
      {"on a pair", "<< /WeightVector [0.75 0.25] /FontInfo << /BlendDesignPositions [[0] [1]] "
                    "/BlendDesignMap [[[100 0] [300 0.25] [900 1]]] /BlendAxisTypes [/Weight] >> >>",
       true, {300}, false},
      {"between inner pairs", "<< /WeightVector [0.5 0.5] /FontInfo << /BlendDesignPositions [[0] [1]] "
                              "/BlendDesignMap [[[100 0] [300 0.25] [900 1]]] /BlendAxisTypes [/Weight] >> >>",
       true, {500}, false},
      {"below the first pair", "<< /WeightVector [1 0] /FontInfo << /BlendDesignPositions [[0] [1]] "
                               "/BlendDesignMap [[[200 0.5] [400 1]]] /BlendAxisTypes [/Weight] >> >>",
       true, {0}, false},
      {"beyond the last", "<< /WeightVector [0 1] /FontInfo << /BlendDesignPositions [[0] [2]] "
                          "/BlendDesignMap [[[200 0] [400 1]]] /BlendAxisTypes [/Weight] >> >>",
       true, {600}, false},
      {"two axes, four masters",
       "<< /WeightVector [0.1 0.2 0.3 0.4] /FontInfo << /BlendDesignPositions [[0 0] [1 0] [0 1] [1 1]] "
       "/BlendDesignMap [[[300 0] [700 1]] [[10 0] [20 1]]] /BlendAxisTypes [/Weight /Width] >> >>",
       true, {540, 17}, false},
      {"weights with NDV", "<< /WeightVector [0.3333 0.6667] /Private << /NDV {} >> /FontInfo << "
                           "/BlendDesignPositions [[0] [1]] /BlendDesignMap [[[200 0] [900 1]]] /BlendAxisTypes [/Weight] >> >>",
       true, {333, 666}, true},
      {"no map", "<< /WeightVector [0.5 0.5] /FontInfo << /BlendDesignPositions [[0] [1]] /BlendAxisTypes [/Weight] >> >>",
       false, {}, false},
      {"no FontInfo", "<< /WeightVector [0.5 0.5] >>", false, {}, false},
  };
  for (const Row& r : rows) {
    PSObject font = Value(r.font);
    int32_t* vector = nullptr;
    int32_t count = -1;
    bool weights = false;
    EXPECT_EQ(ComputeMMInstanceVector(font, &vector, &count, &weights), r.instance) << r.name;
    EXPECT_EQ(std::vector<int32_t>(vector, vector + (vector ? count : 0)), r.vector) << r.name;
    EXPECT_EQ(weights, r.weights) << r.name;
    PDFFree(vector);
  }
  PSObject bad = Value("<< /WeightVector [0.5 0.5] /FontInfo << /BlendDesignPositions [[0] (x)] "
                       "/BlendDesignMap [[[200 0] [900 1]]] /BlendAxisTypes [/Weight] >> >>");
  EXPECT_EQ(RaisedErrorName([&] {
              int32_t* vector;
              int32_t count;
              bool weights;
              ComputeMMInstanceVector(bad, &vector, &count, &weights);
            }),
            "invalidfont");
}

TEST_F(Type1Programs, GlyphMetricsInTextSpace) {
  PSObject font = Font("Test", {
                                   {"A", "20 600 hsbw 0 0 rmoveto 300 700 rlineto 300 -700 rlineto closepath endchar"},
                                   {"acute", "100 333 hsbw 50 600 rmoveto 100 150 rlineto closepath endchar"},
                                   {"Aacute", "20 600 hsbw 100 150 50 65 194 seac"},
                                   {"space", "0 250 hsbw endchar"},
                                   {"bad", "0 250 hsbw rmoveto endchar"},
                               });
  Type1Program* p = MakeType1Program(NameObject("Test"), font);
  ASSERT_NE(p, nullptr);
  struct Row {
    const char* glyph;
    bool ok;
    float values[6];
  } rows[] = {
      {"A", true, {0.6f, 0, 0.02f, 0, 0.62f, 0.7f}},
      // The accent's origin at adx - asb = 50, ady = 50: its points at 200 .. 300, 650 .. 800.
      {"Aacute", true, {0.6f, 0, 0.02f, 0, 0.62f, 0.8f}},
      {"space", true, {0.25f, 0, 0, 0, 0, 0}},
      {"bad", false, {}},
      {"missing", false, {}},
  };
  for (const Row& r : rows) {
    GlyphMetrics m{};
    ASSERT_EQ(p->common.fontClass->computeMetrics(&p->common, NameObject(r.glyph), &m), r.ok) << r.glyph;
    if (!r.ok) continue;
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.values[i], r.values[i], 1e-5) << r.glyph << " " << i;
    GlyphMetrics cached;
    ASSERT_TRUE(p->common.fontClass->glyphMetrics(&p->common, NameObject(r.glyph), &cached));
    EXPECT_EQ(std::memcmp(&cached, &m, sizeof m), 0);
  }
}

// With the Type 1 writer attached, a glyph it does not hold yet is measured by adding it to the
// writer (the collect-metrics switch): the writer holds it afterwards, with .notdef and the parts of
// an accented glyph, and the metrics are those of the separate measurement. The font has neither
// FontInfo nor Subrs, which the writer's head must do without.
TEST_F(Type1Programs, AGlyphTheWriterLacksIsMeasuredByAddingIt) {
  std::map<std::string, std::string> glyphs = {
      {".notdef", "0 500 hsbw endchar"},
      {"A", "20 600 hsbw 0 0 rmoveto 300 700 rlineto 300 -700 rlineto closepath endchar"},
      {"acute", "100 333 hsbw 50 600 rmoveto 100 150 rlineto closepath endchar"},
      {"Aacute", "20 600 hsbw 100 150 50 65 194 seac"},
  };
  // Enough glyphs that four stay below MaxSubsetPct (10 %): the writer keeps a subset.
  for (int32_t i = 0; i < 40; ++i) glyphs["g" + std::to_string(i)] = "0 500 hsbw endchar";
  struct Params {
    PDFFileParams saved = g_pdfFileParams;
    ~Params() { g_pdfFileParams = saved; }
  } params;
  g_pdfFileParams.subsetFonts = 1;
  g_pdfFileParams.subsetFraction = 0.1f;
  PSObject font = Font("Measured", glyphs);
  Type1Program* p = MakeType1Program(NameObject("Measured"), font);
  ASSERT_NE(p, nullptr);
  Type1EmbedState* st = Type1WriterOf(&p->common);
  ASSERT_NE(st, nullptr) << "the font is embedded";
  GlyphMetrics m{};
  ASSERT_TRUE(p->common.fontClass->computeMetrics(&p->common, NameObject("A"), &m));
  const float a[6] = {0.6f, 0, 0.02f, 0, 0.62f, 0.7f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.values[i], a[i], 1e-5) << i;
  ASSERT_EQ(Type1WriterOf(&p->common), st);
  EXPECT_TRUE(ObjHashContains(st->glyphs, NameObject("A")));
  EXPECT_TRUE(ObjHashContains(st->glyphs, NameObject(".notdef")));
  EXPECT_EQ(st->glyphCount, 2);
  EXPECT_EQ(st->collectMetrics, 0) << "the switch is off again";

  // Measured again, from the glyph the writer holds: the same values.
  GlyphMetrics again{};
  ASSERT_TRUE(p->common.fontClass->computeMetrics(&p->common, NameObject("A"), &again));
  EXPECT_EQ(std::memcmp(&again, &m, sizeof m), 0);

  // An accented glyph: added with its parts; its box joins them.
  ASSERT_TRUE(p->common.fontClass->computeMetrics(&p->common, NameObject("Aacute"), &m));
  const float aacute[6] = {0.6f, 0, 0.02f, 0, 0.62f, 0.8f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.values[i], aacute[i], 1e-5) << i;
  EXPECT_TRUE(ObjHashContains(st->glyphs, NameObject("Aacute")));
  EXPECT_TRUE(ObjHashContains(st->glyphs, NameObject("acute")));
  EXPECT_EQ(st->glyphCount, 4);
}

TEST_F(Type1Programs, URWWidthsThroughTheProgramEqualTheAFM) {
  const std::string base = "/usr/share/fonts/type1/urw-base35/NimbusSans-Bold";
  Type1FontData data;
  if (!LoadType1(base + ".t1", &data)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::map<std::string, AfmGlyph> afm = LoadAfm(base + ".afm");
  // The font with plain charstrings (lenIV -1) and its Subrs, made in pieces (a run's text is one string).
  std::string chunk;
  auto flush = [&](bool force) {
    if (!chunk.empty() && (force || chunk.size() > 30000)) {
      ASSERT_EQ(RunText(chunk.c_str()), 0) << PendingErrorText();
      chunk.clear();
    }
  };
  chunk = "/URWSubrs " + std::to_string(data.subrs.size()) + " array def /URWGlyphs " +
          std::to_string(data.charStrings.size()) + " dict def ";
  for (size_t i = 0; i < data.subrs.size(); ++i) {
    chunk += "URWSubrs " + std::to_string(i) + " " + HexString(data.subrs[i]) + " put ";
    flush(false);
  }
  for (const auto& [name, cs] : data.charStrings) {
    chunk += "URWGlyphs /" + name + " " + HexString(cs) + " put ";
    flush(false);
  }
  flush(true);
  PSObject font = MarkedAsFont(Value("/URW << /FontType 1 /FontName /NimbusSans-Bold /FontMatrix [0.001 0 0 0.001 0 0] "
                                     "/Encoding StandardEncoding /Private << /lenIV -1 /Subrs URWSubrs >> "
                                     "/CharStrings URWGlyphs >> def URW"));
  Type1Program* p = MakeType1Program(NameObject("URW"), font);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->common.fontName, "NimbusSans-Bold");
  EXPECT_STREQ(Type1ProgramSubtype(&p->common), "Type1");
  // More than 229 glyphs and no standard glyph set: symbolic.
  EXPECT_TRUE(p->common.state & kProgramSymbolic);
  p->common.fontClass->prepareGlyphTable(&p->common);
  EXPECT_TRUE(p->charStrings.flags & kCSStandardSubrs);
  int32_t checked = 0;
  for (const auto& [name, glyph] : afm) {
    GlyphMetrics m;
    PSObject key = NameObject(name.c_str());
    if (!p->common.fontClass->glyphMetrics(&p->common, key, &m)) {
      ASSERT_TRUE(p->common.fontClass->computeMetrics(&p->common, key, &m)) << name;
    }
    ASSERT_NEAR(m.values[0], glyph.width * 0.001f, 1e-6) << name;
    if (glyph.box[2] > glyph.box[0]) {
      EXPECT_LE(m.values[2], glyph.box[0] * 0.001f + 1e-3f) << name;
      EXPECT_GE(m.values[4], glyph.box[2] * 0.001f - 1e-3f) << name;
    }
    ++checked;
  }
  EXPECT_GT(checked, 800);
  // The font box grew to hold the glyphs (the font has a FontBBox of its own? none here).
  EXPECT_LT(p->common.fontBox[1], 0);
  EXPECT_GT(p->common.fontBox[3], 0.7f);
}

TEST_F(Type1Programs, MatchingNamesAndSubtypes) {
  const std::map<std::string, std::string> glyphs = {{"A", "0 500 hsbw endchar"}};
  PSObject a = Font("Alpha", glyphs, "/UniqueID 4711");
  Type1Program* pa = MakeType1Program(NameObject("Alpha"), a);
  // The same UniqueID: the same program, recording the second font.
  PSObject b = Font("Beta", glyphs, "/UniqueID 4711");
  EXPECT_EQ(MakeType1Program(NameObject("Beta"), b), pa);
  EXPECT_EQ(pa->pairCount, 2);
  // A scaled copy shares CharStrings: the same program.
  PSObject scaled = Value("Alpha dup length dict copy dup /UniqueID undef dup /FontMatrix [0.002 0 0 0.002 0 0] put");
  EXPECT_EQ(MakeType1Program(NameObject("Alpha"), scaled), pa);
  // Same name, other CharStrings and other matrix: a program of its own.
  PSObject other = Font("Gamma", glyphs, "/FontName /Alpha /FontMatrix [0.002 0 0 0.002 0 0]");
  EXPECT_NE(MakeType1Program(NameObject("Alpha"), other), pa);
  // Same name, same matrix, other CharStrings: the named program.
  PSObject same = Font("Delta", glyphs, "/FontName /Alpha");
  EXPECT_EQ(MakeType1Program(NameObject("Alpha"), same), pa);

  struct Row {
    const char* name;
    const char* extra;
    const char* fontName;
    const char* subtype;
    bool aliased;
    bool descriptor;
  } rows[] = {
      {"base", "", "*", "Type1", false, true},
      {"base 14", "/FontName /Times-Roman", "Times-Roman", "Type1", false, false},
      {"Geneva", "/FontName /Geneva", "Geneva", "TrueType", false, true},
      // Not embedded: Subtype TrueType; embedded (a symbolic font), Type1.
      {"source type", "/FontName /TTSource /FontInfo << /SourceFontType /TrueType >>", "TTSource", "TrueType", false,
       true},
      {"source type embedded", "/FontInfo << /SourceFontType /TrueType >>", "*", "Type1", false, true},
      {"source name", "/FontInfo << /SourceFontName /Arial >>", "Arial", "Type1", true, true},
      {"base font name string", "/FontInfo << /BaseFontName (Other Name) >>", "OtherName", "Type1", true, true},
      {"subset prefix", "/FontName /ABCDEF+Sub", "Sub", "Type1", true, true},
      {"instance", "/Blend << >> /WeightVector [0.5 0.5] /FontInfo << /BlendDesignPositions [[0] [1]] "
                   "/BlendDesignMap [[[200 0] [900 1]]] /BlendAxisTypes [/Weight] >> /FontName /MyriadMM",
       "MyriadMM_550_", "MMType1", false, true},
      {"instance embedded", "/Blend << >> /WeightVector [0.5 0.5] /FontInfo << /BlendDesignPositions [[0] [1]] "
                            "/BlendDesignMap [[[200 0] [900 1]]] /BlendAxisTypes [/Weight] >> /FontName /OtherMM",
       "OtherMM_550_", "Type1", false, true},
      {"snapshot", "/FontInfo << /Weight (SnapshotMM) /BaseFontBlend [400 600.4] >> /FontName /MinionMM_400_600_",
       "MinionMM_400_600_", "Type1", false, true},
  };
  SetWriterParam("NeverEmbed", "[/TTSource /MyriadMM_550_]");
  int32_t serial = 0;
  for (const Row& r : rows) {
    std::string key = "Row" + std::to_string(++serial);
    PSObject font = Font(key, {{"A", "0 500 hsbw endchar"}}, r.extra);
    Type1Program* p = MakeType1Program(NameObject(key.c_str()), font);
    EXPECT_EQ(p->common.fontName, std::string(r.fontName) == "*" ? key : std::string(r.fontName)) << r.name;
    EXPECT_STREQ(Type1ProgramSubtype(&p->common), r.subtype) << r.name;
    EXPECT_EQ((p->common.state & kProgramAlwaysTagged) != 0, r.aliased) << r.name;
    EXPECT_EQ((p->common.state & kProgramDescriptor) != 0, r.descriptor) << r.name;
  }
  EXPECT_EQ(RaisedErrorName([&] {
              MakeType1Program(NameObject("X"), Font("X", glyphs, "/FontInfo << /BaseFontName 5 >>"));
            }),
            "typecheck");
  EXPECT_EQ(RaisedErrorName([&] {
              MakeType1Program(NameObject("X"), Font("X", glyphs, "/FontInfo << /Weight (SnapshotMM) >>"));
            }),
            "undefined");
}

// The standard names' resources copy a URW font under the standard name
// and mark the copy with StandardFontName: it is written under that name,
// not as the URW font whose charstrings it shares; a job's copy of it (a
// re-encoded font under a name of the job's) is the standard font again,
// and a plain renamed copy of any other font stays that font's program.
TEST_F(Type1Programs, StandardNamedCopiesAreTheStandardFont) {
  const std::map<std::string, std::string> glyphs = {{"A", "0 500 hsbw endchar"}};
  PSObject urw = Font("NimbusRoman-Regular", glyphs);
  Type1Program* file = MakeType1Program(NameObject("NimbusRoman-Regular"), urw);
  auto copy = [&](const char* from, const char* entries) {
    return MarkedAsFont(Value(std::string(from) + " dup length dict copy dup begin " + entries + " end"));
  };
  PSObject standard = copy("NimbusRoman-Regular", "/FontName /Times-Roman def /StandardFontName /Times-Roman def");
  Type1Program* times = MakeType1Program(NameObject("Times-Roman"), standard);
  EXPECT_NE(times, file);
  EXPECT_STREQ(times->common.fontName, "Times-Roman");
  EXPECT_FALSE(times->common.state & kProgramAlwaysTagged) << "a standard font, not an alias";
  DictStore(Value("userdict"), NameObject("Times-Roman"), standard);
  PSObject reencoded = copy("Times-Roman", "/FontName /Times-Roman@0 def /Encoding [/A] def");
  EXPECT_EQ(MakeType1Program(NameObject("Times-Roman@0"), reencoded), times);
  PSObject renamed = copy("NimbusRoman-Regular", "/FontName /Renamed def");
  EXPECT_EQ(MakeType1Program(NameObject("Renamed"), renamed), file);
}

// Whether a font is embedded follows the job options and its glyphs: the
// standard fonts a viewer has are referenced, without a descriptor, unless
// they hold more glyphs than those (the URW files do), EmbedAllFonts or
// AlwaysEmbed asks for them; NeverEmbed keeps any font out.
TEST_F(Type1Programs, EmbeddingFollowsTheJobOptionsAndTheGlyphs) {
  std::map<std::string, std::string> many;
  for (int i = 0; i < 230; ++i) many["g" + std::to_string(i)] = "0 500 hsbw endchar";
  const std::map<std::string, std::string> few = {{"A", "0 500 hsbw endchar"}};
  struct Row {
    const char* what;
    const char* name;
    bool manyGlyphs;
    const char* embedAll;
    const char* always;
    const char* never;
    bool descriptor, embedded;
  } rows[] = {
      {"a standard font", "Symbol", false, "false", "[true]", "[true]", false, false},
      {"more glyphs than the standard font", "Times-Roman", true, "false", "[true]", "[true]", true, true},
      {"EmbedAllFonts", "Symbol", false, "true", "[true]", "[true]", true, true},
      {"AlwaysEmbed", "ZapfDingbats", false, "false", "[true /ZapfDingbats]", "[true]", true, true},
      {"NeverEmbed over the glyphs", "Times-Roman", true, "false", "[true]", "[true /Times-Roman]", false, false},
      {"NeverEmbed over EmbedAllFonts", "Symbol", false, "true", "[true]", "[true /Symbol]", false, false},
      {"another font, NeverEmbed", "Foundry-Text", true, "false", "[true]", "[true /Foundry-Text]", true, false},
  };
  int32_t serial = 0;
  for (const Row& r : rows) {
    SetWriterParam("EmbedAllFonts", r.embedAll);
    SetWriterParam("AlwaysEmbed", r.always);
    SetWriterParam("NeverEmbed", r.never);
    std::string key = "Embed" + std::to_string(++serial);
    // Each row a font of its own: other charstrings, another matrix.
    PSObject font = Font(key, r.manyGlyphs ? many : few,
                         "/FontName /" + std::string(r.name) + " /FontMatrix [0.001 0 0 0.001 0 " + std::to_string(serial) + "]");
    Type1Program* p = MakeType1Program(NameObject(key.c_str()), font);
    EXPECT_EQ((p->common.state & kProgramDescriptor) != 0, r.descriptor) << r.what;
    EXPECT_EQ(p->common.writer != nullptr, r.embedded) << r.what;
  }
}

TEST_F(Type1Programs, RestoreDropsTheFontsItDiscards) {
  const std::map<std::string, std::string> glyphs = {{"A", "0 500 hsbw endchar"}};
  PSObject kept = Font("Kept", glyphs, "/UniqueID 99");
  Type1Program* p = MakeType1Program(NameObject("Kept"), kept);
  ASSERT_EQ(RunText("/S save def"), 0);
  PSObject later = Font("Later", glyphs, "/UniqueID 99");
  ASSERT_EQ(MakeType1Program(NameObject("Later"), later), p);
  ASSERT_EQ(p->pairCount, 2);
  ASSERT_EQ(RunText("S restore"), 0);
  EXPECT_EQ(p->pairCount, 1);
  EXPECT_TRUE(p->common.state & kProgramBound);
  GlyphMetrics m;
  EXPECT_TRUE(p->common.fontClass->computeMetrics(&p->common, NameObject("A"), &m));
  EXPECT_FLOAT_EQ(m.values[0], 0.5f);
}

// --- the standard fonts through whole jobs, judged by the viewers -----------------------------

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a tool said, less the one line this host's mutool prints for every
// file (it was built without colour management).
std::string Warnings(const std::string& said) {
  std::string out;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);)
    if (line.find("ICC support is not available") == std::string::npos) out += line + "\n";
  return out;
}

// The word boxes of pdftotext -bbox (points, y down from the top), by word.
std::map<std::string, std::vector<float>> WordBoxes(const std::string& pdf) {
  std::string out;
  EXPECT_EQ(RunCapture("pdftotext -bbox " + pdf + " -", &out), 0) << out;
  std::map<std::string, std::vector<float>> boxes;
  const std::regex word("xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
  for (std::sregex_iterator i(out.begin(), out.end(), word), end; i != end; ++i)
    boxes[(*i)[5]] = {std::stof((*i)[1]), std::stof((*i)[2]), std::stof((*i)[3]), std::stof((*i)[4])};
  return boxes;
}

// groff -ms sets Symbol's minus, radical and asterisk and Zapf Dingbats'
// check mark and hand among Times-Roman and Courier text. The PDF names
// the fonts by their standard names (the URW files behind them are not
// named), and both viewers draw the symbols: mutool's pixels of each
// glyph, in the cell pdftotext gives it on the baseline groff set, cover
// the URW outline's box as the AFM gives it; poppler paints them too.
TEST(StandardFonts, GroffSymbolsAndDingbatsKeepTheirNamesAndReachTheViewers) {
  if (!HaveProgram("pdffonts") || !HaveProgram("pdftoppm") || !HaveProgram("mutool")) GTEST_SKIP() << "no poppler or mutool";
  const std::map<std::string, AfmGlyph> symbol = LoadAfm(URWFontDir() + "/StandardSymbolsPS.afm"),
                                       dingbats = LoadAfm(URWFontDir() + "/D050000L.afm");
  if (symbol.empty() || dingbats.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  TempFolder temp;
  std::string log, out;
  ASSERT_EQ(RunJobToPDF(temp.path, "groff", ReadFile(SourceDir() + "/pdfout/fonts/testdata/glyphs/groff-symbols.ps"), &log),
            0)
      << log;
  const std::string pdf = temp.path + "/groff.pdf";
  ASSERT_EQ(RunCapture("pdffonts " + pdf, &out), 0) << out;
  for (const char* row : {"\nSymbol +Type 1 ", "\nZapfDingbats +Type 1 ", "\n[A-P]{6}\\+Times-Roman +Type 1C +\\w+ +yes yes ",
                          "\n[A-P]{6}\\+Courier +Type 1C +\\w+ +yes yes "})
    EXPECT_TRUE(std::regex_search(out, std::regex(row))) << row << "\n" << out;
  for (const char* file : {"Nimbus", "StandardSymbolsPS", "D050000L"}) EXPECT_EQ(out.find(file), std::string::npos) << out;

  constexpr float kDpi = 144, kSize = 10;
  ASSERT_EQ(RunCapture("mutool draw -q -A 0 -r 144 -c gray -o " + temp.path + "/m.pgm " + pdf + " 1 2>&1", &out), 0) << out;
  EXPECT_EQ(Warnings(out), "");
  ASSERT_EQ(RunCapture("pdftoppm -r 144 -gray " + pdf + " " + temp.path + "/p 2>&1", &out), 0) << out;
  EXPECT_EQ(Warnings(out), "");
  GrayPage mutool, poppler;
  ASSERT_TRUE(ReadGrayPage(temp.path + "/m.pgm", &mutool));
  ASSERT_TRUE(ReadGrayPage(temp.path + "/p-1.pgm", &poppler));
  const auto words = WordBoxes(pdf);
  struct Row {
    const char* word;
    const std::map<std::string, AfmGlyph>* afm;
    const char* glyph;
    float baseline;  // points from the top, as groff set the line
    float after;     // the advance of the word's further glyphs (Times-Roman's 2)
  } rows[] = {
      {"\u2212", &symbol, "minus", 84, 0},       {"\u221a2", &symbol, "radical", 84, 5},
      {"\u2217", &symbol, "asteriskmath", 84, 0}, {"\u2713", &dingbats, "a19", 99.6f, 0},
      {"\u261e", &dingbats, "a12", 99.6f, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.glyph);
    auto w = words.find(r.word);
    ASSERT_NE(w, words.end()) << "pdftotext finds no " << r.word;
    const AfmGlyph& g = r.afm->at(r.glyph);
    const float origin = w->second[0];
    EXPECT_NEAR(w->second[2] - origin, g.width * kSize / 1000 + r.after, 0.05f) << "the advance";
    // The outline's box in pixels, and the ink found in the glyph's cell.
    auto px = [&](float points) { return points * kDpi / 72; };
    const float want[4] = {px(origin + g.box[0] * kSize / 1000), px(r.baseline - g.box[3] * kSize / 1000),
                           px(origin + g.box[2] * kSize / 1000), px(r.baseline - g.box[1] * kSize / 1000)};
    int ink[4] = {1 << 20, 1 << 20, -1, -1}, popplerInk = 0;
    for (int y = static_cast<int>(px(r.baseline - kSize)); y < px(r.baseline + kSize * 0.3f); ++y)
      for (int x = static_cast<int>(px(origin)); x < px(origin + g.width * kSize / 1000); ++x) {
        // poppler's antialiased and hinted edges: any ink whose pixel centre
        // lies within a pixel of the box counts.
        if (poppler.Dark(x, y, 192) && x + 0.5f >= want[0] - 1 && x + 0.5f <= want[2] + 1 && y + 0.5f >= want[1] - 1 &&
            y + 0.5f <= want[3] + 1)
          ++popplerInk;
        if (!mutool.Dark(x, y)) continue;
        ink[0] = std::min(ink[0], x);
        ink[1] = std::min(ink[1], y);
        ink[2] = std::max(ink[2], x + 1);
        ink[3] = std::max(ink[3], y + 1);
      }
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(ink[i], want[i], 1.5f) << "edge " << i;
    EXPECT_GT(popplerInk, (want[2] - want[0]) * (want[3] - want[1]) * 0.2f) << "poppler paints too little";
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
