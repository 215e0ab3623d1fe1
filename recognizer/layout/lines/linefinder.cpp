/*
 * Turns the straight sides of blob contours into edge segments, joins them to chains, and makes a
 * graphic line from a lower and upper, or left and right, pair of chains. Run fills the four chain
 * lists, then pairs them and settles partners; MakeLines then walks the lower and left lists and
 * takes each chain's first partner, so Run has to come first. The candidate's stretch, the parent
 * and the line being built travel between steps in members, so one engine handles one candidate at
 * a time.
 */
#include "recognizer/layout/lines/linefinder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/contour.h"
#include "recognizer/layout/lines/linechains.h"

// ---- edges and chains -------------------------------------------------------

Status kwLineFinder::Run(kwBBOList* candidates) {
  candidates_ = candidates;
  Status s = kStatusOk;
  if (candidates) {
    for (const kwBBOList::Node* n = candidates->FirstNode(); n != kwBBOList::EndNode() && s == kStatusOk;
         n = n->forward[0]) {
      if (!n->object) continue;
      // A failure inside the contour loop only ends that loop, so the list is still released
      // before Run returns the status.
      kwContourList* list = TheImageMaker().MakeBBOContours(*n->object, 100);
      if (!list) return RecordError(kStatusNoMemory);
      for (const kwContourList::Node* c = list->First(); c && s == kStatusOk; c = c->next)
        if (c->contour) s = ExtractContourEdges(*c->contour);
      TheImageMaker().ReleaseContours(list);
    }
  }
  // Pairing waits until the contours of all candidates are in, because a chain may continue from
  // one blob into the next.
  if (s == kStatusOk) s = PairChains(lower_, upper_, false);
  if (s == kStatusOk) s = PairChains(left_, right_, true);
  if (s == kStatusOk) s = ResolvePartners(lower_, upper_, false);
  if (s == kStatusOk) s = ResolvePartners(left_, right_, true);
  return s;
}

Status kwLineFinder::ExtractContourEdges(const kwContour& contour) {
  if (const kwRingPoint* first = contour.ring) {
    const kwRingPoint* p = first;
    do {
      const kwRingPoint* q = p->next;
      if (!q) break;
      const int32_t dx = std::abs(q->x - p->x), dy = std::abs(q->y - p->y);
      kwEdgeSegment* edge = nullptr;
      // Tells an allocation that returned null from a side that is simply no edge.
      bool made = false;
      // A side counts when it is longer than 8 and leans at most 1 in 8: dx 50 passes with dy 6
      // (48) but not with dy 7 (56). Its direction along the ring then picks the lower or upper
      // kind.
      if (horizontal_ && dx > 8 && dx >= 8 * dy) {
        made = true;
        edge = p->x < q->x ? static_cast<kwEdgeSegment*>(new kwLowerEdge()) : new kwUpperEdge();
      } else if (vertical_ && dy > 8 && dy >= 8 * dx) {
        made = true;
        edge = p->y < q->y ? static_cast<kwEdgeSegment*>(new kwLeftEdge()) : new kwRightEdge();
      }
      if (made) {
        if (!edge) return RecordError(kStatusNoMemory);
        edge->start = *p;
        edge->end = *q;
        Status s = AddSegment(edge);
        if (s != kStatusOk) return s;
      }
      p = q;
    } while (p != first);
  }
  for (const kwContourList::Node* n = contour.inner.First(); n; n = n->next)
    if (n->contour) {
      Status s = ExtractContourEdges(*n->contour);
      if (s != kStatusOk) return s;
    }
  return kStatusOk;
}

// Takes ownership in every outcome, so the caller must not touch the segment after a failure.
Status kwLineFinder::AddSegment(kwEdgeSegment* segment) {
  kwObjList* list = nullptr;
  bool vertical = false;
  if (dynamic_cast<kwLowerEdge*>(segment)) list = &lower_;
  else if (dynamic_cast<kwUpperEdge*>(segment)) list = &upper_;
  else if (dynamic_cast<kwLeftEdge*>(segment)) list = &left_, vertical = true;
  else if (dynamic_cast<kwRightEdge*>(segment)) list = &right_, vertical = true;
  if (!list) {
    delete segment;
    return RecordError(kStatusBadArgument);
  }
  Status s = AddEdgeToChains(*list, segment, vertical);
  if (s != kStatusOk) RecordError(s);
  return s;
}

// ---- lines ------------------------------------------------------------------

Status kwLineFinder::MakeLines(kwBBO* parent) {
  parent_ = parent;
  if (!parent) return RecordError(kStatusWrongObject);
  Status s = MakeLinesOf(lower_, upper_, false);
  if (s == kStatusOk) s = MakeLinesOf(left_, right_, true);
  return s;
}

