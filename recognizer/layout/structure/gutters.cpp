#include "recognizer/layout/structure/gutters.h"

#include <algorithm>
#include <cstdlib>

#include "recognizer/layout/structure/blockcut.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/tablesort.h"

namespace {

bool IsRejected(const Gutter& g) { return g.index >= kGutterCapacity; }

bool AddGap(const Gap& gap) {
  kwLayoutRoutineState& s = LayoutRoutines();
  if (s.gapCount >= kGapCapacity) return false;
  s.gaps[s.gapCount++] = gap;
  return true;
}

// The white gap between the two portions of a plain cut.
void AddGapBetween(kwLayoutBlock* a, kwLayoutBlock* b) {
  if (!a || !b) return;
  const bool aLeft = a->box.left + a->box.right <= b->box.left + b->box.right;
  kwLayoutBlock* l = aLeft ? a : b;
  kwLayoutBlock* r = aLeft ? b : a;
  Gap g;
  g.rect = kwRect(std::max(l->box.top, r->box.top), std::min(l->box.bottom, r->box.bottom),
                  static_cast<int16_t>(l->box.right + 1), static_cast<int16_t>(r->box.left - 1));
  g.height = static_cast<int16_t>(g.rect.bottom - g.rect.top);
  g.narrowLeft = g.rect.left;
  g.narrowRight = g.rect.right;
  g.obstacleLeft = g.rect.left;
  g.obstacleRight = g.rect.right;
  g.leftBlock = l;
  g.rightBlock = r;
  g.nearPicture = l->type == 6 || r->type == 6;
  AddGap(g);
}

void SortGapsByLeft() {
  kwLayoutRoutineState& s = LayoutRoutines();
  SortTable(s.gaps, s.gapCount, [](const Gap& a, const Gap& b) { return a.rect.left < b.rect.left; });
}

void SortGapsByGroup() {
  kwLayoutRoutineState& s = LayoutRoutines();
  SortTable(s.gaps, s.gapCount, [](const Gap& a, const Gap& b) {
    return a.group != b.group ? a.group < b.group : a.rect.top < b.rect.top;
  });
}

void GroupGaps() {
  kwLayoutRoutineState& s = LayoutRoutines();
  s.gutterCount = 0;
  Gutter* current = nullptr;
  for (int16_t i = 0; i < s.gapCount; ++i) {
    Gap& gap = s.gaps[i];
    gap.group = kGutterCapacity;
    if (current && gap.rect.left <= current->rect.right + 1) {
      kwRect& r = current->rect;
      r.top = std::min(r.top, gap.rect.top);
      r.bottom = std::max(r.bottom, gap.rect.bottom);
      r.left = std::min(r.left, gap.rect.left);
      r.right = std::max(r.right, gap.rect.right);
      current->extent = static_cast<int16_t>(r.bottom - r.top + 1);
      current->maxGapHeight = std::max(current->maxGapHeight, gap.height);
      current->sumGapHeight = static_cast<int16_t>(current->sumGapHeight + gap.height);
      current->hasObstacle |= gap.hasObstacle;
      current->nearPicture |= gap.nearPicture;
      if (current->count <= kGapCapacity) current->items[current->count] = i;
      ++current->count;
      gap.group = current->index;
      continue;
    }
    if (s.gutterCount >= kGutterCapacity) continue;
    current = &s.gutters[s.gutterCount];
    *current = Gutter{};
    current->index = s.gutterCount;
    current->rect = gap.rect;
    current->extent = current->maxGapHeight = current->sumGapHeight = gap.height;
    current->hasObstacle = gap.hasObstacle;
    current->nearPicture = gap.nearPicture;
    current->items[0] = i;
    current->count = 1;
    gap.group = current->index;
    ++s.gutterCount;
  }
}

void NarrowGutters() {
  kwLayoutRoutineState& s = LayoutRoutines();
  for (int16_t k = 0; k < s.gutterCount; ++k) {
    Gutter& g = s.gutters[k];
    int16_t nl = g.rect.left, nr = g.rect.right, ol = 32767, orr = -32768;
    for (int16_t i = 0; i < s.gapCount; ++i) {
      const Gap& gap = s.gaps[i];
      if (gap.group != g.index) continue;
      nl = std::max(nl, gap.narrowLeft);
      nr = std::min(nr, gap.narrowRight);
      ol = std::min(ol, gap.obstacleLeft);
      orr = std::max(orr, gap.obstacleRight);
    }
    if (g.hasObstacle) {
      nl = std::min(nl, ol);
      nr = std::max(nr, orr);
    } else {
      ol = nl;
      orr = nr;
    }
    g.narrowLeft = nl;
    g.narrowRight = nr;
    g.obstacleLeft = ol;
    g.obstacleRight = orr;
    if (nl + 1 < nr) {
      g.rect.left = nl;
      g.rect.right = nr;
    }
  }
}

bool MergeGaps() {
  kwLayoutRoutineState& s = LayoutRoutines();
  bool merged = false;
  for (int16_t i = 0; i < s.gapCount; ++i) {
    Gap& p = s.gaps[i];
    if (p.group >= kGutterCapacity) continue;
    for (int16_t j = static_cast<int16_t>(i + 1); j < s.gapCount; ++j) {
      Gap& q = s.gaps[j];
      if (q.group >= kGutterCapacity) continue;
      if (!(q.rect.top <= p.rect.bottom + 1 && q.rect.right + 1 >= p.rect.left && p.rect.right + 1 >= q.rect.left &&
            q.hasObstacle == p.hasObstacle))
        continue;
      q.group = kGutterCapacity;
      merged = true;
      p.rect.top = std::min(p.rect.top, q.rect.top);
      p.rect.bottom = std::max(p.rect.bottom, q.rect.bottom);
      p.height = static_cast<int16_t>(p.rect.bottom - p.rect.top);
      if (!p.leftBlock) p.leftBlock = q.leftBlock;
      if (!p.rightBlock) p.rightBlock = q.rightBlock;
      p.nearPicture |= q.nearPicture;
      if (p.hasObstacle) {
        p.obstacleLeft = std::min(p.obstacleLeft, q.obstacleLeft);
        p.obstacleRight = std::max(p.obstacleRight, q.obstacleRight);
        p.rect.left = p.obstacleLeft;
        p.rect.right = p.obstacleRight;
      }
      p.narrowLeft = std::max(p.narrowLeft, q.narrowLeft);
      p.narrowRight = std::min(p.narrowRight, q.narrowRight);
      if (p.narrowRight - p.narrowLeft >= 1) {
        p.rect.left = p.narrowLeft;
        p.rect.right = p.narrowRight;
      }
    }
  }
  if (!merged) return false;
  SortGapsByGroup();
  int16_t live = 0;
  while (live < s.gapCount && s.gaps[live].group < kGutterCapacity) ++live;
  s.gapCount = live;
  return true;
}

void RebuildGutterItems() {
  kwLayoutRoutineState& s = LayoutRoutines();
  for (int16_t k = 0; k < s.gutterCount; ++k) {
    Gutter& g = s.gutters[k];
    g.count = 0;
    for (int16_t i = 0; i < s.gapCount; ++i)
      if (s.gaps[i].group == g.index && g.count < kGapCapacity) g.items[g.count++] = i;
  }
}

bool IsRuleKind(int32_t kind) { return kind == 8 || kind == 11 || kind == 12 || kind == 13; }

struct GutterCut {
  int32_t kind = 0;
  int16_t pos1 = 0, pos2 = 0;
  bool rule = false;
};

// The cut a gutter from the given one onward makes in the block's bands.
bool FindGutterSplit(kwLayoutBlock* block, int16_t firstGutter, int16_t* gutterOut, GutterCut* cut) {
  if (kwLayoutBlock::AnalyseLines(block, 0, false) != 3 || !block->bands || block->bandCount <= 0) return false;
  const kwLayoutRoutineState& s = LayoutRoutines();
  const int32_t x0 = block->box.left;
  const int16_t n = block->bandCount;
  const ProfilePeak* bands = block->bands;
  for (int16_t k = firstGutter; k < s.gutterCount; ++k) {
    const Gutter& g = s.gutters[k];
    if (IsRejected(g)) continue;
    int16_t first = -1, last = -1, rule = -1, clean = -1;
    for (int16_t i = 0; i < n; ++i) {
      const ProfilePeak& b = bands[i];
      if (x0 + b.fallEnd < g.rect.left || x0 + b.start > g.rect.right) continue;
      if (first < 0) first = i;
      last = i;
      if (g.hasObstacle) {
        if (rule < 0 && IsRuleKind(b.kind) && x0 + b.bodyStart >= g.rect.left - 1 && x0 + b.bodyEnd <= g.rect.right + 1)
          rule = i;
      } else if (clean < 0 && (b.kind == 9 || b.kind == 10) && b.openBefore && b.openAfter) {
        clean = i;
      }
    }
    if (first < 0) continue;
    if (g.hasObstacle && rule < 0) continue;
    GutterCut c;
    int16_t cutIndex = -1;
    if (rule >= 0) {
      c.rule = true;
      const ProfilePeak& r = bands[rule];
      if (rule == 0) {
        c.kind = 1;
        c.pos1 = static_cast<int16_t>(x0 + r.fallEnd + 1);
        cutIndex = 1;
      } else if (rule == n - 1) {
        c.kind = 1;
        c.pos1 = static_cast<int16_t>(x0 + r.start);
        cutIndex = rule;
      } else {
        c.kind = 2;
        c.pos1 = static_cast<int16_t>(x0 + r.start);
        c.pos2 = static_cast<int16_t>(x0 + r.fallEnd + 1);
        cutIndex = rule;
      }
    } else {
      if (clean < 0) continue;
      if (first == last && (first == 0 || first == n - 1)) continue;
      c.kind = 1;
      for (int16_t i = first; i <= last; ++i) {
        if (i > 0 && bands[i].openBefore) {
          c.pos1 = static_cast<int16_t>(x0 + bands[i].start);
          cutIndex = i;
        } else if (i < n - 1 && bands[i].openAfter) {
          c.pos1 = static_cast<int16_t>(x0 + bands[i].fallEnd + 1);
          cutIndex = static_cast<int16_t>(i + 1);
        }
      }
      if (cutIndex < 0) continue;
    }
    if (!CheckGutterSplit(c.kind, block, cutIndex, k)) continue;
    *gutterOut = k;
    *cut = c;
    return true;
  }
  return false;
}

bool FindCrossingGutter(kwLayoutBlock* block, int16_t* gutter, GutterCut* cut) {
  const kwLayoutRoutineState& s = LayoutRoutines();
  for (int16_t k = 0; k < s.gutterCount; ++k) {
    const Gutter& g = s.gutters[k];
    if (IsRejected(g)) continue;
    const int16_t lo = g.hasObstacle ? g.obstacleLeft : g.rect.left;
    const int16_t hi = g.hasObstacle ? g.obstacleRight : g.rect.right;
    if (!(lo < block->box.right && hi > block->box.left)) continue;
    if (FindGutterSplit(block, k, gutter, cut)) return true;
  }
  return false;
}

// Enters every block of a sibling chain into a list.
void EnterChain(kwLayoutBlock** list, kwLayoutBlock* chain, int32_t tests, int32_t origin, int32_t type) {
  while (chain) {
    kwLayoutBlock* next = chain->nextSibling;
    InsertLayoutBlock(list, chain, tests, origin, type);
    chain = next;
  }
}

int32_t EnterRule(kwLayoutBlock* chain) {
  kwLayoutRoutineState& s = LayoutRoutines();
  while (chain) {
    kwLayoutBlock* next = chain->nextSibling;
    chain->nextSibling = chain->prevSibling = nullptr;
    chain->frameGroup = s.frameNumber;
    int32_t r = 3;
    if (s.engine.splitBlockIntoParts) {
      r = s.engine.splitBlockIntoParts(chain, 21, 21, 8);
    } else {
      InsertLayoutBlock(&s.doneList, chain, 21, 21, 8);
    }
    if (r == 6) {
      DestroyBlockChain(next);
      return 6;
    }
    if (r == 3) AddRuleGap(chain);
    chain = next;
  }
  return 3;
}

void AppendChain(kwLayoutBlock** chain, kwLayoutBlock* block) {
  block->nextSibling = nullptr;
  block->prevSibling = nullptr;
  kwLayoutBlock** at = chain;
  kwLayoutBlock* prev = nullptr;
  while (*at) {
    prev = *at;
    at = &(*at)->nextSibling;
  }
  *at = block;
  block->prevSibling = prev;
}

// Cuts the block at the gutter: 3 cut, 4 nothing cut, 6 out of memory.
int32_t SplitAtGutter(kwLayoutBlock** list, kwLayoutBlock* block, const GutterCut& cut, bool mainList) {
  kwLayoutRoutineState& s = LayoutRoutines();
  kwLayoutBlock* left = nullptr;
  kwLayoutBlock* right = nullptr;
  const int32_t r = SplitBlockAt(block, block->vertical, cut.pos1, &left, &right, true, true);
  if (r == 6) {
    DestroyBlockChain(left);
    DestroyBlockChain(right);
    return 6;
  }
  if (r != 3) return 4;
  kwLayoutBlock* rulePart = nullptr;
  kwLayoutBlock* rest = nullptr;
  kwLayoutBlock* restOther = nullptr;
  if (cut.kind == 2) {
    // The right half cut again: the middle is the rule, the outer portions the rest.
    kwLayoutBlock* middle = nullptr;
    kwLayoutBlock* outer = nullptr;
    for (kwLayoutBlock* b = right; b;) {
      kwLayoutBlock* next = b->nextSibling;
      b->nextSibling = b->prevSibling = nullptr;
      kwLayoutBlock* m = nullptr;
      kwLayoutBlock* o = nullptr;
      const int32_t again = SplitBlockAt(b, b->vertical, cut.pos2, &m, &o, true, true);
      if (again == 6) {
        DestroyBlockChain(m);
        DestroyBlockChain(o);
        DestroyBlockChain(b);
        DestroyBlockChain(next);
        DestroyBlockChain(middle);
        DestroyBlockChain(outer);
        DestroyBlockChain(left);
        return 6;
      }
      if (again == 3) {
        PoolDelete(b);
        for (kwLayoutBlock* x = m; x;) {
          kwLayoutBlock* nx = x->nextSibling;
          AppendChain(&middle, x);
          x = nx;
        }
        for (kwLayoutBlock* x = o; x;) {
          kwLayoutBlock* nx = x->nextSibling;
          AppendChain(&outer, x);
          x = nx;
        }
      } else if (b->box.left + b->box.right < 2 * cut.pos2) {
        AppendChain(&middle, b);
      } else {
        AppendChain(&outer, b);
      }
      b = next;
    }
    rulePart = middle;
    rest = left;
    restOther = outer;
  } else if (cut.rule) {
    const bool leftHalf = 2 * cut.pos1 < block->box.left + block->box.right;
    rulePart = leftHalf ? left : right;
    rest = leftHalf ? right : left;
  } else {
    rest = left;
    restOther = right;
  }
  if (rulePart && EnterRule(rulePart) == 6) {
    DestroyBlockChain(rest);
    DestroyBlockChain(restOther);
    return 6;
  }
  UnlinkLayoutBlock(list, block);
  if (cut.kind == 1 && cut.rule && mainList) {
    EnterChain(list, rest, 21, 21, block->type);
  } else {
    EnterChain(&s.pendingList, rest, 15, 19, 0);
    EnterChain(&s.pendingList, restOther, 15, 19, 0);
    if (!cut.rule) AddGapBetween(left, right);
  }
  PoolDelete(block);
  return 3;
}

// One gutter cut over a list: the blocks after each cut one are looked at
// in turn. Returns 3 with cut telling whether anything was cut, or 6.
int32_t SplitList(kwLayoutBlock** list, bool mainList, bool* changed, bool* ruleCut) {
  const kwLayoutRoutineState& s = LayoutRoutines();
  // Every cut makes a block smaller; the bound only guards the walk.
  for (int32_t pass = 0; pass < 4 * kGapCapacity; ++pass) {
    bool cutAny = false;
    for (kwLayoutBlock* b = *list; b;) {
      kwLayoutBlock* next = b->next;
      if (mainList) {
        const bool skip = b->vertical != s.limits.rotatedLayout || b->type == 2 || b->type == 6 || b->type == 7 ||
                          b->type == 8 || (b->type == 4 && b->countH == 1);
        if (skip) {
          b = next;
          continue;
        }
      }
      int16_t gutter = -1;
      GutterCut cut;
      if (FindCrossingGutter(b, &gutter, &cut)) {
        const int32_t r = SplitAtGutter(list, b, cut, mainList);
        if (r == 6) return 6;
        if (r == 3) {
          cutAny = true;
          *changed = true;
          *ruleCut = *ruleCut || cut.rule;
          if (mainList) {
            RegroupGaps();
            ValidateGutters(false);
          }
        }
      }
      b = next;
    }
    if (!cutAny) break;
  }
  return 3;
}

}  // namespace

