// CHAR_REC_MGR: a character read by the outside engine RR alone, without
// the matchers and nets of the super recognizer: CHAR_REC_RR first, and
// CHAR_REC_RRINTERNATIONAL only when that found nothing; every answer is
// copied into the character.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
#include "recognizer/recog/requestrecognizer.h"

constexpr int32_t kCharRecMgrId = 57;

class kwCharRecMgrKS : public kwCharRecKS, public kwRequestRecognizer {
 public:
  static constexpr int16_t kRecognizers = 2;
  // Both recognizers from the factory; 9021 in the construction status when either is missing.
  explicit kwCharRecMgrKS(int32_t id = kCharRecMgrId);
  ~kwCharRecMgrKS() override = default;
  // A CHAR read through a request; 9019 for another object.
  Status RunOnBBO(kwBBO* object) override;
  // Each CHAR of the list, up to the first status other than -100; others are skipped.
  Status RunOnList(kwBBOList* list) override;
  Status Recognize(kwBBO* object) override { return RunOnBBO(object); }
  // The recognizers in order until the request holds an answer.
  Status RecognizeRequest(kwCandidateList& request) override;

 private:
  kwKS* recognizers_[kRecognizers] = {};
  int16_t count_ = kRecognizers;
};
