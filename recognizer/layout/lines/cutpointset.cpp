#include "recognizer/layout/lines/cutpointset.h"

#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/contour.h"

Status kwCutPointSet::Collect(kwItemGroup& group, kwContourList& contours, int16_t x, int16_t w) {
  count_ = 0;
  top_ = 32767;
  bottom_ = 0;
  windowLeft_ = static_cast<int16_t>(x - w);
  windowRight_ = static_cast<int16_t>(x + w);
  auto* record = new (PoolGlobals().bboPool) kwItemRec();
  if (!record) return RecordError(kStatusNoMemory);
  if (Status pending = TakeConstructionStatus(); pending != kStatusOk) {
    delete record;
    return pending;
  }
  record->SetWindow(windowLeft_, windowRight_);
  record->SetFirst(x);
  if (Status s = group.Append(record); s != kStatusOk) {
    delete record;
    return s;
  }
  below_.x = above_.x = x;
  entries_[0] = {&contours, nullptr, &below_};
  entries_[1] = {&contours, nullptr, &above_};
  count_ = 2;
  Status s = kStatusOk;
  for (kwContourList::Node* n = contours.First(); n && s == kStatusOk; n = n->next) {
    kwContour& c = *n->contour;
    if (c.box.top < top_) top_ = c.box.top;
    if (c.box.bottom > bottom_) bottom_ = c.box.bottom;
    s = CollectContour(contours, c, x);
  }
  if (s == kStatusOk) {
    below_.y = static_cast<int16_t>(bottom_ + 1);
    above_.y = static_cast<int16_t>(top_ - 1);
    s = FindCutPath(group, *record);
  }
  if (s == kStatusOk) record->SetSecond(RateCut(*record));
  return s;
}

Status kwCutPointSet::CollectContour(kwContourList& list, kwContour& contour, int16_t x) {
  if (contour.box.right < windowLeft_ || contour.box.left > windowRight_) return kStatusOk;
  if (kwRingPoint* p = contour.ring) {
    do {
      kwRingPoint* q = p->next;
      if (!q) break;
      if (p->x >= windowLeft_ && p->x <= windowRight_) {
        if (count_ >= kMaxEntries) return RecordError(kStatusLimit);
        entries_[count_++] = {&list, &contour, p};
      } else if ((p->x < windowLeft_ && q->x > windowRight_) || (p->x > windowRight_ && q->x < windowLeft_)) {
        // The edge jumps over the window: a point where it crosses column x,
        // collected when the walk reaches it.
        const int32_t y = p->y + (q->y - p->y) * (p->x - x) / (p->x - q->x);
        if (!p->InsertAfter(static_cast<int16_t>(y), x)) return RecordError(kStatusNoMemory);
      }
      p = p->next;
    } while (p != contour.ring);
  }
  for (kwContourList::Node* n = contour.inner.First(); n; n = n->next) {
    if (Status s = CollectContour(list, *n->contour, x); s != kStatusOk) return s;
  }
  return kStatusOk;
}
