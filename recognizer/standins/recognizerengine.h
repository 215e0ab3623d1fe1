// Interim recognition engine of the character recognizers: its alternatives
// as character results, what the blackboard's results reach of it.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/recog/core/charresult.h"

class kwRecognizerEngine {
 public:
  static constexpr int16_t kMaxAlternatives = 16;
  virtual ~kwRecognizerEngine();
  virtual int16_t GetResultCount() const { return count_; }
  // The alternative at the index (below the count).
  virtual const kwCharResult& GetResult(int16_t index) const { return *results_[index]; }
  // Appends an alternative of one candidate; 9019 past sixteen, 9011 out of memory.
  Status AddAlternative(int32_t code, int32_t confidence);
  void ClearAlternatives();

 protected:
  kwCharResult* results_[kMaxAlternatives] = {};
  int16_t count_ = 0;
};
