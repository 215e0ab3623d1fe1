// Text regions that region finding broke apart joined again: one inside
// another or continuing its last line, side by side on the same baselines,
// continuing each other within a column, or overlapping. Each merge goes
// through MergeRegions and ReplaceMembers; the merged regions are detached,
// not destroyed. A pass that merged starts again from the first region, at
// most as often as there were regions when it began (each merge leaves one
// region fewer).
#include "recognizer/framework/pools.h"

#include <cstdlib>

#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/logicalstructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/psmake.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// Finds regions that belong together by comparing boxes, line edges and font measures, then
// rebuilds the region list. Three of the passes give RepeatMerges a search for one pair; MergePair
// replaces that pair and the search runs again on the changed list. MergeContinuedRegions instead
// sorts its list, gives neighbours group numbers, lets MergeGroupRuns merge the runs in one step
// and ends with the overlap pass. GiveLinesToNeighbours does not join regions but spreads the
// lines of one over others. Nothing is kept between calls, and each function frees the work lists
// it makes.
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t HeightOf(const kwRect& r) { return r.bottom - r.top; }
int32_t CentreX(const kwRect& r) { return (r.left + r.right + 1) / 2; }

// First in list order, which is the top line only if the lines are sorted; null for a region
// without lines, so callers test the count or the result.
kwBBO* FirstLine(kwBBO& r) { return r.GetChildren().Count() ? r.GetChildren().ItemAt(0) : nullptr; }
kwBBO* LastLine(kwBBO& r) {
  const int32_t n = r.GetChildren().Count();
  return n ? r.GetChildren().ItemAt(n - 1) : nullptr;
}

kwRect Union(const kwRect& a, const kwRect& b) {
  kwRect u = a;
  u.Include(b);
  return u;
}

// Merges a and b in place of them in the list and under the page.
Status MergePair(kwBBO& a, kwBBO& b, kwBBOList& regions, kwBBO* page) {
  kwBBOList* pair = NewWorkList();
  kwBBOList* made = NewWorkList();
  kwBBOList* replaced = NewWorkList();
  Status st = pair && made && replaced ? kStatusOk : kStatusNoMemory;
  if (st == kStatusOk) {
    pair->Add(a);
    pair->Add(b);
    // The last two arguments are the first and last index, both included, of the members to merge.
    st = MergeRegions(*pair, *made, *replaced, 0, 1);
  }
  if (st == kStatusOk) ReplaceMembers(*made, *replaced, regions, page);
  FreeWorkList(pair);
  FreeWorkList(made);
  FreeWorkList(replaced);
  return st;
}

// Repeats a pass that finds one pair to merge until it finds none, at most
// once per region the list held at the start.
template <class Find>
Status RepeatMerges(kwBBOList& regions, kwBBO* page, Find find) {
  const int32_t bound = regions.Count();
  for (int32_t round = 0; round < bound; ++round) {
    // Reset each round, because the searches also use the first pointer as their sign that a pair
    // has been found.
    kwBBO* a = nullptr;
    kwBBO* b = nullptr;
    Status st = find(&a, &b);
    if (st != kStatusOk) return st;
    if (!a || !b) return kStatusOk;
    if ((st = MergePair(*a, *b, regions, page)) != kStatusOk) return st;
  }
  return kStatusOk;
}

bool OverlapsOther(const kwBBOList& list, const kwRect& box, const kwBBO* a, const kwBBO* b) {
  bool any = false;
  // The regions a and b lie within their own joint box and would always count as overlapping, so
  // they are skipped.
  EachMember(list, [&](kwBBO* o) { any = any || (o != a && o != b && RectsOverlap(o->Position(), box)); });
  return any;
}

}  // namespace

