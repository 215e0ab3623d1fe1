#include "recognizer/framework/rectset.h"

#include <algorithm>
#include <cstdint>

kwRectSet::kwRectSet(Pool* rectPool, int32_t maxLevel, bool mostDerived)
    : kwSkipList(maxLevel, true), rectPool_(rectPool) {
  if (mostDerived) SetDeleteMode(kDeleteModeOwn);
  EmptyBox();
}

kwRectSet::~kwRectSet() {
  SetDeleteMode(kDeleteModeOwn);
  index_.Clear();
  Flush(kDeleteTypeByMode);
}

void kwRectSet::EmptyBox() {
  box_.top = box_.left = 32767;
  box_.bottom = box_.right = -32768;
}

void kwRectSet::SizeInfo(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(kwRectSet));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
  MemoryUsage(size, heapSize);
  index_.MemoryUsage(size, heapSize);
}

int32_t kwRectSet::Area(const kwRect& r) const {
  // In 64 bits: a rectangle of the whole 16-bit plane (or the empty set's
  // inverted box) passes 32 bits. Nothing inside is no area; more than 32
  // bits hold is held at the largest.
  int64_t extra = inclusive_ ? 1 : 0;
  int64_t height = int64_t{r.bottom} - r.top + extra, width = int64_t{r.right} - r.left + extra;
  if (height <= 0 || width <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(height * width, INT32_MAX));
}

int16_t kwRectSet::GetCount() {
  count_ = static_cast<int16_t>(Count());
  return count_;
}

kwRect* kwRectSet::GetAt(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return static_cast<kwRect*>(ItemAt(index));
}

const kwRect& kwRectSet::GetBox() {
  if (boxValid_ != 1) {
    RecomputeBox();
    boxValid_ = 1;
  }
  return box_;
}

int32_t kwRectSet::BoxArea() {
  GetBox();
  boxArea_ = Count() ? Area(box_) : 0;
  return boxArea_;
}

bool kwRectSet::Link(kwRect* rect) {
  if (!kwSkipList::Add(*rect)) return false;
  if (index_.Insert(rect)) return true;
  int32_t mode = GetDeleteMode();
  SetDeleteMode(kDeleteModeKeep);
  Detach(*rect);
  SetDeleteMode(mode);
  return false;
}

Status kwRectSet::Add(kwRect* rect) {
  if (!rect) return kStatusWrongObject;
  if (Find(*rect)) return kStatusOk;  // an equal member: the caller keeps it
  bool wasEmpty = Count() == 0;
  if (!Link(rect)) return kStatusNoMemory;
  if (wasEmpty)
    box_ = *rect;
  else
    box_.Include(*rect);
  summedArea_ += Area(*rect);
  boxArea_ = Area(box_);
  count_ = static_cast<int16_t>(Count());
  return kStatusOk;
}

Status kwRectSet::AddNew(int16_t top, int16_t bottom, int16_t left, int16_t right) {
  kwRect* r = new (rectPool_) kwRect(top, bottom, left, right);
  if (!r) return kStatusNoMemory;
  int32_t before = Count();
  Status s = Add(r);
  if (s != kStatusOk || Count() == before) delete r;
  return s;
}

bool kwRectSet::DetachRect(kwRect* rect, bool destroy) {
  if (!rect || Find(*rect) != rect) return false;
  int32_t mode = GetDeleteMode();
  SetDeleteMode(destroy ? kDeleteModeOwn : kDeleteModeKeep);
  index_.Erase(rect);
  bool done = Detach(*rect);
  SetDeleteMode(mode);
  count_ = static_cast<int16_t>(Count());
  return done;
}

Status kwRectSet::DeleteAt(int32_t index, bool recompute) {
  kwRect* r = GetAt(index);
  if (!r) return kStatusWrongObject;
  DetachRect(r, true);
  if (recompute) Recompute();
  return kStatusOk;
}

Status kwRectSet::Remove(kwRect* rect, bool recompute) {
  if (!rect || Count() == 0) return kStatusWrongObject;
  if (!DetachRect(rect, false)) return kStatusWrongObject;
  if (recompute) Recompute();
  return kStatusOk;
}

Status kwRectSet::RemoveAt(int32_t index, bool recompute) {
  kwRect* r = GetAt(index);
  if (!r) return kStatusWrongObject;
  return Remove(r, recompute);
}

Status kwRectSet::RemoveAll() {
  index_.Clear();
  Flush(kDeleteTypeByMode);
  Reset();
  if (GetDeleteMode() != kDeleteModeOwn) SetDeleteMode(kDeleteModeKeep);
  count_ = 0;
  boxArea_ = 0;
  summedArea_ = 0;
  EmptyBox();
  boxValid_ = 1;
  return kStatusOk;
}

template <class F>
Status kwRectSet::Reshape(kwRect* member, F change) {
  if (!member) return kStatusWrongObject;
  if (Count() > 0) DetachRect(member, false);
  change(*member);
  return Add(member);
}

Status kwRectSet::SetTop(kwRect* m, int16_t v) { return Reshape(m, [&](kwRect& r) { r.top = v; }); }
Status kwRectSet::SetBottom(kwRect* m, int16_t v) { return Reshape(m, [&](kwRect& r) { r.bottom = v; }); }
Status kwRectSet::SetLeft(kwRect* m, int16_t v) { return Reshape(m, [&](kwRect& r) { r.left = v; }); }
Status kwRectSet::SetRight(kwRect* m, int16_t v) { return Reshape(m, [&](kwRect& r) { r.right = v; }); }
Status kwRectSet::SetEdges(kwRect* m, int16_t t, int16_t b, int16_t l, int16_t rr) {
  return Reshape(m, [&](kwRect& r) {
    r.top = t;
    r.bottom = b;
    r.left = l;
    r.right = rr;
  });
}

void kwRectSet::Recompute() {
  EmptyBox();
  boxArea_ = 0;
  summedArea_ = 0;
  kwSkipListIterator it(*this);
  while (it.HasMore()) {
    kwRect& r = static_cast<kwRect&>(*it.NextItem());
    box_.Include(r);
    summedArea_ += Area(r);
  }
  boxArea_ = Count() ? Area(box_) : 0;
  count_ = static_cast<int16_t>(Count());
}

void kwRectSet::RecomputeBox() {
  EmptyBox();
  kwSkipListIterator it(*this);
  while (it.HasMore()) box_.Include(static_cast<kwRect&>(*it.NextItem()));
  boxArea_ = Count() ? Area(box_) : 0;
}

void kwRectSet::ToExclusive() {
  if (!inclusive_) return;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    kwRect* r = GetAt(i);
    if (!r) continue;
    DetachRect(r, false);
    r->bottom = static_cast<int16_t>(r->bottom + 1);
    r->right = static_cast<int16_t>(r->right + 1);
    if (!Link(r)) delete r;  // no node: the member cannot stay
  }
  inclusive_ = 0;
  Recompute();
}
