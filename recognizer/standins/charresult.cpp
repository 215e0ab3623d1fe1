/*
 * Keeps candidate lists for recognized characters, attaches copies of results to characters and
 * collects an engine's alternatives. Lists are filled through SetCandidates, which releases the
 * old arrays before it allocates new ones. A constructor cannot return a status, so the copying
 * one leaves its failure in ConstructionStatus, where AddResultCopy collects it. A character takes
 * its line and word measures from its ancestors on the blackboard.
 */
#include "recognizer/standins/charresult.h"

#include <cstdlib>

#include "recognizer/framework/textlineinfo.h"
#include "recognizer/framework/word.h"

kwCharResult::kwCharResult(int32_t ksId, int32_t confidence) : kwKSTableEntry(ksId, confidence) {}

kwCharResult::kwCharResult(int32_t ksId, const kwCharResult& source) : kwKSTableEntry(ksId, source.baseConfidence_) {
  if (SetCandidates(source.codes_, source.positionTypes_, source.count_) != kStatusOk)
    ConstructionStatus() = kStatusNoMemory;
}

kwCharResult::~kwCharResult() { FreeArrays(); }

// Pointers and count are reset as well, because SetCandidates may return straight after this call
// without filling them again.
void kwCharResult::FreeArrays() {
  PoolFree(codes_);
  PoolFree(positionTypes_);
  PoolFree(box_);
  codes_ = nullptr;
  positionTypes_ = nullptr;
  box_ = nullptr;
  count_ = 0;
}

void kwCharResult::PrintOn(std::ostream& out) const {
  out << "kwCharResult ks " << ksId_ << " conf " << confidence_ << " [";
  for (int16_t i = 0; i < count_; ++i) out << (i ? " " : "") << codes_[i];
  out << "]\n";
}

// The input must not be this result's own arrays, since those are freed before anything is read.
// No codes or a count of zero or less leaves an empty result and still succeeds.
Status kwCharResult::SetCandidates(const int32_t* codes, const int32_t* positionTypes, int16_t count) {
  FreeArrays();
  if (count <= 0 || !codes) return kStatusOk;
  Pool* pool = PoolOfBlock(this);
  // One element more than the count, for the end mark: three codes take four elements while the
  // count stays 3.
  codes_ = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * (static_cast<size_t>(count) + 1), 0, pool));
  if (!codes_) return kStatusNoMemory;
  for (int16_t i = 0; i < count; ++i) codes_[i] = codes[i];
  codes_[count] = kCandidateEnd;
  if (positionTypes) {
    positionTypes_ = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * static_cast<size_t>(count), 0, pool));
    if (!positionTypes_) {
      FreeArrays();
      return kStatusNoMemory;
    }
    for (int16_t i = 0; i < count; ++i) positionTypes_[i] = positionTypes[i];
  }
  // Set last, so a failed allocation leaves the count at zero.
  count_ = count;
  return kStatusOk;
}

Status kwCharResult::Clear(int32_t code) { return SetCandidates(&code, nullptr, 1); }

Status kwCharResult::CopyFrom(const kwCharResult& source) {
  ksId_ = source.ksId_;
  confidence_ = source.confidence_;
  baseConfidence_ = source.baseConfidence_;
  return SetCandidates(source.codes_, source.positionTypes_, source.count_);
}

// Compares codes and position types in order; KS ids and confidences play no part.
bool kwCharResult::HasSameCandidates(const kwCharResult& other) const {
  if (count_ != other.count_) return false;
  if ((positionTypes_ == nullptr) != (other.positionTypes_ == nullptr)) return false;
  for (int16_t i = 0; i < count_; ++i) {
    if (codes_[i] != other.codes_[i]) return false;
    if (positionTypes_ && positionTypes_[i] != other.positionTypes_[i]) return false;
  }
  return true;
}

const kwCharResult& EmptyCharResult() {
  // Built once and never destroyed, so references to it hold until the process ends.
  static kwCharResult* empty = ::new (std::malloc(sizeof(kwCharResult))) kwCharResult(0, -1);
  return *empty;
}

Status KW_CHAR::AddResultCopy(const kwCharResult& result) {
  kwCharResult* copy = new (PoolGlobals().bbPool) kwCharResult(result.GetKSId(), result);
  if (!copy) return kStatusNoMemory;
  // Taken right after the construction it belongs to, before another object can report there.
  Status s = TakeConstructionStatus();
  // The constructor passed on only the base confidence; this brings over the current one too.
  if (s == kStatusOk) s = copy->CopyFrom(result);
  if (s == kStatusOk) s = AddKSEntry(copy);
  // The table has the copy only once AddKSEntry succeeds; until then it must be deleted here.
  if (s != kStatusOk) delete copy;
  return s;
}

bool KW_CHAR::IsLessThan(const kwObject& other) const {
  const kwBBO* o = dynamic_cast<const kwBBO*>(&other);
  if (!o) return false;
  // Equal left edges fall through to the serial, which gives them a fixed order.
  if (Position().left != o->Position().left) return Position().left < o->Position().left;
  return GetSerial() < o->GetSerial();
}

int16_t KW_CHAR::GetBaseLine() const {
  // Prefers the line's computed baseline, then the bottom of the line's box, and outside a line
  // the character's own bottom.
  kwBBO* line = FindAncestorOfType(this, BBO_TEXT_LINE);
  if (kwTextLineInfo* info = line ? AsTextLine(line) : nullptr) return info->BaseLine();
  return line ? line->Position().bottom : Position().bottom;
}

int16_t KW_CHAR::GetWordXHeight() const {
  kwBBO* word = FindAncestorOfType(this, BBO_WORD);
  auto* w = dynamic_cast<KW_WORD*>(word);
  return w ? w->GetXHeight() : -1;
}

int16_t KW_CHAR::GetWordEWidth() const {
  kwBBO* word = FindAncestorOfType(this, BBO_WORD);
  auto* w = dynamic_cast<KW_WORD*>(word);
  return w ? w->GetEWidth() : -1;
}

kwRecognizerEngine::~kwRecognizerEngine() { ClearAlternatives(); }

Status kwRecognizerEngine::AddAlternative(int32_t code, int32_t confidence) {
  if (count_ >= kMaxAlternatives) return kStatusWrongObject;
  kwCharResult* r = new (PoolGlobals().utilPool) kwCharResult(0, confidence);
  if (!r) return kStatusNoMemory;
  Status s = r->Clear(code);
  if (s != kStatusOk) {
    delete r;
    return s;
  }
  // Stored only once its candidate is set, so a failure leaves the earlier alternatives and the
  // count as they were.
  results_[count_++] = r;
  return kStatusOk;
}

void kwRecognizerEngine::ClearAlternatives() {
  for (int16_t i = 0; i < count_; ++i) delete results_[i];
  count_ = 0;
}