Status MergeFollowingRegions(kwBBOList& regions, kwBBOList& images, kwBBO* page) {
  return RepeatMerges(regions, page, [&](kwBBO** outA, kwBBO** outB) {
    EachMember(regions, [&](kwBBO* a) {
      // The walk is not cut short, so once a pair is found the remaining calls return at once and
      // the first match in list order wins.
      if (*outA || a->GetChildren().Count() == 0) return;
      auto* ra = dynamic_cast<kwRegion*>(a);
      EachMember(regions, [&](kwBBO* b) {
        if (*outA || b == a) return;
        auto* rb = dynamic_cast<kwRegion*>(b);
        if (!ra || !rb) return;
        // A region inside another is merged even when it has no lines; the tests below need lines
        // in both.
        bool match = a->Position().Contains(b->Position());
        if (!match && b->GetChildren().Count() > 0) {
          const kwRect& m = LastLine(*a)->Position();
          const kwRect& g = FirstLine(*b)->Position();
          const int32_t h = Min(HeightOf(g), HeightOf(m));
          const int32_t lim = Min(ra->capHeight, h);
          const kwRect u = Union(a->Position(), b->Position());
          if (g.top >= m.bottom && g.top - m.bottom <= lim && h >= 10 * std::abs(ra->capHeight - rb->capHeight) &&
              !AnyOverlaps(images, u) && !OverlapsOther(regions, u, a, b)) {
            // Left edges within one and a half eWidth join: 30 for an eWidth of 20. Otherwise
            // close right edges rule the merge out, and only if these differ too can close
            // centres, as in centred text, join the two.
            if (2 * std::abs(g.left - m.left) <= 3 * ra->eWidth)
              match = true;
            else if (std::abs(g.right - m.right) < lim)
              match = false;
            else if (std::abs(CentreX(g) - CentreX(m)) < lim)
              match = true;
          }
        }
        if (match) {
          *outA = a;
          *outB = b;
        }
      });
    });
    return kStatusOk;
  });
}

Status MergeSideBySideRegions(kwBBOList& regions, kwBBOList& images, kwBBO* page) {
  return RepeatMerges(regions, page, [&](kwBBO** outA, kwBBO** outB) {
    bool special = false;
    Status st = kStatusOk;
    EachMember(regions, [&](kwBBO* f) {
      auto* rf = dynamic_cast<kwRegion*>(f);
      if (*outA || st != kStatusOk || !rf) return;
      const int16_t kind = ClassifyRegionContent(*f);
      if (kind == 3 || kind == 1) special = true;
      const int16_t halfCap = rf->capHeight != 0 ? static_cast<int16_t>(rf->capHeight >> 1)
                              : rf->xHeight != 0 ? static_cast<int16_t>(rf->xHeight >> 1)
                                                 : int16_t{0};
      const int32_t reach = 3 * rf->eWidth / 2;
      const int16_t lines = CountVisualLines(*f, nullptr);
      kwBBO* best = nullptr;
      int32_t bestGap = 0;
      const kwRect& fp = f->Position();
      EachMember(regions, [&](kwBBO* p) {
        if (p == f) return;
        const kwRect& pp = p->Position();
        // A partner may stick out above or below by at most halfCap and must have as many visual
        // lines, which the baseline comparison below relies on.
        if (!(pp.top >= fp.top - halfCap && pp.bottom <= fp.bottom + halfCap)) return;
        if (CountVisualLines(*p, nullptr) != lines) return;
        const int32_t gap = Min(std::abs(fp.left - pp.right), std::abs(fp.right - pp.left));
        // On equal gaps the region earlier in the list stays the choice. If the nearest one fails
        // a later test, no other partner is tried for f.
        if (!best || gap < bestGap) {
          best = p;
          bestGap = gap;
        }
      });
      if (!best || !(special || reach >= bestGap)) return;
      // One block serves both baseline arrays, each with a spare entry: 3 and 4 lines need 9
      // entries, and the second array starts at index 4.
      const int32_t n = f->GetChildren().Count() + best->GetChildren().Count() + 2;
      auto* bl = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(n), 0, EnginePool()));
      if (!bl) {
        st = kStatusNoMemory;
        return;
      }
      int16_t* bf = bl;
      int16_t* bc = bl + f->GetChildren().Count() + 1;
      const int16_t kf = CountVisualLines(*f, bf);
      CountVisualLines(*best, bc);
      bool aligned = true;
      for (int16_t i = 0; i < kf; ++i) aligned = aligned && std::abs(bf[i] - bc[i]) <= halfCap;
      PoolFree(bl);
      if (!aligned) return;
      const kwRect& bp = best->Position();
      // Keeps the top and bottom of f and spans both widths, so whatever lies in the gap between
      // the two blocks the merge.
      const kwRect joint(fp.top, fp.bottom, fp.left < bp.left ? fp.left : bp.left,
                         fp.right > bp.right ? fp.right : bp.right);
      if (AnyOverlaps(images, joint) || OverlapsOther(regions, joint, f, best)) return;
      *outA = f;
      *outB = best;
    });
    return st;
  });
}

