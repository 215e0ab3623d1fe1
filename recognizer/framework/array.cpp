// Containers, the slot array and its iterator.
#include "recognizer/framework/array.h"

namespace {

// Deletes the iterator when the walk ends.
struct IteratorHold {
  // Takes over an iterator that may be null, as NewIterator gives null when out of memory; users
  // test it before the walk.
  explicit IteratorHold(kwIterator* i) : it(i) {}
  ~IteratorHold() { delete it; }
  kwIterator* it;
};

}  // namespace

// Adds up the member hashes, wrapping on overflow, so the order of members does not matter. The
// cast is needed because ForEach is not const; the function passed only reads.
uint32_t kwContainer::GetHash() const {
  uint32_t sum = 0;
  const_cast<kwContainer*>(this)->ForEach([&](kwObject& o) {
    sum += o.GetHash();
    return 0;
  });
  return sum;
}

// Compares members pairwise in walking order, by class and then by value, and both walks must end
// together. Without memory for an iterator the answer is false, even for equal containers.
bool kwContainer::IsEqual(const kwObject& other) const {
  const kwContainer* that = dynamic_cast<const kwContainer*>(&other);
  if (!that) return false;
  IteratorHold mine(NewIterator()), theirs(that->NewIterator());
  if (!mine.it || !theirs.it) return false;
  while (mine.it->HasMore() && theirs.it->HasMore()) {
    kwObject& a = mine.it->Next();
    kwObject& b = theirs.it->Next();
    if (a.GetClassId() != b.GetClassId() || !a.IsEqual(b)) return false;
  }
  return mine.it->HasMore() == theirs.it->HasMore();
}

// Visits the members without stopping early and returns the result of the last one, or 0 when
// there is none. The call goes to the member's own ForEach, so a nested container passes the
// function on to its members.
int32_t kwContainer::ForEach(kwObjectFunction function) {
  IteratorHold hold(NewIterator());
  int32_t result = 0;
  if (!hold.it) return result;
  while (hold.it->HasMore()) result = hold.it->Next().ForEach(function);
  return result;
}

kwObject& kwContainer::FindFirst(kwObjectFunction test) {
  IteratorHold hold(NewIterator());
  if (!hold.it) return NullObject;
  while (hold.it->HasMore()) {
    kwObject& found = hold.it->Next().FindFirst(test);
    if (!IsNullObject(found)) return found;
  }
  return NullObject;
}

// Iterators only run forward, so the walk goes to the end and keeps the latest hit.
kwObject& kwContainer::FindLast(kwObjectFunction test) {
  IteratorHold hold(NewIterator());
  kwObject* last = &NullObject;
  if (!hold.it) return *last;
  while (hold.it->HasMore()) {
    kwObject& found = hold.it->Next().FindLast(test);
    if (!IsNullObject(found)) last = &found;
  }
  return *last;
}

void kwContainer::PrintOn(std::ostream& out) const {
  IteratorHold hold(NewIterator());
  PrintHeader(out);
  bool first = true;
  while (hold.it && hold.it->HasMore()) {
    if (!first) PrintSeparator(out);
    hold.it->Next().PrintOn(out);
    first = false;
  }
  PrintTrailer(out);
}

void kwContainer::PrintHeader(std::ostream& out) const { out << GetClassName() << " {\n    "; }
void kwContainer::PrintSeparator(std::ostream& out) const { out << ",\n    "; }
void kwContainer::PrintTrailer(std::ostream& out) const { out << " }\n"; }

void kwContainer::MemoryUsage(int32_t* size, int32_t* heapSize) const {
  *size = 0;
  *heapSize = 0;
}

bool kwCollection::HasMember(const kwObject& object) const { return !IsNullObject(FindMember(object)); }

// Class ids are compared first because a member's IsEqual may accept anything, as that of kwTodo
// does.
kwObject& kwCollection::FindMember(const kwObject& object) const {
  IteratorHold hold(NewIterator());
  while (hold.it && hold.it->HasMore()) {
    kwObject& member = hold.it->Next();
    if (member.GetClassId() == object.GetClassId() && member.IsEqual(object)) return member;
  }
  return NullObject;
}

