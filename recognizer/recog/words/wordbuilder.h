// The word-building engine: the readings of a word's characters (the
// character results on each CHAR) gathered per character, pruned until few
// enough combinations remain, every combination built as a candidate word,
// scored as a whole (numbers, letter case, punctuation, raised characters,
// small capitals, character heights) and the best 128 kept, each as a word
// result with the map of its text positions back to the characters.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/recog/core/wordresult.h"

class KW_WORD;
class KW_CHAR;
class kwCharResult;
struct Pool;

constexpr int32_t kMaxCharAlternatives = 20;
constexpr int32_t kMaxWordCandidates = 128;
// The longest candidate text; one more character fails the word with 9020.
constexpr int32_t kMaxWordText = 255;
constexpr Status kStatusTextTooLong = 9020;
// The rule does not apply (no such candidate); the caller tries its next one.
constexpr Status kStatusNotApplicable = kStatusBadArgument;

struct kwCharAlternative {
  int16_t confidence = 0;
  int16_t length = 0;
  char* text = nullptr;               // owned, length + 1 bytes
  const int32_t* positions = nullptr;  // the source's position types, or null (all regular)
  int16_t lowerCount = 0, upperCount = 0, digitCount = 0, otherCount = 0;
  int16_t span = 0;                   // following characters it also covers
  const kwCharResult* source = nullptr;
  bool HasLetters() const { return lowerCount > 0 || upperCount > 0; }
};

// The length that marks an alternative whose text another holder owns:
// destroying the alternative leaves that text alone.
constexpr int16_t kBorrowedText = -1;

// The element callbacks of the engine's arrays of alternatives, run over an
// array by ForEachElement: the constructor starts an alternative at
// confidence 0 (its first field), the destructor frees its text unless the
// text is borrowed. An alternative moves by a plain copy and needs no third.
void ConstructAlternative(void* element);
void DestroyAlternative(void* element);
// The callback on each of count elements of the array, in order.
void ForEachElement(void* array, int32_t count, size_t elementSize, void (*callback)(void*));

struct kwCharAlternatives {
  int16_t used = 0;
  int16_t total = 0;
  kwCharAlternative alternatives[kMaxCharAlternatives];
  // Gathers one reading of the character; 9011 when its text cannot be kept.
  Status Add(const kwCharResult& result, Pool* pool);
  // Every gathered alternative destroyed and started again; none left.
  void Free();
};

struct kwWordCandidate;
// The candidate's result handed over: the result itself while the engine
// holds it (the hand-over flag is cleared, the caller owns it from now on),
// else a new copy of it; null without a result or when the copy cannot be
// made whole.
kwWordResult* TakeWordResult(kwWordCandidate& candidate);

struct kwWordCandidate {
  int16_t lowerCount = 0, upperCount = 0, digitCount = 0, otherCount = 0, placeholderCount = 0;
  int16_t charOfPosition[kMaxWordText + 1] = {};
  int16_t serial = 0;
  uint8_t ownsResult = 0;  // the hand-over flag: 1 while the engine holds the result
  kwWordResult* result = nullptr;
  kwWordResult* TakeResult() { return TakeWordResult(*this); }
};

class kwWordBuilder {
 public:
  // Builds every candidate of the word; 9011 or 9020 in ConstructionStatus.
  explicit kwWordBuilder(KW_WORD& word);
  ~kwWordBuilder();
  kwWordBuilder(const kwWordBuilder&) = delete;
  kwWordBuilder& operator=(const kwWordBuilder&) = delete;
  // Kind 5: the candidate at place index (0 the best); another kind: the
  // index-th candidate whose result has that kind. -100, or 9012 (out null).
  Status GetCandidate(int32_t kind, int32_t index, kwWordCandidate** out);
  int16_t CandidateCount() const { return candidateCount_; }
  int16_t CharCount() const { return charCount_; }
  // The character object of an index (in child order).
  KW_CHAR* CharAt(int32_t index) const;

  static void* operator new(size_t size, Pool* pool) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, Pool*) noexcept;

 private:
  struct BuildStep {
    int32_t scoreSum = 0;
    int16_t length = 0;
    int16_t chosen = 0;
    int16_t lower = 0, upper = 0, digit = 0, other = 0, placeholder = 0;
    uint8_t covered = 0;
    int32_t kind = kWordRegular;
  };

  Status Gather(KW_WORD& word);
  int32_t Combinations() const;
  void PruneTo(int16_t threshold);
  int32_t LetterFreeCombinations() const;
  void PruneLetterFree(int16_t threshold);
  Status Enumerate(bool letterFree);
  int16_t FirstChoice(int32_t i, bool letterFree) const;
  int16_t NextChoice(int32_t i, int16_t from, bool letterFree) const;
  Status BuildFrom(int32_t start, bool letterFree);
  Status FinishCandidate();
  Status StoreCandidate();
  void RaiseRegularBest();

  // Scoring of the word under construction.
  void SaveText();
  void RestoreText();
  void RemoveAt(int32_t p);
  void MergeQuotePairs();
  void ScoreWord();
  void ScoreLetterWord();
  void ScoreNumericWord();
  void ScoreSmallCapsWord();
  void CheckShapeHeights();
  void MakePlaceholder(int32_t p);

  KW_WORD* word_ = nullptr;
  uint8_t noMetrics_ = 0;
  int16_t lowerCount_ = 0, upperCount_ = 0, digitCount_ = 0, otherCount_ = 0, placeholderCount_ = 0;
  int16_t length_ = 0;
  int32_t kind_ = kWordRegular;
  int16_t threshold_ = 0;
  int16_t score_ = 0;
  int16_t candidateCount_ = 0;
  kwWordCandidate candidates_[kMaxWordCandidates];
  int16_t charCount_ = 0;
  kwCharAlternatives* chars_ = nullptr;
  KW_CHAR** charObjects_ = nullptr;
  BuildStep* steps_ = nullptr;
  char text_[kMaxWordText + 2] = {};
  uint8_t textSaved_ = 0;
  int32_t positions_[kMaxWordText + 2] = {};
  char savedText_[kMaxWordText + 2] = {};
  int32_t savedPositions_[kMaxWordText + 2] = {};
  int16_t charOfPosition_[kMaxWordText + 2] = {};
  int16_t savedCharOfPosition_[kMaxWordText + 2] = {};
  int16_t savedLength_ = 0;
  int16_t storedSerials_ = 0;
};

// The knowledge source the strategy runs now (WORD_MAKER outside a strategy): results are made for it.
int32_t RunningKS();
// The best of all-regular candidates raised: W + (W - 50) / 4 when W is above 50, at most 99.
int32_t RaisedRegularConfidence(int32_t weighted);
// Class-flag tests of a cp1252 character (false without a class).
bool IsLowerChar(char c);
bool IsUpperChar(char c);
bool IsDigitChar(char c);
bool IsPunctChar(char c);
inline bool IsLetterChar(char c) { return IsLowerChar(c) || IsUpperChar(c); }
