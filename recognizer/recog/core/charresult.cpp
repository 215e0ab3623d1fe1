#include "recognizer/recog/core/charresult.h"

#include <cstdlib>
#include <new>

#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"

namespace {

constexpr int32_t kCodeCount = kHighestCode - kLowestCode + 1;  // 407

// The integers -3 to 403 in order, made once with the program and never
// freed: a one-candidate result's shapes point into it.
struct CodeTable {
  int32_t codes[kCodeCount];
  constexpr CodeTable() : codes() {
    for (int32_t i = 0; i < kCodeCount; ++i) codes[i] = kLowestCode + i;
  }
};
constexpr CodeTable kCodeTable;

bool IsTableCode(int32_t code) { return code >= kLowestCode && code <= kHighestCode; }

// The memory counters of the results; "shapes" and "positions" pass their
// sums into "total". Outside the pools, since they outlive every page.
struct ResultMemStats {
  kwStatCounter total, shapes, positions;
};
ResultMemStats& MemStats() {
  static ResultMemStats* stats = [] {
    ResultMemStats* s = ::new (std::malloc(sizeof(ResultMemStats))) ResultMemStats();
    RegisterStateReset(kwCharResult::ResetMemStats);
    return s;
  }();
  return *stats;
}

// The character and flags of a shape class; codes without a row have neither.
struct ShapeClass {
  int32_t character = 0;
  uint16_t flags = 0;
  bool hasRow = false;
};
ShapeClass ShapeOf(int32_t code) {
  ShapeClass c;
  if (const kwClassRow* row = GetClassRow(code)) {
    c.character = row->code;
    c.flags = row->flags;
    c.hasRow = true;
  }
  return c;
}

// The two codes name the same character (codes without a row only themselves).
bool SameCharacter(int32_t a, int32_t b) {
  ShapeClass ca = ShapeOf(a), cb = ShapeOf(b);
  if (!ca.hasRow || !cb.hasRow) return a == b;
  return ca.character == cb.character;
}

// Copies of n items in a block of their own (boxes are objects: each is
// constructed in place, and destroyed again by FreeBoxes).
template <class T>
T* CopyArray(const T* from, int16_t n, Pool* pool) {
  T* to = static_cast<T*>(PoolAlloc(sizeof(T) * static_cast<size_t>(n), 0, pool));
  if (!to) return nullptr;
  for (int16_t i = 0; i < n; ++i) ::new (static_cast<void*>(&to[i])) T(from[i]);
  return to;
}

void FreeBoxes(kwRect* boxes, int16_t n) {
  if (!boxes) return;
  for (int16_t i = 0; i < n; ++i) boxes[i].~kwRect();
  PoolFree(boxes);
}

// The arrays of results come from the blackboard's pool (results are also
// embedded in candidate lists and on the stack, so not from their own block's).
Pool* ArrayPool() { return PoolGlobals().bbPool ? PoolGlobals().bbPool : GetDefaultPool(); }

}  // namespace

const int32_t* SharedCode(int32_t code) {
  return IsTableCode(code) ? &kCodeTable.codes[code - kLowestCode] : nullptr;
}

int16_t DemoteConfidence(int32_t weighted) {
  if (weighted > kConfidenceMedium) return kConfidenceMedium;
  if (weighted > kConfidenceLow) return kConfidenceLow;
  return kConfidenceLow - 20;
}

kwCharResult::kwCharResult(int32_t ksId, int32_t confidence) : kwKSTableEntry(ksId, confidence) {}

kwCharResult::kwCharResult(int32_t ksId, const kwCharResult& source) : kwKSTableEntry(ksId, 0) {
  confidence_ = source.confidence_;
  baseConfidence_ = source.baseConfidence_;
  fresh_ = source.fresh_;
  Pool* pool = ArrayPool();
  if (source.count_ > 1) {
    int32_t* shapes = CopyArray(source.shapes_, source.count_, pool);
    if (!shapes) {
      ConstructionStatus() = kStatusNoMemory;
      return;
    }
    shapes_ = shapes;
  } else {
    shapes_ = source.shapes_;  // the shared element, or none
  }
  count_ = source.count_;
  if (source.positions_) {
    positions_ = CopyArray(source.positions_, source.count_, pool);
    if (!positions_) {
      ConstructionStatus() = kStatusNoMemory;
      return;
    }
  }
  if (source.posTypes_) {
    posTypes_ = CopyArray(source.posTypes_, source.count_, pool);
    posTypesLength_ = source.count_;
    if (!posTypes_) ConstructionStatus() = kStatusNoMemory;
  }
}

kwCharResult::~kwCharResult() {
  FreeArrays();
  PoolFree(posTypes_);
}

void kwCharResult::FreeArrays() {
  // One candidate or none points into the shared table, which is never freed.
  if (count_ > 1) PoolFree(const_cast<int32_t*>(shapes_));
  FreeBoxes(positions_, count_);
  shapes_ = nullptr;
  positions_ = nullptr;
}

int32_t kwCharResult::FreeCandidates() {
  FreeArrays();
  PoolFree(posTypes_);
  posTypes_ = nullptr;
  count_ = 0;
  fresh_ = 1;
  return 0;
}

Status kwCharResult::SetCandidates(const int32_t* codes, const kwRect* boxes, int16_t n) {
  if (n < 0 || (n > 0 && !codes)) return kStatusWrongObject;
  for (int16_t i = 0; i < n; ++i)
    if (!IsTableCode(codes[i])) return kStatusWrongObject;
  FreeArrays();
  count_ = 0;
  KeepPositionTypesFor(n);
  Pool* pool = ArrayPool();
  if (boxes && n > 0) {
    positions_ = CopyArray(boxes, n, pool);
    if (!positions_) return kStatusNoMemory;
  }
  if (n < 2) {
    shapes_ = SharedCode(n == 1 ? codes[0] : kNoCandidate);
  } else {
    int32_t* shapes = CopyArray(codes, n, pool);
    if (!shapes) {
      FreeBoxes(positions_, n);
      positions_ = nullptr;
      return kStatusNoMemory;
    }
    shapes_ = shapes;
  }
  count_ = n;
  return kStatusOk;
}