// upper_ starts one below lower_, so that SlotCount is 0 if the slots cannot be had. Bounds are
// inclusive: upper 4 and lower 0 make 5 slots. The pool current now is kept for later growth and
// for iterators.
kwAbstractArray::kwAbstractArray(int32_t upper, int32_t lower, int32_t delta)
    : delta_(delta), lower_(lower), upper_(lower - 1), last_(lower - 1), pool_(PoolGlobals().lastPool) {
  int32_t slots = upper - lower + 1;
  if (slots <= 0) return;
  slots_ = static_cast<kwObject**>(PoolAlloc(sizeof(kwObject*) * static_cast<size_t>(slots), 0, pool_));
  if (!slots_) {
    // An array without slots: it refuses members until it can grow.
    ReportLibraryError(kLibErrorNoMemory, nullptr);
    return;
  }
  upper_ = upper;
  // At dereferences slots without a check, so a free slot must hold the null object and never a
  // null pointer.
  for (int32_t i = 0; i < slots; ++i) slots_[i] = &NullObject;
}

kwAbstractArray::~kwAbstractArray() {
  if (deleteMode_ == kDeleteModeOwn)
    for (int32_t i = lower_; i <= upper_; ++i)
      if (!IsNullObject(At(i))) delete &At(i);
  PoolFree(slots_);
}

kwObject& kwAbstractArray::At(int32_t index) const {
  if (index < lower_ || index > upper_) return NullObject;
  return *slots_[index - lower_];
}

// Bounds count as well: arrays with the same members but 5 and 7 slots differ. No iterator is
// needed, so this cannot fail for want of memory.
bool kwAbstractArray::IsEqual(const kwObject& other) const {
  const kwAbstractArray* that = dynamic_cast<const kwAbstractArray*>(&other);
  if (!that || that->lower_ != lower_ || that->upper_ != upper_) return false;
  for (int32_t i = lower_; i <= upper_; ++i) {
    kwObject& a = At(i);
    kwObject& b = that->At(i);
    bool aNull = IsNullObject(a), bNull = IsNullObject(b);
    if (aNull != bNull) return false;
    if (aNull) continue;
    if (a.GetClassId() != b.GetClassId() || !a.IsEqual(b)) return false;
  }
  return true;
}

// Empties the slots but keeps them allocated, so members can be added again up to the same
// capacity without growing.
void kwAbstractArray::Flush(int32_t deleteType) {
  bool destroy = Destroys(deleteType);
  for (int32_t i = lower_; i <= upper_; ++i) {
    if (destroy && !IsNullObject(At(i))) delete &At(i);
    slots_[i - lower_] = &NullObject;
  }
  count_ = 0;
  last_ = lower_ - 1;
}

kwIterator* kwAbstractArray::NewIterator() const { return new (pool_) kwArrayIterator(*this); }

void kwAbstractArray::MemoryUsage(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(*this) + sizeof(kwObject*) * static_cast<size_t>(count_));
  *heapSize = static_cast<int32_t>(sizeof(*this) + PoolBlockSize(slots_));
}

void kwAbstractArray::DetachAt(int32_t index, int32_t deleteType) {
  if (index < lower_ || index > upper_) return;
  Detach(At(index), deleteType);
}

void kwAbstractArray::PrintContents(std::ostream& out) const {
  PrintHeader(out);
  bool first = true;
  for (int32_t i = lower_; i <= upper_; ++i) {
    if (IsNullObject(At(i))) continue;
    if (!first) PrintSeparator(out);
    At(i).PrintOn(out);
    first = false;
  }
  PrintTrailer(out);
}

// Growth is rounded up to whole steps of delta: 5 slots asked to become 6 with delta 2 give 5 + 2
// * ((1 + 1) / 2) = 7. A delta of 0 marks a fixed array.
bool kwAbstractArray::ReallocateArray(int32_t newSize) {
  if (delta_ == 0) {
    ReportLibraryError(kLibErrorExpandFixed, nullptr);
    return false;
  }
  int32_t current = SlotCount();
  int32_t growth = newSize - current;
  if (growth <= 0) return true;
  if (growth % delta_ != 0) newSize = current + delta_ * ((growth + delta_ - 1) / delta_);
  kwObject** grown = static_cast<kwObject**>(PoolAlloc(sizeof(kwObject*) * static_cast<size_t>(newSize), 0, pool_));
  if (!grown) {
    ReportLibraryError(kLibErrorNoMemory, nullptr);
    return false;
  }
  for (int32_t i = 0; i < current; ++i) grown[i] = slots_[i];
  for (int32_t i = current; i < newSize; ++i) grown[i] = &NullObject;
  // The old slots go only after the copy; a failed allocation above leaves the array as it was.
  PoolFree(slots_);
  slots_ = grown;
  upper_ = lower_ + newSize - 1;
  return true;
}