Status kwLineFinder::MakeLinesOf(kwObjList& a, kwObjList& b, bool vertical) {
  chains_ = &a;
  partners_ = &b;
  // The next node is read after MakeLine returns, so a chain inserted behind this one meanwhile is
  // visited too.
  for (kwObjNode* an = a.GetHead(); an; an = an->GetNext()) {
    Status s = MakeLine(an, vertical);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status kwLineFinder::MakeLine(kwObjNode* an, bool vertical) {
  if (VerifyCandidate(an, vertical) != kStatusOk) return kStatusOk;
  kwLineItem* a = an->GetItem();
  kwLineItem* b = FirstPartner(a);
  int32_t s = alongStart_, e = alongEnd_;
  const int32_t least = vertical ? minLengthV_ : minLengthH_;
  kwEdgeSegment *aLeft = nullptr, *aRight = nullptr, *bLeft = nullptr, *bRight = nullptr;
  FindEnds(a, b, s, e, &aLeft, &aRight, &bLeft, &bRight);
  if (!aLeft || !aRight || !bLeft || !bRight) return kStatusOk;
  // Chain a runs up the along axis and b down it, so b's left end is its AlongEnd. The start only
  // moves inward, to the outer of the two ends: with a from 20 and b from 25, s = 10 becomes 20.
  const int32_t leftMost = std::min<int32_t>(aLeft->AlongStart(), bLeft->AlongEnd());
  if (s < leftMost) s = leftMost;
  if (e - s < least) return kStatusOk;
  const int32_t rightMost = std::max<int32_t>(aRight->AlongEnd(), bRight->AlongStart());
  if (rightMost < e) e = rightMost;
  if (e - s < least) return kStatusOk;
  // The centre line runs midway between the sides: edges at 40 and 43 give 41, thickness 3, and a
  // box from 41 - 1 = 40 to 41 + 2 = 43.
  const int32_t crossStart = (bLeft->CrossEnd() + aLeft->CrossStart()) / 2;
  const int32_t crossEnd = (bRight->CrossStart() + aRight->CrossEnd()) / 2;
  const int32_t sign = vertical ? -1 : 1;  // the lower edge lies below, the left edge left of the bar
  const int32_t thickLeft = std::max(1, sign * (aLeft->CrossStart() - bLeft->CrossEnd()));
  const int32_t thickRight = std::max(1, sign * (aRight->CrossEnd() - bRight->CrossStart()));
  const int32_t width = (thickLeft + thickRight) / 2;
  // Integer division sets the limit: a length of 100 gives 12, so width 14 passes and 15 is
  // skipped.
  if ((e - s) / 8 < width - 2) return kStatusOk;
  // SeparateLine is passed only the chains and the orientation, so the narrowed stretch is stored
  // before it runs.
  alongStart_ = s;
  alongEnd_ = e;
  width_ = width;
  const kwRect& p = parent_->Position();
  kwRect rect;
  kwPoint start, end;
  if (!vertical) {
    // Only the cross extent is held within the parent's box; the along ends stay as found.
    rect.top = static_cast<int16_t>(std::max<int32_t>(std::min(crossStart, crossEnd) - width / 2, p.top));
    rect.bottom = static_cast<int16_t>(std::min<int32_t>(std::max(crossStart, crossEnd) + (width + 1) / 2, p.bottom));
    rect.left = static_cast<int16_t>(s);
    rect.right = static_cast<int16_t>(e);
    start = kwPoint(static_cast<int16_t>(crossStart), static_cast<int16_t>(s));
    end = kwPoint(static_cast<int16_t>(crossEnd), static_cast<int16_t>(e));
  } else {
    rect.top = static_cast<int16_t>(s);
    rect.bottom = static_cast<int16_t>(e);
    rect.left = static_cast<int16_t>(std::max<int32_t>(std::min(crossStart, crossEnd) - width / 2, p.left));
    rect.right = static_cast<int16_t>(std::min<int32_t>(std::max(crossStart, crossEnd) + (width + 1) / 2, p.right));
    // kwPoint takes y first, so along and cross change places here.
    start = kwPoint(static_cast<int16_t>(s), static_cast<int16_t>(crossStart));
    end = kwPoint(static_cast<int16_t>(e), static_cast<int16_t>(crossEnd));
  }
  line_ = new (PoolGlobals().ksPool ? PoolGlobals().ksPool : PoolGlobals().bbPool) kwGrLine(BBO_GRAPHIC_LINE, rect);
  if (!line_ || TakeConstructionStatus() != kStatusOk) {
    delete line_;
    line_ = nullptr;
    return RecordError(kStatusNoMemory);
  }
  line_->SetLine(start, end, static_cast<int16_t>(width));
  // The separation attaches the line to the parent when it succeeds.
  Status st = SeparateLine(a, b, vertical);
  if (st != kStatusOk) {
    // Attached already when only the old blobs could not all be removed.
    if (parent_->GetChildren().HasMember(*line_)) TheBlackboard().RemoveChild(line_, parent_);
    // The line must be out of the parent's children before it is destroyed, or the parent would
    // keep a dangling child.
    delete line_;
    line_ = nullptr;
    // Not found means this candidate gives no line, and the walk goes on; another failure ends
    // MakeLines.
    return st == kStatusNotFound ? kStatusOk : st;
  }
  line_ = nullptr;
  return kStatusOk;
}
