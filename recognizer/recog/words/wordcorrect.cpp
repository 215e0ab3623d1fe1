// WORD_MAKER's corrections of a reading the speller does not know: typical
// confusions tried against the dictionary, the speller's suggestions that
// fit the shapes of the characters they replace, readings with unreadable
// positions completed, look-alike digits and letters swapped by context,
// raised and small-capital characters normalized, and the confidence of
// punctuation words.
#include <cstdlib>
#include <cstring>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/speller.h"
#include "recognizer/recog/words/wordmaker.h"

namespace {

// Bounds the held texts in both the confusion and the suggestion search; each keeps them in a
// fixed array on the stack.
constexpr int32_t kMaxHeld = 6;

// One replacement to try. Pattern and replacement may differ in length, and a confusion that works
// both ways needs two rows.
struct Confusion {
  const char* pattern;
  const char* replacement;
};
// The order matters: texts are held as they are found, so once six are held the later rows can add
// nothing.
const Confusion kConfusions[] = {
    {"c", "e"}, {"o", "e"}, {"o", "a"}, {"I", "i"}, {"l", "i"},   {"e", "c"},   {"a", "s"},   {"c", "t"},   {"b", "h"},
    {"h", "b"}, {"C", "G"}, {"m", "rn"}, {"n", "ri"}, {"rn", "m"}, {"cc", "ee"}, {"fi", "fr"}, {"fr", "fi"}, {"nn", "rm"},
};

// A character without a class row gives -1. That lies outside every range tested in RateAlternate,
// so such a character can neither fit nor exclude a shape.
int32_t SizeA(char c) {
  const kwClassRow* row = GetClassRow(CharToClassIndex(static_cast<unsigned char>(c)));
  return row ? row->sizeA : -1;
}
int32_t SizeB(char c) {
  const kwClassRow* row = GetClassRow(CharToClassIndex(static_cast<unsigned char>(c)));
  return row ? row->sizeB : -1;
}

// The test for zero is needed because strchr also finds the terminating zero and would report it
// as contained.
bool Has(const char* text, char c) { return c && std::strchr(text, c) != nullptr; }
bool Letter(char c) { return IsLetterChar(c); }
bool Digit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Shifts the terminator down with the text and keeps the types in step with it. The last round
// reads types[n], so the array needs one entry beyond the text. Callers must fetch the length
// again afterwards.
void RemoveChar(char* text, int32_t* types, int32_t at) {
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  for (int32_t i = at; i < n; ++i) {
    text[i] = text[i + 1];
    if (types) types[i] = types[i + 1];
  }
}

// Stops at the end of the shorter text; the final comparison is true only if both end there, so a
// prefix does not count as equal.
bool CorrectionEqualsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return false;
  return *a == *b;
}

}  // namespace

// Replaces one occurrence of a confusion at a time and keeps the results the speller knows. If
// there are any, the original reading is lowered and they are added just above it; if there are
// none, its confidence stays as it was.
Status kwWordMakerKS::AddConfusionAlternates(KW_WORD& word, kwWordCandidate* candidate) {
  const char* text = candidate->result->GetString().GetText();
  if (std::strpbrk(text, "~&") || !std::strpbrk(w_.work, "1Iabcehlmno")) return kStatusNotApplicable;
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  char held[kMaxHeld][kWordTextChars];
  int32_t count = 0;
  kwBlackboard& bb = TheBlackboard();
  // Different rows can lead to the same word, so duplicates are dropped here. Once the array is
  // full, further texts are ignored.
  auto hold = [&](const char* t) {
    for (int32_t i = 0; i < count; ++i)
      if (std::strcmp(held[i], t) == 0) return;
    if (count < kMaxHeld) std::strcpy(held[count++], t);
  };
  char trial[kWordTextChars * 2];
  // All digits 1 are changed together, unlike the table rows, which change one place per trial. A
  // text with two of them would otherwise keep one and fail the dictionary.
  if (Has(text, '1')) {
    std::strcpy(trial, text);
    for (char* p = trial; *p; ++p)
      if (*p == '1') *p = 'i';
    if (bb.IsWordSpelled(trial)) hold(trial);
  }
  for (const Confusion& row : kConfusions) {
    const size_t pl = std::strlen(row.pattern), rl = std::strlen(row.replacement);
    // The search resumes one character further on, so overlapping places are tried too: "nn" is
    // found twice in "nnn".
    for (const char* at = std::strstr(text, row.pattern); at; at = std::strstr(at + 1, row.pattern)) {
      const size_t before = static_cast<size_t>(at - text);
      // The expression is the length after the replacement. A result that would not leave room for
      // the terminator in a held row is skipped, and the search goes on with the next place.
      if (n - pl + rl >= static_cast<size_t>(kWordTextChars)) continue;
      std::memcpy(trial, text, before);
      std::memcpy(trial + before, row.replacement, rl);
      std::strcpy(trial + before + rl, at + pl);
      // The count is tested first, so no more speller requests are made once nothing further can
      // be held.
      if (count < kMaxHeld && bb.IsWordSpelled(trial)) hold(trial);
    }
  }
  if (count == 0) return kStatusNotApplicable;
  kwWordResult* best = candidate->result;
  const int32_t conf = best->GetConfidence();
  // The better the reading, the more it loses. At 90 the step is 3, so the reading falls to 86 and
  // the alternates enter at 87; at 80 the step is 0, raised to 1, which gives 78 and 79.
  int32_t c = (conf - 78) / 4;
  if (c < 2) c = 1;
  best->SetConfidence(conf - c - 1);
  for (int32_t i = 0; i < count; ++i)
    if (Status s = AddAlternate(word, held[i], best->GetConfidence() + 1); s != kStatusOk) return s;
  return kStatusOk;
}

