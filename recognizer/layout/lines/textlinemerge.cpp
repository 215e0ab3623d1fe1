// The later passes of TEXT_LINE_FINDER: fragments merged into the lines
// they belong to, doubtful lines dissolved, the common slant, the reading
// order and strictly increasing sort values.
#include <algorithm>
#include <cstdlib>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/layout/lines/lineimagetests.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/lines/textlinefinder.h"

namespace {

// Work memory comes from ksPool when there is one, and from bbPool otherwise.
Pool* MergeWorkPool() { return PoolGlobals().ksPool ? PoolGlobals().ksPool : PoolGlobals().bbPool; }

bool Tiny(const LineRecord& r) { return IsTinyExtent(r.left, r.top, r.right, r.bottom); }

// OrderLines sizes its array by this walk and not by recordCount_, so the array fits the list
// whatever the counter holds.
int32_t Count(const LineRecord* r) {
  int32_t n = 0;
  for (; r; r = r->next) ++n;
  return n;
}

}  // namespace

// Runs through tests that each forbid the merge and gives a cost only to a fragment that passes
// them all. Distances are measured in xS, the larger of the band height and the first blob's
// height, but at least 16, so the limits grow with the type size. MergeCost(n, s) and MergeCost(s,
// n) can differ.
int16_t kwTextLineFinderKS::MergeCost(const LineRecord& n, const LineRecord& s) const {
  const int32_t wN = n.right - n.left, hN = n.bottom - n.top;
  const int32_t Sh = s.bottom - s.top, Sw = s.right - s.left;
  const int32_t xS = std::max({s.base - s.xline, s.firstBottom - s.firstTop, 16});
  // The sideways gap allowed is 2 xS, but only 15/32 xS for a fragment that starts low in the line
  // or a small one wholly above it. With xS = 32 that is 64 against 15 pixels.
  const int32_t d = ((3 * (n.top - s.top) >= 2 * xS && s.bottom >= n.bottom) || (4 * hN <= xS && s.top >= n.bottom))
                        ? 15 * xS / 32
                        : 2 * xS;
  if (hN > Sh + yres16_) return kNoMerge;
  // A tiny fragment is settled here: free inside the line's box, forbidden if it sticks out at any
  // edge.
  if (Tiny(n))
    return n.left >= s.left && n.right <= s.right && n.top >= s.top && n.bottom <= s.bottom ? 0 : kNoMerge;
  if (n.count >= 25 && n.base - n.xline > 6) return kNoMerge;
  // A line of one blob does not take in a fragment that has more blobs and is at least as wide;
  // that pair can only merge the other way round.
  if (s.count <= 0 && s.count < n.count && Sw <= wN) return kNoMerge;
  if (n.right < s.left - d && !(n.top < s.top && n.top < s.bottom && n.right >= s.left - xS / 2)) return kNoMerge;
  if ((n.right > s.right + 3 * xS && n.left > s.right + d) || (wN >= Sw && n.left > s.right + 2) || n.bottom < s.top) {
    // Fragments beyond the right limits still pass if they have at most two blobs and start within
    // 4 xS, or are 3 to 14 high and start within 6 xS.
    if (!(n.left <= s.right + 4 * xS && n.count <= 1) &&
        !(hN >= 3 && hN <= 14 && n.left < s.right + 6 * xS && n.left >= s.right))
      return kNoMerge;
  }
  // S's band carried to N's position.
  const int32_t m = xS >> 3;
  const int32_t maxBase = std::max(s.lastBase, s.base);
  const int32_t midN = (n.left + n.right) >> 1;
  // The drop of the baseline between N's middle and the line's right end, in sixteenths of the
  // line's width. With left 0, right 799, midN 399 and a baseline falling by 10, it is 16 * 400 /
  // 800 = 8, then 80 >> 4 = 5, so the baseline at N lies 5 above lastBase. Right of the line the
  // sign turns and the baseline is extrapolated.
  const int32_t r = ((16 * (s.right - midN) / (Sw + 1)) * (s.lastBase - s.firstBase)) >> 4;
  // t and u are the highest top and lowest bottom normally accepted at N. For xS = 32 and r = 0
  // they are xline - 28 and maxBase + 20. p is four times the distance of N's top below the
  // baseline.
  const int32_t t = s.xline - xS + m - r;
  const int32_t u = ((5 * xS) >> 3) - r + maxBase;
  const int32_t p = 4 * (n.top - maxBase + r);
  // A fragment that rises above t is still accepted if it is of letter size (10 to 40 high, at
  // most 17/12 xS), overshoots little, stays within the line's left edge and has at most seven
  // blobs.
  if (n.top < t && (n.top < s.top || s.firstBottom - s.firstTop < n.left - s.left))
    if (hN < 10 || hN > 40 || 12 * hN > 17 * xS || 24 * (t - n.top) > 13 * xS || s.left > n.left ||
        s.right + xS < n.right || n.count > 6)
      return kNoMerge;
  if (n.bottom > u && (16 * hN < 11 * xS || 3 * (n.bottom - u) > xS))
    if (hN < 10 || 7 * hN > 9 * xS || 27 * (n.bottom - u) > 22 * xS || s.left > n.left || s.right < n.right ||
        n.count > 6)
      return kNoMerge;
  // Below the baseline a fragment may start at most xS / 4 lower, and not at all once xS exceeds
  // 50.
  if (p > 0 && (xS > 50 || p > xS)) return kNoMerge;
  if (n.bottom < t + xS / 2 && (10 * wN < xS || hN <= 1)) return kNoMerge;
  if (n.count >= 8 && wN >= 268 && n.left <= s.left && n.right <= (s.left + s.right) / 2)
    if (hN > 40 || n.bottom - t <= xS || 19 * (u - n.top) < 17 * xS) return kNoMerge;
  if (n.count >= 4 && wN >= 83 && hN >= 23 && s.left - n.right >= 27)
    if (21 * hN <= 16 * Sh || 39 * (s.bottom - n.top) <= 22 * Sh) return kNoMerge;
  if (xS >= 60 && 2 * Sh >= Sw) return kNoMerge;
  // Flat fragments, such as dashes or pieces of rules, get a narrower band: they must end above b,
  // an eighth of xS under the baseline at N, or be at most 8 high and less than 6 past it.
  if (16 * hN <= wN || (8 * hN <= wN && wN >= 40 && wN <= 135 && s.bottom <= n.bottom)) {
    if (n.top <= s.xline - m - r && (n.top <= s.xline - m - 14 || wN < 180))
      if (hN <= 10 || 5 * hN > 7 * xS || 11 * (t - n.top) > 2 * xS || s.left >= n.left || s.right + xS <= n.right)
        return kNoMerge;
    const int32_t b = m + s.lastBase - r;
    if (!(n.bottom < b || (n.bottom < m + s.lastBase && s.left < n.left && n.right < s.right)))
      if (hN > 8 || n.bottom >= b + 6) return kNoMerge;
    if (hN <= 3 && wN >= 105 && (m + s.lastBase) - n.bottom - r <= 3) return kNoMerge;
  }
  if (n.count >= 4 && 16 * (n.left - s.right) >= 15 * xS && 5 * (s.bottom - n.top) >= 2 * xS && 5 * hN <= 2 * xS)
    return kNoMerge;
  // Twice the distance between the vertical centres plus the horizontal gap. A letter at 610
  // beside a line ending at 600, with equal top and bottom, costs 0 + 10.
  int32_t cost = std::abs((s.top + s.bottom) - (n.top + n.bottom));
  if (n.left > s.right)
    cost += n.left - s.right;
  else if (n.right < s.left)
    cost += s.left - n.right;
  // The cap keeps an allowed merge below kNoMerge, however far apart the boxes are.
  return static_cast<int16_t>(std::min(cost, kNoMerge - 1));
}

