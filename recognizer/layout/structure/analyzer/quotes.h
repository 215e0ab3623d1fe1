// Typographic quotes: the straight double quote and apostrophe the
// recognizers read become the opening and closing quotes of code page 1252
// (0x91 to 0x94) in every result of a word, unless the word's font keeps
// straight quotes.
#pragma once
#include <cstdint>

class kwBBO;
class kwString;

// The verdict for the font of the last word seen; a new walk starts with Reset.
struct QuoteFontCache {
  int16_t lastFontId = -1;
  bool quoteFontOk = true;
  void Reset() {
    lastFontId = -1;
    quoteFontOk = true;
  }
};

// Rewrites the quotes of one text in place (its length kept).
void ConvertQuotesInText(kwString& text);
// The word's results, as its font allows.
void ConvertWordQuotes(kwBBO& word, QuoteFontCache& cache);
// Every word under the object (text regions and lines are descended into).
void ConvertQuotesUnder(kwBBO& object, QuoteFontCache& cache);
