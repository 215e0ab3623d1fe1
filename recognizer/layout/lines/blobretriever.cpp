/*
 * Sorts the loose blobs of a page, text region or graphic region into text lines, graphic strokes
 * and image regions. Retrieve drives one object at a time: CollectChildren moves its blobs, lines
 * and image regions onto work lists, then the blobs are matched to lines, large leftovers become
 * image regions, image regions are consolidated and CommitResults hangs the outcome back. Between
 * those two ends the work lists own the objects, and a node's flags and null pointers record who
 * owns what. If a step fails after the children were taken out, PutBack returns what it can, and
 * FreeWork then clears the lists.
 */
#include "recognizer/layout/lines/blobretriever.h"

#include <algorithm>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// Work nodes and the pending array come from ksPool, new page objects from bboPool; each falls
// back to bbPool when its own pool is not set.
Pool* RetrieverWorkPool() { return PoolGlobals().ksPool ? PoolGlobals().ksPool : PoolGlobals().bbPool; }
Pool* RetrieverObjectPool() { return PoolGlobals().bboPool ? PoolGlobals().bboPool : PoolGlobals().bbPool; }

int32_t RetrieverHeight(const kwRect& r) { return r.bottom - r.top; }
int32_t RetrieverWidth(const kwRect& r) { return r.right - r.left; }

// The baseline walked along the slant from x to the target.
int32_t Walk(int32_t base, int32_t x, int32_t target, const kwSlope& slant) {
  // One step is the horizontal distance over which the baseline moves one pixel. With run 100 and
  // rise 3 the step is 33, so going from x 0 to 70 takes three steps and base 200 becomes 203. The
  // walk goes rightward only: a target at or left of x returns base unchanged.
  int32_t step = slant.run, direction = 0;
  if (slant.rise > 0) step = slant.run / slant.rise, direction = 1;
  if (slant.rise < 0) step = slant.run / -slant.rise, direction = -1;
  // A slant over 45 degrees walks a pixel at a time.
  if (step < 1) step = 1;
  while (x < target) x += step, base += direction;
  return base;
}

}  // namespace

kwBlobRetrieverKS::kwBlobRetrieverKS() : kwKS(kBlobRetrieverId) {}

// FreeWork keeps the pending array for the next object, so the array itself is released here.
kwBlobRetrieverKS::~kwBlobRetrieverKS() {
  FreeWork();
  PoolFree(pending_);
}

// The eighths are an eighth of an inch in pixels, rounded down: 300 dpi gives 37.
void kwBlobRetrieverKS::SetResolution(uint16_t x, uint16_t y) {
  xres_ = x, yres_ = y;
  xEighth_ = static_cast<uint16_t>(x >> 3), yEighth_ = static_cast<uint16_t>(y >> 3);
}

// A null object or one of another type is skipped with kStatusOk, so a mixed list can be passed to
// RunOnList.
Status kwBlobRetrieverKS::RunOnBBO(kwBBO* bbo) {
  if (!bbo) return kStatusOk;
  const int32_t t = bbo->GetType();
  if (t != BBO_PAGE && t != BBO_TEXT_REGION && t != BBO_GRAPHIC_REGION) return kStatusOk;
  return Retrieve(bbo);
}

Status kwBlobRetrieverKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    Status s = RunOnBBO(n->object);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

// Doubles the array when full (8, 16, 32 and so on). On success the region belongs to pending_; on
// false the array is unchanged and the region stays with the caller.
bool kwBlobRetrieverKS::AddPending(kwRegion* region) {
  if (pendingCount_ == pendingCapacity_) {
    const int32_t more = pendingCapacity_ ? 2 * pendingCapacity_ : 8;
    auto* grown = static_cast<kwRegion**>(PoolAlloc(sizeof(kwRegion*) * static_cast<size_t>(more), 0, RetrieverWorkPool()));
    if (!grown) return false;
    std::copy(pending_, pending_ + pendingCount_, grown);
    PoolFree(pending_);
    pending_ = grown;
    pendingCapacity_ = more;
  }
  pending_[pendingCount_++] = region;
  return true;
}

