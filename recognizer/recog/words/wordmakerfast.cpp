/*
 * Reads a word in one pass over its characters. RunOnBBO turns away words with a weak character,
 * resets the members and feeds the characters in order to AddCharacter, which offers each reading
 * to AddReading and ends the paths that found no match. EmitWords then writes the surviving letter
 * paths, with Enumerate adding variants and AddWordResult slipping in the digit result. Inside the
 * class kStatusNotFound means that the word does not fit; RunOnBBO turns it into kStatusOk with
 * nothing written. Paths and readings live in members, so one object handles one word at a time.
 */
#include "recognizer/recog/words/wordmakerfast.h"

#include <cstring>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charresult.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/recog/words/childarray.h"

namespace {

// A character is sure enough above this; its readings count above half of it.
constexpr int32_t kSureCharacter = 50;
// The comparison is "<=", so a reading at 25 is ignored and one at 26 counts.
constexpr int32_t kReadingLimit = kSureCharacter / 2;
// A word's table keeps one entry free for the word maker that may follow.
constexpr int32_t kFastResultLimit = kKSTableMax - 1;

enum CodeKind { kOther, kLowerCode, kUpperCode, kDigitCode };

// A code without a class row is kOther, just like punctuation. AddReading gives up the word on
// such a code, and Fits refuses the reading.
CodeKind KindOf(int32_t code) {
  const kwClassRow* row = GetClassRow(code);
  if (!row) return kOther;
  if (row->flags & kClassLower) return kLowerCode;
  if (row->flags & kClassUpper) return kUpperCode;
  if (row->flags & kClassDigit) return kDigitCode;
  return kOther;
}

// An object without a table counts as having no entries, so callers can loop without a null test.
int32_t EntryCount(const kwBBO& bbo) { return bbo.GetKSTable() ? bbo.GetKSTable()->GetCount() : 0; }

}  // namespace

int32_t kwWordMakerFastKS::ResultKS() const {
  const int32_t running = StrategyRunGlobals().runningKS;
  // Zero is a valid running id; just a negative one falls back to this object's own.
  return running >= 0 ? running : GetId();
}

Status kwWordMakerFastKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  // A word left alone reports kStatusOk, so the loop ends early on real failures only.
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (Status s = RunOnBBO(x->object); s != kStatusOk) return s;
  return kStatusOk;
}

Status kwWordMakerFastKS::RunOnBBO(kwBBO* bbo) {
  auto* word = dynamic_cast<KW_WORD*>(bbo);
  if (!word || word->GetType() != BBO_WORD) return kStatusOk;
  kwChildArray chars(*word, BBO_CHAR);
  if (chars.Failed()) return RecordError(kStatusNoMemory);
  // All characters are checked before a member changes or a result is written. One character with
  // no reading, or with a best of 50 or less, leaves the word untouched.
  for (int32_t i = 0; i < chars.Count(); ++i) {
    kwKSTableEntry* best = chars[i]->FirstKSEntry();
    if (!best || best->GetConfidence() <= kSureCharacter) return kStatusOk;
  }
  // Clears what the previous word left. A fresh path has length 0, which means alive and empty.
  // The readings array needs no clearing, because readingCount_ bounds its use.
  for (Path& p : paths_) p = Path();
  for (uint8_t& a : ambiguous_) a = 0;
  charCount_ = readingCount_ = 0;
  for (int32_t i = 0; i < chars.Count(); ++i) {
    // Readings are stored character after character, so those of character c run from
    // firstReading_[c] up to firstReading_[c + 1].
    firstReading_[charCount_] = readingCount_;
    const Status s = AddCharacter(*static_cast<KW_CHAR*>(chars[i]));
    if (s == kStatusNotFound) return kStatusOk;
    if (s != kStatusOk) return s;
    // Counted before the test, so the 32nd character gives the word up even when it is the last:
    // 31 is the longest word read.
    if (++charCount_ >= kFastWordChars) return kStatusOk;
  }
  // Closes the range of the last character, which Enumerate reads as c + 1. A word without
  // characters also gets here, but its empty paths fall below the minimum lengths in EmitWords.
  firstReading_[charCount_] = readingCount_;
  return EmitWords(*word);
}

