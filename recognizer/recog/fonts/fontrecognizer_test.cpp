/*
 * Checks font recognition on fonts built from the database's own measurements, so the right answer
 * is known beforehand. The fixture loads the database and sets the resolution, FontLike makes a
 * font record that looks as if it had been set in a given face, and the tests call RecognizeFont
 * or SortFontsBySamples directly instead of running over a page. The cases cover matching by face,
 * the forced face, the default face, symbol fonts and the order of fonts.
 */
#include "recognizer/recog/fonts/fontrecognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "recognizer/app/fontdb.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

// Font recognition against the build's font database (the faces of fonts-urw-base35).
class FontRecognizerTest : public RecTest {
 protected:
  // Pools come first because the later steps allocate. The resolution is set by hand, as RunOnBBO,
  // which would read it from the page, is not called.
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
    ASSERT_EQ(LoadFontDatabase(), kStatusOk);
    ASSERT_GT(FontDatabaseGlobals().count, 10);
    ks_.yRes = 300;
    ks_.xRes = 300;
  }
  void TearDown() override {
    // Its sorted fonts go before their pool.
    PoolFree(ks_.sortedFonts);
    // Set to null because the destructor of ks_ frees the pointer again, after the pools are gone.
    ks_.sortedFonts = nullptr;
    RecTest::TearDown();
  }
  // Name and style are both needed, since a family's faces share one name: "Nimbus Sans" appears
  // below with styles 1 and 2.
  static const FontDBEntry* Face(const char* name, int16_t style) {
    for (const FontDBEntry* e = FontDatabaseGlobals().first; e; e = e->next)
      if (std::strcmp(e->GetName(), name) == 0 && e->head.style == style) return e;
    return nullptr;
  }
  // Has no range check, so the code must be one that the database covers.
  static int16_t Height(const FontDBEntry& e, int32_t code) { return e.chars[code - kFontDBFirstCode].height; }
  static int16_t Width(const FontDBEntry& e, int32_t code) { return e.chars[code - kFontDBFirstCode].width; }
  // A font as the segregator would gather it from a page set in the face at
  // the em (pixels): the letters' boxes, x-height, cap height, stems
  // (eighths of a pixel), serifs and slant.
  kwFontRecord* FontLike(const FontDBEntry& face, float em, int32_t samplesPerChar, float serif, float italic) {
    kwFontRecord* f = nullptr;
    EXPECT_EQ(DocumentFontTable().AddFont(&f), kStatusOk);
    // Samples all 52 letters, so samplesPerChar = 3 gives 156 samples, enough to pass the limit of
    // 100 for the bold variant rule.
    for (const char* p = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"; *p; ++p)
      for (int32_t i = 0; i < samplesPerChar; ++i)
        EXPECT_EQ(f->AddCharSample(*p, std::lround(Width(face, *p) * 0.001f * em),
                                   std::lround(Height(face, *p) * 0.001f * em), 100, -1),
                  kStatusOk);
    // The stem is the face's own ratio times its x-height in pixels, so dividing the two again in
    // RecognizeFont comes back to that ratio, apart from rounding.
    const float stem = face.secondRatio * face.head.secondMeasure * 0.001f * em;
    for (int32_t i = 0; i < 20; ++i) {
      f->s[2].Add(static_cast<int16_t>(std::lround(face.head.secondMeasure * 0.001f * em)));
      f->s[1].Add(static_cast<int16_t>(std::lround(face.head.firstMeasure * 0.001f * em)));
      // Only the small-letter stems are filled; RecognizeFont uses them for the capitals too.
      EXPECT_EQ(f->h2.Add(static_cast<int32_t>(std::lround(stem * 8))), kStatusOk);
      f->s[0].Add(static_cast<int16_t>(serif));
      f->s[5].Add(static_cast<int16_t>(italic));
    }
    return f;
  }

  kwFontRecognizerKS ks_;
};

TEST_F(FontRecognizerTest, AFontIsNamedAfterTheFaceItWasSetIn) {
  struct Case {
    const char* face;
    int16_t style;
    float serif, italic;
    float em;
    int16_t points;
  };
  // The points follow from the em at 300 dpi: 41.7 * 72 / 300 is about 10, 58.3 gives 14 and 37.5
  // gives 9. The slant of -12 lies below the limit of -8 and so asks for an italic face.
  const Case cases[] = {
      {"Nimbus Roman", 0, 3, 0, 41.7f, 10},
      {"Nimbus Sans", 1, 0, 0, 58.3f, 14},
      {"Nimbus Mono PS", 0, 3, 0, 37.5f, 9},
      {"Nimbus Sans", 2, 0, -12, 41.7f, 10},
  };
  for (const Case& c : cases) {
    const FontDBEntry* face = Face(c.face, c.style);
    ASSERT_NE(face, nullptr) << c.face;
    // As the first font it has no earlier fonts to compare with, so sortedFonts may stay null.
    ks_.currentFont = 0;
    kwFontRecord* f = FontLike(*face, c.em, 3, c.serif, c.italic);
    ASSERT_EQ(ks_.RecognizeFont(*f), kStatusOk);
    EXPECT_STREQ(f->faceName, c.face);
    EXPECT_EQ(f->style, c.style) << c.face;
    EXPECT_EQ(f->pointSize, c.points) << c.face;
    EXPECT_EQ(f->flagB, 0) << c.face;  // a face of its own, not the default
    EXPECT_EQ((f->flags & 4) != 0, (face->head.flags & kFaceSerif) != 0) << c.face;
  }
}

