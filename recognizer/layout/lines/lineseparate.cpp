// Separation of a new graphic line's pixels from the blobs it crosses: the
// blobs' contours are traced together, cut where the line's edges run
// through touching characters and across the line's ends, and every cut
// contour becomes a blob of the line (when it lies between its edges) or of
// the parent. The line is attached to the parent here, after its blobs.
// All new blobs are made and attached before any old one goes, so that a
// failure leaves the blackboard as it was.
#include <algorithm>
#include <climits>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/itemgroup.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/contourcut.h"
#include "recognizer/layout/lines/linechains.h"
#include "recognizer/layout/lines/linefinder.h"
#include "recognizer/recog/core/charimage.h"

namespace {

Pool* SeparationPool() { return PoolGlobals().ksPool ? PoolGlobals().ksPool : PoolGlobals().bbPool; }

kwPoint At(bool vertical, int32_t along, int32_t cross) {
  return vertical ? kwPoint(static_cast<int16_t>(along), static_cast<int16_t>(cross))
                  : kwPoint(static_cast<int16_t>(cross), static_cast<int16_t>(along));
}

// The point of g at the along position (its cross position interpolated).
kwPoint PointAt(const kwEdgeSegment* g, int32_t along, bool vertical) {
  const int32_t a0 = g->AlongStart(), a1 = g->AlongEnd();
  const int32_t c0 = g->CrossStart(), c1 = g->CrossEnd();
  const int32_t cross = a1 == a0 ? c0 : c0 + (c1 - c0) * (along - a0) / (a1 - a0);
  return At(vertical, along, cross);
}

// One straight cut through the contours, its records applied before the
// next cut: -100 (also when it crossed nothing), 9005 when a record could
// not be applied, 9011, or another failure.
Status Cut(kwContourList& list, const kwPoint& from, const kwPoint& to) {
  if (from.x == to.x && from.y == to.y) return kStatusOk;
  kwItemGroup group;
  if (TakeConstructionStatus() != kStatusOk) return RecordError(kStatusNoMemory);
  Status s = CutContoursAlong(group, list, from, to);
  if (s == kStatusWrongObject) return kStatusOk;
  for (kwItemNode* n = group.GetFirstNode(); n && s == kStatusOk; n = n->GetNext()) {
    s = group.ApplyShared(n->GetItem());
    if (s == kStatusWrongObject) s = kStatusNotFound;
  }
  return s;
}

struct MadeBlob {
  kwBlob* blob;
  bool ofLine;
};

}  // namespace

