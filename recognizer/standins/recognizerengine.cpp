/*
 * Holds up to sixteen alternatives, which the engine owns and deletes when cleared or destroyed.
 */
#include "recognizer/standins/recognizerengine.h"

#include "recognizer/framework/pools.h"

kwRecognizerEngine::~kwRecognizerEngine() { ClearAlternatives(); }

Status kwRecognizerEngine::AddAlternative(int32_t code, int32_t confidence) {
  if (count_ >= kMaxAlternatives) return kStatusWrongObject;
  kwCharResult* r = new (PoolGlobals().utilPool) kwCharResult(0, confidence);
  if (!r) return kStatusNoMemory;
  // Until it is stored, the result belongs to this call, so a failure must delete it here.
  Status s = r->Clear(code);
  if (s != kStatusOk) {
    delete r;
    return s;
  }
  results_[count_++] = r;
  return kStatusOk;
}

void kwRecognizerEngine::ClearAlternatives() {
  // The slots keep their old pointers; count_ alone tells which are live.
  for (int16_t i = 0; i < count_; ++i) delete results_[i];
  count_ = 0;
}
