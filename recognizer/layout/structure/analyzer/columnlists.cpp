// The text regions of a page grouped into columns: seeds are large regions
// side by side, every other region joins the column whose seed it lines up
// with, a column is cut where a foreign object interrupts it, and what fits
// no column goes to the rest list.
#include "recognizer/framework/mergesort.h"

#include <cstdlib>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/analyzer/logicalstructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"

namespace {

int32_t Width(const kwRect& r) { return r.right - r.left; }
int32_t Height(const kwRect& r) { return r.bottom - r.top; }

// A column's seed: its first object at the time it was chosen.
kwBBO* Seed(kwBBOList* column) { return column && column->Count() ? column->ItemAt(0) : nullptr; }

// Moves the members from position first to last of the column to the rest list.
void MoveToRest(kwBBOList& column, kwBBOList& rest, int32_t first, int32_t last) {
  // The members are gathered before any is detached, because each detachment shifts the positions
  // that first and last refer to.
  kwBBOList* moved = NewWorkList();
  if (!moved) return;
  for (int32_t i = first; i <= last; ++i) moved->Add(*column.ItemAt(i));
  EachMember(*moved, [&](kwBBO* o) {
    DetachMember(column, *o);
    rest.Add(*o);
  });
  FreeWorkList(moved);
}

}  // namespace

// Null means that no region is left that can start a column, which ends the caller's search. The
// first seed is chosen by line count alone; later ones must also be wide enough and stand beside
// every seed so far.
kwBBO* PickColumnSeed(kwBBOList& regions, kwBBOList** columns, int16_t count) {
  if (count == 0) {
    int16_t lines = 0;
    return LargestByLines(regions, &lines, nullptr);
  }
  int32_t widest = 0;
  for (int16_t c = 0; c < count; ++c)
    if (kwBBO* s = Seed(columns[c]); s && Width(s->Position()) > widest) widest = Width(s->Position());
  kwBBO* best = nullptr;
  int16_t most = 0;
  EachMember(regions, [&](kwBBO* r) {
    const kwRect& p = r->Position();
    // A seed needs at least half the width of the widest seed: beside one of 1000, a region of 499
    // is refused and one of 500 passes.
    if (Width(p) < (widest >> 1)) return;
    for (int16_t c = 0; c < count; ++c) {
      kwBBO* s = Seed(columns[c]);
      // Sharing any horizontal extent with a seed rules the region out; edges that merely touch do
      // not.
      if (s && !(p.left >= s->Position().right || s->Position().left >= p.right)) return;
    }
    int16_t n = r->GetType() == BBO_TEXT_REGION ? CountVisualLines(*r, nullptr) : static_cast<int16_t>(r->GetChildren().Count());
    // Starting from zero, a region without lines or children never becomes a seed, and the first
    // of equals wins.
    if (n > most) {
      most = n;
      best = r;
    }
  });
  return best;
}

