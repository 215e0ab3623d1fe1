// CHAR_REC_RR: the outside engine RR on the blackboard. A CHAR object's
// readings from the RR engine wrapper go into its table (the empty result
// when RR knows nothing of it); a request's go into its candidates.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
#include "recognizer/recog/requestrecognizer.h"
#include "recognizer/recog/rrengine.h"

class KW_CHAR;

constexpr int32_t kCharRecRRKSId = 28;

class KW_CharRecRR : public kwCharRecKS, public kwRequestRecognizer {
 public:
  // Recognizer flags 129; the engine's language is the knowledge source's.
  explicit KW_CharRecRR(int32_t id = kCharRecRRKSId);
  ~KW_CharRecRR() override = default;
  const char* GetClassName() const override { return "KW_CharRecRR"; }
  // A CHAR is read and its readings stored; other objects are left alone.
  Status RunOnBBO(kwBBO* object) override;
  // Each CHAR of the list, up to the first status other than -100.
  Status RunOnList(kwBBOList* list) override;
  Status Recognize(kwBBO* object) override { return RunOnBBO(object); }
  Status RecognizeRequest(kwCandidateList& request) override;
  // The engine's results copied into the character's table: -100, 9011.
  Status StoreResults(KW_CHAR& character);

  kwRREngine& Engine() { return engine_; }

 private:
  kwRREngine engine_;
};

// The italic selector of kwRREngine::Recognize for an italicness.
int16_t RRItalicSelector(int32_t italicness);
