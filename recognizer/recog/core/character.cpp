/*
 * Stores the readings that recognizers give one character and adjusts their confidences as they
 * arrive, are read back or are merged. A result enters through AddKSEntry, which may demote it or
 * the ones already held before the base class files it; the helpers that build or copy a result
 * end there too. The first GetKSEntry after an addition runs RescoreEntries and clears the flag,
 * while IsSolved reads past that step and leaves the flag set. Word and line metrics are looked up
 * through the ancestors, so they depend on where the character hangs.
 */
#include "recognizer/recog/core/character.h"

#include "recognizer/framework/blob.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/textlineinfo.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/confidence.h"
#include "recognizer/recog/core/fontsegdata.h"

namespace {

kwBBOClassMemStats& CharMemStats() { return BBOClassMemStats(kClassChar, "kwCharBBO"); }

// "fontSegData": what the characters' font records hold, passed into the class's total.
kwStatCounter& FontSegDataCounter() {
  // The static's initializer runs once, on the first call, so the reset is registered a single
  // time however often the counter is used.
  static kwStatCounter* counter = [] {
    RegisterStateReset(KW_CHAR::ResetMemStats);
    return MakeSectionCounter(CharMemStats());
  }();
  return *counter;
}

// A metric of the nearest word around the character (its own or its line's); -1 outside a word.
int16_t WordMetric(const KW_CHAR& c, int16_t (KW_WORD::*get)()) {
  KW_WORD* word = dynamic_cast<KW_WORD*>(FindAncestorOfType(&c, BBO_WORD));
  return word ? (word->*get)() : -1;
}

kwCharResult* AsResult(kwObject& o) { return IsNullObject(o) ? nullptr : dynamic_cast<kwCharResult*>(&o); }

bool HoldsEmptyResult(const SortedArray& table) {
  for (int32_t i = table.LowerBound(); i <= table.LastIndex(); ++i)
    if (kwCharResult* r = AsResult(table.At(i)); r && r->IsEmpty()) return true;
  return false;
}

// Starts from the weighted confidence, so the source's reliability counts: 95 at a reliability of
// 60 weighs 57 and drops to 50, where at 100 it would drop to 70.
void Demote(kwCharResult& r) { r.SetConfidence(DemoteConfidence(r.WeightedConfidence())); }

}  // namespace

KW_CHAR::KW_CHAR(const kwRect& position, int32_t listLevel) : kwBBO(BBO_CHAR, position, listLevel) {}

KW_CHAR::KW_CHAR(int32_t, const kwRect& position) : KW_CHAR(position) {}

KW_CHAR::~KW_CHAR() { PoolDelete(fontSegData_); }

bool KW_CHAR::IsLessThan(const kwObject& other) const {
  const kwBBO* o = dynamic_cast<const kwBBO*>(&other);
  if (!o) return false;
  if (Position().left != o->Position().left) return Position().left < o->Position().left;
  return GetSerial() < o->GetSerial();
}

// Scoring waits for a read, so several additions in a row cost one pass, and a read at any index
// sets it off.
kwKSTableEntry* KW_CHAR::GetKSEntry(int32_t index) {
  if (Flags() & kBBOEntryAdded) {
    RescoreEntries();
    SetFlags(static_cast<uint8_t>(Flags() & ~kBBOEntryAdded));
  }
  return kwBBO::GetKSEntry(index);
}

