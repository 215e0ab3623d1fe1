/*
 * Turns the blocks of the done list into a reading position for each text block.
 * ResolveBlockRelations copies text blocks and obstacles into pool tables, BuildPrecedenceMatrix
 * compares pairs and merges those that belong together, and the remaining matrix is closed,
 * cleared of cycles, reduced to a chain and walked. OrderTables lives for one call, while the
 * result arrays stay in LayoutRoutines() for later use. Matrix indices shift when items merge, so
 * text items are reached through t.index; their places in t.text never move and key the results.
 * Obstacles influence comparisons but get no position.
 */
#include "recognizer/layout/structure/readingorder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

// The items the comparisons look at: the live text items and every
// obstacle item.
struct ScanView {
  OrderItem* const* text;
  int16_t textCount;
  const OrderItem* obstacles;
  int16_t obstacleCount;
};

// For blocks side by side, minRight to maxLeft is the white between them; for stacked blocks it is
// minBottom to maxTop. When the two overlap the order flips, and maxLeft to minRight (or maxTop to
// minBottom) is the range they share.
struct PairExtremes {
  int32_t minTop, maxTop, minBottom, maxBottom, minLeft, maxLeft, minRight, maxRight;
};

PairExtremes ExtremesOf(const kwRect& a, const kwRect& b) {
  return {std::min<int32_t>(a.top, b.top),       std::max<int32_t>(a.top, b.top),
          std::min<int32_t>(a.bottom, b.bottom), std::max<int32_t>(a.bottom, b.bottom),
          std::min<int32_t>(a.left, b.left),     std::max<int32_t>(a.left, b.left),
          std::min<int32_t>(a.right, b.right),   std::max<int32_t>(a.right, b.right)};
}

// The bits an item sets against the pair: its area's rectangles in the four
// corner bands, and whether it lies between the pair's midlines.
int32_t ItemBits(const OrderItem& item, const PairExtremes& e) {
  int32_t bits = 0;
  // An item whose block has no area sets no corner bits, but its box can still set the midline
  // bits.
  const kwRectSet* area = item.block ? item.block->area : nullptr;
  for (int32_t r = 0; area && r < area->Count(); ++r) {
    const kwRect& x = *area->GetAt(r);
    // The upper band runs from the higher top to the lower top and takes rectangles by their
    // bottom edge; the lower band takes them by their top edge. With tops at 100 and 160, a
    // rectangle ending at 130 is upper and one ending at 161 is not.
    const bool upper = e.minTop < x.bottom && x.bottom <= e.maxTop;
    const bool lower = e.minBottom <= x.top && x.top < e.maxBottom;
    const bool leftBand = e.minLeft < x.right && x.right <= e.maxLeft;
    const bool rightBand = e.minRight <= x.left && x.left < e.maxRight;
    if (upper && leftBand) bits |= 1;
    if (upper && rightBand) bits |= 2;
    if (lower && leftBand) bits |= 4;
    if (lower && rightBand) bits |= 8;
  }
  const kwRect& b = item.box;
  // 0x10 means the item stands between the pair horizontally. Spans 0..100 and 200..300 have
  // midlines 50 and 250, so an item at 110..190 counts if it also starts above the first bottom
  // and ends below the second top.
  if ((e.minLeft + e.minRight) / 2 <= b.left && b.right <= (e.maxLeft + e.maxRight) / 2 && b.top < e.minBottom &&
      b.bottom > e.maxTop)
    bits |= 0x10;
  // 0x20 is the same test turned a quarter: the item lies between the pair vertically.
  if ((e.minTop + e.minBottom) / 2 <= b.top && b.bottom <= (e.maxTop + e.maxBottom) / 2 && b.left < e.minRight &&
      b.right > e.maxLeft)
    bits |= 0x20;
  return bits;
}

bool OverlapsUnion(const kwRect& b, const PairExtremes& e) {
  return b.top < e.maxBottom && b.bottom > e.minTop && b.left < e.maxRight && b.right > e.minLeft;
}