kwLayoutBlock* FindGapBeside(const kwLayoutBlock* block, const kwLayoutBlock* cursor, kwRect* gapOut, bool* obstacle,
                             int16_t* obstacleLeft, int16_t* obstacleRight) {
  const kwLayoutRoutineState& s = LayoutRoutines();
  const int32_t T = s.typicalTextHeight;
  for (kwLayoutBlock* c = cursor ? cursor->next : nullptr; c; c = c->next) {
    if (c == block) continue;
    if (!(c->type == 3 || c->type == 4 || (c->type == 6 && c->length >= 40 && c->thickness >= 40))) continue;
    const kwRect& a = block->box;
    const kwRect& b = c->box;
    const int32_t top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
    if (!(bottom - top > T)) continue;
    const int32_t left = std::min(a.right, b.right) + 1, right = std::max(a.left, b.left) - 1;
    const int32_t w = right - left + 1;
    if (!(w >= 0 && w < s.maxGapWidth)) continue;
    bool blocked = false, has = false;
    int16_t ol = 32767, orr = -32768;
    if (w > 0) {
      for (const kwLayoutBlock* o = s.doneList; o && !blocked; o = o->next) {
        if (o == block || o == c) continue;
        const kwRect& r = o->box;
        if (!(r.bottom > top && r.top < bottom && r.right >= left && r.left <= right)) continue;
        if (o->isText || o->type == 1) {
          blocked = true;
        } else {
          has = true;
          ol = std::min(ol, r.left);
          orr = std::max(orr, r.right);
        }
      }
    }
    if (blocked) continue;
    *gapOut = kwRect(static_cast<int16_t>(top), static_cast<int16_t>(bottom), static_cast<int16_t>(left),
                     static_cast<int16_t>(right));
    *obstacle = has;
    *obstacleLeft = ol;
    *obstacleRight = orr;
    return c;
  }
  return nullptr;
}