// Runs from the top down, so no pointer is overwritten before it has moved. Neither this nor
// CloseGap touches count_ or last_; the caller adjusts them afterwards.
void kwAbstractArray::OpenGap(int32_t index) {
  for (int32_t i = last_; i >= index; --i) slots_[i + 1 - lower_] = slots_[i - lower_];
}

void kwAbstractArray::CloseGap(int32_t index) {
  for (int32_t i = index; i < last_; ++i) slots_[i - lower_] = slots_[i + 1 - lower_];
  if (last_ >= lower_) slots_[last_ - lower_] = &NullObject;
}

int32_t kwAbstractArray::FindIndex(const kwObject& object) const {
  for (int32_t i = lower_; i <= last_; ++i) {
    kwObject& held = At(i);
    if (held.GetClassId() == object.GetClassId() && held.IsEqual(object)) return i;
  }
  return lower_ - 1;
}

SortedArray::SortedArray(int32_t upper, int32_t lower, int32_t delta) : kwAbstractArray(upper, lower, delta) {
  deleteMode_ = kDeleteModeOwn;
}

void SortedArray::Add(kwObject& object) {
  if (!object.IsSortable()) {
    ReportLibraryError(kLibErrorNotSortable, nullptr);
    return;
  }
  // A full array that cannot grow takes nothing rather than write past its slots.
  if (last_ == upper_ && !ReallocateArray(SlotCount() + 1)) return;
  const kwSortable& added = static_cast<const kwSortable&>(object);
  int32_t index = lower_;
  while (index <= last_) {
    kwObject& held = At(index);
    if (held.GetClassId() != added.GetClassId() || !static_cast<const kwSortable&>(held).IsLessThan(added)) break;
    ++index;
  }
  OpenGap(index);
  SetSlot(index, object);
  ++count_;
  ++last_;
}

// The argument may be a mere probe: the first equal member is removed, and that member, not the
// argument, is destroyed if the delete type says so.
void SortedArray::Detach(kwObject& object, int32_t deleteType) {
  if (IsNullObject(object)) return;
  int32_t index = FindIndex(object);
  if (index < lower_) return;
  // Fetched before CloseGap, which overwrites the slot.
  kwObject& held = At(index);
  CloseGap(index);
  --count_;
  if (last_ >= index) --last_;
  if (Destroys(deleteType)) delete &held;
}

// Keeps a reference, so the array must outlive the iterator. SkipEmpty leaves index_ on a member
// or just past the upper bound, which is what HasMore relies on.
kwArrayIterator::kwArrayIterator(const kwAbstractArray& array) : index_(array.LowerBound()), array_(array) {
  SkipEmpty();
}

void kwArrayIterator::SkipEmpty() {
  while (index_ <= array_.UpperBound() && IsNullObject(array_.At(index_))) ++index_;
}

bool kwArrayIterator::HasMore() const { return index_ <= array_.UpperBound(); }

kwObject& kwArrayIterator::Current() const { return array_.At(index_); }

// Moves first and returns the member reached, whereas Next returns the member it leaves: standing
// on 1 before 2, Advance gives 2 and Next gives 1.
kwObject& kwArrayIterator::Advance() {
  if (index_ <= array_.UpperBound()) {
    ++index_;
    SkipEmpty();
  }
  return Current();
}

kwObject& kwArrayIterator::Next() {
  if (index_ > array_.UpperBound()) return NullObject;
  kwObject& taken = Current();
  ++index_;
  SkipEmpty();
  return taken;
}

void kwArrayIterator::Restart() {
  index_ = array_.LowerBound();
  SkipEmpty();
}