// What lies between two items: text items into textBits, obstacles into
// obstacleBits; a column gutter between them sets 0x10 in obstacleBits.
int32_t ScanBetween(const OrderItem* a, const OrderItem* b, int32_t scanMode, const ScanView& v, int32_t* textBits,
                    int32_t* obstacleBits) {
  *textBits = 0;
  *obstacleBits = 0;
  const PairExtremes e = ExtremesOf(a->box, b->box);
  for (int16_t i = 0; i < v.textCount; ++i) {
    const OrderItem* item = v.text[i];
    if (item == a || item == b || !OverlapsUnion(item->box, e)) continue;
    *textBits |= ItemBits(*item, e);
    // In scanMode 3 an item that touches the union counts even if it set no bit itself, so text or
    // an obstacle anywhere in the union keeps the result from being 0.
    if (scanMode == 3) *textBits |= 1;
  }
  for (int16_t i = 0; i < v.obstacleCount; ++i) {
    const OrderItem* item = &v.obstacles[i];
    if (item == a || item == b || !OverlapsUnion(item->box, e)) continue;
    *obstacleBits |= ItemBits(*item, e);
    if (scanMode == 3) *textBits |= 1;
  }
  const kwLayoutRoutineState& s = LayoutRoutines();
  for (int16_t g = 0; g < s.gutterCount; ++g) {
    const Gutter& gt = s.gutters[g];
    if (gt.index >= kGutterCapacity) continue;
    // The gutter must start above the first bottom and end below the second top, so it runs
    // alongside both blocks or bridges the vertical gap between them.
    if (!(gt.rect.top < e.minBottom && gt.rect.bottom > e.maxTop)) continue;
    // A gutter whose narrowed range lies at or beyond both right edges and
    // at or before both left edges (an empty range), or one lying in the
    // white between the two blocks.
    const bool outer = gt.narrowLeft >= e.maxRight && gt.narrowRight <= e.minLeft;
    const bool between = gt.narrowLeft >= e.minRight && gt.narrowRight <= e.maxLeft;
    if (outer || between) *obstacleBits |= 0x10;
  }
  return *textBits | *obstacleBits;
}

// Whether the pair is free of text that overlaps only one of the two on
// the near side (direction 1 looks above and below, 0 left and right).
bool FlanksClear(int32_t direction, const OrderItem* a, const OrderItem* b, const ScanView& v) {
  const PairExtremes e = ExtremesOf(a->box, b->box);
  auto overlaps = [&](const kwRect& r) {
    return direction == 1 ? r.left < e.maxRight && r.right > e.minLeft : r.top < e.maxBottom && r.bottom > e.minTop;
  };
  // A neighbour is harmless when it reaches past both inner edges. Spans 0..100 and 50..200 share
  // 50..100: a neighbour at 60..300 passes, one at 0..40 touches only the first block and fails.
  auto inner = [&](const kwRect& r) {
    return direction == 1 ? r.left < e.minRight && r.right > e.maxLeft : r.top < e.minBottom && r.bottom > e.maxTop;
  };
  // The mean of the four edges splits the neighbours: an item ending short of it is before, any
  // other is after, even if it starts earlier. Tops 100 and 120 with bottoms 200 and 180 give 150.
  const int32_t mean = direction == 1 ? (a->box.top + a->box.bottom + b->box.top + b->box.bottom) / 4
                                      : (a->box.left + a->box.right + b->box.left + b->box.right) / 4;
  const OrderItem* before = nullptr;
  const OrderItem* after = nullptr;
  for (int16_t i = 0; i < v.textCount; ++i) {
    const OrderItem* item = v.text[i];
    if (item == a || item == b || !overlaps(item->box)) continue;
    const kwRect& r = item->box;
    if (direction == 1 ? mean > r.bottom : mean > r.right) {
      if (!before || (direction == 1 ? r.bottom > before->box.bottom : r.right > before->box.right)) before = item;
    } else if (!after || (direction == 1 ? r.top < after->box.top : r.left < after->box.left)) {
      after = item;
    }
  }
  bool beforeClear = !before || inner(before->box);
  bool afterClear = !after || inner(after->box);
  if (beforeClear && afterClear) return true;
  if (v.obstacleCount == 0) return false;
  const int32_t nearEdge = direction == 1 ? e.minTop : e.minLeft;
  // An obstacle nearer to the pair than the offending text shields that side. beforeClear can be
  // false only when before is set, and afterClear only when after is set, so the pointers used
  // here are not null.
  for (int16_t i = 0; i < v.obstacleCount; ++i) {
    const kwRect& r = v.obstacles[i].box;
    if (!overlaps(r)) continue;
    const bool wholeBefore = direction == 1 ? r.bottom < nearEdge : r.right < nearEdge;
    if (wholeBefore) {
      if (!beforeClear && (direction == 1 ? r.bottom > before->box.bottom : r.right > before->box.right))
        beforeClear = true;
    } else if (!afterClear && (direction == 1 ? r.top < after->box.top : r.left < after->box.left)) {
      afterClear = true;
    }
  }
  return beforeClear && afterClear;
}