Status kwTextLineFinderKS::MergeRecords(LineRecord* s, LineRecord* n, LineRecord* p) {
  // The children first: nothing changes when they cannot move.
  kwTextLine* from = n->line;
  const kwBBOList::Node* c = from->GetChildren().FirstNode();
  for (; c != kwBBOList::EndNode(); c = c->forward[0])
    if (!TheBlackboard().AddChild(c->object, s->line)) break;
  if (c != kwBBOList::EndNode()) {
    // Undoes the moves made so far, so that both lines hold the children they had. The blob that
    // failed gets its parent set back as well.
    for (const kwBBOList::Node* back = from->GetChildren().FirstNode(); back != c; back = back->forward[0]) {
      TheBlackboard().RemoveChild(back->object, s->line);
      back->object->SetParent(from);
    }
    c->object->SetParent(from);
    return kStatusNoMemory;
  }
  // The blobs now belong to the other line, so they are detached before their old line is deleted.
  from->DetachAllChildren();
  delete from;
  // Has to be worked out before s->left changes, since it asks whether N was wider and wholly to
  // the left.
  const bool wider = (n->right - n->left) > (s->right - s->left) && s->left > n->right;
  s->left = std::min(s->left, n->left);
  if (n->right > s->right) {
    s->right = n->right;
    // A flat fragment at the right end that lies low and passes the last baseline pulls the band
    // down. With xline 70, lastBase 100 and a fragment from 97 to 103, xline becomes 73 and the
    // base 103. xline is moved first because it needs the old lastBase.
    if (4 * (n->bottom - n->top) <= s->lastBase - s->xline && ((s->lastBase + s->xline) >> 1) < n->top &&
        n->bottom > s->lastBase) {
      s->xline = Wrap16(s->xline + n->bottom - s->lastBase);
      s->lastBase = s->base = n->bottom;
    }
  }
  s->top = std::min(s->top, n->top);
  if (n->bottom > s->bottom) {
    s->bottom = n->bottom;
    if (wider && n->firstBase > s->firstBase) {
      s->firstBase = n->firstBase;
      s->lastBase = n->lastBase;
      s->firstBottom = n->firstBottom;
      s->base = n->base;
    }
  }
  // count leaves out the first blob of each line, hence the 1: five blobs (4) and three blobs (2)
  // give 7, which stands for eight.
  s->count = Wrap16(s->count + n->count + 1);
  Unlink(n, p);
  return kStatusOk;
}

