// Results that knowledge sources attach to blackboard objects: their
// confidences, order and weight, the reliability of each knowledge source,
// and the recording of a recognition engine's alternatives on a character.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/object.h"
#include "recognizer/framework/memobject.h"

// The per-KS reliability that weighs results (default 100), filled from the strategy.
constexpr int32_t kKSCount = 64;
struct StrategyState {
  int32_t reliability[kKSCount];
  StrategyState() {
    for (int32_t& r : reliability) r = 100;
  }
};
StrategyState& StrategyGlobals();
void ResetStrategyState();

class kwKSTableEntry : public kwSortable, public kwMemObject {
 public:
  kwKSTableEntry(int32_t ksId, int32_t confidence);
  uint32_t GetClassId() const override { return kClassKSTableEntry; }
  const char* GetClassName() const override { return "kwKSTABLE_ENTRY_CLASS"; }
  uint32_t GetHash() const override { return 1; }
  bool IsEqual(const kwObject& other) const override { return &other == static_cast<const kwObject*>(this); }
  void PrintOn(std::ostream& out) const override { out << "kstable \n"; }
  // Higher current confidence first; at equal ones the smaller KS id (unsigned).
  bool IsLessThan(const kwObject& other) const override;

  // Both confidences, clamped to 0..99; the stored value.
  int16_t SetConfidence(int32_t value);
  // The current confidence only (the owner's table then needs its re-sort flag).
  int16_t SetCurrentConfidence(int32_t value);
  int16_t GetConfidence() const { return confidence_; }
  int16_t GetBaseConfidence() const { return baseConfidence_; }
  // The base confidence, weighed by the producing KS's reliability.
  int32_t WeightedConfidence() const;
  int32_t GetKSId() const { return ksId_; }
  void SetKSId(int32_t id) { ksId_ = id; }

 protected:
  int32_t ksId_;
  int16_t confidence_;
  int16_t baseConfidence_;
};

int16_t ClampConfidence(int32_t value);

class KW_CHAR;
class kwRecognizerEngine;
// Records the engine's alternatives on the character as character results
// of KS ksId (the CHAR_REC_RR recognizer's step after a recognition gave -100).
Status AddEngineResults(int32_t ksId, const kwRecognizerEngine& engine, KW_CHAR& character);