Status kwLineFinder::SeparateLine(kwLineItem* a, kwLineItem* b, bool vertical) {
  const int32_t s = alongStart_, e = alongEnd_;
  kwEdgeSegment *aLeft, *aRight, *bLeft, *bRight;
  FindEnds(a, b, s, e, &aLeft, &aRight, &bLeft, &bRight);
  if (!aLeft || !aRight || !bLeft || !bRight) return kStatusNotFound;
  // The parent's blobs that overlap the line's rectangle.
  const kwRect& box = line_->Position();
  const int32_t least = vertical ? minLengthV_ : minLengthH_;
  kwBBOList old(4);
  if (parent_->HasChildList())
    for (const kwBBOList::Node* n = parent_->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      kwBBO* o = n->object;
      if (!o || o->GetType() != BBO_BLOB) continue;
      const kwRect& r = o->Position();
      if (!(r.left < box.right && r.right > box.left && r.top < box.bottom && r.bottom > box.top)) continue;
      // A letter the edges ran on into, in line with the bar past a gap the
      // chains bridge, shares less than a line's length with it and reaches
      // out across it: it keeps all of its pixels.
      const int32_t shared = vertical ? std::min(r.bottom, box.bottom) - std::max(r.top, box.top)
                                      : std::min(r.right, box.right) - std::max(r.left, box.left);
      const bool across = vertical ? r.left < box.left - 2 || r.right > box.right + 2
                                   : r.top < box.top - 2 || r.bottom > box.bottom + 2;
      if (shared < least && across) continue;
      if (!old.Add(*o)) return RecordError(kStatusNoMemory);
    }
  if (old.Count() == 0) return kStatusNotFound;
  kwContourList* list = TheImageMaker().MakeGroupContours(old, 0);
  if (!list) return RecordError(kStatusNoMemory);
  Status st = kStatusOk;
  // Close the gaps between consecutive edge segments, where the edges run through touching ink.
  for (kwEdgeSegment* g = aLeft; st == kStatusOk && g && g != aRight && g->next; g = Edge(g->next))
    st = Cut(*list, g->end, g->next->start);
  for (kwEdgeSegment* g = bRight; st == kStatusOk && g && g != bLeft && g->next; g = Edge(g->next))
    st = Cut(*list, g->end, g->next->start);
  // Close the two ends with one or two cuts through the bar, from the end
  // of one edge to the other; where one edge runs on past the other, first
  // from its end across the width of the line.
  const int32_t towardA = vertical ? -1 : 1;  // across from the upper (right) edge toward the lower (left) one
  const int32_t w = width_;
  auto cut = [&](const kwPoint& from, const kwPoint& to) { return st == kStatusOk ? (st = Cut(*list, from, to)) : st; };
  if (bRight->AlongStart() > aRight->AlongEnd()) {
    kwPoint r = aRight->end;
    if (bRight->AlongEnd() > aRight->AlongEnd()) {
      r = At(vertical, bRight->AlongEnd(), bRight->CrossEnd() + towardA * w);
      cut(aRight->end, r);
    }
    cut(r, e < bRight->AlongStart() ? PointAt(bRight, e, vertical) : bRight->start);
  } else {
    kwPoint q = bRight->start;
    if (bRight->AlongStart() < aRight->AlongStart()) {
      q = At(vertical, aRight->AlongStart(), aRight->CrossStart() - towardA * w);
      cut(bRight->start, q);
    }
    cut(q, e < aRight->AlongEnd() ? PointAt(aRight, e, vertical) : aRight->end);
  }
  if (bLeft->AlongEnd() < aLeft->AlongStart()) {
    kwPoint r = aLeft->start;
    if (bLeft->AlongStart() < aLeft->AlongStart()) {
      r = At(vertical, bLeft->AlongStart(), bLeft->CrossStart() + towardA * w);
      cut(aLeft->start, r);
    }
    cut(r, bLeft->AlongEnd() < s ? PointAt(bLeft, s, vertical) : bLeft->end);
  } else {
    kwPoint q = bLeft->end;
    if (aLeft->AlongEnd() < bLeft->AlongEnd()) {
      q = At(vertical, aLeft->AlongEnd(), aLeft->CrossEnd() - towardA * w);
      cut(bLeft->end, q);
    }
    cut(q, aLeft->AlongStart() < s ? PointAt(aLeft, s, vertical) : aLeft->start);
  }
  if (st != kStatusOk) {
    TheImageMaker().ReleaseContours(list);
    return st;
  }
  // Every cut contour becomes a blob, none attached yet.
  const int32_t count = list->Count();
  auto* made = static_cast<MadeBlob*>(PoolAlloc(sizeof(MadeBlob) * static_cast<size_t>(std::max(count, 1)), 0, SeparationPool()));
  if (!made) {
    TheImageMaker().ReleaseContours(list);
    return RecordError(kStatusNoMemory);
  }
  int32_t k = 0;
  for (const kwContourList::Node* n = list->First(); n && st == kStatusOk; n = n->next) {
    kwContour* c = n->contour;
    if (!c || c->box.bottom <= c->box.top) continue;
    kwBlob* blob = new (SeparationPool()) kwBlob(BBO_BLOB, c->box);
    kwCharImage* image = blob ? new kwCharImage() : nullptr;
    if (!blob || !image || TakeConstructionStatus() != kStatusOk) {
      delete image;
      delete blob;
      st = RecordError(kStatusNoMemory);
      break;
    }
    st = image->SetFromContour(*c);
    if (st == kStatusOk) st = blob->SetRunsFromImage(image);
    else delete image;
    if (st != kStatusOk) {
      delete blob;
      break;
    }
    made[k++] = {blob, IsContourInLine(*c, a, b, vertical)};
  }
  TheImageMaker().ReleaseContours(list);
  // A line whose own pixels span less than a line's length (or that has
  // none) is none: the old blobs stay.
  if (st == kStatusOk) {
    int32_t from = INT32_MAX, to = INT32_MIN;
    for (int32_t i = 0; i < k; ++i)
      if (made[i].ofLine) {
        const kwRect& p = made[i].blob->Position();
        from = std::min<int32_t>(from, vertical ? p.top : p.left);
        to = std::max<int32_t>(to, vertical ? p.bottom : p.right);
      }
    if (from > to || int64_t{std::min(to, e)} - std::max(from, s) < least) st = kStatusNotFound;
  }
  // Attach them; on a failure the new ones go and the old ones stay.
  int32_t attached = 0;
  while (st == kStatusOk && attached < k) {
    kwBBO* owner = made[attached].ofLine ? static_cast<kwBBO*>(line_) : parent_;
    if (!TheBlackboard().AddChild(made[attached].blob, owner)) {
      st = RecordError(kStatusNoMemory);
      break;
    }
    ++attached;
  }
  if (st != kStatusOk) {
    for (int32_t i = 0; i < k; ++i) {
      if (i < attached) TheBlackboard().DeleteChild(made[i].blob, made[i].ofLine ? static_cast<kwBBO*>(line_) : parent_);
      else delete made[i].blob;
    }
    PoolFree(made);
    return st;
  }
  kwRect& r = line_->Position();
  int32_t ownFrom = INT32_MAX, ownTo = INT32_MIN;
  for (int32_t i = 0; i < k; ++i) {
    if (!made[i].ofLine) continue;
    const kwRect& p = made[i].blob->Position();
    r.left = std::min(r.left, p.left);
    r.right = std::max(r.right, p.right);
    r.top = std::min(r.top, p.top);
    r.bottom = std::max(r.bottom, p.bottom);
    ownFrom = std::min<int32_t>(ownFrom, vertical ? p.top : p.left);
    ownTo = std::max<int32_t>(ownTo, vertical ? p.bottom : p.right);
  }
  // Edges that run on along a stroke of a letter beside the bar (a
  // descender's foot in line with an underline) carry the line's ends past
  // its own pixels: the ends come back to them.
  if (ownFrom < ownTo && (ownFrom > s || ownTo < e)) {
    ClipLineTo(std::max(ownFrom, s), std::min(ownTo, e), vertical);
    (vertical ? r.top : r.left) = static_cast<int16_t>(ownFrom);
    (vertical ? r.bottom : r.right) = static_cast<int16_t>(ownTo);
  }
  // The line goes under the parent before the old blobs go, so that a
  // failure still leaves every pixel in some blob.
  if (!TheBlackboard().AddChild(line_, parent_)) {
    for (int32_t i = 0; i < k; ++i) TheBlackboard().DeleteChild(made[i].blob, made[i].ofLine ? static_cast<kwBBO*>(line_) : parent_);
    PoolFree(made);
    return RecordError(kStatusNoMemory);
  }
  PoolFree(made);
  return TheBlackboard().DeleteChildren(old, parent_);
}