// Offers each record to all the others and merges it into the cheapest; on equal costs the first
// in the list wins. After a merge p stays, because the record behind it is the one that went. A
// failed merge ends the pass with the lines merged so far.
Status kwTextLineFinderKS::MergeFragments() {
  LineRecord* p = nullptr;
  LineRecord* n = head_;
  while (n) {
    LineRecord* best = nullptr;
    int16_t bestCost = kNoMerge;
    for (LineRecord* s = head_; s; s = s->next) {
      if (s == n) continue;
      const int16_t cost = MergeCost(*n, *s);
      if (cost < bestCost) best = s, bestCost = cost;
    }
    if (!best) {
      p = n;
      n = n->next;
      continue;
    }
    LineRecord* next = n->next;
    Status st = MergeRecords(best, n, p);
    if (st != kStatusOk) return st;
    n = next;
  }
  return kStatusOk;
}

// On false nothing has changed and the record is still in the list, so the caller must go on
// treating it as a line.
bool kwTextLineFinderKS::DissolveLine(kwBBO* region, LineRecord* record, LineRecord* previous) {
  kwTextLine* line = record->line;
  const kwBBOList::Node* c = line->GetChildren().FirstNode();
  for (; c != kwBBOList::EndNode(); c = c->forward[0])
    if (!TheBlackboard().AddChild(c->object, region)) break;
  if (c != kwBBOList::EndNode()) {
    // Without room under the region the line keeps its blobs.
    for (const kwBBOList::Node* back = line->GetChildren().FirstNode(); back != c; back = back->forward[0]) {
      TheBlackboard().RemoveChild(back->object, region);
      back->object->SetParent(line);
    }
    c->object->SetParent(line);
    return false;
  }
  line->DetachAllChildren();
  delete line;
  Unlink(record, previous);
  return true;
}

void kwTextLineFinderKS::FinishLines(kwBBO* region) {
  int32_t runTotal = 0, riseTotal = 0;
  LineRecord* prev = nullptr;
  for (LineRecord* s = head_; s;) {
    // Read first, because dissolving frees the record.
    LineRecord* next = s->next;
    const int32_t W = s->right - s->left;
    int32_t H;
    if (Tiny(*s)) {
      H = s->bottom - s->top;
    } else {
      const int32_t fh = s->firstBottom - s->firstTop, xh = s->base - s->xline;
      // The first blob's height counts alone when it is over twice the band, otherwise the mean:
      // 50 and 20 give 50, 30 and 20 give 25.
      H = fh / 2 > xh ? fh : (fh + xh) >> 1;
    }
    const int32_t children = s->line->GetChildren().Count();
    bool dissolve = children == 1 && (18 * H < W || 18 * W < H);
    if (!dissolve)
      dissolve = !((W > 4 && H > 12) || (W > 6 && H > 6) || (W > 10 && H > 2) || (H == 2 && W >= 15 && W <= 24));
    // Single blobs that look like bars go too: 50 x 10 because 2 * 10 < 50. Up to 65 wide, one at
    // least six times as long as high is spared, so a dash of 15 x 2 remains a line.
    if (!dissolve && children == 1 && 3 * W > H && !(W <= 65 && 6 * H <= W) &&
        (2 * H < W || IsSolidBarLine(Wrap16(H), Wrap16(W), *s->line)))
      dissolve = true;
    if (dissolve && DissolveLine(region, s, prev)) {
      s = next;
      continue;
    }
    kwTextLine* line = s->line;
    line->SetProjHeight(Wrap16(H));
    line->SetProjLength(Wrap16(W));
    line->Position() = kwRect(s->top, s->bottom, s->left, s->right);
    line->EstimateSlant();
    // Each slant is weighted by its reliability in percent and, through its run, by length: a run
    // of 500 at 60 adds 300.
    runTotal += line->GetSlant().run * line->slantReliability / 100;
    riseTotal += line->GetSlant().rise * line->slantReliability / 100;
    prev = s;
    s = next;
  }
  // Without a usable total the lines keep the slants they estimated themselves.
  if (runTotal == 0) return;
  for (LineRecord* s = head_; s; s = s->next) {
    const int32_t W = s->right - s->left;
    s->line->SetSlant({Wrap16(W), Wrap16(static_cast<int32_t>(int64_t{W} * riseTotal / runTotal))});
    s->line->ComputeBaseLine();
  }
}

