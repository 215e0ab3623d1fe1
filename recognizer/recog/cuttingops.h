// What the super word recognizer drives of the word cutter: prepare a word,
// cut it once per recognizer of the word pass, release it. The cutter's
// knowledge source offers these beside its run operations, which refuse
// every object.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class KW_WORD;
struct kwRecognizerPass;

class kwWordCuttingOps {
 public:
  virtual ~kwWordCuttingOps() = default;
  // The word's characters, geometry and cuts: -100, 9012 when the word is
  // not to be cut, 9011, or another failure.
  virtual Status PrepareWord(KW_WORD& word) = 0;
  // One attempt with the pass's recognizer at index: -100 or 9012 (time-out,
  // too many search steps); changed tells whether a result was attached.
  virtual Status CutWord(KW_WORD& word, kwRecognizerPass* pass, int16_t index, bool* changed) = 0;
  // Frees what the prepared word held. -100.
  virtual Status ReleaseWord() = 0;
};
