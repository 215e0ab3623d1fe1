// SUPER_WORD_RECOGNIZER: the best reading of a word with every means the
// server has. It re-reads the characters that lack a confident reading with
// the recognizers of the super character recognizer's word pass, reads the
// word with WORD_MAKER, lets the word cutter cut and re-read it with each
// recognizer of the pass in turn, optionally reads it again through the
// outside engine (WORD_REC_RECORE), and finally has the word rebuild its
// characters from their readings and reads it once more with WORD_MAKER.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class KW_WORD;
class kwSuperCharRecognizerKS;
class kwWordCuttingOps;
struct kwRecognizerPass;

constexpr int32_t kSuperWordRecognizerId = 59;
constexpr int32_t kWordRecEnginesParameter = 50;
// The pass flag of the super character recognizer's word pass.
constexpr int32_t kWordPassFlag = 0x040;

class kwSuperWordRecognizerKS : public kwWordRecKS {
 public:
  // Asks the cache for WORD_MAKER, WORD_CUTTER, SUPER_CHAR_RECOGNIZER and
  // WORD_REC_RECORE in this order; 9011 in the construction status when one
  // cannot be had.
  explicit kwSuperWordRecognizerKS(int32_t id = kSuperWordRecognizerId);
  // One WORD; 9019 for any other object.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList*) override { return kStatusOk; }
  // 50 WORD_REC_ENGINES: 1 lets WORD_REC_RECORE run, any other value leaves it out.
  Status SetParameter(int32_t parameterId, int32_t value) override;
  Status Recognize(kwBBO*) override { return kStatusWrongObject; }

  int32_t Engines() const { return engines_; }
  // Whether every character of the word has a reading above the middle
  // level once the uncovered ones were read again with the pass's
  // recognizer at index; reread tells whether one of them got a reading.
  bool CheckChars(KW_WORD& word, int16_t index, bool* reread);

 private:
  Status RunWordMaker(KW_WORD& word);
  Status SetMakerMode();
  Status RunRecore(KW_WORD& word);
  // Steps after the recognizer loop: the list given back, the word released.
  void Restore(kwRecognizerPass* saved);
  Status RunOnParts(KW_WORD& word);

  int32_t engines_ = 1;
  kwKS* wordMaker_ = nullptr;
  kwKS* wordCutter_ = nullptr;
  kwWordCuttingOps* cutting_ = nullptr;
  kwSuperCharRecognizerKS* superChar_ = nullptr;
  kwKS* recore_ = nullptr;
};

// SUPER_WORD_RECOGNIZER in the factory's maker slot.
void RegisterSuperWordRecognizerKS();