// Collects up to six speller suggestions, sorts them by how well their letters fit the ink, and
// adds one only if it is the sole one that fits. The original reading loses confidence even when
// no suggestion is accepted.
Status kwWordMakerKS::AddSuggestionAlternates(KW_WORD& word, kwWordCandidate* candidate) {
  const char* text = candidate->result->GetString().GetText();
  if (std::strpbrk(text, "~&")) return kStatusNotApplicable;
  kwBlackboard& bb = TheBlackboard();
  const char* alt = nullptr;
  if (!bb.GetFirstAlternate(0, text, &alt) || !alt) return kStatusNotApplicable;
  char held[kMaxHeld][kWordTextChars];
  int16_t rating[kMaxHeld];
  int32_t count = 0;
  do {
    if (std::strlen(alt) >= static_cast<size_t>(kWordTextChars)) continue;
    // Copied first: rating asks nothing of the speller, but the next request replaces the text.
    char copy[kWordTextChars];
    std::strcpy(copy, alt);
    const int16_t r = RateAlternate(word, candidate, copy);
    // Insertion in descending order of rating. Because equal ratings are passed over, suggestions
    // of the same rating keep the order in which the speller gave them.
    int32_t at = 0;
    while (at < count && rating[at] >= r) ++at;
    for (int32_t j = count; j > at; --j) {
      std::strcpy(held[j], held[j - 1]);
      rating[j] = rating[j - 1];
    }
    std::strcpy(held[at], copy);
    rating[at] = r;
    ++count;
  } while (count < kMaxHeld && bb.GetNextAlternate(text, &alt) && alt);
  kwWordResult* best = candidate->result;
  const int32_t conf = best->GetConfidence();
  // At 90 the reading falls by 3 to 87 and an accepted suggestion enters at 91; at 80 it falls by
  // 1 to 79 and the suggestion enters at 83.
  int32_t b = (conf - 78) / 4;
  if (b < 2) b = 1;
  best->SetConfidence(conf - b);
  // RateAlternate returns at most 1, so a second rating of 1 means that two suggestions fit
  // equally well and the choice would be arbitrary. More than three suggestions are also taken as
  // too uncertain.
  if (count > 3 || rating[0] <= 0 || (count > 1 && rating[1] >= 1)) return kStatusNotApplicable;
  for (int32_t i = 0; i < count; ++i) {
    if (rating[i] <= 0) continue;
    if (Status s = AddAlternate(word, held[i], best->GetConfidence() + 4); s != kStatusOk) return s;
  }
  return kStatusOk;
}

