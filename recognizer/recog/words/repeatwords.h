// REPEAT_WORDS: word readings that recur on a page are believed more. A
// first walk over the page counts the confident readings the speller did
// not accept, by their letters; a second walk raises every reading whose
// text occurs at least twice, the more the more often it occurs.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class kwBBO;
class kwBBOList;
class kwWordResult;

constexpr int32_t kRepeatWordsKSId = 26;
constexpr int32_t kRepeatTexts = 40;

class kwRepeatWordsKS : public kwKS {
 public:
  explicit kwRepeatWordsKS(int32_t id = kRepeatWordsKSId) : kwKS(id) {}
  // 9019 for anything but the page; -100, or 9011 when a text cannot be stored.
  Status RunOnBBO(kwBBO* bbo) override;
  Status RunOnList(kwBBOList* list) override;

  // The letters of a reading into text (room for 47 characters and the end):
  // their length, 0 for a reading not used, -1 when the word's later readings are not looked at.
  static int32_t Normalise(const kwWordResult& reading, char* text);

 private:
  Status Walk(kwBBO& bbo, bool boost);
  Status VisitWord(kwBBO& word, bool boost);
  void FreeTexts();

  int16_t count_ = 0;
  char* texts_[kRepeatTexts] = {};
  int16_t lengths_[kRepeatTexts] = {};
  int16_t occurrences_[kRepeatTexts] = {};
};