// Frees the nodes but not the blobs and lines they point to, which must have been handed on or
// deleted before. Pending regions are deleted, so an entry whose region was given away has to be
// null by now.
void kwBlobRetrieverKS::FreeWork() {
  while (blobs_) {
    BlobWorkNode* n = blobs_->next;
    PoolFree(blobs_);
    blobs_ = n;
  }
  while (lines_) {
    LineWorkNode* n = lines_->next;
    PoolFree(lines_);
    lines_ = n;
  }
  for (int32_t i = 0; i < pendingCount_; ++i) delete pending_[i];
  pendingCount_ = 0;
}

// Undoes the removal after a failure. A line that goes back takes the blobs already assigned to it
// along, which is why just the unassigned blobs are hung under the object one by one.
void kwBlobRetrieverKS::PutBack(kwBBO* object) {
  for (LineWorkNode* l = lines_; l; l = l->next)
    if (l->active || l->line->GetChildren().Count() > 0)
      if (TheBlackboard().AddChild(l->line, object)) l->line = nullptr;
  // A line that went back is null here, so this deletes just the ones that did not.
  for (LineWorkNode* l = lines_; l; l = l->next) delete l->line;
  for (BlobWorkNode* b = blobs_; b; b = b->next)
    if (b->unassigned && !TheBlackboard().AddChild(b->blob, object)) delete b->blob;
  for (int32_t i = 0; i < pendingCount_; ++i)
    if (TheBlackboard().AddChild(pending_[i], object)) pending_[i] = nullptr;
}

// Runs the steps in a fixed order: the bitmap and its resolution must be known before blobs are
// matched, since the tolerances are fractions of an inch. lastPool is saved because the steps
// point it at the object pool.
Status kwBlobRetrieverKS::Retrieve(kwBBO* object) {
  takenOut_ = false;
  Pool* savedLast = PoolGlobals().lastPool;
  Status s = CollectChildren(object);
  if (s == kStatusOk && (blobCount_ > 0 || pendingCount_ > 0)) {
    if (auto* region = dynamic_cast<kwRegion*>(object))
      bitmap_ = region->GetBitmap();
    else if (auto* page = dynamic_cast<kwPageBBO*>(object))
      bitmap_ = page->GetResolution(1);
    kwBitmapInfo info;
    BGetInfo(bitmap_, &info);
    SetResolution(static_cast<uint16_t>(info.xResolution), static_cast<uint16_t>(info.yResolution));
    s = AssignBlobsToLines(object);
    if (s == kStatusOk) s = PromoteLargeBlobs(object);
    if (s == kStatusOk) s = ConsolidateImageRegions(object);
    if (s == kStatusOk) s = CommitResults(object);
  }
  // With takenOut_ false the children are still in the object's own list, and hanging them back
  // would enter them twice.
  if (s != kStatusOk && takenOut_) PutBack(object);
  FreeWork();
  PoolGlobals().lastPool = savedLast;
  return s;
}

