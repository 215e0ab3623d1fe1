// WORD_SEPARATOR: the words of a text line revised after its characters are
// read. Every gap between neighbouring characters and words is measured in
// half pixels, corrected by what each character's class says about its side
// bearings; a histogram of the gaps gives the line's word-spacing criterion,
// at which words are split and merged, and runs of leader dots become words
// of their own. Two strongly overlapping characters become one and are read
// again.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class kwBBO;
class kwBBOList;
class kwTextLine;
class KW_CHAR;
class KW_WORD;

constexpr int32_t kWordSeparatorKSId = 58;
constexpr int32_t kSuperCharRecognizerKSId = 62;
constexpr int32_t kGapHistogramCells = 512;

class kwWordSeparatorKS : public kwKS {
 public:
  explicit kwWordSeparatorKS(int32_t id = kWordSeparatorKSId) : kwKS(id) {}
  // A text line revised; -100 for any other object.
  Status RunOnBBO(kwBBO* bbo) override;
  // Every text line of the list in order; the first status other than -100.
  Status RunOnList(kwBBOList* list) override;

  Status RunOnTextLine(kwTextLine& line);
  // -100, 9005 after a merge of two overlapping characters (measure again), or a failure.
  Status MeasureGaps(kwTextLine& line);
  Status ComputeCriterion(kwTextLine& line);
  Status SplitWords(kwTextLine& line);
  Status MergeWords(kwTextLine& line);
  Status SplitLeaderDots(kwTextLine& line);
  // The first n characters of the word moved into a new word appended to newWords.
  Status SplitOffChars(int32_t n, KW_WORD& word, KW_WORD** newWords, int32_t* newCount, int32_t max);
  // Whether the character may be merged into the one before it.
  bool MayMergeOverlap(KW_CHAR& character);
  // The box of the object becomes the union of its children's (it must have one).
  static void FitBoxToChildren(kwBBO& bbo);
  // Left and right corrections of the character into leftCorrection and
  // rightCorrection; false when the measurement leaves the character out.
  // Counts period-like marks in dotCount.
  bool SpacingCorrection(KW_CHAR& character);

  // The working state of the current line, readable by tests.
  uint8_t monoSpaced = 0;
  int16_t pitch = 0;
  int16_t dotCount = 0;
  int16_t markHeight = 0;
  int16_t criterion = 0;
  int16_t newCriterion = 0;
  int16_t leftCorrection = 0;
  int16_t rightCorrection = 0;
  int16_t italicness = 0;
  int16_t maxIntraGap = 0;
  int16_t maxInterGap = 0;
  int16_t minInterGap = 32767;
  int16_t intraCount = 0;
  int16_t interCount = 0;
  int16_t gapHistogram[kGapHistogramCells] = {};
  KW_CHAR* prevChar = nullptr;

 private:
  bool NoResultCorrection(KW_CHAR& character);
  void MonoSpacedCorrection(int32_t cls);
  // True when it set both corrections (the right table is skipped).
  bool LeftCorrection(KW_CHAR& character, int32_t cls, int32_t n);
  bool RightCorrection(KW_CHAR& character, int32_t cls, int32_t n);
  bool PeriodLike(int32_t n);
  Status MergeIntoPrevious(KW_WORD& word, KW_CHAR& character);
};

// The gap correction from the right correction of the left character and
// the left correction of the right one.
int32_t PairCorrection(int32_t rightOfLeft, int32_t leftOfRight);