// Strips the common start and end of reading and suggestion, then compares the ink of the
// characters in between with the shapes of the letters meant to replace them. Returns 1 for a fit.
// Otherwise -10 means no usable difference, -6 a character read too surely to replace, -9 a wrong
// height or unknown x-height, and -8 a wrong lower edge.
int16_t kwWordMakerKS::RateAlternate(KW_WORD& word, kwWordCandidate* candidate, const char* A) {
  if (!candidate || !candidate->result || !A) return -10;
  const char* T = candidate->result->GetString().GetText();
  const int32_t n = static_cast<int32_t>(std::strlen(T)), m = static_cast<int32_t>(std::strlen(A));
  int32_t prefix = 0;
  while (prefix < n && prefix < m && T[prefix] == A[prefix]) ++prefix;
  // Equal texts, or one being the start of the other, leave no stretch to compare.
  if (prefix == n || prefix == m) return -10;
  int32_t tail = 0;
  while (tail < n && tail < m && T[n - 1 - tail] == A[m - 1 - tail]) ++tail;
  int32_t s = 1 + tail;
  // Start and end must not overlap; each text needs at least one differing position. For "hello"
  // and "helo" the start is 3 and the end 2, so 3 + 3 exceeds 5 and the pair is refused.
  if (tail >= n || tail >= m || prefix + s > n || prefix + s > m) return -10;
  // One character can supply several text positions, as a reading like "aH" does. Both borders
  // move outward until they no longer cut through such a character, because its ink can only be
  // measured whole.
  const int16_t* cop = candidate->charOfPosition;
  while (prefix > 0 && cop[prefix - 1] == cop[prefix]) --prefix;
  while (s > 1 && cop[n - s] == cop[n - s + 1]) --s;
  const int32_t suffix = s - 1;
  // The character objects of the differing stretch.
  KW_CHAR* chars[kWordTextChars];
  int32_t charCount = 0;
  const kwBBOList& children = word.GetChildren();
  for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode() && charCount < kWordTextChars;
       x = x->forward[0])
    if (x->object->GetType() == BBO_CHAR) chars[charCount++] = static_cast<KW_CHAR*>(x->object);
  const int32_t from = cop[prefix];
  // The end is exclusive: the character that supplies the first position of the common end, or the
  // character count when there is no common end.
  const int32_t to = suffix > 0 ? cop[n - suffix] : charCount;
  if (from < 0 || from >= charCount) return -10;
  kwRect box = chars[from]->Position();
  const int32_t base = chars[from]->GetBaseLine();
  for (int32_t k = from; k < to && k < charCount; ++k) {
    kwKSTableEntry* e = chars[k]->FirstKSEntry();
    // A character read with 80 or more is considered certain, so a suggestion that would replace
    // it is turned down whatever its shape.
    if (e && e->GetConfidence() >= 80) return -6;
    const kwRect& p = chars[k]->Position();
    if (p.top < box.top) box.top = p.top;
    if (p.left < box.left) box.left = p.left;
    if (p.bottom > box.bottom) box.bottom = p.bottom;
    if (p.right > box.right) box.right = p.right;
  }
  const int32_t x = word.GetXHeight(), c = word.GetCapHeight();
  if (x < 1) return -9;
  const int32_t top = box.top, bottom = box.bottom;
  // Looks only at the suggestion's replacement letters, from the common start up to the common
  // end.
  auto anyA = [&](int32_t lo, int32_t hi) {
    for (int32_t i = m - suffix - 1; i >= prefix; --i)
      if (SizeA(A[i]) >= lo && SizeA(A[i]) <= hi) return true;
    return false;
  };
  auto anyB = [&](std::initializer_list<int32_t> values) {
    for (int32_t i = m - suffix - 1; i >= prefix; --i)
      for (int32_t v : values)
        if (SizeB(A[i]) == v) return true;
    return false;
  };
  // The border lies three quarters of the way from x-height to cap height. With 20 and 28 it is
  // 26: ink up to there must be within 2 of the x-height and contain no tall letter, while higher
  // ink needs one. An unknown cap height is handled as low ink.
  if (c < 1 || 4 * (base - top) <= 3 * c + x) {
    const bool fits = std::abs(base - top - x) * 8 < x && (anyA(8, 12) || anyA(16, 16)) && !anyA(13, 15) &&
                      !anyA(17, 20);
    if (!fits) return -9;
  } else if (!anyA(17, 20)) {
    return -9;
  }
  const int32_t d = base - bottom;
  // A sixth of the x-height is tolerated around the baseline, so 3 at an x-height of 20. Beyond
  // that, ink ending above the line is refused and ink below it needs a letter whose sizeB is 1 or
  // 3; within it such letters are refused.
  if (std::abs(d) * 6 > x) {
    if ((bottom - base) * 6 <= x) return -8;
    if (!anyB({1, 3})) return -8;
  } else if (anyB({0, 1, 3}) || !anyB({2, 4, 5, 6, 13})) {
    return -8;
  }
  return 1;
}

