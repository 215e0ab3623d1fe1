/*
 * Builds the table that turns a recognizer class into the shapes it may be read as. The
 * alternatives are compiled in as one sorted list of rows; kFirst, worked out at compile time,
 * says where a class's rows begin, and BuildEntry copies them into an entry allocated from the
 * pool. The constructor does this class by class, stops at the first failure and reports it
 * through the construction status, so whoever makes a table has to look there.
 */
#include "recognizer/recog/classtable.h"

#include <new>

#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"

namespace {

struct BuiltinAlternative {
  int16_t recClass;
  int16_t count;
  int32_t shapes[3];
};

constexpr BuiltinAlternative kAlternatives[] = {
#include "recognizer/recclass_alts.inc"
};
constexpr int32_t kAlternativeCount = sizeof(kAlternatives) / sizeof(kAlternatives[0]);

// Index of each class's first alternative; the rows are in class order.
struct FirstAlternatives {
  // One element more than there are classes, so first[c + 1] - first[c] is the row count of the
  // last class as well. Rows of classes 0, 0, 1 give first = 0, 2, 3: two alternatives for class
  // 0, one for class 1. A class without rows gets 0.
  int16_t first[kRecClassCount + 1];
  constexpr FirstAlternatives() : first() {
    int32_t at = 0;
    for (int32_t c = 0; c <= kRecClassCount; ++c) {
      while (at < kAlternativeCount && kAlternatives[at].recClass < c) ++at;
      first[c] = static_cast<int16_t>(at);
    }
  }
};
constexpr FirstAlternatives kFirst;

Pool* ClassTablePool() { return PoolGlobals().utilPool ? PoolGlobals().utilPool : GetDefaultPool(); }

kwBBResource* MakeTable() { return new (PoolGlobals().utilPool) kwCharClassTable(); }

}  // namespace

Status kwNumberTuple::Set1(int32_t a) {
  values[0] = a;
  count = 1;
  return kStatusOk;
}

Status kwNumberTuple::Set2(int32_t a, int32_t b) {
  values[0] = a;
  values[1] = b;
  count = 2;
  return kStatusOk;
}

Status kwNumberTuple::Set3(int32_t a, int32_t b, int32_t c) {
  values[0] = a;
  values[1] = b;
  values[2] = c;
  count = 3;
  return kStatusOk;
}

void kwCharClassEntry::Free() {
  if (codes_) PoolFree(codes_);
  codes_ = nullptr;
  count_ = 0;
}

Status kwCharClassEntry::Allocate(int16_t n, Pool* pool) {
  // The old tuples go before the new block is asked for, so a failed allocation leaves the entry
  // empty.
  Free();
  if (n <= 0) return kStatusOk;
  void* block = PoolAlloc(sizeof(kwNumberTuple) * static_cast<size_t>(n), 0, pool);
  if (!block) return kStatusNoMemory;
  codes_ = static_cast<kwNumberTuple*>(block);
  // Pool memory is raw, so the tuples are constructed in place; count_ is set only after that.
  for (int16_t i = 0; i < n; ++i) new (&codes_[i]) kwNumberTuple();
  count_ = n;
  return kStatusOk;
}

kwCharClassTable::kwCharClassTable() : kwBBResource(0) {
  void* block = PoolAlloc(sizeof(kwCharClassEntry) * kRecClassCount, 0, ClassTablePool());
  if (!block) {
    ConstructionStatus() = kStatusNoMemory;
    return;
  }
  entries_ = static_cast<kwCharClassEntry*>(block);
  // All entries are constructed before the first is filled, because the destructor walks over all
  // of them even if building stops early.
  for (int32_t i = 0; i < kRecClassCount; ++i) new (&entries_[i]) kwCharClassEntry();
  for (int32_t i = 0; i < kRecClassCount; ++i) {
    Status s = BuildEntry(i);
    if (s != kStatusOk) {
      ConstructionStatus() = s;
      return;
    }
  }
  Status s = BuildEntry(-1);
  if (s != kStatusOk) ConstructionStatus() = s;
}

kwCharClassTable::~kwCharClassTable() {
  if (entries_) {
    for (int32_t i = 0; i < kRecClassCount; ++i) entries_[i].~kwCharClassEntry();
    PoolFree(entries_);
  }
}

// An index out of range gets the default entry, not null; null means that there is no entry array.
kwCharClassEntry* kwCharClassTable::EntryOf(int32_t index) {
  if (index >= 0 && index < kRecClassCount) return entries_ ? &entries_[index] : nullptr;
  return &defaultEntry_;
}

Status kwCharClassTable::BuildEntry(int32_t index) {
  kwCharClassEntry* entry = EntryOf(index);
  if (entry) entry->Free();
  if (index == -1 || index == -2) return kStatusOk;
  if (index < -2 || index >= kRecClassCount || !entry) return kStatusBadArgument;
  int32_t first = kFirst.first[index];
  int32_t n = kFirst.first[index + 1] - first;
  Status s = entry->Allocate(static_cast<int16_t>(n), ClassTablePool());
  if (s != kStatusOk) return s;
  for (int32_t i = 0; i < n; ++i) {
    const BuiltinAlternative& alt = kAlternatives[first + i];
    kwNumberTuple& t = entry->Codes()[i];
    if (alt.count == 1) t.Set1(alt.shapes[0]);
    else if (alt.count == 2) t.Set2(alt.shapes[0], alt.shapes[1]);
    else t.Set3(alt.shapes[0], alt.shapes[1], alt.shapes[2]);
  }
  return kStatusOk;
}

// Without an entry array a class reads as the empty default entry, so callers get a valid
// reference even after a failed build.
const kwCharClassEntry& kwCharClassTable::GetEntry(int32_t index) const {
  if (index >= 0 && index < kRecClassCount && entries_) return entries_[index];
  return defaultEntry_;
}

void InstallCharClassTable() { SetCharClassTableMaker(&MakeTable); }