Status kwWordMakerFastKS::AddCharacter(KW_CHAR& character) {
  // Each path now waits for a reading of this character. AddReading clears the mark on the first
  // one that fits.
  for (Path& p : paths_) p.unmatched = 1;
  for (int32_t i = 0; i < EntryCount(character); ++i) {
    auto* reading = dynamic_cast<kwCharResult*>(character.GetKSEntry(i));
    // Stopping here instead of skipping relies on the table running from the best reading down.
    if (!reading || reading->GetConfidence() <= kReadingLimit) break;
    if (Status s = AddReading(*reading); s != kStatusOk) return s;
    // Tested before storing, so 64 readings are accepted and the 65th gives the word up. The
    // pointers are borrowed from the characters' tables.
    if (readingCount_ >= kFastWordReadings) return kStatusNotFound;
    readings_[readingCount_++] = reading;
  }
  for (int32_t k = 0; k < 4; ++k) {
    Path& p = paths_[k];
    if (p.length < 0 || !p.unmatched) continue;
    int32_t alive = 0;
    // Counted anew for each path, as an earlier turn may have ended one. When the last living path
    // finds no match the word is given up: in "a2" the a leaves just the lower case path, and the
    // 2 does not fit it.
    for (const Path& q : paths_) alive += q.length >= 0 ? 1 : 0;
    if (alive == 1) return kStatusNotFound;
    p.length = -1;
  }
  return kStatusOk;
}

Status kwWordMakerFastKS::AddReading(const kwCharResult& reading) {
  const int32_t n = reading.GetCount();
  const int32_t* codes = reading.GetShapes();
  if (n <= 0 || !codes) return kStatusNotFound;
  // No position types means all regular. A single raised or otherwise displaced code gives up the
  // whole word, not just this reading.
  if (const int32_t* types = reading.GetPositionTypes())
    for (int32_t i = 0; i < n; ++i)
      if (types[i] != kPosRegular) return kStatusNotFound;
  bool eligible[4];
  for (int32_t k = 0; k < 4; ++k) eligible[k] = paths_[k].length >= 0;
  for (int32_t i = 0; i < n; ++i) {
    switch (KindOf(codes[i])) {
      case kLowerCode:
        eligible[kUpper] = eligible[kDigits] = false;
        // While the path still waits for this character, length + i is the place the code would
        // take: a capital must come at 0 and lower case after it. A dead path has length -1, but
        // it is already ineligible, so the sum does not matter.
        if (paths_[kCapitalized].length + i == 0) eligible[kCapitalized] = false;
        break;
      case kUpperCode:
        eligible[kLower] = eligible[kDigits] = false;
        if (paths_[kCapitalized].length + i > 0) eligible[kCapitalized] = false;
        break;
      case kDigitCode:
        // A reading that mixes letters and digits ends up with no eligible path and is passed
        // over, while a code of another kind gives up the word.
        eligible[kLower] = eligible[kCapitalized] = eligible[kUpper] = false;
        break;
      default:
        return kStatusNotFound;
    }
  }
  for (int32_t k = 0; k < 4; ++k) {
    if (!eligible[k]) continue;
    Path& p = paths_[k];
    if (p.length + n >= kFastWordChars) return kStatusNotFound;
    // The path already took an earlier, better reading and keeps it. For letters the second fit is
    // noted for Enumerate. Digits have no such step and no entry in ambiguous_, so two digit
    // readings of one character give the word up.
    if (!p.unmatched) {
      if (k == kDigits) return kStatusNotFound;
      ambiguous_[k] = 1;
      continue;
    }
    for (int32_t i = 0; i < n; ++i) p.text[p.length + i] = static_cast<char>(ClassIndexToChar(codes[i]));
    p.length = static_cast<int16_t>(p.length + n);
    // Weighted by the number of codes, so that dividing by the text length later gives a mean per
    // character: two codes read at 60 add 120.
    p.confidenceSum = static_cast<int16_t>(p.confidenceSum + n * reading.GetConfidence());
    p.unmatched = 0;
  }
  return kStatusOk;
}

Status kwWordMakerFastKS::EmitWords(KW_WORD& word) {
  static const int32_t kKinds[3] = {kWordLower, kWordInitialCap, kWordCapitals};
  // A single capital fits both the capitalised and the capitals path; the minimum of 2 lets it be
  // written once, as capitals. Dead paths, at -1, fall below the minimum as well.
  static const int32_t kMinLength[3] = {1, 2, 1};
  // The digit path is left out on purpose: its result is written by AddWordResult beside the first
  // letter word, so digits alone give no result.
  for (int32_t k = kLower; k <= kUpper; ++k) {
    const Path& p = paths_[k];
    if (p.length < kMinLength[k]) continue;
    if (Status s = AddWordResult(word, p.text, p.length, p.confidenceSum, kKinds[k]); s != kStatusOk) return s;
    if (ambiguous_[k])
      if (Status s = Enumerate(word, k); s != kStatusOk) return s;
  }
  return kStatusOk;
}

bool kwWordMakerFastKS::Fits(const kwCharResult& reading, int32_t path, bool firstCharacter) const {
  const int32_t n = reading.GetCount();
  const int32_t* codes = reading.GetShapes();
  if (n <= 0 || !codes) return false;
  for (int32_t i = 0; i < n; ++i) {
    const CodeKind kind = KindOf(codes[i]);
    // Meant for the three letter paths; the digit path would be tested as lower case.
    bool upper = path == kUpper || (path == kCapitalized && firstCharacter && i == 0);
    if (kind != (upper ? kUpperCode : kLowerCode)) return false;
  }
  return true;
}