// Lets the speller complete a reading with unreadable positions. At least one letter must have
// been read, as a pattern made only of gaps would match almost anything.
Status kwWordMakerKS::AddWildcardAlternates(KW_WORD& word, kwWordCandidate* candidate) {
  if (candidate->lowerCount + candidate->upperCount == 0) return kStatusNotApplicable;
  char pattern[kWordTextChars];
  // strncpy writes no terminator when the text fills the array, hence the explicit zero after it.
  std::strncpy(pattern, candidate->result->GetString().GetText(), kWordTextChars - 1);
  pattern[kWordTextChars - 1] = 0;
  for (char* p = pattern; *p; ++p)
    if (*p == '~') *p = '^';
  kwBlackboard& bb = TheBlackboard();
  const char* alt = nullptr;
  if (!bb.GetFirstAlternate(1, pattern, &alt) || !alt) return kStatusNotApplicable;
  const int32_t conf = candidate->result->GetConfidence();
  int32_t count = 0;
  do {
    ++count;
    // The first completion keeps the confidence of the reading and each later one gets 4 less:
    // conf, conf - 4, conf - 8.
    if (Status s = AddAlternate(word, alt, conf + 4 * (1 - count)); s != kStatusOk) return s;
  } while (count < 3 && bb.GetNextAlternate(pattern, &alt) && alt);
  return kStatusOk;
}

