// The merger's last steps on a line: leader dots and bullets split off the
// words they were read with, each part a word of its own with a result of
// its own, and single bullet words given the symbol font's glyph.
#include <cstdio>
#include <cstring>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/keyedlist.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/recog/words/childarray.h"
#include "recognizer/recog/words/wordbuilder.h"
#include "recognizer/recog/words/wordmaker.h"
#include "recognizer/recog/words/wordmerger.h"

namespace {

// FindBulletSplit writes this code over an O it takes for a bullet, so the part split off ends in
// a real bullet character.
constexpr uint8_t kBulletGlyph = 0x95;
constexpr uint8_t kLeftDoubleQuote = 0x93;
// Characters a split moves at most.
constexpr int32_t kMovedChars = 25;
// Work texts: a word's text and room for a repair one character longer.
constexpr int32_t kWorkChars = kWordTextChars + 2;

// An empty text is refused, so a rest with nothing left does not pass for a run of marks.
bool OnlyOf(const char* t, const char* set) {
  if (!*t) return false;
  for (; *t; ++t)
    if (!std::strchr(set, *t)) return false;
  return true;
}

bool AllSame(const char* t, char c) {
  if (!*t) return false;
  for (; *t; ++t)
    if (*t != c) return false;
  return true;
}

bool IsSpelled(const char* t) { return TheBlackboard().IsWordSpelled(t); }

// Accepted as a word of its own: no inner "!", ";" or ":" and no ",.".
bool CleanPunctuation(const char* t, bool quotes) {
  // The first of these marks may stand only at the very end: "ab:" passes, "a:b" fails, and "ab!!"
  // fails too because its first "!" is not the last character.
  const char* first = std::strpbrk(t, "!;:");
  const auto n = static_cast<int32_t>(std::strlen(t));
  if (first && first - t != n - 1) return false;
  if (std::strstr(t, ",.")) return false;
  // SplitOneWord asks for this test on the part split off but not on the rest.
  if (quotes) {
    const char twoQuotes[3] = {static_cast<char>(kLeftDoubleQuote), static_cast<char>(kLeftDoubleQuote), 0};
    if (std::strstr(t, twoQuotes)) return false;
  }
  return true;
}

// Entry 0 is the top of the word's result table; the cast gives null when that entry is missing or
// is not a word result, and callers skip such words.
kwWordResult* BestResultOf(kwBBO* bbo) { return dynamic_cast<kwWordResult*>(bbo->GetKSEntry(0)); }

// The CHAR children of a word.
int32_t Chars(KW_WORD& word, kwBBO** out, int32_t max) {
  // Children of other types are passed over, and counting stops at max, so a caller asking for two
  // learns only whether there are at least two.
  int32_t n = 0;
  const kwBBOList& children = word.GetChildren();
  for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode() && n < max; x = x->forward[0])
    if (x->object->GetType() == BBO_CHAR) out[n++] = x->object;
  return n;
}

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// text with what at position at replaced by with, into out; false when it would not fit.
bool Replace(char* out, const char* text, int32_t at, int32_t whatLength, const char* with) {
  // The terminator needs a place as well, hence ">=". With "tirne", at 2, length 2 and "m", the
  // head "ti", the "m" and the tail "e" with its terminator make "time".
  const auto n = static_cast<int32_t>(std::strlen(text));
  const auto w = static_cast<int32_t>(std::strlen(with));
  if (n - whatLength + w >= kWorkChars) return false;
  std::memcpy(out, text, static_cast<size_t>(at));
  std::memcpy(out + at, with, static_cast<size_t>(w));
  std::memcpy(out + at + w, text + at + whatLength, static_cast<size_t>(n - at - whatLength) + 1);
  return true;
}

}  // namespace