// The words that differ from the path's word in one character, each read
// with another fitting reading of that character.
Status kwWordMakerFastKS::Enumerate(KW_WORD& word, int32_t path) {
  // For each character, the index of its first fitting reading. These make up the base word, and
  // one of them at a time is swapped below.
  int16_t chosen[kFastWordChars] = {};
  for (int32_t c = 0; c < charCount_; ++c) {
    chosen[c] = -1;
    for (int32_t r = firstReading_[c]; r < firstReading_[c + 1]; ++r)
      if (Fits(*readings_[r], path, c == 0)) {
        chosen[c] = static_cast<int16_t>(r);
        break;
      }
    if (chosen[c] < 0) return kStatusOk;
  }
  const int32_t kind = path == kLower ? kWordLower : (path == kCapitalized ? kWordInitialCap : kWordCapitals);
  for (int32_t c = 0; c < charCount_; ++c) {
    // Readings before the chosen one do not fit, so the search starts behind it. With c or e, then
    // a, then t or l, this gives "eat" and "cal" but not "eal", which would change two characters.
    for (int32_t r = chosen[c] + 1; r < firstReading_[c + 1]; ++r) {
      if (!Fits(*readings_[r], path, c == 0)) continue;
      if (EntryCount(word) >= kFastResultLimit) return kStatusOk;
      char text[kFastWordChars + 1];
      int32_t length = 0, sum = 0;
      bool tooLong = false;
      for (int32_t x = 0; x < charCount_ && !tooLong; ++x) {
        const kwCharResult& reading = *readings_[x == c ? r : chosen[x]];
        const int32_t n = reading.GetCount();
        // The other reading may have more codes than the one it replaces, so the length is checked
        // again. A variant that is too long is dropped and the next one tried.
        if (length + n >= kFastWordChars) {
          tooLong = true;
          break;
        }
        for (int32_t i = 0; i < n; ++i) text[length++] = static_cast<char>(ClassIndexToChar(reading.GetShapes()[i]));
        sum += n * reading.GetConfidence();
      }
      if (tooLong) continue;
      if (Status s = AddWordResult(word, text, length, sum, kind); s != kStatusOk) return s;
    }
  }
  return kStatusOk;
}

Status kwWordMakerFastKS::AddWordResult(KW_WORD& word, const char* source, int32_t length, int32_t confidenceSum,
                                        int32_t kind) {
  // Also guards the division by length below.
  if (length <= 0) return kStatusOk;
  char text[kFastWordChars + 1];
  // The source is not terminated, so the length decides what is copied.
  std::memcpy(text, source, static_cast<size_t>(length));
  text[length] = 0;
  auto* result = new (PoolGlobals().ksPool) kwWordResult(ResultKS(), confidenceSum / length);
  if (!result) return RecordError(kStatusNoMemory);
  result->SetNumChar(static_cast<int16_t>(length));
  if (Status s = result->SetString(text); s != kStatusOk) {
    delete result;
    return s;
  }
  result->SetKind(kind);
  result->SetWordSpells(TheBlackboard().IsWordSpelled(text) ? kSpellsAccepted : kSpellsNot);
  // Must come after text, length and spelling are set, because the rating draws on them as well as
  // on the mean.
  result->UpdateConfidence();
  if (Status s = word.AddKSEntry(result); s != kStatusOk) {
    // The result belongs to the word once AddKSEntry succeeds; until then it has to be deleted
    // here.
    delete result;
    return s;
  }
  // True at the first letter result at most, since AddDigitResult ends the path. O or 0 read twice
  // gives "OO" and then "00".
  if (paths_[kDigits].length > 0) return AddDigitResult(word);
  return kStatusOk;
}

Status kwWordMakerFastKS::AddDigitResult(KW_WORD& word) {
  Path& p = paths_[kDigits];
  // A path holds at most 31 characters, so the terminator fits. The caller has made sure that the
  // length is above zero, which the division below needs.
  p.text[p.length] = 0;
  auto* result = new (PoolGlobals().ksPool) kwWordResult(ResultKS(), p.confidenceSum / p.length);
  if (!result) return RecordError(kStatusNoMemory);
  result->SetNumChar(p.length);
  if (Status s = result->SetString(p.text); s != kStatusOk) {
    delete result;
    return s;
  }
  result->SetKind(kWordNumeric);
  result->SetWordSpells(kSpellsNot);
  result->UpdateConfidence();
  if (Status s = word.AddKSEntry(result); s != kStatusOk) {
    delete result;
    return s;
  }
  // Marks the path as written, so that later letter results do not add the number again.
  p.length = -1;
  return kStatusOk;
}