// Handles a pair that shares neither enough columns nor enough rows; a is the one with the upper
// centre. When b lies wholly to the right the answer is 1 whatever the scan finds, and the scan
// settles only the join. The later tests matter when b starts left of a's right edge.
int32_t CompareStacked(const OrderItem* a, const OrderItem* b, int32_t mode, const ScanView& v, bool* join) {
  const int16_t fa = static_cast<int16_t>(a->block->sideFlags), fb = static_cast<int16_t>(b->block->sideFlags);
  const bool sameFlags = fa != 0 && fa == fb;
  int32_t textBits = 0, obstacleBits = 0;
  const int32_t bits = ScanBetween(a, b, 0, v, &textBits, &obstacleBits);
  if (b->box.left >= a->box.right) {
    if (textBits != 0 || (obstacleBits & 0x30) != 0) return 1;
    if (FlanksClear(1, a, b, v) || FlanksClear(0, a, b, v)) {
      *join = true;
      return 1;
    }
  }
  // Something between the two vertically keeps top before bottom. Something between them
  // horizontally, a gutter included, makes them separate columns, so b is read first although it
  // is lower. 0x20 wins when both bits are set.
  if (bits & 0x20) return 1;
  if (bits & 0x10) return -1;
  // Text in the upper left or lower right corner puts b first in mode 1 only, and not when both
  // blocks carry the same nonzero sideFlags.
  const int32_t answer = ((textBits & 1) || (textBits & 8)) && mode == 1 && !sameFlags ? -1 : 1;
  if (bits == 0 && (FlanksClear(1, a, b, v) || FlanksClear(0, a, b, v))) *join = true;
  return answer;
}

// Here a has the left centre and is normally read first. The right block goes first only in mode
// 0, when it both starts and ends higher, text lies in the upper left band, and no item or gutter
// stands between the two.
int32_t CompareSideBySide(const OrderItem* a, const OrderItem* b, int32_t mode, const ScanView& v, bool* join) {
  int32_t textBits = 0, obstacleBits = 0;
  ScanBetween(a, b, 2, v, &textBits, &obstacleBits);
  const bool higherRight = b->box.top < a->box.top && b->box.bottom < a->box.bottom;
  const int32_t answer =
      higherRight && (textBits & 1) && mode == 0 && !(textBits & 0x10) && !(obstacleBits & 0x10) ? -1 : 1;
  if ((textBits | obstacleBits) == 0 && FlanksClear(1, a, b, v)) *join = true;
  return answer;
}

// The tables of one call.
struct OrderTables {
  OrderItem* text = nullptr;
  // Counts all text items and keeps its value through merging, while n shrinks; the walk compares
  // its length with this.
  int16_t textCount = 0;
  OrderItem* obstacles = nullptr;
  int16_t obstacleCount = 0;
  int16_t* index = nullptr;     // matrix index -> text item
  OrderItem** live = nullptr;   // the text items of the matrix, for the scans
  // n x n, row-major: entry (i, j) is 1 when item i is read before item j.
  uint8_t* matrix = nullptr;
  // This and the next three are allocated only when 2 to kOrderClosureLimit items remain after
  // merging; otherwise they stay null.
  uint8_t* closure = nullptr;
  uint8_t* power = nullptr;
  uint8_t* product = nullptr;
  uint8_t* work = nullptr;
  int16_t* order = nullptr;
  int16_t* candidates = nullptr;
  int16_t* fixed = nullptr;
  int16_t n = 0;

