// CHAR_REC_NN: the neural-net character recognizer knowledge source. For a
// character it first tries the punctuation net when the character is small,
// then picks the italic, upright or mixed nets by its word's italicness,
// classifies and adds the engine's results to the character's table; for a
// candidate list it classifies the request's image.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
#include "recognizer/recog/netengine.h"

class kwCandidateList;
class kwTextLine;

constexpr int32_t kCharRecNNId = 27;

class kwCharRecNNKS : public kwCharRecKS {
 public:
  // The engine (its construction status is the knowledge source's), engine type 4, thresholds 20.
  explicit kwCharRecNNKS(int32_t id = kCharRecNNId);
  ~kwCharRecNNKS() override = default;
  // A CHAR is recognized; anything else is left alone.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;
  // 18 engine type (1-6), 19 relative and 20 confidence threshold (0-100; else 9019), 21 italic and 22 upright threshold.
  Status SetParameter(int32_t parameterId, int32_t value) override;
  Status Recognize(kwBBO* object) override { return RunOnBBO(object); }
  // The request's image classified; every result a candidate: -100 or the engine's failure.
  Status RecognizeRequest(kwCandidateList& request) override;

  kwNNEngine& Engine() { return engine_; }
  int32_t GetItalicThreshold() const { return italicThreshold_; }
  int32_t GetUprightThreshold() const { return uprightThreshold_; }

 private:
  Status PunctuationPass(KW_CHAR& c, int32_t baseline, int32_t middle, int32_t* added);

  kwNNEngine engine_;
  int32_t italicThreshold_ = 90;
  int32_t uprightThreshold_ = 10;
  int32_t relThresholdCopy_ = 20;
  int32_t confThresholdCopy_ = 20;
};

// The mean width of the characters of the line's words; 0 without any. The last line asked for keeps its answer.
float AverageCharWidth(const kwTextLine* line);