// Repairs T in place and returns true only when T was replaced; on false T is as it was. A swap
// such as n to "ri" makes the text one character longer, so the caller's buffer must have room for
// that beyond the terminator.
bool TryLetterConfusionFixes(char* T) {
  const auto n = static_cast<int32_t>(std::strlen(T));
  // Texts of seven or eight characters ask for an alternate only when they start with C; from nine
  // to eighteen any first letter will do.
  if (n >= 7 && n <= 18 && (n > 8 || T[0] == 'C') && !std::strpbrk(T, "~&")) {
    const char* alternate = nullptr;
    // The alternate is taken without a further IsSpelled check, but only at equal length, so the
    // text still has one character for each one it had before.
    if (TheBlackboard().GetFirstAlternate(0, T, &alternate) && alternate &&
        static_cast<int32_t>(std::strlen(alternate)) == n) {
      std::memcpy(T, alternate, static_cast<size_t>(n) + 1);
      return true;
    }
  }
  // Below four characters only "thc", in any case, is worth a try; longer texts need at least one
  // character that the swaps below could start from.
  if (!((n >= 4 && std::strpbrk(T, "1Iceflmnod")) || (n == 3 && EqualsIgnoringCase(T, "thc")))) return false;
  char variant[kWorkChars];
  // Each candidate is built in variant and copied to T only once the speller knows it, so a failed
  // try leaves T ready for the next one.
  auto accept = [&]() {
    if (!IsSpelled(variant)) return false;
    std::strcpy(T, variant);
    return true;
  };
  // Every 1 becomes i.
  if (std::strchr(T, '1') && n < kWorkChars) {
    std::strcpy(variant, T);
    for (char* c = variant; *c; ++c)
      if (*c == '1') *c = 'i';
    if (accept()) return true;
  }
  struct Swap {
    const char* what;
    const char* with[4];
  };
  // Rows are tried from top to bottom and the first spelled result wins, so the order decides
  // between two possible repairs.
  static const Swap kSwaps[] = {
      {"l", {"i"}},  {"c", {"e"}},  {"o", {"e"}},  {"I", {"i"}},  {"n", {"ri"}}, {"m", {"rn", "re", "ro", "in"}},
      {"d", {"al", "cl", "ol"}},    {"ll", {"n", "h"}},         {"rn", {"m"}},  {"fi", {"fr"}},
      {"nn", {"rm"}},
  };
  for (const Swap& swap : kSwaps) {
    // Only the first occurrence is replaced, one swap at a time. In "tirne" the n row gives
    // "tirrie", which the speller has to refuse before the rn row can give "time".
    const char* found = std::strstr(T, swap.what);
    if (!found) continue;
    const auto at = static_cast<int32_t>(found - T);
    const auto whatLength = static_cast<int32_t>(std::strlen(swap.what));
    // A c after "do" stays, or "doc" would be turned into "doe".
    if (swap.what[0] == 'c' && at >= 2 && (found[-2] == 'd' || found[-2] == 'D') && found[-1] == 'o') continue;
    // An o that ends the text stays, and so does the one in "Soc.", which would otherwise become
    // "Sec.".
    if (swap.what[0] == 'o' && (at == n - 1 || std::strncmp(T, "Soc.", 4) == 0)) continue;
    for (const char* with : swap.with) {
      // Rows with fewer than four replacements are filled up with null pointers, which end the
      // list.
      if (!with) break;
      // Before a period d is not read as "ol"; "al" and "cl" are still tried. Reading found[1] is
      // in bounds, since at worst it is the terminator.
      if (swap.what[0] == 'd' && std::strcmp(with, "ol") == 0 && found[1] == '.') continue;
      if (Replace(variant, T, at, whatLength, with) && accept()) return true;
    }
  }
  return false;
}

// Takes one period off the front per call. The text must be all periods, or have at least four
// characters and start with three: ".....ab" qualifies, "..ab" does not. T is the caller's work
// copy and may be changed.
bool kwWordMergerKS::FindLeaderSplit(KW_WORD& word, char* T, int32_t* k, int16_t* firstRight, int16_t* restLeft) {
  const auto n = static_cast<int32_t>(std::strlen(T));
  if (n <= 1 || T[0] != '.') return false;
  if (!AllSame(T, '.') && !(n >= 4 && std::strncmp(T, "...", 3) == 0)) return false;
  kwBBO* chars[2];
  // The first period must be a character of its own to stand apart.
  if (Chars(word, chars, 2) < 2) return false;
  // One colon, semicolon or comma per call is read as a further leader dot. "...:ab" becomes
  // "....ab", so after this split the rest "...ab" still starts with three periods and gives off
  // another.
  if (n >= 4)
    if (char* mark = std::strpbrk(T, ":;,")) *mark = '.';
  *k = 1;
  *firstRight = chars[0]->Position().right;
  *restLeft = chars[1]->Position().left;
  return true;
}