bool AddRuleGap(kwLayoutBlock* rule) {
  Gap g;
  g.rect = rule->box;
  g.narrowLeft = g.obstacleLeft = rule->box.left;
  g.narrowRight = g.obstacleRight = rule->box.right;
  g.height = static_cast<int16_t>(rule->box.bottom - rule->box.top);
  g.hasObstacle = 1;
  return AddGap(g);
}

void CollectGaps() {
  kwLayoutRoutineState& s = LayoutRoutines();
  for (kwLayoutBlock* b = s.doneList; b && s.gapCount < kGapCapacity; b = b->next) {
    if (!b->isText) continue;
    const kwLayoutBlock* cursor = b;
    while (s.gapCount < kGapCapacity) {
      kwRect rect;
      bool obstacle = false;
      int16_t ol = 0, orr = 0;
      kwLayoutBlock* n = FindGapBeside(b, cursor, &rect, &obstacle, &ol, &orr);
      if (!n) break;
      cursor = n;
      Gap g;
      g.rect = rect;
      g.height = static_cast<int16_t>(rect.bottom - rect.top + 1);
      const bool bLeft = b->box.left + b->box.right <= n->box.left + n->box.right;
      g.leftBlock = bLeft ? b : n;
      g.rightBlock = bLeft ? n : b;
      g.hasObstacle = obstacle;
      g.obstacleLeft = ol;
      g.obstacleRight = orr;
      g.nearPicture = b->type == 6 || n->type == 6;
      g.narrowLeft = rect.left;
      g.narrowRight = rect.right;
      AddGap(g);
    }
  }
  for (kwLayoutBlock* b = s.doneList; b && s.gapCount < kGapCapacity; b = b->next) {
    if (b->type != 8 || b->frameGroup >= 0) continue;
    if (b->box.bottom - b->box.top >= 4 * (b->box.right - b->box.left)) AddRuleGap(b);
  }
}