// Works in two passes: the first builds the nodes while the children stay in place, the second
// removes them from the object. takenOut_ turns true after the second pass, which tells Retrieve
// that the work lists now own the children.
Status kwBlobRetrieverKS::CollectChildren(kwBBO* object) {
  blobCount_ = 0;
  if (!object->HasChildList()) return kStatusOk;
  // Appending through tail pointers keeps the child order. AssignBlobsToLines relies on it when it
  // takes the next node as a line's neighbour.
  BlobWorkNode** blobTail = &blobs_;
  LineWorkNode** lineTail = &lines_;
  for (const kwBBOList::Node* n = object->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    kwBBO* c = n->object;
    const kwRect& r = c->Position();
    if (c->GetType() == BBO_TEXT_LINE) {
      auto* line = dynamic_cast<kwTextLine*>(c);
      if (!line) continue;
      auto* node = static_cast<LineWorkNode*>(PoolAlloc(sizeof(LineWorkNode), 0, RetrieverWorkPool()));
      if (!node) return kStatusNoMemory;
      const int16_t h = line->GetProjHeight();
      *node = LineWorkNode{line, 1, 0, r.left, r.top, r.right, r.bottom, h, static_cast<int16_t>(h / 2), nullptr};
      *lineTail = node, lineTail = &node->next;
    } else if (c->GetType() == BBO_BLOB) {
      auto* node = static_cast<BlobWorkNode*>(PoolAlloc(sizeof(BlobWorkNode), 0, RetrieverWorkPool()));
      if (!node) return kStatusNoMemory;
      *node = BlobWorkNode{c, 1, r.left, r.top, r.right, r.bottom, nullptr};
      *blobTail = node, blobTail = &node->next;
      ++blobCount_;
    } else if (c->GetType() == BBO_IMAGE_REGION) {
      auto* region = dynamic_cast<kwRegion*>(c);
      if (region && !AddPending(region)) return kStatusNoMemory;
    }
  }
  if (blobCount_ == 0 && pendingCount_ == 0) {
    // Nothing to place: the lines and everything else stay where they are.
    pendingCount_ = 0;
    return kStatusOk;
  }
  // The blobs, lines and image regions now belong to the work lists.
  const kwBBOList::Node* n = object->GetChildren().FirstNode();
  while (n != kwBBOList::EndNode()) {
    // The successor is read first because RemoveChild takes n out of the list being walked.
    const kwBBOList::Node* next = n->forward[0];
    kwBBO* c = n->object;
    // These tests must match those of the first pass: a child removed without a node would be
    // lost, and one with a node but not removed would have two owners.
    const int32_t t = c->GetType();
    if (t == BBO_BLOB || (t == BBO_TEXT_LINE && dynamic_cast<kwTextLine*>(c)) ||
        (t == BBO_IMAGE_REGION && dynamic_cast<kwRegion*>(c)))
      TheBlackboard().RemoveChild(c, object);
    n = next;
  }
  takenOut_ = true;
  return kStatusOk;
}

// Tells whether a blob can belong to a line, judged by its box and by the baseline near it.
// bandMark is set when the blob lies in the line's band, even if a later test refuses it; it is
// not cleared here, so over several calls it means that at least one line had the blob in its
// band.
bool kwBlobRetrieverKS::BlobFitsLine(const BlobWorkNode& b, const LineWorkNode& l, uint8_t* bandMark) const {
  // The sideways reach is a quarter inch or the line height, whichever is larger: at 300 dpi and
  // height 40 it is 75 pixels.
  const int32_t m = std::max<int32_t>(yres_ >> 2, l.height);
  if (l.left - m > b.right || l.right + m < b.left) return false;
  if (l.top - l.half > b.bottom || l.bottom + l.half < b.top) return false;
  const kwSlope& slant = l.line->GetSlant();
  const kwRect& pos = l.line->Position();
  // baseL is the baseline at the blob's left edge. baseR starts from baseL and changes only if the
  // blob reaches past the line's right edge, because Walk does not go left.
  const int32_t baseL = Walk(l.line->GetBaseLine(), pos.left, b.left, slant);
  const int32_t baseR = Walk(baseL, pos.right, b.right, slant);
  if (b.top > baseL + l.half && b.top > baseR + l.half) return false;
  if (b.bottom < baseL - l.height && b.bottom < baseR - l.height) return false;
  // For height 40, half 20 and a baseline at 100, k is 30: the band takes a blob whose top is at
  // most 110 and whose bottom is at least 70.
  const int32_t k = (l.half + l.height) / 2;
  if (b.top <= baseL + l.half / 2 && b.bottom >= baseL - k && b.top <= baseR + l.half / 2 && b.bottom >= baseR - k)
    *bandMark = 1;
  // c2 is twice the blob's vertical centre, which avoids halving. With height 40, half 20 and
  // baseline 100 it must lie in 40 to 220, a centre from two line heights above the baseline to a
  // quarter height below it.
  const int32_t c2 = b.top + b.bottom;
  for (int32_t baseX : {baseL, baseR})
    if (2 * (baseX - 2 * l.height) > c2 || l.half + 2 * baseX < c2) return false;
  if (b.bottom - b.top > 2 * l.height) return false;
  *bandMark = 1;
  return true;
}

