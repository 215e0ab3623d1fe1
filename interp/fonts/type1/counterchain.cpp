// Equal counters along a chain of linked stems: gap groups, the rounding cut and the placement down the chain.
#include "interp/fonts/type1/counterchain.h"

#include "interp/fonts/type1/fixedops.h"
#include "interp/fonts/type1/hintmemory.h"

namespace {

// Rounds the counters of a stem chain to whole pixels so that similar ones stay equal. Equalise
// walks the links down from the top stem, has GroupGaps join near gaps, sorts the links and hands
// out the spare pixels of the span from a cut position onward. The stems are then placed one after
// another from the fitted top. Stem and link records are shared state: a link's pixels first holds
// its group's middle gap and later the final count, and stems already positioned serve as fixed
// ends.
constexpr Fixed kGroupTolerance = 0x999A;  // 0.6 pixel
constexpr int32_t kMaxChain = 128;

int64_t Whole(Fixed v) { return static_cast<int64_t>(v) >> 16; }
int64_t Round(Fixed v) { return (static_cast<int64_t>(v) + kFixedHalf) >> 16; }
int32_t GroupOf(const StemLink* l) { return static_cast<int32_t>(l->group & 0xFF); }
void SetGroup(StemLink* l, int32_t g) { l->group = (l->group & ~0xFFu) | (static_cast<uint32_t>(g) & 0xFF); }
bool InHalfToOne(Fixed v) { return v >= kFixedHalf && v < kFixedOne; }

// Sort order of two links of a chain: true when a goes before b.
bool Before(const StemLink* a, const StemLink* b, bool vertical) {
  // Links from the cut onward get the extra pixel, so a group that sorts later gains one sooner.
  // Counters from half to just under a pixel go last, since rounding down would close them; the
  // rest go by fraction, 3.2 before 3.8.
  if (GroupOf(a) != GroupOf(b)) {
    bool ha = InHalfToOne(a->pixels), hb = InHalfToOne(b->pixels);
    if (ha != hb) return hb;
    uint32_t fa = static_cast<uint32_t>(a->pixels) & 0xFFFF, fb = static_cast<uint32_t>(b->pixels) & 0xFFFF;
    if (fa != fb) return fa < fb;
  }
  Fixed ea = Stem(a->lower)->hi, eb = Stem(b->lower)->hi;
  return vertical ? ea < eb : ea > eb;
}

}  // namespace