void RegroupGaps() {
  SortGapsByLeft();
  GroupGaps();
  NarrowGutters();
  SortGapsByGroup();
  if (MergeGaps()) {
    SortGapsByLeft();
    GroupGaps();
    NarrowGutters();
    SortGapsByGroup();
  }
  RebuildGutterItems();
}

void ValidateGutters(bool pruneShort) {
  kwLayoutRoutineState& s = LayoutRoutines();
  const int32_t T = s.typicalTextHeight;
  bool rejected = false;
  for (int16_t k = 0; k < s.gutterCount; ++k) {
    Gutter& g = s.gutters[k];
    if (IsRejected(g)) continue;
    const int32_t width = g.rect.right - g.rect.left;
    bool reject = width > 2 * T && g.extent < 4 * width;
    if (!reject) {
      bool textLeft = false, textRight = false;
      for (const kwLayoutBlock* b = s.doneList; b; b = b->next) {
        if (!b->isText || !(b->box.top < g.rect.bottom && b->box.bottom > g.rect.top)) continue;
        if (g.rect.left >= b->box.right) textLeft = true;
        if (b->box.left >= g.rect.right) textRight = true;
      }
      reject = !(textLeft && textRight);
    }
    if (!reject && pruneShort && g.count == 1 && !g.hasObstacle && g.narrowRight < g.narrowLeft) {
      const Gap& gap = s.gaps[g.items[0]];
      const kwLayoutBlock* l = gap.leftBlock;
      const kwLayoutBlock* r = gap.rightBlock;
      reject = l && r && l->type == 3 && r->type == 3 && (l->countG < 16 || r->countG < 16);
    }
    if (reject) {
      for (int16_t i = 0; i < s.gapCount; ++i)
        if (s.gaps[i].group == g.index) s.gaps[i].group = kGutterCapacity;
      g.index = kGutterCapacity;
      rejected = true;
    }
  }
  if (!rejected) return;
  SortTable(s.gutters, s.gutterCount, [](const Gutter& a, const Gutter& b) {
    return a.index != b.index ? a.index < b.index : a.rect.top < b.rect.top;
  });
  int16_t valid = 0;
  while (valid < s.gutterCount && !IsRejected(s.gutters[valid])) ++valid;
  s.gutterCount = valid;
}