// Decides whether line c beats t, the best so far, for a blob both accept. The line spanning the
// blob's centre wins first, then the one whose baseline is higher on the page by more than an
// eighth of an inch, then the horizontal position.
bool kwBlobRetrieverKS::PreferLine(const BlobWorkNode& b, const LineWorkNode& c, const LineWorkNode& t) const {
  const int32_t xc = (b.left + b.right) / 2;
  const bool cc = c.left <= xc && xc <= c.right, tc = t.left <= xc && xc <= t.right;
  if (cc != tc) return cc;
  const int32_t baseC = Walk(c.line->GetBaseLine(), c.line->Position().left, b.left, c.line->GetSlant());
  const int32_t baseT = Walk(t.line->GetBaseLine(), t.line->Position().left, b.left, t.line->GetSlant());
  const int32_t tol = yres_ / 8;
  if (baseC + tol < baseT) return true;
  if (baseT + tol < baseC) return false;
  // From here both lines span the centre or neither does. On the same side the nearer line wins:
  // with the centre at 100, a c ending at 80 beats a t ending at 60. On opposite sides the left
  // one wins, and if both span the centre c does.
  if (c.right <= xc) return t.left >= xc || t.right < c.right;
  if (c.left < xc) return true;
  if (t.right <= xc) return false;
  return t.left > c.left;
}

// Reading order of two lines: true when a comes before b. The summed slants serve as a common
// direction, so lines on a tilted page are compared along their tilt.
bool kwBlobRetrieverKS::LineBefore(const LineWorkNode& a, const LineWorkNode& b) const {
  const kwSlope& sa = a.line->GetSlant();
  const kwSlope& sb = b.line->GetSlant();
  // 64-bit because the products below outgrow 32 bits: 64 * 20000 * 2000 is 2560000000.
  const int64_t sumRun = sa.run + sb.run, sumRise = sa.rise + sb.rise;
  const int64_t hA = a.line->GetProjHeight(), hB = b.line->GetProjHeight();
  const int64_t H = std::max({hA, hB, int64_t{yres_ / 8}});
  const int64_t dx = b.left - a.left, dy = b.top - a.top;
  // A vertical offset of at least H along the slant settles the order. For flat lines with H 40, b
  // is after a when its top is 40 or more lower, and before a when it is 40 or more higher.
  if ((dy - H) * sumRun >= sumRise * dx) return true;
  if ((dy + H) * sumRun <= sumRise * dx) return false;
  // Closer lines are compared by the sign of P - Q, a cross product without division. The side
  // conditions then weigh whether b lies wholly to the left or right of a, and an exact tie goes
  // to the serial numbers.
  const int64_t P = (64 * sumRise - (a.right - a.left)) * dx, Q = 64 * sumRun * dy;
  if (P < Q) return b.right >= a.left || 64 * (dy - hA) * sumRun > P;
  if (P > Q) return b.left > a.right && 64 * (hB + dy) * sumRun >= P;
  return b.line->GetSerial() > a.line->GetSerial();
}

// Puts the node before the first line it precedes, then fits its sort value between those of its
// neighbours, whose own values stay as they are.
void kwBlobRetrieverKS::InsertLineNode(LineWorkNode* n) {
  LineWorkNode* prev = nullptr;
  LineWorkNode* at = lines_;
  while (at && !LineBefore(*n, *at)) prev = at, at = at->next;
  n->next = at;
  (prev ? prev->next : lines_) = n;
  int32_t v = n->line->GetSortValue();
  if (prev) {
    const int32_t p = prev->line->GetSortValue();
    if (p >= v) {
      v = p;
      // With prev at 5 and n at 3, n becomes 6 if it starts at or left of prev, and shares 5 if it
      // starts further right. The step passes over 0, so -1 goes to 1; the test against the next
      // line below mirrors this, from 1 to -1.
      if (prev->left >= n->left) v = Wrap16(v + 1) == 0 ? 1 : v + 1;
    }
  }
  if (at) {
    const int32_t s = at->line->GetSortValue();
    if (s <= v) {
      v = s;
      if (at->left <= n->left) v = Wrap16(v - 1) == 0 ? -1 : v - 1;
    }
  }
  n->line->sortValue = Wrap16(v);
}