  // Resetting the struct makes a second Release harmless. The result arrays are not listed because
  // they outlive the call.
  void Release() {
    for (void* p : {static_cast<void*>(text), static_cast<void*>(obstacles), static_cast<void*>(index),
                    static_cast<void*>(live), static_cast<void*>(matrix), static_cast<void*>(closure),
                    static_cast<void*>(power), static_cast<void*>(product), static_cast<void*>(work),
                    static_cast<void*>(order), static_cast<void*>(candidates), static_cast<void*>(fixed)})
      if (p) PoolFree(p);
    *this = OrderTables{};
  }
  uint8_t& At(int16_t i, int16_t j) { return matrix[i * n + j]; }
  // Refills live from index, so a view taken before a merge must not be used after it.
  ScanView View() {
    for (int16_t k = 0; k < n; ++k) live[k] = &text[index[k]];
    return {live, n, obstacles, obstacleCount};
  }
};

template <class T>
T* Table(int32_t count) {
  if (count <= 0) count = 1;
  return static_cast<T*>(PoolAlloc(sizeof(T) * static_cast<size_t>(count), 0, PoolGlobals().ksPool));
}

// The matrix loses row and column k and stays packed.
void RemoveIndex(OrderTables& t, int16_t k) {
  // The compaction works in place because the write position never passes the read position. With
  // n = 3 and k = 1, entries 0, 2, 6 and 8 move to 0..3. n is lowered last, since it is the row
  // stride of the old layout.
  const int16_t n = t.n;
  int32_t out = 0;
  for (int16_t i = 0; i < n; ++i) {
    if (i == k) continue;
    for (int16_t j = 0; j < n; ++j)
      if (j != k) t.matrix[out++] = t.matrix[i * n + j];
  }
  for (int16_t i = k; i + 1 < n; ++i) t.index[i] = t.index[i + 1];
  t.n = static_cast<int16_t>(n - 1);
}

// Appends the absorbed item, with its own chain, to the end of the keeper's chain. The keeper's
// box grows to cover both, but its block stays the same, so later flag, group and area tests see
// the keeper's block alone.
void MergeOrderItems(OrderTables& t, int16_t keeper, int16_t absorbed, int16_t removeAt) {
  OrderItem* k = &t.text[t.index[keeper]];
  OrderItem* a = &t.text[t.index[absorbed]];
  OrderItem* tail = k;
  while (tail->joined) tail = tail->joined;
  tail->joined = a;
  k->box.top = std::min(k->box.top, a->box.top);
  k->box.bottom = std::max(k->box.bottom, a->box.bottom);
  k->box.left = std::min(k->box.left, a->box.left);
  k->box.right = std::max(k->box.right, a->box.right);
  RemoveIndex(t, removeAt);
}