void GroupGaps(int32_t* links, int32_t n, Fixed tolerance) {
  for (int32_t i = 0; i < n; ++i) {
    StemLink* l = Link(links[i]);
    l->group = static_cast<uint32_t>(i);
    l->boundLo = l->boundHi = l->gap;
  }
  for (;;) {
    int32_t pick = -1;
    int64_t best = 0;
    for (int32_t i = 1; i < n; ++i) {
      StemLink* l = Link(links[i]);
      if (l->group & kLinkMerged) continue;
      int64_t d = static_cast<int64_t>(l->gap) - Link(links[i - 1])->gap;
      if (d < 0) d = -d;
      if (pick < 0 || d < best) {
        pick = i;
        best = d;
      }
    }
    if (pick < 0) break;
    StemLink* l = Link(links[pick]);
    StemLink* p = Link(links[pick - 1]);
    // Marked before the tolerance test, so a refused pair is not picked again and the loop ends
    // after n - 1 picks.
    l->group |= kLinkMerged;
    Fixed lo = l->boundLo < p->boundLo ? l->boundLo : p->boundLo;
    Fixed hi = l->boundHi > p->boundHi ? l->boundHi : p->boundHi;
    // The joined bounds are tested, not the pair's own difference, so groups cannot creep. With
    // tolerance 0.6, gaps 3.0 and 3.4 join, but 3.8 is then refused because 3.8 - 3.0 is 0.8. A
    // negative tolerance refuses even equal gaps.
    if (static_cast<int64_t>(hi) - lo > tolerance) continue;
    int32_t from = GroupOf(p), to = GroupOf(l);
    for (int32_t i = 0; i < n; ++i) {
      StemLink* k = Link(links[i]);
      if (GroupOf(k) == from) SetGroup(k, to);
    }
    for (int32_t i = 0; i < n; ++i) {
      StemLink* k = Link(links[i]);
      if (GroupOf(k) == to) k->boundLo = lo, k->boundHi = hi;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    StemLink* l = Link(links[i]);
    // Halving before adding avoids overflow; bounds 0xFFFF and 0x10000 give 0x7FFF + 0x8000 =
    // 0xFFFF, the value Equalise looks for.
    l->pixels = (l->boundHi >> 1) + (l->boundLo >> 1);
  }
}

namespace {

// round(v): to the nearest whole pixel, halves up.
Fixed RoundPixel(int64_t v) { return WrapFixed((v + kFixedHalf) & ~int64_t{0xFFFF}); }

// A counter-hint group's top stem: the candidate that keeps the group's
// centre or the one that keeps its bottom, whichever errs less.
Fixed GroupTop(const StemRecord* T, const StemRecord* B, int64_t D, int64_t E, int64_t t) {
  int64_t r = t - E;
  int64_t sT = static_cast<int64_t>(T->devLo) + T->devHi, sB = static_cast<int64_t>(B->devLo) + B->devHi;
  int64_t bw = static_cast<int64_t>(B->fitLo) - B->fitHi;
  int64_t q = RoundPixel((r + bw + sB) / 2);
  int64_t p1 = RoundPixel((D - r + sT) / 2), p2 = E + q;
  // For each candidate the error is the doubled centre shifts of the top and bottom stems added
  // together; a tie goes to p2.
  int64_t e1 = 4 * (E / 2 - p1) + D + bw + sB + sT;
  int64_t e2 = D - 2 * (q + p2) + bw + sB + sT;
  if (e1 < 0) e1 = -e1;
  if (e2 < 0) e2 = -e2;
  return WrapFixed(e1 < e2 ? p1 : p2);
}

// The equalisation of a chain (hanging from top through nextLink) or of a
// counter-hint group.
void Equalise(int32_t top, Fixed c, bool group) {
  int32_t links[kMaxChain];
  int32_t stems[kMaxChain + 1];
  int32_t n = 0;
  stems[0] = top;
  int32_t s = top;
  while (n < kMaxChain && Stem(s)->nextLink != kNoIndex) {
    links[n++] = Stem(s)->nextLink;
    s = Link(links[n - 1])->lower;
    stems[n] = s;
    if (StemPositioned(Stem(s))) break;
  }
  if (n == 0) return;
  StemRecord* T = Stem(top);
  StemRecord* B = Stem(stems[n]);
  bool vertical = !(T->flags & kStemHorizontal);
  // Longer chains give up the final fit, because FinalRounding would otherwise refit each stem by
  // itself and could upset the equal counters.
  if (n > 2)
    for (int32_t i = 0; i <= n; ++i) Stem(stems[i])->flags &= ~kStemFinalFit;
  // Gap groups.
  Fixed charWidth = WrapFixed(static_cast<int64_t>(T->hi) - T->lo);
  Fixed tolerance = kGroupTolerance;
  if (charWidth != 0) {
    Fixed d = group ? WrapFixed(static_cast<int64_t>(T->devHi) - T->devLo) : FixedMagnitude(T->devWidth);
    // Twelve character units in pixels: 0.75 at 16 units to the pixel, capped at 0.6, but 0.3 at
    // 40 units.
    Fixed t = FixedDiv(WrapFixed(12 * static_cast<int64_t>(d)), charWidth);
    if (t < tolerance) tolerance = t;
  }
  GroupGaps(links, n, tolerance);
  // Sorted, then each group named by the position of its last link.
  for (int32_t i = 0; i < n; ++i) {
    int32_t k = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (Before(Link(links[j]), Link(links[k]), vertical)) k = j;
    int32_t t = links[i];
    links[i] = links[k];
    links[k] = t;
  }
  for (int32_t i = 0; i < n;) {
    int32_t j = i;
    while (j + 1 < n && GroupOf(Link(links[j + 1])) == GroupOf(Link(links[i]))) ++j;
    for (int32_t k = i; k <= j; ++k) SetGroup(Link(links[k]), j);
    i = j + 1;
  }
  // Pixels available and the surplus.
  Fixed topEdge = StemPositioned(T) ? T->fitHi : T->devHi;
  Fixed bottomEdge = StemPositioned(B) ? B->fitLo : B->devLo;
  Fixed t = WrapFixed(static_cast<int64_t>(topEdge) - bottomEdge);
  if (!group) t = FixedMagnitude(t);
  int64_t whole[kMaxChain];
  int64_t stemWidths = 0;
  for (int32_t i = 0; i <= n; ++i) stemWidths += Whole(FixedMagnitude(Stem(stems[i])->width));
  // u becomes the number of links that get no extra pixel. Gaps 3.0 and 3.8 between stems
  // totalling 6 pixels in a span of 12.8 give 2 - 13 + 6 + 3 + 3 = 1, so the wider counter becomes
  // 4.
  int64_t u = n - Round(t) + stemWidths;
  for (int32_t i = 0; i < n; ++i) {
    whole[i] = Whole(Link(links[i])->pixels);
    u += whole[i];
  }
  while (u < 0) {
    for (int32_t i = 0; i < n; ++i) ++whole[i];
    u += n;
  }
  while (u > n) {
    for (int32_t i = 0; i < n; ++i) --whole[i];
    u -= n;
  }
  // The rounding cut.
  int64_t w;
  if (group) {
    Fixed f = c;
    if (StemPositioned(T)) f -= c >> 1;
    if (StemPositioned(B)) f -= c >> 1;
    w = Round(FixedMul(t, f));
  } else {
    // Each positioned end takes away half of the freedom; with both held, w is 0 and the cut stays
    // put.
    Fixed m = kFixedOne - (StemPositioned(T) ? kFixedHalf : 0) - (StemPositioned(B) ? kFixedHalf : 0);
    w = Round(FixedMul(FixedMul(t, m), c));
  }
  int64_t cut = u;
  if (w > 0 && u > 0) {
    int32_t g = GroupOf(Link(links[u - 1]));
    // The cut falls inside a group. If w allows, it moves to the group's start or past its end, so
    // that the members stay equal. With u = 1, a group at positions 0 and 1 and w = 1, both links
    // get the pixel.
    if (u - g != 1) {
      int64_t j = 0;
      while (j < n && GroupOf(Link(links[j])) != g) ++j;
      if (w >= u - j)
        cut = j;
      else if (w >= g - u + 1)
        cut = g + 1;
    }
  }
  int64_t e = stemWidths;
  for (int32_t i = 0; i < n; ++i) {
    if (group && Link(links[i])->pixels == 0xFFFF) {
      // Just under a pixel: it takes its extra pixel now and the cut moves on.
      ++whole[i];
      ++cut;
    } else if (i >= cut) {
      ++whole[i];
    }
    Link(links[i])->pixels = WrapFixed(whole[i] << 16);
    e += whole[i];
  }
  // Placement down the chain.
  Fixed E = WrapFixed(e << 16);
  bool upward = group || T->devLo < T->devHi;
  if (!StemPositioned(T)) {
    // With no positioned bottom, a chain's length error is split between both ends: device high
    // edge 12.8, E = 13 and span 12.8 give 12.8 + 0.1 + 0.5, floored to 13.
    Fixed width = WrapFixed(static_cast<int64_t>(T->fitHi) - T->fitLo);
    if (group)
      T->fitHi = StemPositioned(B) ? WrapFixed(static_cast<int64_t>(B->fitLo) + E) : GroupTop(T, B, width, E, t);
    else if (upward)
      T->fitHi = StemPositioned(B) ? WrapFixed(static_cast<int64_t>(B->fitLo) + E)
                               : FloorFixed(WrapFixed(static_cast<int64_t>(T->devHi) + (static_cast<int64_t>(E) - t) / 2 + kFixedHalf));
    else
      T->fitHi = StemPositioned(B) ? WrapFixed(static_cast<int64_t>(B->fitLo) - E)
                               : FloorFixed(WrapFixed(static_cast<int64_t>(T->devHi) - (static_cast<int64_t>(E) - t) / 2 + 0x7FFF));
    T->fitLo = WrapFixed(static_cast<int64_t>(T->fitHi) - width);
    T->flags |= kStemPositioned;
    T->depth = 0;
  }
  StemRecord* prev = T;
  for (int32_t i = 1; i <= n; ++i) {
    StemRecord* r = Stem(stems[i]);
    if (StemPositioned(r)) break;
    // Placement reads through nextLink, since the links array has been sorted out of chain order.
    const StemLink* l = Link(prev->nextLink);
    Fixed width = WrapFixed(static_cast<int64_t>(r->fitHi) - r->fitLo);
    r->fitHi = upward ? WrapFixed(static_cast<int64_t>(prev->fitLo) - l->pixels) : WrapFixed(static_cast<int64_t>(prev->fitLo) + l->pixels);
    r->fitLo = WrapFixed(static_cast<int64_t>(r->fitHi) - width);
    r->flags |= kStemPositioned;
    r->depth = 0;
    prev = r;
  }
}

}  // namespace

void EqualiseChain(int32_t top, Fixed c) { Equalise(top, c, false); }
void EqualiseCounterGroup(int32_t top, Fixed c) { Equalise(top, c, true); }
