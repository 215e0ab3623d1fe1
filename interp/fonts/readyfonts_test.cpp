// Ready fonts and the glyph cache, on fonts defined through the VM image.
#include "interp/fonts/readyfonts.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/fonts/fontids.h"
#include "interp/fonts/glyphcache.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/namecache.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/technologies.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/arbiter.h"
#include "interp/operands.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "tests/hostinterp.h"

namespace {

// Starts an interpreter for each test with two Type 3 fonts, F and G, whose BuildChar paints
// nothing. F at 12 is current, so CurrentReadyFont works at once, and selecting G is the usual way
// to let go of F's ready font.
class ReadyFontTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    // Set up before the fonts are defined; the tests count on F being a base font, kind 1.
    NewFontTechnology(3, 0);
    ASSERT_EQ(RunString("/F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                        "/Encoding StandardEncoding /BuildChar {pop pop} >> definefont pop "
                        "/G << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 500 500] "
                        "/Encoding StandardEncoding /BuildChar {pop pop} >> definefont pop "
                        "/F findfont 12 scalefont setfont"),
              0);
  }
  void TearDown() override { ForgetHostInterpreter(); }
  // A failure here leaves only Run itself; the calling test goes on.
  void Run(const char* text) { ASSERT_EQ(RunString(text), 0) << text; }
};

TEST_F(ReadyFontTest, TranslationIsIgnoredARotationMakesAnother) {
  ReadyFont* r = CurrentReadyFont();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(g_gstate->readyFont, r);
  EXPECT_EQ(r->kind, 1);
  // The made font's scale matrix times the transformation.
  EXPECT_FLOAT_EQ(r->matrix.a, 12 * g_gstate->ctm.a);
  uint32_t records = ReadyFontCacheForTest()->recordCount;
  // Only tx and ty change, and FindReadyFont clears them before it builds the key.
  Run("100 200 translate");
  EXPECT_EQ(CurrentReadyFont(), r);
  Run("1.00001 1.00001 scale");  // within 0.001 in every element, the same hash
  EXPECT_EQ(g_gstate->readyFont, nullptr);  // the matrix change dropped it
  EXPECT_EQ(CurrentReadyFont(), r);
  Run("90 rotate");
  ReadyFont* rotated = CurrentReadyFont();
  EXPECT_NE(rotated, r);
  EXPECT_EQ(ReadyFontCacheForTest()->recordCount, records + 1);
  // The state's single hold has moved from the old ready font to the rotated one.
  EXPECT_EQ(rotated->stateRefs, 1);
  EXPECT_EQ(r->stateRefs, 0);
}

TEST_F(ReadyFontTest, GlyphsPinTheirNamesAndKeepTheirReadyFontFromTheFirstReclaim) {
  ReadyFont* r = CurrentReadyFont();
  uint16_t names[3];
  int32_t uses[3];
  for (uint32_t i = 0; i < 3; ++i) {
    const char text[2] = {char('a' + i), 0};
    names[i] = GetNameIndex(1, reinterpret_cast<const uint8_t*>(text), true);
    // Read after GetNameIndex has added its own use, so a later difference comes from the glyphs
    // alone.
    uses[i] = NameUseCount(names[i]);
  }
  Fixed m[4] = {10 << 16, 0, 0, 0};
  // Adding 0x10000 marks the key as a name index. A CID stays below that, so the same number
  // without it is another glyph.
  for (uint16_t n : names) ASSERT_NE(AddGlyph(r, 0x10000 + n, nullptr, m, nullptr), nullptr);
  EXPECT_EQ(r->glyphs, 3);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(NameUseCount(names[i]), uses[i] + 1);
  EXPECT_NE(FindGlyph(r, 0x10000 + names[1]), nullptr);
  EXPECT_EQ(FindGlyph(r, names[1]), nullptr);  // a CID of the same number
  // Not current any more: mode 1 keeps a ready font of more than two glyphs, mode 0 takes it.
  Run("/G findfont 12 scalefont setfont");
  EXPECT_EQ(r->stateRefs, 0);
  uint32_t glyphs = GlyphCacheForTest()->recordCount;
  PurgeReadyFonts(1);
  // Three glyphs exceed the two that mode 1 would give up, so nothing was released.
  EXPECT_EQ(r->glyphs, 3);
  PurgeReadyFonts(0);
  // Mode 0 releases the ready font; its glyphs become orphans, and the flush removes them and
  // their holds on the names.
  EXPECT_EQ(GlyphCacheForTest()->recordCount, glyphs - 3);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(NameUseCount(names[i]), uses[i]);
}