// Compares along the common slant, with cross products in place of divisions. A start a full
// height m (at least 35) above or below the slanted row decides at once. Within a row the line to
// the right comes later, unless it lies higher by more than its own height. For starts (100, 100)
// and (700, 102), level runs of 500: L = 128000, R = -300000 and dx > 0, so the first leads.
bool kwTextLineFinderKS::LineBefore(const LineRecord& a, const LineRecord& b) {
  const kwSlope& sa = a.line->GetSlant();
  const kwSlope& sb = b.line->GetSlant();
  const int64_t runs = sa.run + sb.run, rises = sa.rise + sb.rise;
  const int64_t m = std::max({a.line->GetProjHeight(), b.line->GetProjHeight(), int16_t{35}});
  const int64_t dx = b.left - a.left, dy = b.firstTop - a.firstTop;
  const int64_t P = rises * dx;
  if ((dy - m) * runs >= P) return true;
  if ((dy + m) * runs <= P) return false;
  const int64_t L = 64 * runs * dy, R = dx * (64 * rises - sa.run);
  if (L > R) return dx >= 0 || 64 * runs * (a.line->GetProjHeight() - dy) < (sa.run - 64 * rises) * dx;
  if (L < R) return dx > 0 && 64 * runs * (b.line->GetProjHeight() + dy) >= R;
  return a.line->GetSerial() < b.line->GetSerial();
}

void kwTextLineFinderKS::OrderLines() {
  const int32_t n = Count(head_);
  if (n == 0) return;
  auto* order = static_cast<LineRecord**>(PoolAlloc(sizeof(LineRecord*) * static_cast<size_t>(n), 0, MergeWorkPool()));
  if (!order) return;
  int32_t i = 0;
  for (LineRecord* r = head_; r; r = r->next) order[i++] = r;
  // Higher starts first (by more than a slope of 1/64); passes of neighbour swaps.
  for (bool swapped = true; swapped;) {
    swapped = false;
    // This amounts to sorting by 64 * top + left: a start at top 100, left 0 (6400) stays ahead of
    // one at top 99, left 100 (6436).
    for (i = 0; i + 1 < n; ++i)
      if (64 * (order[i]->top - order[i + 1]->top) > order[i + 1]->left - order[i]->left)
        std::swap(order[i], order[i + 1]), swapped = true;
  }
  // LineBefore judges pairs only, so three lines need not agree on an order; recordCount_ is used
  // up as the limit on passes and no longer counts the records afterwards.
  for (bool swapped = true; swapped && recordCount_ >= 0;) {
    swapped = false;
    for (i = 0; i + 1 < n; ++i)
      if (!LineBefore(*order[i], *order[i + 1])) std::swap(order[i], order[i + 1]), swapped = true;
    --recordCount_;
  }
  head_ = order[0];
  for (i = 0; i + 1 < n; ++i) order[i]->next = order[i + 1];
  order[n - 1]->next = nullptr;
  tail_ = order[n - 1];
  // Sort values that make the order strict.
  int32_t prev = -32768;
  for (i = 0; i + 1 < n; ++i) {
    kwTextLine* a = order[i]->line;
    kwTextLine* b = order[i + 1]->line;
    // A pair out of order has its values drawn together and crossed: 100 and 60 become 70 and 90.
    // The first must also exceed the value of the line before the pair, 0 is replaced by 1, and if
    // the pair is still not in order the second gets the first's value plus one.
    if (!a->IsLessThan(*b)) {
      const int32_t av = a->GetSortValue(), bv = b->GetSortValue();
      const int32_t diff = av - bv;
      int32_t a2 = bv + diff / 4;
      if (a2 <= prev) a2 = prev + 1;
      if (Wrap16(a2) == 0) a2 = 1;
      int32_t b2 = bv + 3 * diff / 4;
      if (b2 < a2) b2 = a2;
      if (Wrap16(b2) == 0) b2 = 1;
      a->sortValue = Wrap16(a2);
      b->sortValue = Wrap16(b2);
      if (!a->IsLessThan(*b)) b->sortValue = Wrap16(a2 + 1) == 0 ? 1 : Wrap16(a2 + 1);
    }
    prev = a->GetSortValue();
  }
  PoolFree(order);
}
