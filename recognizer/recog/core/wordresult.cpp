/*
 * Keeps one reading of a word: its text, confidence, spelling verdict and optional position types.
 * UpdateConfidence takes the base confidence through RatedWordConfidence, which picks a formula by
 * verdict and text length, and stores the result as the current score. CloneFrom rebuilds a
 * reading in a given pool through SetString and SetPositionTypes. The memory methods share one set
 * of static counters: GetMemoryUsage adds to them, ReportMemoryUse prints them and ResetMemStats
 * clears them.
 */
#include "recognizer/recog/core/wordresult.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "recognizer/framework/dumproutines.h"
#include "recognizer/framework/pools.h"

namespace {

struct WordResultCounters {
  kwStatCounter total;
  kwStatCounter string;
  kwStatCounter posType;
  WordResultCounters() {
    string.SetParent(&total);
    posType.SetParent(&total);
  }
};

// Lives for the whole run (the memory report reads it after every page).
WordResultCounters& Counters() {
  // Built on first use in malloc memory, not in a pool, and held by pointer so that no destructor
  // runs at exit.
  static WordResultCounters* c = ::new (std::malloc(sizeof(WordResultCounters))) WordResultCounters();
  return *c;
}

const char* PositionName(int32_t type) {
  switch (type) {
    case kPositionSuperscript:
      return " superscript";
    case kPositionSubscript:
      return " subscript";
    case kPositionSmallCapital:
      return " SmallCap";
    default:
      return "Regular";
  }
}

// Kinds outside this list, such as 3 or 12, keep their base confidence in UpdateConfidence.
bool RatedKind(int32_t kind) {
  switch (kind) {
    case 0: case 1: case 2: case 4: case 5: case 6: case 7: case 10: case 11: case 18:
      return true;
    default:
      return false;
  }
}

// The low formula applies up to 64, the high one above.
int32_t NotConfirmed(int32_t c, const char* text, int32_t n) {
  bool low = c <= 64;
  if (n == 1) {
    // The test of text[0] is needed because strchr also finds the terminating zero, so an empty
    // string would match.
    if (text[0] && std::strchr("~@%", text[0])) return c;
    return low ? c * 76 / 86 : c * 40 / 64 + 36;
  }
  // The two lines meet at the break: for two characters 64 gives 74, and 65 gives 44 + 30 = 74.
  if (n == 2) return low ? c * 74 / 64 : c * 44 / 64 + 30;
  if (n == 3) return low ? c * 70 / 64 : c * 55 / 64 + 15;
  if (n == 4) return low ? c - c / 64 : c * 69 / 64 - 6;
  return low ? c - c / 4 : c * 97 / 64 - 48;
}

int32_t Accepted(int32_t c, int32_t n) {
  bool low = c <= 64;
  if (n >= 9) return low ? c * 88 / 64 : c * 40 / 64 + 48;
  if (n >= 7) return low ? c * 86 / 64 : c * 40 / 64 + 46;
  if (n >= 5) return low ? c * 84 / 64 : c * 40 / 64 + 44;
  return low ? c * 42 / 64 : c * 40 / 64 + 42;
}

// Longer words gain more: 80 becomes 50 + 24 = 74 at three characters and 50 + 37 = 87 at nine. An
// input of 100 reaches 99 at most, so the caller needs no cap.
int32_t Suggested(int32_t c, int32_t n) {
  bool low = c <= 64;
  if (n >= 9) return low ? c * 77 / 64 : c * 40 / 64 + 37;
  if (n >= 7) return low ? c * 73 / 64 : c * 40 / 64 + 33;
  if (n >= 5) return low ? c * 70 / 64 : c * 40 / 64 + 30;
  if (n == 4) return low ? c * 68 / 64 : c * 40 / 64 + 28;
  return low ? c : c * 40 / 64 + 24;
}

int32_t Alternate(int32_t c, int32_t n) {
  bool low = c <= 64;
  if (n >= 9) return low ? c * 70 / 64 : c * 40 / 64 + 30;
  if (n >= 7) return low ? c * 68 / 64 : c * 40 / 64 + 28;
  if (n >= 5) return low ? c * 66 / 64 : c * 40 / 64 + 26;
  if (n == 4) return low ? c : c * 40 / 64 + 24;
  return low ? c * 62 / 64 : c * 40 / 64 + 22;
}

}  // namespace

int32_t RatedWordConfidence(int32_t c, const char* text, int32_t n, uint8_t wordSpells) {
  switch (wordSpells) {
    case kSpellsNot: {
      int32_t v = NotConfirmed(c, text, n);
      // The cap matters near the top: five characters at 100 give 151 - 48 = 103, returned as 98.
      return v > 98 ? 98 : v;
    }
    case kSpellsAccepted: {
      int32_t v = Accepted(c, n);
      return v > 99 ? 99 : v;
    }
    case kSpellsSuggested:
      return Suggested(c, n);
    case kSpellsAlternate:
      return Alternate(c, n);
    default:
      return c;
  }
}

kwWordResult::kwWordResult(int32_t ksId, int32_t confidence) : kwKSTableEntry(ksId, confidence) {}

kwWordResult::~kwWordResult() { PoolFree(positionTypes_); }