void kwLineFinder::ClipLineTo(int32_t from, int32_t to, bool vertical) {
  kwPoint start = line_->GetStart(), end = line_->GetEnd();
  if (vertical) {
    start.y = static_cast<int16_t>(from);
    end.y = static_cast<int16_t>(to);
  } else {
    start.x = static_cast<int16_t>(from);
    end.x = static_cast<int16_t>(to);
  }
  line_->SetLine(start, end, line_->GetWidth());
  alongStart_ = from;
  alongEnd_ = to;
}

bool kwLineFinder::IsContourInLine(const kwContour& contour, kwLineItem* a, kwLineItem* b, bool vertical) const {
  const kwRect& c = contour.box;
  const kwRect& r = line_->Position();
  if (c.right < r.left - 2 || c.left > r.right + 2 || c.bottom < r.top - 2 || c.top > r.bottom + 2) return false;
  const int32_t lo = vertical ? c.top : c.left, hi = vertical ? c.bottom : c.right;
  // The chain's extreme cross position over the contour, walked segment by
  // segment in the chain's own direction: dir 1 for chains that run towards
  // larger along positions (lower and left edges), -1 for the others, whose
  // along positions are negated so that one walk serves both.
  auto extreme = [&](kwLineItem* chain, int32_t dir, bool largest) {
    const int32_t s = dir == 1 ? alongStart_ : -alongEnd_, e = dir == 1 ? alongEnd_ : -alongStart_;
    const int32_t near = dir == 1 ? lo : -hi, far = dir == 1 ? hi : -lo;  // the contour's first and last along
    auto aS = [dir](const kwEdgeSegment* g) { return dir * g->AlongStart(); };
    auto aE = [dir](const kwEdgeSegment* g) { return dir * g->AlongEnd(); };
    int32_t best = largest ? INT32_MIN : INT32_MAX;
    auto take = [&](int32_t v) { best = largest ? std::max(best, v) : std::min(best, v); };
    kwChainNode* n = chain->GetChain().head;
    while (n && aE(Edge(n)) <= s) n = n->next;
    if (!n) return best;
    // The segment that spans the contour's near side.
    while (n->next && aS(Edge(n->next)) <= near && aS(Edge(n->next)) <= e) n = n->next;
    const kwEdgeSegment* g = Edge(n);
    if (aS(g) < far && aE(g) > near) {
      take(g->CrossStart());
      take(g->CrossEnd());
    } else {
      take(aE(g) <= near ? g->CrossEnd() : g->CrossStart());  // the end next to the contour
    }
    for (n = n->next; n && aS(Edge(n)) < far && aS(Edge(n)) <= e; n = n->next) {
      take(Edge(n)->CrossStart());
      take(Edge(n)->CrossEnd());
    }
    if (n && aS(Edge(n)) < far) {  // one more, past the candidate's end
      take(Edge(n)->CrossStart());
      take(Edge(n)->CrossEnd());
    }
    return best;
  };
  if (!vertical) {
    const int32_t lowest = extreme(a, 1, true), highest = extreme(b, -1, false);
    return lowest != INT32_MIN && highest != INT32_MAX && c.bottom <= lowest + 2 && c.top >= highest - 2;
  }
  const int32_t leftmost = extreme(a, 1, false), rightmost = extreme(b, -1, true);
  return leftmost != INT32_MAX && rightmost != INT32_MIN && c.left >= leftmost - 2 && c.right <= rightmost + 2;
}