Status KW_CHAR::AddKSEntry(kwKSTableEntry* entry) {
  kwCharResult* result = entry ? dynamic_cast<kwCharResult*>(entry) : nullptr;
  SortedArray* table = GetKSTable();
  if (!result || !table || entry->GetKSId() == kKSCharRecNoise || entry->GetKSId() == kKSCharRecMCA)
    return kwBBO::AddKSEntry(entry);
  if (result->IsEmpty()) {
    // Every reading without boxes of its own goes back demoted, and so in its new place.
    const int32_t n = table->GetCount();
    // At least one slot is requested even for an empty table. A failure here returns before the
    // table is changed, and the caller still owns the entry.
    kwObject** held = static_cast<kwObject**>(PoolNew(sizeof(kwObject*) * static_cast<size_t>(n > 0 ? n : 1)));
    if (!held) return kStatusNoMemory;
    int32_t k = 0;
    for (int32_t i = table->LowerBound(); i <= table->UpperBound() && k < n; ++i)
      if (!IsNullObject(table->At(i))) held[k++] = &table->At(i);
    // The entries must survive the flush, since they are added back below; demoting them in place
    // would leave the table sorted by their old confidences.
    table->Flush(kDeleteTypeKeep);
    bool hadEmpty = false;
    for (int32_t i = 0; i < k; ++i) {
      if (kwCharResult* r = dynamic_cast<kwCharResult*>(held[i])) {
        if (r->IsEmpty())
          hadEmpty = true;
        else if (!r->GetBox())
          Demote(*r);
      }
      table->Add(*held[i]);  // the slots stay, so every entry finds its place again
    }
    PoolFree(held);
    // One empty result is enough, so the new one is freed here and success is returned: the caller
    // must not use its pointer after kStatusOk.
    if (hadEmpty) {
      delete result;
      return kStatusOk;
    }
    return kwBBO::AddKSEntry(entry);
  }
  if (!result->GetBox() && HoldsEmptyResult(*table)) Demote(*result);
  return kwBBO::AddKSEntry(entry);
}

// Judged on the readings as the recognizers left them: a strategy's test of
// whether a character is solved must not re-score its readings before the
// line's lettering is measured, or they would never be scored against it.
bool KW_CHAR::IsSolved() const { return IsEntryConfident(const_cast<KW_CHAR*>(this)->kwBBO::GetKSEntry(0)); }

Status KW_CHAR::AddSingleCandidateResult(int32_t ksId, int32_t code, int16_t confidence) {
  kwCharResult* r = new (PoolGlobals().bbPool) kwCharResult(ksId, confidence);
  if (!r) return kStatusNoMemory;
  Status s = r->Clear(code);
  if (s == kStatusOk) s = AddKSEntry(r);
  // Only a failure leaves the result with this method; after success it belongs to the table or
  // has already been deleted as a second empty one.
  if (s != kStatusOk) delete r;
  return s;
}

Status KW_CHAR::AddResultCopy(const kwCharResult& result) {
  return AddResultCopy(result, result.GetKSId(), PoolGlobals().bbPool);
}

Status KW_CHAR::AddResultCopy(const kwCharResult& result, int32_t ksId, Pool* pool) {
  kwCharResult* copy = new (pool) kwCharResult(ksId, result);
  if (!copy) return kStatusNoMemory;
  // A constructor cannot return a status, so a failure while copying is picked up here, before the
  // half-made copy could reach the table.
  Status s = TakeConstructionStatus();
  if (s == kStatusOk) s = AddKSEntry(copy);
  if (s != kStatusOk) delete copy;
  return s;
}

void KW_CHAR::ClearResultConfidences() {
  SortedArray* table = GetKSTable();
  if (!table) return;
  for (int32_t i = table->LowerBound(); i <= table->LastIndex(); ++i) {
    kwObject& o = table->At(i);
    if (IsNullObject(o)) continue;
    auto& e = static_cast<kwKSTableEntry&>(o);
    if (e.GetConfidence() > 0) e.SetCurrentConfidence(0);
  }
}