// Joins line n into t, where n must be the node right after t because t->next is relinked past it.
// On success n and its line are gone, so the caller must not touch n again.
Status kwBlobRetrieverKS::MergeLineNodes(LineWorkNode* t, LineWorkNode* n) {
  kwTextLine* from = n->line;
  const kwBBOList::Node* c = from->GetChildren().FirstNode();
  for (; c != kwBBOList::EndNode(); c = c->forward[0])
    if (!TheBlackboard().AddChild(c->object, t->line)) break;
  if (c != kwBBOList::EndNode()) {
    // Roll back: the children before c are already in t's line as well, so they are removed there
    // and pointed at their old parent, leaving both lines as they were.
    for (const kwBBOList::Node* back = from->GetChildren().FirstNode(); back != c; back = back->forward[0]) {
      TheBlackboard().RemoveChild(back->object, t->line);
      back->object->SetParent(from);
    }
    c->object->SetParent(from);
    return kStatusNoMemory;
  }
  // The children now belong to t's line; detaching them keeps them from going with the old line
  // when it is deleted.
  from->DetachAllChildren();
  // The height is taken from n only if n is both wider and taller. A 300 wide, 30 high n raises a
  // 100 wide, 20 high t to 30; a 300 wide, 15 high n leaves it at 20.
  if (n->right - n->left > t->right - t->left && t->height < n->height) t->height = n->height, t->half = n->half;
  t->top = std::min(t->top, n->top), t->left = std::min(t->left, n->left);
  t->bottom = std::max(t->bottom, n->bottom), t->right = std::max(t->right, n->right);
  t->line->Position() = kwRect(t->top, t->bottom, t->left, t->right);
  t->next = n->next;
  t->line->ComputeBaseLine();
  delete from;
  PoolFree(n);
  return kStatusOk;
}

