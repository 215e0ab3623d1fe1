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
  Font("/a (A)");
  GlyphRef b = ByName("b"), sub{};
  PSObject out;
  EXPECT_EQ(Raised([&] { LookupCharString(&b, &out, &sub); }), int32_t(PSError::undefined) + 1);
  GlyphRef cid{g_gstate->madeFont, CurrentReadyFont(), 0, (5u << 8) | 1};
  EXPECT_EQ(Raised([&] { LookupCharString(&cid, &out, &sub); }), int32_t(PSError::invalidfont) + 1);
}

}  // namespace
