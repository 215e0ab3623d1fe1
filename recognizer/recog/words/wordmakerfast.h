// WORD_MAKER_FAST: a word read straight from its characters' readings when
// every character is read with some confidence. Four readings of the word
// are followed at once (lower case, capitalised, capitals, digits), each
// taking for every character the best reading that fits; the letter
// readings that survive, and the words one other fitting reading of one
// character gives, become the word's results. Any word that does not fit
// this scheme is left alone for the full word maker.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class kwBBO;
class kwBBOList;
class kwCharResult;
class KW_CHAR;
class KW_WORD;

constexpr int32_t kWordMakerFastKSId = 19;
constexpr int32_t kFastWordChars = 32;
constexpr int32_t kFastWordReadings = 64;

class kwWordMakerFastKS : public kwKS {
 public:
  explicit kwWordMakerFastKS(int32_t id = kWordMakerFastKSId) : kwKS(id) {}
  // A word read; -100 for any other object and for a word left alone.
  Status RunOnBBO(kwBBO* bbo) override;
  Status RunOnList(kwBBOList* list) override;

  // -100, 9005 (the word does not fit) or a failure.
  Status AddCharacter(KW_CHAR& character);
  Status AddReading(const kwCharResult& reading);
  Status EmitWords(KW_WORD& word);

  enum PathIndex { kLower = 0, kCapitalized = 1, kUpper = 2, kDigits = 3 };
  struct Path {
    char text[kFastWordChars + 1] = {};
    int16_t length = 0;  // -1: the path is dead
    int16_t confidenceSum = 0;
    uint8_t unmatched = 0;
  };

 private:
  Status Enumerate(KW_WORD& word, int32_t path);
  bool Fits(const kwCharResult& reading, int32_t path, bool firstCharacter) const;
  Status AddWordResult(KW_WORD& word, const char* text, int32_t length, int32_t confidenceSum, int32_t kind);
  Status AddDigitResult(KW_WORD& word);
  // The knowledge source the strategy runs, this one outside a strategy.
  int32_t ResultKS() const;

  int16_t charCount_ = 0;
  int16_t firstReading_[kFastWordChars + 1] = {};
  int16_t readingCount_ = 0;
  const kwCharResult* readings_[kFastWordReadings] = {};
  Path paths_[4];
  uint8_t ambiguous_[3] = {};
};