TEST_F(ReadyFontTest, TheLowMemoryEventPurgesWhatNothingHolds) {
  ReadyFont* r = CurrentReadyFont();
  Fixed m[4] = {10 << 16, 0, 0, 0};
  ASSERT_NE(AddGlyph(r, 0x10000 + GetNameIndex(1, reinterpret_cast<const uint8_t*>("a"), true), nullptr, m, nullptr),
            nullptr);
  Run("/G findfont 12 scalefont setfont");
  // The ready font of G is now the one the graphics state holds, while r has one glyph and no
  // holder.
  ReadyFont* held = CurrentReadyFont();
  ASSERT_NE(AddGlyph(held, 77, nullptr, m, nullptr), nullptr);
  uint32_t readyFonts = ReadyFontCacheForTest()->recordCount;
  // The first reclaim stage leaves the caches alone.
  GlyphCacheMemoryEvent(kMemOpReclaim, nullptr);
  EXPECT_EQ(r->glyphs, 1);
  // Low memory: the glyphs of the ready font no state holds go with it; the
  // current one stays, its glyph too while a show says it is in use.
  GlyphsInUse use{0, held};
  SetGlyphsInUse(&use);
  GlyphCacheMemoryEvent(kMemOpReclaimHard, nullptr);
  // The record is a local variable, so it is withdrawn before the next event, which then tests the
  // glyph without protection.
  SetGlyphsInUse(nullptr);
  EXPECT_EQ(ReadyFontCacheForTest()->recordCount, readyFonts - 1);
  EXPECT_EQ(held->glyphs, 1);
  EXPECT_NE(FindGlyph(held, 77), nullptr);
  GlyphCacheMemoryEvent(kMemOpReclaimHard, nullptr);
  // Without the show the glyph goes, yet its ready font stays because the graphics state still
  // holds it.
  EXPECT_EQ(FindGlyph(held, 77), nullptr);
  EXPECT_EQ(CurrentReadyFont(), held);
}

TEST_F(ReadyFontTest, GlyphKeysOfTwoReadyFontsShareABucketApart) {
  ReadyFont* r = CurrentReadyFont();
  Run("/G findfont 12 scalefont setfont");
  ReadyFont* s = CurrentReadyFont();
  ASSERT_NE(r, s);
  // Forces equal hashes; with the same key 77 as well, only the ready font itself can tell the two
  // glyphs apart.
  s->glyphHash = r->glyphHash;
  Fixed m[4] = {};
  GlyphRecord* g1 = AddGlyph(r, 77, nullptr, m, nullptr);
  GlyphRecord* g2 = AddGlyph(s, 77, nullptr, m, nullptr);
  EXPECT_EQ(FindGlyph(r, 77), g1);
  EXPECT_EQ(FindGlyph(s, 77), g2);
}

TEST_F(ReadyFontTest, MetricBoundsGrowOutwardUntilAnAdvanceChangesSign) {
  ReadyFont* r = CurrentReadyFont();
  ASSERT_TRUE(r->flags & kReadyBoundsValid);
  uint16_t bitmap[2] = {5, 7};
  // An advance of a little over 3, a bitmap offset of 2 and -1, and a bitmap of 5 by 7.
  Fixed m1[4] = {(3 << 16) + 1000, 0, 2 << 16, -(1 << 16)};
  AddGlyph(r, 1, bitmap, m1, nullptr);
  EXPECT_EQ(r->bounds[0], 4);  // integer part + 1
  EXPECT_EQ(r->bounds[2], 0);
  // Offset plus size plus a margin of 2, which gives 9 here and 8 for the vertical bound below.
  EXPECT_EQ(r->bounds[3], 2 + 5 + 2);
  EXPECT_EQ(r->bounds[4], -1);
  EXPECT_EQ(r->bounds[5], -1 + 7 + 2);
  // The first advance was positive. One of -2 cannot be covered by the same bounds, so they lose
  // their valid flag.
  Fixed m2[4] = {-(2 << 16), 0, 0, 0};
  AddGlyph(r, 2, nullptr, m2, nullptr);
  EXPECT_FALSE(r->flags & kReadyBoundsValid);
}

TEST_F(ReadyFontTest, AMadeFontOfASavedStateSurvivesAForcedReclaim) {
  // gsave keeps the state with the 33-unit font while G becomes current, so only the saved state
  // holds that made font.
  Run("/F findfont 33 scalefont setfont gsave /G findfont 12 scalefont setfont");
  MadeFont* held = nullptr;
  FixedRecordCache* c = MakeFontCacheForTest();
  // Searches every chain by scale, since asking for the made font through a lookup could itself
  // change the cache.
  for (FixedCacheBucket* b = c->firstBucket; b <= c->lastBucket; ++b)
    for (void* r = b->head; r != b; r = RecordLink(r))
      if (static_cast<MadeFont*>(r)->key.scale.a == 33) held = static_cast<MadeFont*>(r);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->stateRefs, 1);  // the saved state's
  // Sweeps as many records as the cache has in forced mode, so only the hold can save this one.
  FixedCacheForcedSweep(c, c->recordCount, kMadeForced);
  EXPECT_NE(held->key.fid, 0u);
  EXPECT_EQ(ObjType(held->madeDict), PSObjectType::Dictionary);
  // 0.001 times 33 is 0.033: grestore brings back the scaled dictionary and not the plain one.
  Run("grestore currentfont /FontMatrix get 0 get 0.033 sub abs 0.00001 lt");
  EXPECT_TRUE(PopBoolean());
}

