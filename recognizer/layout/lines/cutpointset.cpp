/*
 * Gathers the contour points near a column and has the path finder search a cut between the
 * contours there. Collect appends a record to the group, fills the entries contour by contour,
 * places the two end points and then starts the search. RecordSink turns the moves found into
 * segments of that record and shows the search the segments already in the group.
 */
#include "recognizer/layout/lines/cutpointset.h"

#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/contour.h"
#include "recognizer/layout/lines/contoursegment.h"

namespace {

// The search's moves as contour segments of the record, through the group's
// shared list; the moves already held there are the cuts it must not cross.
class RecordSink {
 public:
  RecordSink(kwItemGroup& group, kwItemRec& record, kwContourList& owner)
      : group_(group), record_(record), owner_(owner) {}

  Status AddSegment(const kwContourList*, kwContour* ca, kwRingPoint* pa, const kwContourList*, kwContour* cb,
                    kwRingPoint* pb) {
    // An end on no contour gets a free point of its own, so a failure frees just those; ring
    // points belong to their contours.
    kwRingPoint* a = ca ? pa : kwRingPoint::Make(pa->y, pa->x);
    kwRingPoint* b = cb ? pb : kwRingPoint::Make(pb->y, pb->x);
    kwContourSegment* segment = a && b ? kwContourSegment::Make(&owner_, ca, a, cb, b) : nullptr;
    if (!segment) {
      if (!ca) delete a;
      if (!cb) delete b;
      return RecordError(kStatusNoMemory);
    }
    return AddSegmentToRecord(group_, record_, segment);
  }
  // The record's window and column are the collection's own.
  void SetWindow(int16_t, int16_t) {}
  void SetFirst(int16_t) {}
  void SetSecond(int16_t) {}
  template <class F>
  void ForEachSegment(F f) const {
    const kwSegmentList* shared = group_.GetSet().GetList();
    for (const kwSegmentList::Node* n = shared ? shared->First() : nullptr; n; n = n->next)
      if (const kwSegment* g = n->segment; g && g->firstPoint && g->secondPoint) f(*g->firstPoint, *g->secondPoint);
  }

 private:
  kwItemGroup& group_;
  kwItemRec& record_;
  kwContourList& owner_;
};

}  // namespace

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
  // Until Append succeeds the record is freed here; afterwards it stays in the group, even if a
  // later step fails.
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
    // The entries hold pointers to below_ and above_, so the rows can be set once the contours are
    // measured: with top 3 and bottom 20 they become 21 and 2.
    below_.y = static_cast<int16_t>(bottom_ + 1);
    above_.y = static_cast<int16_t>(top_ - 1);
    s = FindCutPath(group, *record, contours, w);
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
        // The limit counts the two end points too, which leaves 58 entries for contour points.
        if (count_ >= kMaxEntries) return RecordError(kStatusLimit);
        entries_[count_++] = {&list, &contour, p};
      } else if ((p->x < windowLeft_ && q->x > windowRight_) || (p->x > windowRight_ && q->x < windowLeft_)) {
        // The edge jumps over the window: a point where it crosses column x,
        // collected when the walk reaches it.
        const int32_t y = p->y + (q->y - p->y) * (p->x - x) / (p->x - q->x);
        // For p at (10, 20), q at (30, 60) and x = 40, y is 10 + 20 * -20 / -40 = 20. The new
        // point becomes p->next, so the step below lands on it and not on q. It stays in the ring
        // afterwards.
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

Status kwCutPointSet::FindCutPath(kwItemGroup& group, kwItemRec& record, kwContourList& contours, int16_t w) {
  RecordSink sink(group, record, contours);
  return pathFinder_.FindCutPath(contours, sink, below_, above_, w);
}

// The rating does not depend on the record passed.
int16_t kwCutPointSet::RateCut(const kwItemRec&) { return kwCutPathFinder<kwContourPathTraits>::PathConfidence(); }