// Finds a bullet in one of two places: a small-capital O right after a spelled word, or a bullet
// code at the very front. On success k is the length of the part to split off, bullet included,
// and T and types already hold the bullet.
bool kwWordMergerKS::FindBulletSplit(KW_WORD& word, const kwWordResult& R, char* T, int32_t* types, int32_t* k,
                                     int16_t* firstRight, int16_t* restLeft) {
  if (word.GetChildren().Count() < 2) return false;
  const auto n = static_cast<int32_t>(std::strlen(T));
  if (R.GetKind() == kWordSmallCaps && R.GetPositionTypes()) {
    int32_t i = 1;
    // Types may be fewer than the characters, so the search stays within what both have.
    const int32_t typed = R.GetPositionTypeCount() < n ? R.GetPositionTypeCount() : n;
    while (i < typed && !(T[i] == 'O' && types[i] == kPositionSmallCapital && types[i - 1] == kPositionRegular)) ++i;
    // Only the first matching O is considered, and it needs at least five characters before it. In
    // "HelloOAB", typed regular for five and small capital after, i is 5 and the head is "Hello".
    if (i >= typed || i < 5) return false;
    char head[kWorkChars];
    std::memcpy(head, T, static_cast<size_t>(i));
    head[i] = 0;
    if (!IsSpelled(head)) return false;
    kwBBO* chars[kMovedChars + 2];
    const int32_t count = Chars(word, chars, kMovedChars + 2);
    // The O must have a character of its own, since its right edge ends the new word.
    if (i >= count) return false;
    T[i] = static_cast<char>(kBulletGlyph);
    types[i] = kPositionRegular;
    *k = i + 1;
    *firstRight = chars[i]->Position().right;
    // When the bullet is the last character, restLeft keeps the caller's value; the rest is empty
    // then and the word is removed later.
    if (i + 1 < count) *restLeft = chars[i + 1]->Position().left;
    return true;
  }
  kwBBO* chars[2];
  if (IsBulletCode(static_cast<uint8_t>(T[0])) && Chars(word, chars, 2) >= 2) {
    *k = 1;
    *firstRight = chars[0]->Position().right;
    *restLeft = chars[1]->Position().left;
    return true;
  }
  return false;
}

// Splits in two stages. The walk makes new words and records each shortened word with its new left
// edge; only afterwards are words taken out, moved or added, so the line's children stay unchanged
// while SplitOneWord works.
void kwWordMergerKS::SplitWordsAtMarks(kwTextLine& line) {
  kwChildArray children(line);
  KW_WORD* made[kMarkSplitWords];
  int32_t madeCount = 0;
  kwKeyedList split;
  for (int32_t i = 0; i < children.Count() && madeCount < kMarkSplitWords; ++i) {
    if (children[i]->GetType() != BBO_WORD) continue;
    auto* Q = dynamic_cast<KW_WORD*>(children[i]);
    kwWordResult* R = Q ? BestResultOf(Q) : nullptr;
    if (!R) continue;
    const char* T = R->GetString().GetText();
    const auto n = static_cast<int32_t>(std::strlen(T));
    // Also keeps T[n - 2] below within the text.
    if (n <= 1) continue;
    const int32_t weighted = R->WeightedConfidence();
    // Three ways in: a doubtful or mark-like text with a weighted confidence of 32 or more, any
    // text of 27 characters or more, or a run of "-", "_" and "~" from 16 up.
    const bool candidate = ((!R->GetWordSpells() || IsBulletCode(static_cast<uint8_t>(T[0])) ||
                             std::strchr("._", T[0]) || std::strchr(".,-_", T[n - 2])) &&
                            weighted >= 32) ||
                           n >= 27 || (OnlyOf(T, "-_~") && weighted >= 16);
    if (!candidate) continue;
    // An error ends the walk, but the loops below still run, so words already made, and the
    // characters moved into them, get linked to the line.
    if (SplitOneWord(line, *Q, *R, &split, made, &madeCount) != kStatusOk) break;
  }
  for (kwKeyedNode* node = split.GetHead(); node; node = node->GetNext()) {
    auto* word = static_cast<KW_WORD*>(node->GetData());
    // The word leaves the line first, because it is then either deleted or given another left
    // edge.
    TheBlackboard().RemoveChild(word, &line);
    kwWordResult* best = BestResultOf(word);
    // A word whose every character went into the parts split off goes.
    if (best && best->GetString().GetLength() == 0) {
      delete word;
      continue;
    }
    word->Position().left = static_cast<int16_t>(node->GetKey());
    TheBlackboard().AddChild(word, &line);
  }
  split.RemoveAll();
  for (int32_t i = 0; i < madeCount; ++i) TheBlackboard().AddChild(made[i], &line);
}

