// The base of every character recognizer that a recognizer knowledge source
// drives: it classifies a character (a blackboard object, a group of
// objects or a ready character image) and keeps up to sixteen answers as
// character results for its knowledge source to collect.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/recog/core/charresult.h"

class KW_CHAR;
class kwBBOList;
class kwCharImage;
class kwRect;

class kwRecognizerEngine {
 public:
  static constexpr int16_t kMaxAlternatives = 16;
  kwRecognizerEngine() = default;
  virtual ~kwRecognizerEngine() { ClearAlternatives(); }
  kwRecognizerEngine(const kwRecognizerEngine&) = delete;
  kwRecognizerEngine& operator=(const kwRecognizerEngine&) = delete;

  // The image with its box; the two values are the engine's to read. Base: -100, no results.
  virtual Status ClassifyImage(kwCharImage*, kwRect*, int16_t, int16_t) { return kStatusOk; }
  // Objects classified together over their common box. Base: -100.
  virtual Status ClassifyGroup(kwBBOList*, kwRect*, int16_t, int16_t) { return kStatusOk; }
  virtual Status ClassifyChar(KW_CHAR*) { return kStatusOk; }
  // No engine classifies anything else: 9012.
  virtual Status ClassifyOther(void*, void*, void*) { return kStatusBadArgument; }
  virtual int16_t GetResultCount() const { return count_; }
  // The result at index, below the count.
  virtual const kwCharResult& GetResult(int16_t index) const { return results_[index]; }
  kwCharResult& ResultSlot(int16_t index) { return results_[index]; }
  virtual int32_t GetUserData() const { return userData_; }
  virtual void SetUserData(int32_t value) { userData_ = value; }

  // A result of one candidate in the next slot; 9019 past sixteen or for a code outside -3..403.
  Status AddAlternative(int32_t code, int32_t confidence);
  // No results; the slots give their candidates back.
  void ClearAlternatives();

 protected:
  kwCharResult results_[kMaxAlternatives];
  int16_t count_ = 0;
  int32_t userData_ = 0;
};