Status MergeOverlappingRegions(kwBBOList& regions, kwBBO* page) {
  return RepeatMerges(regions, page, [&](kwBBO** outA, kwBBO** outB) {
    EachMember(regions, [&](kwBBO* r) {
      EachMember(regions, [&](kwBBO* s) {
        if (*outA || s == r) return;
        const kwRect& a = r->Position();
        const kwRect& b = s->Position();
        if (!RectsOverlap(a, b)) return;
        kwRect common;
        IntersectRects(a, b, &common);
        const int32_t areaA = int32_t{a.bottom - a.top} * (a.right - a.left);
        const int32_t areaB = int32_t{b.bottom - b.top} * (b.right - b.left);
        const int32_t overlap = int32_t{common.bottom - common.top} * (common.right - common.left);
        // Measured against the smaller area, so a small region mostly covered by a large one
        // merges. The product is taken in 64 bits: an overlap of 30000 x 30000 fits in 32, four
        // times that does not.
        if (a.Contains(b) || b.Contains(a) || int64_t{4} * overlap > int64_t{3} * Min(areaA, areaB)) {
          *outA = r;
          *outB = s;
        }
      });
    });
    return kStatusOk;
  });
}

Status MergeContinuedRegions(kwBBOList& column, kwBBOList& images, kwBBO* page) {
  const int32_t n = column.Count();
  if (n < 2) return kStatusOk;
  // Sorting first means that only neighbours in the list have to be compared.
  Status st = SortByReadingOrder(column, n);
  if (st != kStatusOk) return st;
  auto* group = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(n), 0, EnginePool()));
  if (!group) return kStatusNoMemory;
  group[0] = 0;
  for (int32_t i = 1; i < n; ++i) {
    auto* p = dynamic_cast<kwRegion*>(column.ItemAt(i - 1));
    auto* nx = dynamic_cast<kwRegion*>(column.ItemAt(i));
    bool together = p && nx && LastLine(*p) && FirstLine(*nx);
    if (together) {
      const kwRect& d = LastLine(*p)->Position();
      const kwRect& g = FirstLine(*nx)->Position();
      const int32_t l = Min(HeightOf(d), HeightOf(g));
      const bool aligned = 3 * p->eWidth >= 2 * std::abs(g.left - d.left);
      // Regions with matching left edges may be a full line height apart; others only a cap
      // height, and these must also agree in their right edges or centres.
      together = g.top >= d.bottom && g.top - d.bottom <= (aligned ? l : p->capHeight) &&
                 l >= 10 * std::abs(p->capHeight - nx->capHeight) &&
                 !AnyOverlaps(images, Union(p->Position(), nx->Position())) &&
                 (aligned || std::abs(g.right - d.right) <= l || std::abs(CentreX(g) - CentreX(d)) <= l);
    }
    // Links chain: if the first joins the second and the second the third, all three share a
    // number though the first and third were never compared.
    group[i] = static_cast<int16_t>(group[i - 1] + (together ? 0 : 1));
  }
  st = MergeGroupRuns(column, group, n, page);
  PoolFree(group);
  if (st != kStatusOk) return st;
  // Merged boxes are larger and may now cover other regions, so overlaps are looked for last.
  return MergeOverlappingRegions(column, page);
}