// Each pass cuts k characters off the front of Q into a new word and stores what is left as R's
// text, which the next pass reads again. It ends when no split is found, the rest needs no further
// look, or kMarkSplitWords words are made.
Status kwWordMergerKS::SplitOneWord(kwTextLine&, KW_WORD& Q, kwWordResult& R, void* splitList, KW_WORD** made,
                                    int32_t* madeCount) {
  auto& split = *static_cast<kwKeyedList*>(splitList);
  char T[kWorkChars], P1[kWorkChars], rest[kWorkChars];
  int32_t types[kWorkChars];
  bool goOn = true;
  while (goOn && *madeCount < kMarkSplitWords) {
    const char* current = R.GetString().GetText();
    const auto n = static_cast<int32_t>(std::strlen(current));
    // The limit leaves room in the work buffers for a repair that adds a character.
    if (n == 0 || n >= kWordTextChars) return kStatusOk;
    std::memcpy(T, current, static_cast<size_t>(n) + 1);
    const int32_t* oldTypes = R.GetPositionTypes();
    const int32_t typeCount = oldTypes ? R.GetPositionTypeCount() : 0;
    for (int32_t x = 0; x < n; ++x) types[x] = x < typeCount ? oldTypes[x] : kPositionRegular;
    // Until a split sets them, both edges stand at the word's left.
    int16_t firstRight = Q.Position().left, restLeft = Q.Position().left;
    int32_t k = 0;
    if (!FindLeaderSplit(Q, T, &k, &firstRight, &restLeft) &&
        !FindBulletSplit(Q, R, T, types, &k, &firstRight, &restLeft)) {
      // Reached by runs without a split, such as "----", and by the single period left when a
      // leader is used up. One repeated mark counts as spelled; a mixture like "-_-_" does not.
      if (std::strchr("-_.", T[0]) && (AllSame(T, '.') || AllSame(T, '-') || AllSame(T, '_'))) {
        R.SetWordSpells(kSpellsAccepted);
        R.SetConfidence(99);
      }
      return kStatusOk;
    }
    if (n > 10 && OnlyOf(T, ".-_")) R.SetKind(kWordRegular);
    // The serial number names the word's node, so repeated passes over one word find and update
    // the same node.
    char serial[16];
    std::snprintf(serial, sizeof serial, "%d", Q.GetSerial());
    kwKeyedNode* node = split.FindByName(serial);
    // Q's own left edge is not moved until the walk is over, so from the second split on the start
    // of the new part comes from the node's key.
    const auto left = static_cast<int16_t>(node ? node->GetKey() : Q.Position().left);
    auto* N = new (PoolGlobals().ksPool) KW_WORD(BBO_WORD, kwRect(Q.Position().top, Q.Position().bottom, left, firstRight));
    if (!N) return RecordError(kStatusNoMemory);
    // A constructor cannot return a status, so its outcome is collected right after.
    if (Status s = TakeConstructionStatus(); s != kStatusOk) {
      delete N;
      return s;
    }
    if (node) {
      node->SetKey(restLeft);
    } else if (!split.AddSorted(restLeft, serial, &Q)) {
      delete N;
      return RecordError(kStatusNoMemory);
    }
    N->scannedFontID = Q.scannedFontID;
    N->wordFlag = Q.wordFlag;
    N->italicValue = Q.italicValue;
    N->ownItalic = Q.ownItalic;
    // Read before either result is changed, so both parts are rated from the confidence the
    // unsplit reading had.
    const auto c0 = static_cast<int16_t>(R.WeightedConfidence());
    auto* R2 = new (PoolGlobals().ksPool) kwWordResult(RunningKS(), c0);
    if (!R2) {
      delete N;
      return RecordError(kStatusNoMemory);
    }
    std::memcpy(P1, T, static_cast<size_t>(k));
    P1[k] = 0;
    if (IsSpelled(P1) || TryLetterConfusionFixes(P1)) {
      if (CleanPunctuation(P1, true)) {
        R2->SetWordSpells(kSpellsAccepted);
        R2->SetConfidence(k == 1 && std::strcmp(P1, ".") == 0 ? 98 : PunctuationWordConfidence(c0, P1));
      }
    } else {
      // Digit and letter mix-ups are repaired only when the speller neither knew the part nor
      // could be satisfied by a letter swap.
      FixDigitLetterConfusions(P1);
    }
    R2->SetString(P1);
    R2->SetKind(R.GetKind());
    // Taken from T and not from R's text, so a colon turned into a period by FindLeaderSplit is
    // carried on.
    std::strcpy(rest, T + k);
    auto m = static_cast<int32_t>(std::strlen(rest));
    if (oldTypes) {
      R2->SetPositionTypes(types, static_cast<int16_t>(k));
      // The types are divided at the same k as the text. If the rest's share cannot be stored, R
      // drops its types and becomes a regular word, so no types of the longer text remain.
      if (m > 0 && R.SetPositionTypes(types + k, static_cast<int16_t>(m)) != kStatusOk) {
        R.SetPositionTypes(nullptr, 0);
        R.SetKind(kWordRegular);
      } else if (m == 0) {
        R.SetPositionTypes(nullptr, 0);
      }
    }
    if (N->AddKSEntry(R2) != kStatusOk) delete R2;
    kwBBO* chars[kMovedChars];
    // The characters are gathered before any is moved, since moving them changes the child list
    // that Chars walks.
    const int32_t count = Chars(Q, chars, k < kMovedChars ? k : kMovedChars);
    for (int32_t x = 0; x < count; ++x) TheBlackboard().MoveChild(chars[x], &Q, N);
    made[(*madeCount)++] = N;
    if (OnlyOf(rest, ".-_")) {
      goOn = true;
    } else if (IsSpelled(rest) || TryLetterConfusionFixes(rest)) {
      m = static_cast<int32_t>(std::strlen(rest));
      if (CleanPunctuation(rest, false)) {
        R.SetWordSpells(kSpellsAccepted);
        R.SetConfidence(PunctuationWordConfidence(c0, rest));
      }
      if (R.GetPositionTypes() && R.GetPositionTypes()[0] == kPositionRegular) R.SetKind(kWordRegular);
      if (std::strncmp(rest, "....", 4) == 0)
        goOn = true;
      else
        goOn = m >= 10 && std::strchr(".-_", rest[m - 3]) != nullptr;
    } else {
      goOn = true;
    }
    // An empty text stored here is what tells SplitWordsAtMarks to delete the word.
    R.SetString(rest);
    if (m == 0) goOn = false;
  }
  return kStatusOk;
}

// Handles words whose best text is exactly one bullet code, including bullets that FindBulletSplit
// cut off the front. The glyph is changed even if no font is found; the font ID then stays as it
// was. The status returned is that of the last font lookup, or OK without one.
Status kwWordMergerKS::MapBulletWords(kwTextLine& line) {
  Status last = kStatusOk;
  kwChildArray children(line);
  for (int32_t i = 0; i < children.Count(); ++i) {
    if (children[i]->GetType() != BBO_WORD) continue;
    auto* word = dynamic_cast<KW_WORD*>(children[i]);
    kwWordResult* best = word ? BestResultOf(word) : nullptr;
    if (!best || best->GetString().GetLength() != 1) continue;
    const auto code = static_cast<uint8_t>(best->GetString().GetText()[0]);
    if (!IsBulletCode(code)) continue;
    *best->MutableString().CharAt(0) = static_cast<char>(MapBulletToWingdings(code));
    word->caseFlag = kWordBullet;
    int16_t index = -1;
    last = FindFontForHeight(word->Position(), &index);
    if (last == kStatusOk) word->scannedFontID = index;
  }
  return last;
}