bool CheckGutterSplit(int32_t kind, const kwLayoutBlock* block, int16_t cutIndex, int16_t gutter) {
  const kwLayoutRoutineState& s = LayoutRoutines();
  if (!block->bands || cutIndex < 1 || cutIndex >= block->bandCount || gutter < 0 || gutter >= s.gutterCount)
    return false;
  const Gutter& g = s.gutters[gutter];
  const int32_t T = s.typicalTextHeight;
  const int32_t x0 = block->box.left;
  const ProfilePeak& previous = block->bands[cutIndex - 1];
  const ProfilePeak& current = block->bands[cutIndex];
  const bool single = cutIndex == 1 || cutIndex == block->bandCount - 1;
  const ProfilePeak& reference = cutIndex == 1 ? previous : current;
  const bool shapeOK = (single && kind == 1) || (!single && kind == 2);
  const bool ruleCut = (reference.kind == 11 || reference.kind == 12) && shapeOK;
  const bool cleanCut = reference.kind == 10 && reference.openBefore && reference.openAfter && shapeOK;
  if (kind == 1 && !single &&
      !(std::abs(x0 + previous.bodyEnd - g.narrowLeft) <= 2 && std::abs(x0 + current.bodyStart - g.narrowRight) <= 2))
    return false;
  const int32_t refStart = x0 + reference.bodyStart, refEnd = x0 + reference.bodyEnd;
  if (block->type == 4) {
    if (g.hasObstacle)
      return ruleCut && refStart >= g.obstacleLeft && refEnd <= g.obstacleRight &&
             g.obstacleRight - g.obstacleLeft + 1 <= (T + 1) / 2;
    if (ruleCut) return false;
    const int32_t white = current.bodyStart - previous.bodyEnd - 1;
    const bool overlaps = block->box.top < g.rect.bottom && block->box.bottom > g.rect.top;
    return white >= (overlaps ? 2 : 4) * T;
  }
  if (block->type == 3 || block->type == 0) {
    if (ruleCut) return true;
    if (cleanCut) {
      if (!g.hasObstacle) return false;
      if (block->countG > 1)
        return std::abs(refStart - g.obstacleLeft) <= 2 && std::abs(refEnd - g.obstacleRight) <= 2;
    }
    return block->type == 0 || block->countG > 3;
  }
  return false;
}