TEST_F(FontRecognizerTest, CourierOnlyConsidersTheFirstFaceAlone) {
  const FontDBEntry* first = FontDatabaseGlobals().first;
  // The parameter counts from 1, the stored index from 0.
  ASSERT_EQ(ks_.SetParameter(kCourierOnlyParam, 1), kStatusOk);
  EXPECT_EQ(ks_.forcedFace, 0);
  // An italic sans font still gets the first face.
  kwFontRecord* f = FontLike(*Face("Nimbus Sans", 2), 41.7f, 3, 0, -12);
  ASSERT_EQ(ks_.RecognizeFont(*f), kStatusOk);
  EXPECT_STREQ(f->faceName, first->GetName());
  EXPECT_EQ(f->style, first->head.style);
  // An id the class does not handle goes to the base class, which refuses it.
  EXPECT_EQ(ks_.SetParameter(99, 1), kStatusWrongObject);
}

// The fonts here have an x-height but no letter samples, so no face gets a shape score and the
// default face is taken. The em then comes from the x-height alone.
TEST_F(FontRecognizerTest, WithoutShapesTheDefaultFaceAndAbove20PointsBold) {
  const FontDBEntry* def = FindFontDatabaseEntry(FontDatabaseGlobals().defaultId);
  ASSERT_NE(def, nullptr);
  // The 20-point em at 300 dpi is 83 pixels: at or above it the style is 1.
  struct Case {
    float xHeight;
    int16_t style;
  };
  const float perEm = def->head.secondMeasure * 0.001f;
  // The em is cut to whole pixels: 83.6 becomes 83 and reaches the limit, 82.2 becomes 82 and
  // stays below it, and 41.0 is far below.
  const Case cases[] = {{83.6f * perEm, 1}, {82.2f * perEm, def->head.style}, {41.0f * perEm, def->head.style}};
  for (const Case& c : cases) {
    kwFontRecord* f = nullptr;
    ASSERT_EQ(DocumentFontTable().AddFont(&f), kStatusOk);
    // Count and mean are written directly because Add is given whole pixels elsewhere, and these
    // cases need a fractional mean.
    f->s[2].count = 5;
    f->s[2].mean = c.xHeight;
    ASSERT_EQ(ks_.RecognizeFont(*f), kStatusOk);
    EXPECT_STREQ(f->faceName, def->GetName());
    EXPECT_EQ(f->flagB, 1);
    EXPECT_EQ(f->style, c.style) << c.xHeight / perEm;
    EXPECT_EQ(f->pointSize, std::lround(72.0 / 300 * ks_.EstimateEmSize(*f, *def)));
  }
  // No height statistic at all: the database's defaults, 9012.
  kwFontRecord* bare = nullptr;
  ASSERT_EQ(DocumentFontTable().AddFont(&bare), kStatusOk);
  // The call fails, yet the name and size checked below are set, because RecognizeFont writes the
  // defaults before it looks for a height.
  EXPECT_EQ(ks_.RecognizeFont(*bare), kStatusBadArgument);
  EXPECT_STREQ(bare->faceName, GetDefaultFontFace());
  EXPECT_EQ(bare->pointSize, FontDatabaseGlobals().defaultPointSize);
}

TEST_F(FontRecognizerTest, ASymbolFontTakesTheDatabasesFirstSymbolFace) {
  kwFontRecord* f = nullptr;
  ASSERT_EQ(DocumentFontTable().AddFont(&f), kStatusOk);
  // Bit 0 sends the font down the symbol branch, which needs neither stems nor letter widths.
  f->flags = 1;
  kwFontChar* a = f->MakeCharEntry('a');
  ASSERT_NE(a, nullptr);
  // Heights of 'a' alone set the size: a mean of 50 gives 17 points below.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(a->c1.Add(50), kStatusOk);
  ASSERT_EQ(ks_.RecognizeFont(*f), kStatusOk);
  const FontDBEntry* symbol = FontDatabaseGlobals().first;
  while (symbol && !(symbol->head.flags & kFaceSymbol)) symbol = symbol->next;
  ASSERT_NE(symbol, nullptr);
  EXPECT_STREQ(f->faceName, symbol->GetName());
  EXPECT_EQ(f->pointSize, static_cast<int16_t>((50 * 1.4492754f - 0.5f) * 72 / 300 + 0.5f));
  EXPECT_EQ(f->flagB, 0);
}

// The fonts hold 52, 208 and 104 letter samples and are added in an order that is not the sorted
// one, so the table's own order would fail the test.
TEST_F(FontRecognizerTest, FontsAreRecognizedMostSamplesFirst) {
  const FontDBEntry* roman = Face("Nimbus Roman", 0);
  kwFontRecord* few = FontLike(*roman, 41.7f, 1, 3, 0);
  kwFontRecord* many = FontLike(*roman, 41.7f, 4, 3, 0);
  kwFontRecord* middle = FontLike(*Face("Nimbus Sans", 1), 58.3f, 2, 0, 0);
  ASSERT_EQ(ks_.SortFontsBySamples(), kStatusOk);
  ASSERT_EQ(ks_.fontCount, 3);
  EXPECT_EQ(ks_.sortedFonts[0], many);
  EXPECT_EQ(ks_.sortedFonts[1], middle);
  EXPECT_EQ(ks_.sortedFonts[2], few);
}

}  // namespace