// A merge enlarges a box and can change answers already stored, so passes repeat until one runs
// without a merge; that pass rewrites every pair with the final boxes. Each merge removes an item,
// so this ends.
void BuildPrecedenceMatrix(OrderTables& t, int32_t mode) {
  bool again = true;
  while (again) {
    again = false;
    int16_t i = 0;
    while (i < t.n) {
      t.At(i, i) = 0;
      int16_t j = static_cast<int16_t>(i + 1);
      bool restarted = false;
      while (j < t.n) {
        const ScanView v = t.View();
        bool join = false;
        const int32_t w = CompareOrderItems(&t.text[t.index[i]], &t.text[t.index[j]], mode, v.text, v.textCount,
                                            v.obstacles, v.obstacleCount, &join);
        if (join) {
          // The item read first keeps its place, and the other is read directly after its chain.
          if (w == 1) MergeOrderItems(t, i, j, j);
          else MergeOrderItems(t, j, i, i);
          // i steps back one row and j keeps its value, as j is at least 1 here: i = 2, j = 5 goes
          // on with i = 1, j = 5. Pairs passed over are compared in the next pass.
          i = std::max<int16_t>(static_cast<int16_t>(i - 1), 0);
          j = static_cast<int16_t>(std::max<int16_t>(static_cast<int16_t>(j - 1), 0) + 1);
          again = true;
          restarted = true;
          if (j <= i) j = static_cast<int16_t>(i + 1);
          t.At(i, i) = 0;
          continue;
        }
        if (w == 1) {
          t.At(i, j) = 1;
          t.At(j, i) = 0;
        } else {
          t.At(j, i) = 1;
          t.At(i, j) = 0;
        }
        ++j;
      }
      (void)restarted;
      ++i;
    }
  }
}

// out must be a different matrix from left and right, as they are still read while it is written.
void BoolProduct(int16_t n, const uint8_t* left, const uint8_t* right, uint8_t* out) {
  for (int16_t i = 0; i < n; ++i)
    for (int16_t j = 0; j < n; ++j) {
      uint8_t v = 0;
      for (int16_t m = 0; m < n && !v; ++m) v = left[i * n + m] & right[m * n + j];
      out[i * n + j] = v;
    }
}

void CloseTables(OrderTables& t, bool* total, bool* cycle) {
  CloseRelation(t.n, t.matrix, t.closure, t.power, t.product, total, cycle);
}

// A column counts the items read before c, so the choice falls on a cycle member with the fewest
// predecessors. If the left edges tie too, the earlier candidate stays. The result is -1 only for
// an empty list.
int16_t ChooseCycleNode(OrderTables& t, const int16_t* candidates, int16_t count) {
  auto column = [&](int16_t c) {
    int32_t sum = 0;
    for (int16_t i = 0; i < t.n; ++i) sum += t.At(i, c);
    return sum;
  };
  int32_t fewest = 1 << 30;
  for (int16_t k = 0; k < count; ++k) fewest = std::min(fewest, column(candidates[k]));
  // Of the candidates with the fewest entries, those with fewest entries
  // from the other such candidates; then the smallest left edge.
  int32_t fewestFromEqual = 1 << 30;
  for (int16_t k = 0; k < count; ++k) {
    const int16_t c = candidates[k];
    if (column(c) != fewest) continue;
    int32_t from = 0;
    for (int16_t m = 0; m < count; ++m)
      if (column(candidates[m]) == fewest) from += t.At(candidates[m], c);
    fewestFromEqual = std::min(fewestFromEqual, from);
  }
  int16_t best = -1;
  for (int16_t k = 0; k < count; ++k) {
    const int16_t c = candidates[k];
    if (column(c) != fewest) continue;
    int32_t from = 0;
    for (int16_t m = 0; m < count; ++m)
      if (column(candidates[m]) == fewest) from += t.At(candidates[m], c);
    if (from != fewestFromEqual) continue;
    if (best < 0 || t.text[t.index[c]].box.left < t.text[t.index[best]].box.left) best = c;
  }
  return best;
}

// Removes at most one matrix entry per call. It tries the entries leading from cycle members into
// a chosen member and keeps the first removal that leaves every pair related; progress stays false
// if there is none. In the cycle 0, 1, 2, 0, dropping 2 before 0 leaves 0 before 1 before 2, which
// is still total.
void BreakCycles(OrderTables& t, bool* total, bool* cycle, bool* progress) {
  *progress = false;
  int16_t count = 0;
  for (int16_t i = 0; i < t.n; ++i)
    if (t.closure[i * t.n + i]) {
      t.candidates[count] = i;
      // fixed keeps the full list of cycle members as sources, while candidates shrinks below.
      t.fixed[count] = i;
      ++count;
    }
  if (count == 0) {
    *cycle = false;
    return;
  }
  const int16_t fixedCount = count;
  while (count > 0) {
    const int16_t c = ChooseCycleNode(t, t.candidates, count);
    for (int16_t k = 0; k < fixedCount; ++k) {
      const int16_t f = t.fixed[k];
      if (!t.At(f, c)) continue;
      t.At(f, c) = 0;
      bool stillTotal = false, hasCycle = false;
      CloseTables(t, &stillTotal, &hasCycle);
      if (stillTotal) {
        CloseTables(t, total, cycle);
        *progress = true;
        return;
      }
      t.At(f, c) = 1;
    }
    // The last trial left its own closure in the table, so it is computed again from the restored
    // matrix before the next candidate is taken.
    CloseTables(t, total, cycle);
    int16_t out = 0;
    for (int16_t k = 0; k < count; ++k)
      if (t.candidates[k] != c) t.candidates[out++] = t.candidates[k];
    count = out;
  }
}

