/*
 * Keeps the confidence of recognition results within 0 to 99, orders and weighs them, and turns an
 * engine's answers into results on a character. The weight comes from the reliability table in
 * StrategyGlobals, read at each call, so a changed reliability also affects results that already
 * exist.
 */
#include "recognizer/framework/ksentry.h"

#include "recognizer/framework/pools.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/standins/recognizerengine.h"

StrategyState& StrategyGlobals() {
  static StrategyState state;
  return state;
}

void ResetStrategyState() { StrategyGlobals() = StrategyState(); }

int16_t ClampConfidence(int32_t value) {
  if (value < 0) return 0;
  // A full 100 becomes 99, the top of the range.
  if (value >= 100) return 99;
  return static_cast<int16_t>(value);
}

kwKSTableEntry::kwKSTableEntry(int32_t ksId, int32_t confidence)
    : ksId_(ksId), confidence_(ClampConfidence(confidence)), baseConfidence_(confidence_) {}

int16_t kwKSTableEntry::SetConfidence(int32_t value) {
  confidence_ = baseConfidence_ = ClampConfidence(value);
  return confidence_;
}

int16_t kwKSTableEntry::SetCurrentConfidence(int32_t value) {
  confidence_ = ClampConfidence(value);
  return confidence_;
}

int32_t kwKSTableEntry::WeightedConfidence() const {
  // Results of KS id 0 are not weighed. For others the division drops the fraction: reliability 80
  // and confidence 99 give 79.
  if (ksId_ == 0) return baseConfidence_;
  // An id outside the table has the default reliability.
  int32_t reliability = ksId_ > 0 && ksId_ < kKSCount ? StrategyGlobals().reliability[ksId_] : 100;
  return reliability * baseConfidence_ / 100;
}

bool kwKSTableEntry::IsLessThan(const kwObject& other) const {
  const kwKSTableEntry* o = dynamic_cast<const kwKSTableEntry*>(&other);
  if (!o) return false;
  // The comparison is reversed so that the higher confidence sorts first.
  if (confidence_ != o->confidence_) return confidence_ > o->confidence_;
  return static_cast<uint32_t>(ksId_) < static_cast<uint32_t>(o->ksId_);
}

Status AddEngineResults(int32_t ksId, const kwRecognizerEngine& engine, KW_CHAR& character) {
  // A negative count records nothing and still reports success.
  if (engine.GetResultCount() < 0) return kStatusOk;
  if (engine.GetResultCount() == 0) {
    // The empty result's copy: no candidates, KS id 0, confidence 0.
    kwCharResult* r = new (PoolGlobals().bbPool) kwCharResult(EmptyCharResult().GetKSId(), EmptyCharResult());
    if (!r) return kStatusNoMemory;
    Status s = TakeConstructionStatus();
    if (s == kStatusOk) s = character.AddKSEntry(r);
    // The entry is deleted here only on failure; once added, it is left to the character.
    if (s != kStatusOk) delete r;
    return s;
  }
  for (int16_t i = 0; i < engine.GetResultCount(); ++i) {
    kwCharResult* r = new (PoolGlobals().bbPool) kwCharResult(ksId, engine.GetResult(i));
    if (!r) return kStatusNoMemory;
    Status s = TakeConstructionStatus();
    if (s != kStatusOk) {
      delete r;
      return s;
    }
    s = character.AddKSEntry(r);
    // Alternatives added in earlier rounds stay on the character when a later one fails.
    if (s != kStatusOk) {
      delete r;
      return s;
    }
  }
  return kStatusOk;
}