// Places each blob in turn: into the best fitting line, else as a thin stroke, else as the start
// of a new line. Lines grow and appear during the loop, so a later blob is tested against the
// results of the earlier ones.
Status kwBlobRetrieverKS::AssignBlobsToLines(kwBBO* object) {
  for (BlobWorkNode* b = blobs_; b; b = b->next) {
    uint8_t band = 0;
    LineWorkNode* best = nullptr;
    for (LineWorkNode* l = lines_; l; l = l->next)
      if (BlobFitsLine(*b, *l, &band) && (!best || PreferLine(*b, *l, *best))) best = l;
    const kwRect box(b->top, b->bottom, b->left, b->right);
    const int32_t h = RetrieverHeight(box), w = RetrieverWidth(box);
    if (best) {
      LineWorkNode* n = best->next;
      // A blob that also fits the next line, with a gap between the two lines, bridges them, so
      // they become one before the blob is added.
      if (n && n->left > best->right && BlobFitsLine(*b, *n, &band)) {
        Status s = MergeLineNodes(best, n);
        if (s != kStatusOk) return s;
      }
      if (!TheBlackboard().AddChild(b->blob, best->line)) return kStatusNoMemory;
      b->unassigned = 0;
      best->top = std::min(best->top, b->top);
      best->bottom = std::max(best->bottom, b->bottom);
      if (b->left < best->left) {
        // The baseline value applies at the line's left edge, so moving that edge moves the value
        // along the slant: 50 pixels left with rise 2 and run 100 gives -50 * 2 / 100 = -1.
        const kwSlope& sl = best->line->GetSlant();
        if (sl.run != 0)
          best->line->SetBaseLine(Wrap16(best->line->GetBaseLine() + (b->left - best->left) * sl.rise / sl.run));
        best->left = b->left;
      }
      best->right = std::max(best->right, b->right);
      best->line->Position() = kwRect(best->top, best->bottom, best->left, best->right);
      continue;
    }
    // Tall and very thin: at height 64 the width may be at most 5, as (5 - 2) * 16 = 48 is below
    // 64 and (6 - 2) * 16 is not. Such a blob becomes a stroke if it meets a graphic line of the
    // object.
    if (h > 30 && (w - 2) * 16 < h) {
      for (const kwBBOList::Node* n = object->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
        const kwRect& g = n->object->Position();
        if (n->object->GetType() != BBO_GRAPHIC_LINE || !(b->bottom >= g.top && b->top <= g.bottom &&
                                                          b->left <= g.right && b->right >= g.left))
          continue;
        if (!(RetrieverWidth(g) > g.top - g.bottom)) continue;
        PoolGlobals().lastPool = RetrieverObjectPool();
        kwGrLine* stroke = new (RetrieverObjectPool()) kwGrLine(BBO_GRAPHIC_LINE, box);
        // A constructor reports failure through the construction status, so a non-null pointer
        // alone does not prove the object usable.
        if (!stroke || TakeConstructionStatus() != kStatusOk) {
          delete stroke;
          return kStatusNoMemory;
        }
        const int16_t x = static_cast<int16_t>((b->left + b->right) / 2);
        // The stroke runs down the middle of the box, and its thickness is the mean ink per row:
        // 200 black pixels over 64 rows give 3.
        stroke->SetLine(kwPoint(b->top, x), kwPoint(b->bottom, x),
                        static_cast<int16_t>(static_cast<kwBlob*>(b->blob)->CountBitsSet() / h));
        if (!TheBlackboard().AddChild(b->blob, stroke)) {
          delete stroke;
          return kStatusNoMemory;
        }
        if (!TheBlackboard().AddChild(stroke, object)) {
          // The blob is detached before the stroke is deleted, so it survives as unassigned and
          // PutBack can hang it under the object again.
          stroke->DetachAllChildren();
          b->blob->SetParent(nullptr);
          delete stroke;
          return kStatusNoMemory;
        }
        b->unassigned = 0;
        break;
      }
    }
    // A blob in the band of an existing line must not start a rival line, hence band == 0. The
    // size limits keep out specks and big shapes: 20 by 40 is 800 and passes, 50 by 50 is 2500 and
    // does not.
    if (b->unassigned && band == 0 && h > 10 && w * h <= 2000) {
      PoolGlobals().lastPool = RetrieverObjectPool();
      kwTextLine* line = new (RetrieverObjectPool()) kwTextLine(BBO_TEXT_LINE, box);
      auto* node = static_cast<LineWorkNode*>(PoolAlloc(sizeof(LineWorkNode), 0, RetrieverWorkPool()));
      // AddChild comes last in this chain, so it is not tried unless the line and its node both
      // exist.
      if (!line || TakeConstructionStatus() != kStatusOk || !node || !TheBlackboard().AddChild(b->blob, line)) {
        b->blob->SetParent(nullptr);
        delete line;
        PoolFree(node);
        return kStatusNoMemory;
      }
      if (auto* region = dynamic_cast<kwRegion*>(object))
        line->SetSlant(region->GetSlant());
      else
        line->SetSlant({static_cast<int16_t>(w), 0});
      // With a single blob to go by, its bottom serves as baseline and its height as line height.
      // Slant and height must be set before InsertLineNode, whose comparison reads them.
      line->SetBaseLine(b->bottom);
      line->SetProjHeight(static_cast<int16_t>(h));
      b->unassigned = 0;
      *node = LineWorkNode{line, 1, 0, b->left, b->top, b->right, b->bottom, static_cast<int16_t>(h),
                           static_cast<int16_t>(h / 2), nullptr};
      InsertLineNode(node);
    }
  }
  return kStatusOk;
}