// Writes the mode's result when the walk from start reaches every text item.
int16_t WalkReadingOrder(OrderTables& t, int16_t start, int16_t* result) {
  int16_t length = 0;
  int16_t current = start;
  // The step limit stops a walk that would run in a loop. After the reduction each item has at
  // most one successor, so taking the first entry of the row is enough.
  for (int16_t steps = 0; current >= 0 && steps < t.n; ++steps) {
    for (OrderItem* item = &t.text[t.index[current]]; item && length < t.textCount; item = item->joined)
      t.order[length++] = static_cast<int16_t>(item - t.text);
    int16_t next = -1;
    for (int16_t j = 0; j < t.n && next < 0; ++j)
      if (t.At(current, j)) next = j;
    current = next;
  }
  if (length != t.textCount) return 0;
  // Inverts the list: order {2, 0, 1} gives result[2] = 0, result[0] = 1 and result[1] = 2. A walk
  // that misses an item returns earlier and leaves result untouched.
  for (int16_t p = 0; p < length; ++p) result[t.order[p]] = p;
  return length;
}

}  // namespace

int32_t CompareOrderItems(const OrderItem* p, const OrderItem* q, int32_t mode, OrderItem* const* text,
                          int16_t textCount, const OrderItem* obstacles, int16_t obstacleCount, bool* join) {
  *join = false;
  const ScanView v{text, textCount, obstacles, obstacleCount};
  const kwRect& P = p->box;
  const kwRect& Q = q->box;
  // An overlap counts only above an eighth of the smaller extent, so slightly touching blocks are
  // not related. P at 0..100 and Q at 60..200 overlap by 40 against 101 / 8 = 12, which makes them
  // stacked.
  const int32_t minW8 = std::min(P.right - P.left + 1, Q.right - Q.left + 1) / 8;
  const int32_t minH8 = std::min(P.bottom - P.top + 1, Q.bottom - Q.top + 1) / 8;
  const int32_t pcx = (P.left + P.right) / 2, pcy = (P.top + P.bottom) / 2;
  const int32_t qcx = (Q.left + Q.right) / 2, qcy = (Q.top + Q.bottom) / 2;
  const int32_t overlapX = -std::max(P.left - Q.right, Q.left - P.right);
  const int32_t overlapY = -std::max(P.top - Q.bottom, Q.top - P.bottom);
  bool stacked = overlapX > 0 && minW8 < overlapX;
  bool beside = overlapY > 0 && minH8 < overlapY;
  // When both overlaps count, the relation along the smaller limit must also have each centre
  // within the other's span, or it is dropped. Passing that test leaves relation 3.
  if (stacked && beside) {
    if (minH8 > minW8)
      stacked = Q.left <= pcx && pcx <= Q.right && P.left <= qcx && qcx <= P.right;
    else
      beside = Q.top <= pcy && pcy <= Q.bottom && P.top <= qcy && qcy <= P.bottom;
  }
  const int32_t relation = (stacked ? 1 : 0) + (beside ? 2 : 0);
  // a becomes the left item when rows are shared, otherwise the upper one; equal centres keep the
  // argument order.
  const bool swapped = relation >= 2 ? qcx < pcx : qcy < pcy;
  const OrderItem* a = swapped ? q : p;
  const OrderItem* b = swapped ? p : q;
  const int32_t sa = static_cast<int16_t>(a->block->sideFlags), sb = static_cast<int16_t>(b->block->sideFlags);
  int32_t w;
  bool mayJoin = false;
  // Bit 1 of sideFlags puts a block ahead of blocks without it, and bit 2 puts it behind them,
  // with bit 1 tested first. A pair settled here is never joined.
  if ((sa & 1) && !(sb & 1)) w = 1;
  else if ((sb & 1) && !(sa & 1)) w = -1;
  else if ((sa & 2) && !(sb & 2)) w = -1;
  else if ((sb & 2) && !(sa & 2)) w = 1;
  else if (relation == 0) w = CompareStacked(a, b, mode, v, &mayJoin);
  else if (relation == 2) w = CompareSideBySide(a, b, mode, v, &mayJoin);
  else if (relation == 1) {
    w = 1;
    int32_t tb = 0, ob = 0;
    mayJoin = ScanBetween(a, b, 1, v, &tb, &ob) == 0 && FlanksClear(0, a, b, v);
  } else {
    w = 1;
    int32_t tb = 0, ob = 0;
    mayJoin = ScanBetween(a, b, 3, v, &tb, &ob) == 0;
  }
  if (mayJoin) {
    // Blocks with different flags may join only if neither has bit 1 or 2; blocks with equal flags
    // must agree in both groups.
    if (sa != sb) {
      if ((sa & 3) || (sb & 3)) mayJoin = false;
    } else if (a->block->frameGroup != b->block->frameGroup || a->block->reservedGroup != b->block->reservedGroup) {
      mayJoin = false;
    }
  }
  *join = mayJoin;
  // The answer was found for a and b, so it is turned back to the caller's p and q.
  return swapped ? -w : w;
}