// Inside, the made font is current with a temporary dictionary of its own.
int32_t InsideMadeFont(void* data) {
  auto* seen = static_cast<PSObject*>(data);
  *seen = g_gstate->font;
  // An arbitrary result that RunWithMadeFont has to hand back unchanged.
  return 7;
}

TEST_F(ReadyFontTest, RunWithMadeFontGivesAMadeFontWithoutDictionaryATemporaryOne) {
  PSObject before = g_gstate->font;
  ASSERT_EQ(RunString("/F findfont"), 0);
  PSObject f;
  PopDict(&f);
  Matrix m{3, 0, 0, 3, 0, 0};
  uint32_t records = MakeFontCacheForTest()->recordCount;
  // Asking by matrix gives a made font without a dictionary, unlike scalefont in the other tests.
  MadeFont* made = FindMadeFont(f, m);
  EXPECT_EQ(MakeFontCacheForTest()->recordCount, records + 1);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(ObjType(made->madeDict), PSObjectType::Dictionary);
  FontIDRecord* id = FindFontIDRecord(made->key.fid);
  // Taken before the run, to show that the temporary dictionary leaves no reference on the
  // identity.
  uint32_t dictRefs = id->dictRefs;
  PSObject seen;
  EXPECT_EQ(RunWithMadeFont(made, InsideMadeFont, &seen), 7);
  ASSERT_EQ(ObjType(seen), PSObjectType::Dictionary);
  EXPECT_NE(seen.value, before.value);
  // The state has its former font again, although the callback saw a different dictionary.
  EXPECT_EQ(g_gstate->font.value, before.value);
  EXPECT_EQ(id->dictRefs, dictRefs);
  // Without a dictionary it went with the last graphics state that held it.
  EXPECT_EQ(MakeFontCacheForTest()->recordCount, records);
}

TEST_F(ReadyFontTest, OrphanGlyphsGoAndTheOthersStayFindableThroughCompaction) {
  ReadyFont* a = CurrentReadyFont();
  Run("/G findfont 12 scalefont setfont");
  ReadyFont* b = CurrentReadyFont();
  Fixed m[4] = {};
  // Even keys go to a and odd ones to b in turn, so both kinds lie mixed in memory and removing
  // those of a leaves gaps that compaction has to close.
  for (uint32_t k = 0; k < 600; ++k) {
    ASSERT_NE(AddGlyph(a, 2 * k, nullptr, m, nullptr), nullptr);
    ASSERT_NE(AddGlyph(b, 2 * k + 1, nullptr, m, nullptr), nullptr);
  }
  // The glyphs of a go with their ready font (b stays current in a saved
  // state); the pages of b's glyphs are compacted.
  Run("gsave /F findfont 13 scalefont setfont");
  // Mode 0 ignores the 600 glyphs of a, which no state holds; the state saved by gsave protects b.
  PurgeReadyFonts(0);
  PageArbiterOps* arbiter = PageArbiter();
  arbiter->PurgeAndCompact(arbiter);
  for (uint32_t k = 0; k < 600; ++k) {
    // Compaction may have moved the record, so it is looked up afresh and both its key and its
    // owner are checked.
    GlyphRecord* g = FindGlyph(b, 2 * k + 1);
    ASSERT_NE(g, nullptr) << k;
    EXPECT_EQ(g->key, 2 * k + 1);
    EXPECT_EQ(g->ready, b);
    EXPECT_EQ(FindGlyph(a, 2 * k), nullptr);
  }
  EXPECT_EQ(b->glyphs, 600);
}

TEST_F(ReadyFontTest, ObjectToFixedSaturatesIntegers) {
  // A Fixed has 16 integer bits with sign, so 40000 is beyond 32767 and stops at the largest
  // value, and -40000 at the smallest. In range the value is multiplied by 65536: 1.5 gives 98304.
  EXPECT_EQ(ObjectToFixed(MakeInteger(40000)), 0x7FFFFFFF);
  EXPECT_EQ(ObjectToFixed(MakeInteger(-40000)), Fixed(0x80000000u));
  EXPECT_EQ(ObjectToFixed(MakeInteger(-3)), -3 * 65536);
  EXPECT_EQ(ObjectToFixed(MakeReal(1.5f)), 98304);
}

}  // namespace
