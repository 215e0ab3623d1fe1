// Typographic quotes: closing and opening forms by the neighbouring
// characters, the nineties' year form, and fonts that keep straight quotes.
#include "recognizer/layout/structure/analyzer/quotes.h"

#include "recognizer/app/appservices.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/layout/structure/analyzer/analyzerfixture.h"

namespace {

// Converts a copy held in a kwString, so the literals of the table stay as they are.
std::string Converted(const char* text) {
  kwString s(text);
  ConvertQuotesInText(s);
  return s.GetText();
}

TEST(QuotesTest, ClosingAndOpeningForms) {
  ResetRecognizerState();
  // Digits and letters after a quote in the expected texts are written as escapes where they are
  // hex digits, since a hex escape takes in all the hex digits that follow: \x92 and a plain 9
  // would be read as one longer escape.
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"don't", "don\x92t"},
      {"\"word\"", "\x93word\x94"},
      {"'95s", "\x92\x39\x35s"},
      {"'95x", "\x91\x39\x35x"},
      {"\"", "\x94"},
      {"'", "\x92"},
      {"'tis", "\x91tis"},
      {"end.\"", "end.\x94"},
      {"(\"a", "(\x93\x61"},
      {"plain", "plain"},
  };
  for (const Row& r : rows) EXPECT_EQ(Converted(r.in), std::string(r.out)) << r.in;
}

class QuoteFontTest : public AnalyzerTest {};

// The order of the four calls matters, because each one starts from the cache the one before left.
TEST_F(QuoteFontTest, ExemptFontKeepsStraightQuotesAndIsAskedOnce) {
  kwFontTable& table = DocumentFontTable();
  kwFontRecord* exempt = nullptr;
  ASSERT_EQ(table.AddFont(&exempt), kStatusOk);
  exempt->quoteExempt = 1;
  kwFontRecord* plain = nullptr;
  ASSERT_EQ(table.AddFont(&plain), kStatusOk);
  kwRegion* r = Region(kwRect(0, 100, 0, 1000));
  kwTextLine* l = Line(r, kwRect(0, 30, 0, 900));
  KW_WORD* first = Word(l, kwRect(0, 30, 0, 100), "it's");
  KW_WORD* second = Word(l, kwRect(0, 30, 200, 300), "he's");
  KW_WORD* third = Word(l, kwRect(0, 30, 400, 500), "we're");
  KW_WORD* none = Word(l, kwRect(0, 30, 600, 700), "'x'");
  first->scannedFontID = exempt->index;
  second->scannedFontID = exempt->index;
  third->scannedFontID = plain->index;
  // By the time this word is converted the cache holds the plain font's index, so -1 differs from
  // it and the word is left at the test for a negative id.
  none->scannedFontID = -1;
  QuoteFontCache cache;
  ConvertWordQuotes(*first, cache);
  // The table's answer is kept for the font: clearing the record now changes nothing.
  exempt->quoteExempt = 0;
  // Still straight although the record is now cleared: the id equals the cached one, so the table
  // is not asked.
  ConvertWordQuotes(*second, cache);
  // A new font id replaces the exempt verdict, and the apostrophe after e closes.
  ConvertWordQuotes(*third, cache);
  const int16_t before = cache.lastFontId;
  ConvertWordQuotes(*none, cache);
  auto text = [](KW_WORD* w) { return std::string(static_cast<kwWordResult*>(w->FirstKSEntry())->GetString().GetText()); };
  EXPECT_EQ(text(first), "it's");
  EXPECT_EQ(text(second), "he's");
  EXPECT_EQ(text(third), "we\x92re");
  EXPECT_EQ(text(none), "'x'");  // no font: skipped, the cache kept
  EXPECT_EQ(cache.lastFontId, before);
}

}  // namespace