int32_t SplitAtGutters(bool* changed, bool* ruleCut) {
  kwLayoutRoutineState& s = LayoutRoutines();
  *changed = false;
  *ruleCut = false;
  if (SplitList(&s.doneList, true, changed, ruleCut) == 6) return 6;
  return SplitList(&s.pendingList, false, changed, ruleCut);
}

int32_t ColumnGutterPass() {
  kwLayoutRoutineState& s = LayoutRoutines();
  const kwRect page = LayoutPageBox();
  s.maxGapWidth = static_cast<int16_t>((page.right - page.left + 1) / 4);
  s.gutterCount = 0;
  s.gapCount = 0;
  CollectGaps();
  if (s.gapCount == 0) return 3;
  RegroupGaps();
  ValidateGutters(false);
  bool changed = false, ruleCut = false;
  if (SplitAtGutters(&changed, &ruleCut) == 6) return 6;
  if (ruleCut && s.engine.joinTouchingRuleBlocks) {
    const int32_t r = s.engine.joinTouchingRuleBlocks();
    if (r != 3) return r;
  }
  if (changed) {
    RegroupGaps();
    ValidateGutters(false);
  }
  ValidateGutters(true);
  return 3;
}

bool GutterSeparates(const kwLayoutBlock* a, const kwLayoutBlock* b, bool* obstacle) {
  if (obstacle) *obstacle = false;
  const int32_t maxLeft = std::max(a->box.left, b->box.left), minRight = std::min(a->box.right, b->box.right);
  if (maxLeft < minRight) return false;
  const kwLayoutRoutineState& s = LayoutRoutines();
  for (int16_t k = 0; k < s.gutterCount; ++k) {
    const Gutter& g = s.gutters[k];
    if (IsRejected(g)) continue;
    if (g.narrowLeft <= maxLeft && g.narrowRight >= minRight) {
      if (obstacle) *obstacle = g.hasObstacle != 0;
      return true;
    }
  }
  return false;
}
