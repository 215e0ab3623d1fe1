// The interim word result.
#include "recognizer/standins/wordresult.h"

#include <cstdlib>
#include <new>

#include "recognizer/framework/pools.h"

namespace {

// Made on the first call and not destroyed, so it can still be used while other statics are torn
// down at exit.
kwStatCounter& WordResultTotal() {
  static kwStatCounter* c = ::new (std::malloc(sizeof(kwStatCounter))) kwStatCounter();
  return *c;
}

}  // namespace

kwWordResult::kwWordResult(int32_t ksId, int32_t confidence) : kwKSTableEntry(ksId, confidence) {}

// This object owns the array, and with copying deleted in the class no two results free the same
// one.
kwWordResult::~kwWordResult() { PoolFree(positionTypes_); }

void kwWordResult::PrintOn(std::ostream& out) const {
  out << "kwWordResult ks " << ksId_ << " conf " << confidence_ << " \"" << text_.GetText() << "\" kind " << kind_
      << (spells_ ? " spells" : "") << "\n";
}

Status kwWordResult::SetString(const char* text) {
  text_.AssignText(text ? text : "");
  TakeConstructionStatus();
  // A text that could not be kept leaves the string empty.
  return text && text[0] && text_.IsEmpty() ? kStatusNoMemory : kStatusOk;
}

// The old array goes before the new one is asked for, so types must not point into this object's
// own array. Out of memory then leaves no array and count 0, not the former types.
Status kwWordResult::SetPositionTypes(const int32_t* types, int16_t count) {
  PoolFree(positionTypes_);
  positionTypes_ = nullptr;
  positionCount_ = 0;
  if (!types || count <= 0) return kStatusOk;
  positionTypes_ =
      static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * static_cast<size_t>(count), 0, PoolOfBlock(this)));
  if (!positionTypes_) return kStatusNoMemory;
  for (int16_t i = 0; i < count; ++i) positionTypes_[i] = types[i];
  // Set last, so a count above 0 means a filled array.
  positionCount_ = count;
  return kStatusOk;
}

void kwWordResult::ResetMemStats() { WordResultTotal().Reset(); }

void kwWordResult::ReportMemoryUse(std::ostream& out) {
  DumpStatsTitle(out, "kwWordResult");
  WordResultTotal().Dump(out, "total", 1);
}