// Turns each unassigned blob of more than 400 black pixels into a pending image region whose area
// is narrowed to the blob's shape.
Status kwBlobRetrieverKS::PromoteLargeBlobs(kwBBO* object) {
  for (BlobWorkNode* b = blobs_; b; b = b->next) {
    if (!b->unassigned || static_cast<kwBlob*>(b->blob)->CountBitsSet() <= 400) continue;
    PoolGlobals().lastPool = RetrieverObjectPool();
    auto* region = new (RetrieverObjectPool()) kwRegion(BBO_IMAGE_REGION, b->blob->Position());
    if (!region || TakeConstructionStatus() != kStatusOk) {
      delete region;
      return kStatusNoMemory;
    }
    region->SetRegionImage(bitmap_);
    kwRectSet* shape = TheImageMaker().MakeShapeRects(*b->blob, static_cast<int16_t>(xEighth_),
                                                      static_cast<int16_t>(yEighth_));
    if (!shape) {
      delete region;
      return kStatusNoMemory;
    }
    Status s = region->GetArea()->IntersectSet(*shape);
    // Freed before the status is looked at, so that the shape is released on success and failure
    // alike.
    FreeShapeRects(shape);
    if (s == kStatusOk) s = region->GetArea()->Normalize();
    if (s != kStatusOk) {
      delete region;
      return s;
    }
    // The blob goes only once its region is pending, so that a failure
    // leaves it to be put back.
    if (region->GetArea()->GetCount() == 0) {
      // When no area is left there is no region to keep, yet the blob is still deleted below.
      delete region;
    } else if (!AddPending(region)) {
      delete region;
      return kStatusNoMemory;
    }
    delete b->blob;
    // The null pointer and the cleared flag make PutBack and CommitResults pass over this blob.
    b->blob = nullptr;
    b->unassigned = 0;
  }
  return kStatusOk;
}

// Hangs the lines back under a page or text region. In a graphic region lines are not kept: one
// with more than 400 black pixels in its blobs is replaced by an image region over its box, and
// the rest vanish.
Status kwBlobRetrieverKS::CommitResults(kwBBO* object) {
  const bool graphic = object->GetType() == BBO_GRAPHIC_REGION;
  auto* outer = dynamic_cast<kwRegion*>(object);
  Status s = kStatusOk;
  for (LineWorkNode* l = lines_; l; l = l->next) {
    if (!graphic) {
      if (l->active && TheBlackboard().AddChild(l->line, object)) {
        // The object owns the line now; the null keeps the clean-up loop below from deleting it.
        l->line = nullptr;
      } else if (l->active) {
        s = kStatusNoMemory;
        break;
      }
      continue;
    }
    if (!l->active) continue;
    int32_t bits = 0;
    for (const kwBBOList::Node* c = l->line->GetChildren().FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0])
      if (auto* blob = dynamic_cast<kwBlob*>(c->object)) bits += blob->CountBitsSet();
    if (bits <= 400) continue;
    PoolGlobals().lastPool = RetrieverObjectPool();
    auto* region = new (RetrieverObjectPool()) kwRegion(BBO_IMAGE_REGION, kwRect(l->top, l->bottom, l->left, l->right));
    if (!region || TakeConstructionStatus() != kStatusOk) {
      delete region;
      s = kStatusNoMemory;
      break;
    }
    region->SetRegionImage(bitmap_);
    // The line's box may stick out of the graphic region, so the new area is cut to the outer one.
    if (outer && outer->GetArea()) s = region->GetArea()->IntersectSet(*outer->GetArea());
    if (s != kStatusOk || !TheBlackboard().AddChild(region, object)) {
      delete region;
      if (s == kStatusOk) s = kStatusNoMemory;
      break;
    }
  }
  if (s != kStatusOk) return s;
  // What is left: lines absorbed by images (and a graphic region's lines) with their blobs.
  for (LineWorkNode* l = lines_; l; l = l->next) {
    delete l->line;
    l->line = nullptr;
  }
  for (BlobWorkNode* b = blobs_; b; b = b->next)
    if (b->unassigned) {
      // Blobs that no step has placed are dropped for good here.
      delete b->blob;
      b->unassigned = 0;
    }
  return kStatusOk;
}
