// CharStrings lookups of glyphs selected by name.
#include "interp/fonts/glyphprocs.h"

#include <gtest/gtest.h>

#include "interp/fonts/namecache.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/showcontext.h"
#include "interp/graphics/gstate.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "tests/corecontext.h"
#include "tests/hostinterp.h"

namespace {

// Checks how a glyph selected by name is found in a font's CharStrings and how a font procedure is
// started for it. SetUp starts a host interpreter for each test and TearDown drops it. Font has to
// run before ByName, because ByName takes the made font and the ready font from the current
// graphics state. The tests then call the lookup or the procedure runner on such a reference and
// compare the strings, the substitute, the operands or the raised error.
class CharStringTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
  }
  void TearDown() override { ForgetHostInterpreter(); }
  void Font(const char* strings) {
    std::string text = std::string("/F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] "
                                   "/Encoding StandardEncoding /BuildChar {pop pop} /CharStrings << ") +
                       strings + " >> >> definefont setfont";
    ASSERT_EQ(RunString(text.c_str()), 0);
  }
  // The key holds kKeyByName plus the name index above the low 8 bits and the byte count in those
  // bits. The name is created when absent, so a glyph that the font lacks still gets a usable key.
  GlyphRef ByName(const char* name, uint32_t bytes = 1) {
    uint16_t n = GetNameIndex(uint32_t(strlen(name)), reinterpret_cast<const uint8_t*>(name), true);
    return GlyphRef{g_gstate->madeFont, CurrentReadyFont(), 'a', ((kKeyByName + n) << 8) | bytes};
  }
};

TEST_F(CharStringTest, AMissingGlyphIsBuiltAsNotdefWithCodeMinusOne) {
  Font("/a (A) /.notdef (N)");
  GlyphRef a = ByName("a"), sub{};
  PSObject out;
  EXPECT_EQ(LookupCharString(&a, &out, &sub), &a);
  EXPECT_EQ(StringText(out), "A");
  GlyphRef b = ByName("b", 2);
  GlyphRef* used = LookupCharString(&b, &out, &sub);
  ASSERT_EQ(used, &sub);
  EXPECT_EQ(StringText(out), "N");
  EXPECT_EQ(sub.code, kGlyphCodeSubstitute);
  EXPECT_EQ(sub.key, (kKeyByName << 8) | 2);  // .notdef is name 0; the byte count stays
  EXPECT_EQ(sub.font, b.font);
  EXPECT_TRUE(HasCharString(g_gstate->madeFont->madeDict, Name("a")));
  EXPECT_FALSE(HasCharString(g_gstate->madeFont->madeDict, Name("b")));
}

TEST_F(CharStringTest, ErrorsOfTheLookup) {
  // With no .notdef in CharStrings there is nothing to substitute, so the missing b raises
  // undefined.
  Font("/a (A)");
  GlyphRef b = ByName("b"), sub{};
  PSObject out;
  EXPECT_EQ(Raised([&] { LookupCharString(&b, &out, &sub); }), int32_t(PSError::undefined) + 1);
  // This key carries 5 above the byte count and no kKeyByName, so it does not select by name.
  GlyphRef cid{g_gstate->madeFont, CurrentReadyFont(), 0, (5u << 8) | 1};
  EXPECT_EQ(Raised([&] { LookupCharString(&cid, &out, &sub); }), int32_t(PSError::invalidfont) + 1);
}

TEST_F(CharStringTest, AFontProcedureGetsItsSelectorAndTheFontOnTheDictionaryStack) {
  Font("/a (A)");
  // code, expected stack after the procedure (selector, then what it found)
  struct Row {
    const char* name;
    int32_t code;
    const char* glyph;
    std::string selector;
  } rows[] = {
      {"a glyph of glyphshow", kGlyphCodeDirect, "a", "/a"},
      {"a substitute with an Encoding code", kGlyphCodeSubstitute, "a", "97"},
      {"a substitute without one", kGlyphCodeSubstitute, "zzz", "/zzz"},
      {"a character code", 'a', "a", "97"},
  };
  for (const Row& r : rows) {
    GlyphRef g = ByName(r.glyph);
    g.code = r.code;
    // A string under the same key outside the font tells the two apart: only a lookup that reaches
    // the font first yields 3.
    ASSERT_EQ(RunString("/FontType (outer) def"), 0);
    uint32_t dicts = 0;
    RunShow([&](ShowContext*) {
      ASSERT_EQ(RunString("countdictstack"), 0);
      dicts = uint32_t(ObjInt(PopOperand()));
      PSObject proc;
      // The braces make RunString push the procedure instead of running it.
      ASSERT_EQ(RunString("{FontType countdictstack}"), 0);
      proc = PopOperand();
      RunGlyphProc(&g, proc);
    });
    ASSERT_EQ(OperandDepth(), 3u) << r.name;
    // Results come off in reverse order; the procedure saw two dictionaries more than were counted
    // before the call.
    EXPECT_EQ(ObjInt(PopOperand()), int32_t(dicts) + 2) << r.name;
    EXPECT_EQ(ObjInt(PopOperand()), 3) << r.name;  // the font's FontType, above userdict's
    PSObject selector = PopOperand();
    std::string text = IsType(selector, PSObjectType::Name) ? "/" + NameText(selector)
                                                            : std::to_string(ObjInt(selector));
    EXPECT_EQ(text, r.selector) << r.name;
  }
  GlyphRef cid{g_gstate->madeFont, CurrentReadyFont(), 0, (5u << 8) | 1};
  EXPECT_EQ(Raised([&] { RunShow([&](ShowContext*) { RunGlyphProc(&cid, MakeNull()); }); }),
            int32_t(PSError::invalidfont) + 1);
}

}  // namespace
