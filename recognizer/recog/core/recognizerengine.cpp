// The recognizer engine base.
#include "recognizer/recog/core/recognizerengine.h"

Status kwRecognizerEngine::AddAlternative(int32_t code, int32_t confidence) {
  if (count_ >= kMaxAlternatives) return kStatusWrongObject;
  kwCharResult& r = results_[count_];
  Status s = r.Clear(code);
  if (s != kStatusOk) return s;
  r.SetConfidence(confidence);
  // The count rises only once Clear has accepted the code, so a refused code leaves this slot for
  // the next call.
  ++count_;
  return kStatusOk;
}

void kwRecognizerEngine::ClearAlternatives() {
  for (int16_t i = 0; i < count_; ++i) results_[i].FreeCandidates();
  count_ = 0;
}