void CloseRelation(int16_t n, const uint8_t* matrix, uint8_t* closure, uint8_t* power, uint8_t* product, bool* total,
                   bool* cycle) {
  const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(n);
  std::memcpy(closure, matrix, bytes);
  std::memcpy(power, matrix, bytes);
  // Before each step closure holds paths of 1 to k entries and power those of exactly k; the step
  // extends closure to 2k. For n = 5, k runs 1, 2, 4 and covers paths up to 8, enough for a cycle
  // through all items.
  for (int32_t k = 1; k <= n; k *= 2) {
    BoolProduct(n, closure, power, product);
    // product must be merged before the next line reuses it for the squared power.
    for (size_t x = 0; x < bytes; ++x) closure[x] |= product[x];
    BoolProduct(n, power, power, product);
    std::memcpy(power, product, bytes);
  }
  *total = true;
  *cycle = false;
  for (int16_t i = 0; i < n; ++i) {
    if (closure[i * n + i]) *cycle = true;
    for (int16_t j = 0; j < n; ++j)
      if (i != j && !closure[i * n + j] && !closure[j * n + i]) *total = false;
  }
}

void FreeRelationStorage() {
  kwLayoutRoutineState& s = LayoutRoutines();
  for (int16_t*& order : s.orderResult) {
    if (order) PoolFree(order);
    order = nullptr;
  }
  // relationOrder points into one of the arrays just freed, so it is cleared with them.
  s.relationOrder = nullptr;
  s.relationCount = 0;
}

void FreeOrderBuffer() {}