// Returns null only when the object itself can't be allocated. If the text or position types fail,
// the incomplete copy is still returned and the failure is left in ConstructionStatus(), so a
// caller has to look at both.
kwWordResult* kwWordResult::CloneFrom(const kwWordResult& source, Pool* pool) {
  auto* copy = new (pool) kwWordResult(source.ksId_, source.WeightedConfidence());
  if (!copy) return nullptr;
  copy->SetCurrentConfidence(source.confidence_);
  copy->spells_ = source.spells_;
  copy->kind_ = source.kind_;
  Status st = kStatusOk;
  // numChar characters of the source's text.
  int32_t n = source.numChar_;
  // numChar_ may differ from the text's length, so it is clamped to keep memcpy inside the text: a
  // count of 5 over 3 characters copies 3, a negative one copies none.
  if (n < 0) n = 0;
  if (n > source.text_.GetLength()) n = source.text_.GetLength();
  char* buffer = static_cast<char*>(PoolAlloc(static_cast<size_t>(n) + 1, 0, pool));
  if (buffer) {
    std::memcpy(buffer, source.text_.GetText(), static_cast<size_t>(n));
    buffer[n] = 0;
    if (copy->SetString(buffer) != kStatusOk) st = kStatusNoMemory;
    PoolFree(buffer);
  } else {
    st = kStatusNoMemory;
  }
  // SetString has just set numChar_ to the copied length; the source's own count is put back, even
  // where it was clamped above.
  copy->numChar_ = source.numChar_;
  if (source.positionTypes_) {
    int16_t count = source.positionCount_ < source.numChar_ ? source.positionCount_ : source.numChar_;
    if (count > 0 && copy->SetPositionTypes(source.positionTypes_, count) != kStatusOk) st = kStatusNoMemory;
  }
  if (st != kStatusOk) ConstructionStatus() = st;
  return copy;
}

// Null counts as empty text and succeeds.
Status kwWordResult::SetString(const char* text) {
  text_.AssignText(text ? text : "");
  TakeConstructionStatus();
  numChar_ = text_.GetLength();
  // A text that could not be kept leaves the string empty.
  return text && text[0] && text_.IsEmpty() ? kStatusNoMemory : kStatusOk;
}

// The old array goes first, so a failed allocation leaves no types at all, and types must not
// point into this object's own array. Null types or a count of zero or less just clear them.
Status kwWordResult::SetPositionTypes(const int32_t* types, int16_t count) {
  PoolFree(positionTypes_);
  positionTypes_ = nullptr;
  positionCount_ = 0;
  if (!types || count <= 0) return kStatusOk;
  positionTypes_ =
      static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * static_cast<size_t>(count), 0, PoolOfBlock(this)));
  if (!positionTypes_) return kStatusNoMemory;
  for (int16_t i = 0; i < count; ++i) positionTypes_[i] = types[i];
  positionCount_ = count;
  return kStatusOk;
}

// Starts from the base confidence each time, so repeated calls don't compound.
void kwWordResult::UpdateConfidence() {
  int32_t c = baseConfidence_;
  if (!RatedKind(kind_) || spells_ > kSpellsAlternate) {
    SetCurrentConfidence(c);
    return;
  }
  SetCurrentConfidence(RatedWordConfidence(c, text_.GetText(), text_.GetLength(), spells_));
}

void kwWordResult::Print(std::ostream& out) const {
  DumpString(out, text_.GetText(), "==STRING==>", 1);
  DumpInt(out, WeightedConfidence(), "confidence :", 1);
  DumpInt(out, confidence_, "score :", 1);
  DumpInt(out, spells_, "wordSpells:", 1);
  DumpInt(out, numChar_, "numChar:", 1);
  if (!HasPositionTypes() || numChar_ <= 0) return;
  for (int16_t i = 0; i < numChar_; ++i) {
    // Characters past the stored types print as regular: with numChar_ 4 and two types, the last
    // two do.
    int32_t type = positionTypes_ && i < positionCount_ ? positionTypes_[i] : kPositionRegular;
    DumpString(out, PositionName(type), "  posType -", 1);
  }
}

void kwWordResult::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(kwWordResult));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

// Here size is the bytes counted as used and heapSize what the allocations occupy.
void kwWordResult::GetMemoryUsage(int32_t* size, int32_t* heapSize) const {
  WordResultCounters& c = Counters();
  *size = 0;
  *heapSize = 0;
  int32_t own = 0, ownHeap = 0;
  GetOwnSize(&own, &ownHeap);
  c.total.Add(own, ownHeap);
  *size += own;
  *heapSize += ownHeap;
  if (!text_.IsEmpty()) {
    int32_t s = numChar_ + 1;
    int32_t h = static_cast<int32_t>(text_.GetCapacity());
    c.string.Add(s, h);
    *size += s;
    *heapSize += h;
  }
  if (positionTypes_) {
    int32_t s = 4 * text_.GetLength();
    int32_t h = static_cast<int32_t>(PoolBlockSize(positionTypes_));
    c.posType.Add(s, h);
    *size += s;
    *heapSize += h;
  }
}

void kwWordResult::ResetMemStats() {
  WordResultCounters& c = Counters();
  c.total.Reset();
  c.string.Reset();
  c.posType.Reset();
  c.string.SetParent(&c.total);
  c.posType.SetParent(&c.total);
}

// Printing leaves the counters as they are; only ResetMemStats starts a new tally.
void kwWordResult::ReportMemoryUse(std::ostream& out) {
  WordResultCounters& c = Counters();
  DumpStatsTitle(out, "kwWordResult");
  c.total.Dump(out, "total", 0);
  c.string.Dump(out, "string", 0);
  c.posType.Dump(out, "posType", 0);
}