Status KW_CHAR::MergeEqualResults() {
  SortedArray* table = GetKSTable();
  if (!table || table->GetCount() < 2) return kStatusOk;
  const int32_t n = table->GetCount();
  kwCharResult** work = static_cast<kwCharResult**>(PoolNew(sizeof(kwCharResult*) * static_cast<size_t>(n)));
  if (!work) return kStatusNoMemory;
  int32_t k = 0;
  // The merge works on a copied list of pointers, so positions stay fixed while the confidences
  // that order the table change.
  for (int32_t i = table->LowerBound(); i <= table->LastIndex() && k < n; ++i)
    if (kwCharResult* r = AsResult(table->At(i))) work[k++] = r;
  for (int32_t i = 0; i < k; ++i) {
    kwCharResult* p = work[i];
    if (p->GetCount() != 1) continue;
    for (int32_t j = i + 1; j < k; ++j) {
      kwCharResult* q = work[j];
      if (q->GetCount() != 1 || !SameCharClasses(p->GetShapes()[0], q->GetShapes()[0])) continue;
      // p keeps the running value, so three equal readings of 60, 50 and 40 from different sources
      // combine 60 with 50, then that result with 40.
      if (p->GetKSId() == q->GetKSId())
        p->SetCurrentConfidence(p->GetConfidence() > q->GetConfidence() ? p->GetConfidence() : q->GetConfidence());
      else
        p->SetCurrentConfidence(CombineConfidences(p->GetConfidence(), q->GetConfidence()));
      // The merged reading is zeroed rather than removed, which keeps the table's size; the resort
      // flag moves it down at the next read.
      q->SetCurrentConfidence(0);
      SetFlags(static_cast<uint8_t>(Flags() | kBBOResort));
    }
  }
  PoolFree(work);
  return kStatusOk;
}

int16_t KW_CHAR::GetBaseLine() const {
  // A separate flag marks a set baseline, so even a row of -1 counts as set.
  if (baseLineSet_) return baseLine_;
  kwBBO* line = FindAncestorOfType(this, BBO_TEXT_LINE);
  if (kwTextLineInfo* info = line ? AsTextLine(line) : nullptr) return info->BaseLine();
  return line ? line->Position().bottom : Position().bottom;
}

int16_t KW_CHAR::GetWordXHeight() const { return WordMetric(*this, &KW_WORD::GetXHeight); }

int16_t KW_CHAR::GetWordCapHeight() const { return WordMetric(*this, &KW_WORD::GetCapHeight); }

int16_t KW_CHAR::GetWordDescender() const { return WordMetric(*this, &KW_WORD::GetDescender); }

int16_t KW_CHAR::GetWordEWidth() const { return WordMetric(*this, &KW_WORD::GetEWidth); }

int32_t KW_CHAR::GetBlackCount() {
  // -1 means not counted yet, so a count of 0 is kept too, and blobs added after the first call do
  // not change the answer.
  if (blackCount_ != -1) return blackCount_;
  int32_t sum = 0;
  if (HasChildList())
    for (const kwBBOList::Node* x = ChildList()->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
      if (x->object->GetType() == BBO_BLOB)
        if (const kwBlob* b = dynamic_cast<const kwBlob*>(x->object)) sum += b->CountBitsSet();
  blackCount_ = sum;
  return sum;
}

kwBBOMemStats* KW_CHAR::GetMemStats() const { return &CharMemStats(); }

void KW_CHAR::AccountMemoryOf(bool recurse) const {
  AccountMemory(recurse);
  if (fontSegData_) {
    int32_t size = 0, heap = 0;
    fontSegData_->GetOwnSize(&size, &heap);
    FontSegDataCounter().Add(size, heap);
  }
  if (SortedArray* table = GetKSTable())
    for (int32_t i = table->LowerBound(); i <= table->LastIndex(); ++i)
      if (kwCharResult* r = AsResult(table->At(i))) r->GetMemUsage();
}

void KW_CHAR::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(KW_CHAR));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

void KW_CHAR::ResetMemStats() {
  CharMemStats().Reset();
  FontSegDataCounter().Reset();
}

void KW_CHAR::ReportMemoryUse(std::ostream& out) {
  CharMemStats().PrintOn(out);
  FontSegDataCounter().Dump(out, "fontSegData", 1);
}