Status kwCharResult::Clear(int32_t code) {
  if (!IsTableCode(code)) return kStatusWrongObject;
  FreeArrays();
  count_ = code == kNoCandidate ? 0 : 1;
  KeepPositionTypesFor(count_);
  shapes_ = SharedCode(code);
  return kStatusOk;
}

void kwCharResult::KeepPositionTypesFor(int16_t n) {
  // Position types made for fewer candidates would be read past their end.
  if (posTypes_ && n > posTypesLength_) {
    PoolFree(posTypes_);
    posTypes_ = nullptr;
  }
}

Status kwCharResult::SetPositions(const kwRect* boxes) {
  FreeBoxes(positions_, count_);
  positions_ = nullptr;
  if (!boxes || count_ <= 0) return kStatusOk;
  positions_ = CopyArray(boxes, count_, ArrayPool());
  return positions_ ? kStatusOk : kStatusNoMemory;
}

Status kwCharResult::SetPositionTypes(const int32_t* types) {
  PoolFree(posTypes_);
  posTypes_ = nullptr;
  if (!types || count_ <= 0) return kStatusOk;
  posTypes_ = CopyArray(types, count_, ArrayPool());
  posTypesLength_ = count_;
  return posTypes_ ? kStatusOk : kStatusNoMemory;
}

int32_t kwCharResult::GetSingleChar() const {
  if (count_ != 1 || !shapes_ || shapes_[0] < 0) return 0;
  const int32_t c = ShapeOf(shapes_[0]).character;
  if (c == 0) return 0;
  const int32_t type = posTypes_ ? posTypes_[0] : kPosRegular;
  if (type == kPosRegular) return c;
  if (type == kPosSmallCapital) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  return 0;
}

bool kwCharResult::HasSameCandidates(const kwCharResult& other) const {
  if (count_ != other.count_) return false;
  if ((posTypes_ == nullptr) != (other.posTypes_ == nullptr)) return false;
  for (int16_t i = 0; i < count_; ++i) {
    if (posTypes_ && posTypes_[i] != other.posTypes_[i]) return false;
    const int32_t a = shapes_[i], b = other.shapes_[i];
    if (a < 0 || b < 0) {
      // Markers match only themselves; -1 and a marker never hold a shape.
      if (a != b || a == kNoCandidate) return false;
      continue;
    }
    const kwClassRow* ra = GetClassRow(a);
    const kwClassRow* rb = GetClassRow(b);
    if (!ra || !rb) {
      if (a != b) return false;
      continue;
    }
    kwCharClass ca, cb;
    ca.SetClass(a);
    cb.SetClass(b);
    if (!ca.Compare(cb)) return false;
  }
  return true;
}

bool kwCharResult::IsLessThan(const kwObject& other) const {
  const kwCharResult* o = dynamic_cast<const kwCharResult*>(&other);
  if (!o) return kwKSTableEntry::IsLessThan(other);
  if (confidence_ != o->confidence_) return confidence_ > o->confidence_;
  if (count_ != o->count_) return count_ < o->count_;
  if (confidence_ <= 0) return false;
  for (int16_t i = 0; i < count_; ++i) {
    const int32_t a = shapes_[i], b = o->shapes_[i];
    if (a == kCandidateEnd || b == kCandidateEnd) return false;
    if (SameCharacter(a, b)) continue;
    const ShapeClass ca = ShapeOf(a), cb = ShapeOf(b);
    const bool lowerA = (ca.flags & kClassLower) != 0, lowerB = (cb.flags & kClassLower) != 0;
    if (lowerA != lowerB) return lowerA;
    const bool upperA = (ca.flags & kClassUpper) != 0, upperB = (cb.flags & kClassUpper) != 0;
    if (upperA != upperB) return upperA;
    return static_cast<int8_t>(ca.character) < static_cast<int8_t>(cb.character);
  }
  return false;
}

void kwCharResult::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(kwCharResult));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

void kwCharResult::GetMemUsage() const {
  ResultMemStats& m = MemStats();
  int32_t size = 0, heap = 0;
  GetOwnSize(&size, &heap);
  m.total.Add(size, heap);
  if (count_ > 1)
    m.shapes.Add(static_cast<int32_t>(sizeof(int32_t)) * count_, static_cast<int32_t>(PoolBlockSize(shapes_)));
  if (positions_)
    m.positions.Add(static_cast<int32_t>(sizeof(kwRect)) * count_, static_cast<int32_t>(PoolBlockSize(positions_)));
}

void kwCharResult::ResetMemStats() {
  ResultMemStats& m = MemStats();
  m.total.Reset();
  m.shapes.Reset();
  m.positions.Reset();
  m.shapes.SetParent(&m.total);
  m.positions.SetParent(&m.total);
}

void kwCharResult::ReportMemoryUse(std::ostream& out) {
  ResultMemStats& m = MemStats();
  DumpStatsTitle(out, "kwCharResult");
  m.total.Dump(out, "total", 1);
  m.shapes.Dump(out, "shapes", 1);
  m.positions.Dump(out, "positions", 1);
}

const kwCharResult& EmptyCharResult() {
  // Outside the pools: it outlives every page and every reset.
  static kwCharResult* empty = ::new (std::malloc(sizeof(kwCharResult))) kwCharResult(0, 0);
  return *empty;
}