int32_t ResolveBlockRelations(int32_t mode, int16_t* count) {
  *count = 0;
  // mode indexes orderResult, so any nonzero value is brought to 1.
  mode = mode != 0 ? 1 : 0;
  kwLayoutRoutineState& s = LayoutRoutines();
  int32_t textCount = 0, obstacleCount = 0;
  // This count sizes the tables, so it must select the same blocks as the filling loop below.
  for (const kwLayoutBlock* b = s.doneList; b; b = b->next) {
    if (b->isText) ++textCount;
    else if (b->type != 2) ++obstacleCount;
  }
  if (textCount == 0 || textCount > kOrderTextLimit) return 3;
  OrderTables t;
  const int32_t n = textCount;
  t.text = Table<OrderItem>(n);
  t.obstacles = obstacleCount > 0 ? Table<OrderItem>(obstacleCount) : nullptr;
  t.index = Table<int16_t>(n);
  t.live = Table<OrderItem*>(n);
  t.matrix = Table<uint8_t>(n * n);
  t.order = Table<int16_t>(n);
  t.candidates = Table<int16_t>(n);
  t.fixed = Table<int16_t>(n);
  // Allocated at the full limit, so the array serves later calls whatever their block count.
  if (!s.orderResult[mode]) s.orderResult[mode] = Table<int16_t>(kOrderTextLimit);
  if (!t.text || (obstacleCount > 0 && !t.obstacles) || !t.index || !t.live || !t.matrix || !t.order ||
      !t.candidates || !t.fixed || !s.orderResult[mode]) {
    t.Release();
    return 6;
  }
  for (kwLayoutBlock* b = s.doneList; b; b = b->next) {
    if (!b->isText && b->type == 2) continue;
    // The extent is measured before the box is copied into the item.
    MeasureBlockExtent(b, false);
    // The tables are raw pool memory: each item is constructed in place.
    OrderItem* item = new (b->isText ? &t.text[t.textCount++] : &t.obstacles[t.obstacleCount++]) OrderItem();
    item->block = b;
    item->box = b->box;
  }
  t.n = static_cast<int16_t>(n);
  for (int16_t k = 0; k < t.n; ++k) t.index[k] = k;
  std::memset(t.matrix, 0, static_cast<size_t>(n) * static_cast<size_t>(n));
  BuildPrecedenceMatrix(t, mode);

  int16_t ordered = 0;
  // Everything merged into one chain, so the walk needs no closure.
  if (t.n == 1) {
    ordered = WalkReadingOrder(t, 0, s.orderResult[mode]);
  } else if (t.n <= kOrderClosureLimit) {
    const int32_t nn = t.n * t.n;
    t.closure = Table<uint8_t>(nn);
    t.power = Table<uint8_t>(nn);
    t.product = Table<uint8_t>(nn);
    t.work = Table<uint8_t>(nn);
    if (!t.closure || !t.power || !t.product || !t.work) {
      t.Release();
      return 6;
    }
    bool total = false, cycle = false;
    CloseTables(t, &total, &cycle);
    // Each round either ends the loop or drops one matrix entry, so it terminates. BreakCycles
    // leaves closure and both flags up to date for the next round.
    while (total) {
      if (!cycle) {
        // Transitive reduction: no entry that a longer path implies.
        std::memcpy(t.work, t.matrix, static_cast<size_t>(nn));
        // Tests read the copy in work, so entries already cleared do not affect later ones. With 0
        // before 1, 1 before 2 and 0 before 2, the last goes because 1 lies between, leaving a
        // chain.
        for (int16_t i = 0; i < t.n; ++i)
          for (int16_t j = 0; j < t.n; ++j) {
            if (!t.work[i * t.n + j]) continue;
            for (int16_t k = 0; k < t.n; ++k)
              if (t.work[i * t.n + k] && t.closure[k * t.n + j]) {
                t.At(i, j) = 0;
                break;
              }
          }
        int16_t start = -1;
        // The first item has an empty column: nothing is read before it.
        for (int16_t j = 0; j < t.n && start < 0; ++j) {
          bool empty = true;
          for (int16_t i = 0; i < t.n && empty; ++i) empty = !t.At(i, j);
          if (empty) start = j;
        }
        if (start >= 0) ordered = WalkReadingOrder(t, start, s.orderResult[mode]);
        break;
      }
      bool progress = false;
      BreakCycles(t, &total, &cycle, &progress);
      if (!progress) break;
    }
  }
  t.Release();
  *count = ordered;
  // Without an order, relationOrder and relationCount keep the values of an earlier call, so
  // callers must look at count.
  s.relationOrder = ordered > 0 ? s.orderResult[mode] : s.relationOrder;
  if (ordered > 0) s.relationCount = ordered;
  return 3;
}
