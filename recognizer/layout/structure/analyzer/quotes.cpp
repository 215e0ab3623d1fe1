/*
 * Turns the straight quotes in a word's recognition results into opening and closing ones.
 * ConvertQuotesUnder descends through text regions and lines to the words, ConvertWordQuotes lets
 * the word's font decide, and ConvertQuotesInText picks each form from the neighbouring
 * characters. The caller's cache travels through the whole walk, so a run of words in one font
 * asks the font table once.
 */
#include "recognizer/layout/structure/analyzer/quotes.h"

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

bool IsQuote(uint8_t c) { return c == 0x22 || c == 0x27; }

kwCharClass ClassOf(uint8_t c) {
  kwCharClass cc;
  cc.Init();
  int32_t index = CharToClassIndex(c);
  if (index >= 0) cc.SetClass(index);
  return cc;
}

// A character without a class is neither punctuation nor a digit.
bool IsPunct(uint8_t c) {
  kwCharClass cc = ClassOf(c);
  return cc.index >= 0 && IsPunctClass(cc);
}

bool IsDigitChar(uint8_t c) {
  kwCharClass cc = ClassOf(c);
  return cc.index >= 0 && cc.IsDigit();
}

}  // namespace

void ConvertQuotesInText(kwString& text) {
  const int32_t n = text.GetLength();
  if (n <= 0) return;
  auto at = [&](int32_t k) { return static_cast<uint8_t>(*text.CharAt(k)); };
  // Going backwards, the character after k is already converted if it was a quote, while the one
  // before is still as read. In "word" with its double quotes, the last follows d and closes
  // (0x94); the first has no character before it and a letter after it, so it opens (0x93).
  for (int32_t k = n - 1; k >= 0; --k) {
    const uint8_t c = at(k);
    if (!IsQuote(c)) continue;
    bool closing;
    if (k > 0 && !IsPunct(at(k - 1)))
      closing = true;
    else if (k == n - 1)
      closing = true;
    else if (IsPunct(at(k + 1)))
      closing = true;
    else
      // An apostrophe before two digits and a small s, as in '95s, closes.
      closing = c == 0x27 && k == 0 && n >= 4 && IsDigitChar(at(1)) && IsDigitChar(at(2)) && at(3) == 's';
    const uint8_t out = c == 0x22 ? (closing ? 0x94 : 0x93) : (closing ? 0x92 : 0x91);
    *text.CharAt(k) = static_cast<char>(out);
  }
}

void ConvertWordQuotes(kwBBO& word, QuoteFontCache& cache) {
  auto* w = dynamic_cast<KW_WORD*>(&word);
  const int32_t id = w ? w->GetFontId() : -1;
  if (id == cache.lastFontId) {
    if (!cache.quoteFontOk) return;
  } else {
    // Leaving before the cache is written keeps the last font's verdict for the next word in that
    // font.
    if (id < 0) return;
    cache.lastFontId = static_cast<int16_t>(id);
    kwFontFacts facts;
    // A font the table has no facts for counts as not exempt, so its words are converted.
    if (FontTableFacts(false, id, &facts) && facts.quoteExempt == 1) {
      cache.quoteFontOk = false;
      return;
    }
    cache.quoteFontOk = true;
  }
  if (!word.GetKSTable()) return;
  const int32_t entries = word.GetKSTable()->GetCount();
  for (int32_t i = 0; i < entries; ++i) {
    kwKSTableEntry* e = word.GetKSEntry(i);
    if (!e) continue;
    // Entries of other kinds carry no text to rewrite and are passed over.
    if (auto* r = dynamic_cast<kwWordResult*>(e)) ConvertQuotesInText(r->MutableString());
  }
}

void ConvertQuotesUnder(kwBBO& object, QuoteFontCache& cache) {
  for (const kwBBOList::Node* x = object.GetChildren().FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    kwBBO* c = x->object;
    if (c->GetType() == BBO_WORD)
      ConvertWordQuotes(*c, cache);
    else if (c->GetType() == BBO_TEXT_REGION || c->GetType() == BBO_TEXT_LINE)
      ConvertQuotesUnder(*c, cache);
  }
}