Status MergeGroupRuns(kwBBOList& list, const int16_t* group, int32_t n, kwBBO* page) {
  kwBBOList* made = NewWorkList();
  kwBBOList* replaced = NewWorkList();
  Status st = made && replaced ? kStatusOk : kStatusNoMemory;
  for (int32_t start = 0; start < n && st == kStatusOk;) {
    int32_t end = start;
    while (end + 1 < n && group[end + 1] == group[start]) ++end;
    // The indexes stay valid because the list is changed only after the loop. Groups 0 0 1 2 2
    // merge members 0 to 1 and 3 to 4; the single member 2 is left as it is.
    if (end > start) st = MergeRegions(list, *made, *replaced, static_cast<int16_t>(start), static_cast<int16_t>(end));
    start = end + 1;
  }
  if (st == kStatusOk) ReplaceMembers(*made, *replaced, list, page);
  FreeWorkList(made);
  FreeWorkList(replaced);
  return st;
}

bool GiveLinesToNeighbours(kwRegion& region, kwBBOList& others) {
  kwBBO* first = FirstLine(region);
  kwBBO* last = LastLine(region);
  if (!first || !last) return false;
  // An xHeight of 12 stands in as 20. With neither measure the tolerance is 0, no distance is
  // below it, and the result is false.
  const int32_t tol = region.capHeight > 0 ? region.capHeight : region.xHeight > 0 ? 5 * region.xHeight / 3 : 0;
  kwBBOList* neighbours = NewWorkList();
  // Running out of memory looks like a refusal: the region simply stays where it is.
  if (!neighbours) return false;
  const kwRect& fp = first->Position();
  const kwRect& lp = last->Position();
  EachMember(others, [&](kwBBO* o) {
    if (o == &region || o->GetChildren().Count() == 0) return;
    const kwRect& op = o->Position();
    // Decides whether o lies above or below. For a region from 200 to 230 and a neighbour from 100
    // to 190 the distances are 130 and 10, so it lies above and its last line must be near the
    // region's first.
    if (std::abs(op.top - lp.bottom) >= std::abs(fp.top - op.bottom)) {
      if (std::abs(fp.top - LastLine(*o)->Position().bottom) < tol) neighbours->Add(*o);
    } else if (std::abs(FirstLine(*o)->Position().top - lp.bottom) < tol) {
      neighbours->Add(*o);
    }
  });
  bool ok = neighbours->Count() >= 2;
  EachMember(region.GetChildren(), [&](kwBBO* l) {
    if (!ok) return;
    int32_t hits = 0;
    EachMember(*neighbours, [&](kwBBO* o) {
      if (l->Position().left < o->Position().right && o->Position().left < l->Position().right) ++hits;
    });
    // Each line must share its width with exactly one neighbour. A single line over none or over
    // two refuses the whole region, and since this is settled before anything moves, false leaves
    // the regions unchanged.
    ok = hits == 1;
  });
  if (ok) {
    EachMember(region.GetChildren(), [&](kwBBO* l) {
      EachMember(*neighbours, [&](kwBBO* o) {
        if (!(l->Position().left < o->Position().right && o->Position().left < l->Position().right)) return;
        // The line is added here but not taken out of the region, so after true the caller must
        // drop the region, as SettleRestRegions does.
        if (o->ChildList()) o->ChildList()->Add(*l);
        o->Position().Include(l->Position());
      });
    });
  }
  FreeWorkList(neighbours);
  return ok;
}