// Works in place and keeps the length. The steps build on each other: 0 and 1 may first become
// letters, and the later steps turn them back where the surroundings are numeric. Texts shorter
// than two characters stay as they are, which the accesses to T[1] and T[n - 2] rely on.
void FixDigitLetterConfusions(char* T) {
  const int32_t n = static_cast<int32_t>(std::strlen(T));
  if (n < 2 || !std::strpbrk(T, "lO01Io")) return;
  // Positions outside the text read as zero, which is neither digit, letter nor capital, so the
  // neighbour tests below need no bounds checks.
  auto at = [&](int32_t i) -> char { return i >= 0 && i < n ? T[i] : 0; };
  auto upper = [&](int32_t i) { return at(i) && IsUpperChar(at(i)); };
  auto digit = [&](int32_t i) { return Digit(at(i)); };
  auto letter = [&](int32_t i) { return at(i) && Letter(at(i)); };
  const bool manyDigits = std::strpbrk(T, "23456789") != nullptr;
  // Without a digit from 2 to 9, a 0 or 1 is more likely a letter: "b1ue" becomes "blue" and "A1B"
  // becomes "AIB". A 1 after a capital but not before one stays.
  if (!manyDigits) {
    for (int32_t i = 0; i < n; ++i) {
      if (T[i] == '0') {
        T[i] = 'O';
      } else if (T[i] == '1') {
        if (upper(i - 1) && upper(i + 1))
          T[i] = 'I';
        else if (!upper(i - 1))
          T[i] = 'l';
      } else if ((T[i] == '[' || T[i] == 'l') && upper(i - 1) && upper(i + 1)) {
        T[i] = 'I';
      }
    }
  }
  const char* numeric = "0123456789OlI\"#$%'()*+,/:<=>[]{|}~ -";
  bool allNumeric = true;
  for (int32_t i = 0; i < n; ++i)
    if (!std::strchr(numeric, T[i])) allNumeric = false;
  // Restores numbers that the step above turned into letters: "10" became "lO", which consists
  // only of characters from the list, and ends as "10" again.
  if (allNumeric) {
    for (int32_t i = 0; i < n; ++i) {
      if (T[i] == 'I' || T[i] == 'l') T[i] = '1';
      if (T[i] == 'O') T[i] = '0';
    }
    return;
  }
  if (manyDigits) {
    // Runs left to right on the changed text, so a repaired digit supports its neighbour: in
    // "2OOth" the first O becomes 0 because of the 2, the second because of that 0.
    for (int32_t i = 0; i < n; ++i) {
      const bool byDigit = digit(i + 1) || (i > 0 && digit(i - 1)) ||
                           (i > 1 && (at(i - 1) == '.' || at(i - 1) == ',') && digit(i - 2));
      if (byDigit) {
        if (T[i] == 'I' || T[i] == 'l') T[i] = '1';
        else if (T[i] == 'O') T[i] = '0';
        else if (T[i] == 'o' && !letter(i - 1) && !letter(i + 1)) T[i] = '0';
      } else if (T[i] == 'o' && i > 1 && (digit(i - 1) || digit(i - 2))) {
        T[i] = '0';
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      if (T[i] == 'l' && at(i + 1) == 'O') {
        T[i] = '1';
        T[i + 1] = '0';
      }
      // An O beside a point or comma, or at the very end, counts as zero even without a digit next
      // to it: "2BO" becomes "2B0".
      if (T[i] == 'O' && (at(i - 1) == '.' || at(i - 1) == ',' || at(i + 1) == '.' || at(i + 1) == ',' || i == n - 1))
        T[i] = '0';
    }
  }
  // Also needed for texts without a digit from 2 to 9: "No.10" was turned into "No.lO" above and
  // gets its number back here.
  if (n >= 2 && T[n - 2] == 'l' && T[n - 1] == 'O') {
    T[n - 2] = '1';
    T[n - 1] = '0';
  }
  // The same repair at the start of the text: "10th" has become "lOth" and is restored. Up to
  // three zeros after the leading 1 are covered.
  if (T[1] == 'O') {
    if (T[0] == 'l') {
      T[0] = '1';
      T[1] = '0';
      if (at(2) == 'O') {
        T[2] = '0';
        if (at(3) == 'O') T[3] = '0';
      }
    } else if (at(2) == 'O' && at(3) == 'O' && (T[0] == 'I' || Digit(T[0]))) {
      T[1] = T[2] = T[3] = '0';
      if (T[0] == 'I') T[0] = '1';
    }
  }
  if (char* p = std::strstr(T, "(O)")) p[1] = '0';
}

// Edits text and types together. In the types, 0 is a normal position, 1 a raised one and 3 a
// small capital. Isolated odd positions are turned into the punctuation or the degree sign they
// probably are.
bool NormalizeRaisedChars(char* text, int32_t* types) {
  int32_t n = static_cast<int32_t>(std::strlen(text));
  if (n <= 1) return false;
  // With two characters, raised before normal can equally be normal before lowered; the second
  // view is taken.
  if (n == 2 && types[0] == 1 && types[1] == 0) {
    types[0] = 0;
    types[1] = 2;
  }
  if (types[0] == 1 && !(Digit(text[0]) || std::strchr("abcC", text[0]))) types[0] = 0;
  // Each round lowers one letter, so the next search finds the one after it, and n rounds are
  // enough. The first letter that does not qualify ends the loop, and those behind it stay
  // unchanged.
  for (int32_t guard = 0; guard < n; ++guard) {
    const char* f = std::strpbrk(text, "COSUVWXZ");
    if (!f) break;
    const int32_t j = static_cast<int32_t>(f - text);
    if (!(j >= 2 && types[j - 1] == 0) && !(j + 1 < n && types[j + 1] == 0 && Letter(text[j + 1]))) break;
    if (types[j] != 3) break;
    text[j] = Lower(text[j]);
    types[j] = 0;
  }
  bool someSmall = false;
  for (int32_t i = 0; i < n; ++i)
    if (types[i] == 3 && Letter(text[i])) someSmall = true;
  // These letters look alike in both cases, so beside a real small capital a normal one is taken
  // as a small capital too. Must follow the loop above, which may have removed the last small
  // capital.
  if (someSmall) {
    for (int32_t guard = 0; guard < n; ++guard) {
      const char* f = std::strpbrk(text, "cosuvwxz");
      if (!f) break;
      const int32_t j = static_cast<int32_t>(f - text);
      if (types[j] != 0) break;
      text[j] = Upper(text[j]);
      types[j] = 3;
    }
  }
  // Finds the first position whose type differs from that of the start. The rules below centre on
  // it; a text of one uniform type needs none of them.
  int32_t k = 1;
  while (k < n && types[k] == types[0]) ++k;
  if (k == n) return true;
  if (n > 3 && text[0] == 'I' && text[1] == 'O' && !Letter(text[2])) {
    text[0] = '1';
    text[1] = '0';
    types[2] = 1;
    return false;
  }
  const bool lastOk = Letter(text[n - 1]) || types[n - 1] == 0;
  // A word the speller knows is normally left alone. The exceptions let the later rules run, as
  // when F or K follows the odd position and a degree sign is likely.
  if (TheBlackboard().IsWordSpelled(text) && lastOk && !Digit(text[n - 2]) &&
      (n < 3 || !(k + 1 < n && std::strchr("FK", text[k + 1]))) && !(k == 1 && text[0] == '`'))
    return true;
  if (types[k] == 1) {
    // A raised o or zero after a digit, or before C, F or K, is a degree sign: in "72oF" with a
    // raised o, position 2 is replaced.
    if (std::strchr("oO0", text[k]) && ((k > 0 && Digit(text[k - 1])) || (k + 1 < n && std::strchr("CFK", text[k + 1])))) {
      text[k] = static_cast<char>(0xB0);
      return true;
    }
    if (k > 0 && types[k - 1] == 0) {
      if (k + 1 < n && types[k + 1] == 0) {
        // A raised y before a final s is a misread apostrophe, so "Bobys" becomes "Bob's".
        if (n - k == 2 && std::strchr("yY", text[k]) && std::strchr("sS", text[k + 1])) {
          text[k] = '\'';
          types[k] = 0;
        } else if (k == 1 && (text[0] == '\'' || text[0] == '`') && std::strchr("$<4YycC", text[k])) {
          text[0] = '"';
          RemoveChar(text, types, k);
          n = static_cast<int32_t>(std::strlen(text));
        } else if (std::strchr("ouM", text[k])) {
          text[k] = '"';
          types[k] = 0;
        }
        if (k + 1 < n && IsLowerChar(text[k + 1])) {
          if (n == 3 && text[0] == 'l' && text[1] == 'o') {
            text[0] = '1';
            text[1] = '0';
            return true;
          }
          if (std::strcmp(text, "srd") == 0) text[0] = '3';
          return true;
        }
      } else if (k == n - 1 && std::strchr("ou", text[k])) {
        text[k] = '"';
        types[k] = 0;
        return true;
      }
    }
  }
  if (types[0] == 1 && k == 1 && Letter(text[0])) {
    if (!std::strchr("abcC", text[0])) {
      text[0] = '"';
      types[0] = 0;
      return true;
    }
    if (text[1] == '\'' || text[1] == '`') {
      text[0] = '"';
      types[0] = 0;
      RemoveChar(text, types, 1);
      n = static_cast<int32_t>(std::strlen(text));
    }
  }
  if (k < n && types[k] == 2 && k > 0 && types[k - 1] == 0) {
    if (!Digit(text[k]) && n > 5 && k < n - 1 && types[k + 1] == 0) return true;
    if (k == n - 1) {
      if (text[k] == ')') {
        text[k] = ',';
        return true;
      }
      // A lowered o at the end is taken for a full stop only if the speller knows the word without
      // it.
      if (text[k] == 'o') {
        char shorter[kWordTextChars];
        std::strncpy(shorter, text, static_cast<size_t>(k));
        shorter[k] = 0;
        if (TheBlackboard().IsWordSpelled(shorter)) {
          text[k] = '.';
          return true;
        }
      }
    }
  }
  return false;
}

// Settles which letters of a text with small capitals really are small capitals. Only letters
// whose two cases have the same shape are switched, since for others the shape itself decides.
bool NormalizeSmallCaps(char* text, int32_t* types) {
  int32_t n = static_cast<int32_t>(std::strlen(text));
  int32_t small = 0;
  for (int32_t i = 0; i < n; ++i)
    if (types[i] == 3 && Letter(text[i])) ++small;
  // True when at least half of the positions are small capitals. Then look-alike lower-case
  // letters are raised to match, and the opposite step is kept for a few short texts.
  const bool mostly = n <= 2 * small;
  bool step2 = true;
  if (mostly) {
    for (int32_t i = 0; i < n; ++i)
      if (std::strchr("cosuvwxz", text[i]) && text[i]) {
        text[i] = Upper(text[i]);
        types[i] = 3;
      }
    step2 = (n == 3 && IsLowerChar(text[0])) || CorrectionEqualsIgnoringCase(text, "SO");
  }
  if (step2) {
    for (int32_t guard = 0; guard < n; ++guard) {
      if (std::strcmp(text, "10W") == 0) {
        if (types[0] == 0 && types[1] == 3 && types[2] == 3) {
          std::strcpy(text, "low");
          return true;
        }
        break;
      }
      const char* f = std::strpbrk(text, "COSUVWXZ");
      if (!f) break;
      const int32_t j = static_cast<int32_t>(f - text);
      if (types[j] != 3) break;
      // The comparison ignores case because the text changes between rounds: "SO" becomes "sO"
      // after the first and must still match for the O to follow, giving "so".
      const bool lower = (j > 0 && types[j - 1] == 0) || (j + 1 < n && types[j + 1] == 0 && Letter(text[j + 1])) ||
                         (n >= 3 && types[1] == 0) || CorrectionEqualsIgnoringCase(text, "SO");
      if (!lower) break;
      text[j] = Lower(text[j]);
      types[j] = 0;
    }
  }
  bool allSmall = n > 0;
  for (int32_t i = 0; i < n; ++i)
    if (types[i] != 3 || !std::strchr("COSUVWXZ", text[i]) || !text[i]) allSmall = false;
  // When every letter is of the look-alike kind, nothing in the word proves capitals, so "COW"
  // becomes "cow".
  if (allSmall) {
    for (int32_t i = 0; i < n; ++i) text[i] = Lower(text[i]);
    return true;
  }
  for (int32_t i = 0; i + 1 < n; ++i)
    if (text[i] == 'n' && text[i + 1] == 'I' && types[i + 1] == 3) {
      text[i] = 'm';
      RemoveChar(text, types, i + 1);
      n = static_cast<int32_t>(std::strlen(text));
    }
  int32_t k = 0;
  while (k < n && types[k] != 3) ++k;
  if (k == n) return true;
  if (2 * k <= n || k < 5) {
    if (!mostly) return true;
    if (k == 0) {
      int32_t j = 0;
      while (j < n && types[j] != 0) ++j;
      if (j < n && Letter(text[j])) {
        if (types[n - 1] == 0) return true;
        if (j + 1 < n && types[j + 1] == 3) types[j] = 3;
      }
    }
    return false;
  }
  if (k >= 1 && text[k - 1] == 's' && k >= 2 && text[k - 2] == 'S') text[k - 1] = 'S';
  return true;
}

// Rates a word of punctuation: doubtful combinations are capped, and the rest is raised by a
// formula that depends on length. The text itself changes in one case only, "..," becoming "...".
int16_t PunctuationWordConfidence(int16_t c, char* T) {
  const int32_t n = static_cast<int32_t>(std::strlen(T));
  if (std::strpbrk(T, "~&+=@")) return c < 99 ? c : 99;
  if ((GetSpellerLanguage() != 8 && std::strstr(T, ",,")) || std::strstr(T, "\"\"") || std::strstr(T, "....,"))
    return c < 94 ? c : 94;
  if ((T[0] == '(' || IsUpperChar(T[0])) && std::strstr(T, "'\"")) return c < 94 ? c : 94;
  bool early = false;
  // The last position is left out, since these marks are normal at the end and doubtful only
  // before it.
  for (int32_t i = 0; i + 1 < n; ++i)
    if (std::strchr("!;:", T[i])) early = true;
  if (std::strncmp(T, "m-", 2) == 0 || ((T[0] == '\'' || T[0] == '`') && T[1] == '"') || early)
    return c < 94 ? c : 94;
  if (std::strcmp(T, "..,") == 0) T[2] = '.';
  // A row of four or more dots gets 98 whatever the incoming confidence; three dots go through the
  // formula instead.
  if (n > 3 && std::strspn(T, ".") == static_cast<size_t>(n)) return 98;
  int32_t v;
  // The two halves meet near 65 so that the order of scores is kept: for four characters 64 and 65
  // both give 89. For two characters 56 gives 73 and 80 gives 94. High inputs can exceed 99, which
  // the return caps.
  if (n == 7 || n == 8)
    v = c < 65 ? c * 23 / 16 : c * 11 / 32 + 70;
  else if (n == 4)
    v = c < 65 ? c * 89 / 64 : c * 27 / 64 + 62;
  else if (n < 9)
    v = c < 65 ? c * 21 / 16 : c * 5 / 8 + 44;
  else
    v = c < 65 ? c * 89 / 64 : c + 25;
  return static_cast<int16_t>(v > 99 ? 99 : v);
}
