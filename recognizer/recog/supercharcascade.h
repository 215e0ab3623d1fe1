// SUPER_CHAR_REC: the recognizer cascade. Its recognizers are the knowledge
// sources the strategy puts into generic category 1, by their order byte;
// for each character it asks the first, and the others only when the first
// finds nothing.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
#include "recognizer/recog/candidatelist.h"

constexpr int32_t kSuperCharRecId = 45;
// Slots of the cascade: at most 19 recognizers and the null after them.
constexpr int32_t kCascadeSlots = 20;
// Bit of the first recognizer's class code: every recognizer answers, then the first one learns.
constexpr int32_t kCascadeFallThrough = 0x100;

class kwSuperCharRecKS : public kwCharRecKS {
 public:
  explicit kwSuperCharRecKS(int32_t id = kSuperCharRecId);
  ~kwSuperCharRecKS() override;
  // A CHAR recognized and its answers copied in; other objects left alone.
  // 9019 while category 1 holds no knowledge source, 9011.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;
  Status Recognize(kwBBO* object) override { return RunOnBBO(object); }
  Status RecognizeRequest(kwCandidateList& request) override;
  Status Learn(kwCandidateList&) override { return kStatusOk; }
  int32_t RecognizerCount() const { return recognizerCount_; }

 private:
  Status CollectCascade();
  kwKS* recognizers_[kCascadeSlots] = {};
  int32_t recognizerCount_ = 0;
  kwCandidateList charList_;
};

// SUPER_CHAR_REC in the factory's maker slot.
void RegisterSuperCharRecKS();