// The last of the count lists is the rest list; the ones before it are columns and must each hold
// a seed, which is used below without a null check.
Status AssignToColumns(kwBBOList& regions, kwBBOList** columns, int16_t count, kwBBOList& images) {
  const int16_t g = static_cast<int16_t>(count - 1);
  kwBBOList& rest = *columns[g];
  // The columns in order of their seeds' left edges (a stable sort of the list pointers).
  StableMergeSort(columns, g, [](kwBBOList* a, kwBBOList* b) {
    kwBBO* sa = Seed(a);
    kwBBO* sb = Seed(b);
    return sa && sb && sa->Position().left < sb->Position().left;
  });
  EachMember(regions, [&](kwBBO* r) {
    const kwRect& p = r->Position();
    // Both edges must lie within a tenth of the region's own width: at 400 wide, each may be off
    // by at most 39. Below a width of 10 the tolerance is 0 and nothing matches.
    const int32_t w = Width(p) / 10;
    for (int16_t c = 0; c < g; ++c) {
      const kwRect& s = Seed(columns[c])->Position();
      if (std::abs(s.right - p.right) < w && std::abs(s.left - p.left) < w) {
        columns[c]->Add(*r);
        return;
      }
    }
    rest.Add(*r);
  });
  // Every region now sits in a column or in the rest list, so the source lets go of them all.
  EmptyWorkList(regions);
  // A second, looser try for the rest. Matches are gathered first so that the rest list does not
  // change while it is walked.
  kwBBOList* moving = NewWorkList();
  if (!moving) return kStatusNoMemory;
  EachMember(rest, [&](kwBBO* i) {
    const kwRect& p = i->Position();
    int16_t hit = -1, hits = 0;
    for (int16_t c = 0; c < g; ++c) {
      const kwRect& s = Seed(columns[c])->Position();
      if (p.left < s.right && s.left < p.right) {
        ++hits;
        hit = c;
      }
    }
    // A region that reaches across two columns belongs to neither and stays in the rest.
    if (hits != 1) return;
    const kwRect& s = Seed(columns[hit])->Position();
    // Here the seed's width sets the tolerance: for a seed 1000 wide, the left edge and the width
    // may each differ by less than 300.
    const int32_t k = 3 * Width(s) / 10;
    if (std::abs(s.left - p.left) < k && std::abs(Width(s) - Width(p)) < k) moving->Add(*i);
  });
  EachMember(*moving, [&](kwBBO* i) {
    const kwRect& p = i->Position();
    for (int16_t c = 0; c < g; ++c) {
      const kwRect& s = Seed(columns[c])->Position();
      if (p.left < s.right && s.left < p.right) {
        DetachMember(rest, *i);
        columns[c]->Add(*i);
        break;
      }
    }
  });
  FreeWorkList(moving);
  for (int16_t c = 0; c < g; ++c) {
    kwBBOList& column = *columns[c];
    // Sorting can put another member first, so everything that relies on the seed must be done
    // before this point.
    Status st = SortByReadingOrder(column, column.Count());
    if (st != kStatusOk) return st;
    const int32_t n = column.Count();
    for (int32_t i = 1; i < n; ++i) {
      const kwRect& P = column.ItemAt(i - 1)->Position();
      const kwRect& R = column.ItemAt(i)->Position();
      const int32_t gap = R.top - P.bottom;
      // Only a gap larger than the smaller neighbour is examined: between heights of 100 and 300,
      // a gap of 100 is passed over and one of 101 is looked at.
      if (gap <= (Height(P) < Height(R) ? Height(P) : Height(R))) continue;
      kwRect u = P;
      u.Include(R);
      kwRect box;
      // An image or a rest object in the box around both neighbours counts as an interruption. The
      // rest list already includes what was cut from earlier columns.
      if (!OverlapBox(images, u, &box) && !OverlapBox(rest, u, &box)) continue;
      const int32_t above = P.bottom - column.ItemAt(0)->Position().top;
      const int32_t below = column.ItemAt(n - 1)->Position().bottom - R.top;
      // The part under a quarter of the other's height is the one cut off: with 900 above and 200
      // below, 800 < 900 moves the tail. With 800 above nothing moves and the next gap is tried.
      // After a cut the loop ends, as n and the positions no longer hold.
      if (4 * below < above) {
        MoveToRest(column, rest, i, n - 1);
        break;
      }
      if (4 * above < below) {
        MoveToRest(column, rest, 0, i - 1);
        break;
      }
    }
  }
  return kStatusOk;
}

// On success regions is left empty and the columns array holds the kept columns from left to
// right, with the rest list last and included in the count. Lists from an earlier call are freed
// first.
Status BuildColumnLists(kwBBOList& regions, kwBBOList** columns, int16_t* count, kwBBOList& images) {
  for (int16_t c = 0; c < *count; ++c) {
    FreeWorkList(columns[c]);
    columns[c] = nullptr;
  }
  *count = 0;
  // At most 19 seeds are taken, so the rest list is the 20th at the latest.
  while (*count <= 18) {
    kwBBO* seed = PickColumnSeed(regions, columns, *count);
    if (!seed) break;
    kwBBOList* column = NewWorkList();
    if (!column) return kStatusNoMemory;
    column->Add(*seed);
    // Taken out of the source, a seed can be neither picked again nor assigned a second time.
    DetachMember(regions, *seed);
    columns[(*count)++] = column;
  }
  kwBBOList* rest = NewWorkList();
  if (!rest) return kStatusNoMemory;
  columns[(*count)++] = rest;
  Status st = AssignToColumns(regions, columns, *count, images);
  if (st != kStatusOk) return st;
  const int16_t g = static_cast<int16_t>(*count - 1);
  int32_t sums[kMaxColumnLists] = {};
  int32_t most = 0;
  for (int16_t c = 0; c < g; ++c) {
    EachMember(*columns[c], [&](kwBBO* r) { sums[c] += r->GetChildren().Count(); });
    if (sums[c] > most) most = sums[c];
  }
  int16_t kept = 0;
  for (int16_t c = 0; c < g; ++c) {
    // Columns with no more than a quarter of the fullest one's children are dissolved. With sums
    // of 40, 10 and 25, the second goes to the rest and the third moves up to slot 1. If all sums
    // are 0, every column is dissolved.
    if (sums[c] <= (most >> 2)) {
      EachMember(*columns[c], [&](kwBBO* r) { rest->Add(*r); });
      FreeWorkList(columns[c]);
      columns[c] = nullptr;
    } else {
      columns[kept++] = columns[c];
    }
  }
  // Clears the slots behind the kept columns, so that no second pointer to a moved list remains,
  // before the rest list takes the next one.
  for (int16_t c = kept; c < *count; ++c) columns[c] = nullptr;
  columns[kept++] = rest;
  *count = kept;
  return kStatusOk;
}
