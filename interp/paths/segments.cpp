// Whole segment lists: headers and blocks with their one-entry caches, copy, join, translation and unfixing, reversal, the last point, the rectangle tests and the box without a trailing moveto.
#include "interp/paths/segments.h"

#include <algorithm>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/paths/appending.h"
#include "interp/paths/derived.h"

namespace {

// One pool per record type, and beside each a single spare record that the New and Free functions
// below try first. ReleaseSpareSegmentRecords hands the spares back to their pools.
struct SegmentPools {
  RecordPool* headers;
  RecordPool* codes;
  RecordPool* points;
  SegmentList* spareHeader;
  CodeBlock* spareCodes;
  PointBlock* sparePoints;
};
SegmentPools g_seg{};

CodeBlock* CodesOf(Ref r) { return RefTo<CodeBlock>(r); }
PointBlock* PointsOf(Ref r) { return RefTo<PointBlock>(r); }

// The last code of a list: its block is the cursor's last (or, when that is
// empty, found from the first).
uint8_t* LastCode(const SegmentCursor* c) {
  CodeBlock* last = CodesOf(c->lastCodes);
  if (last && last->used > 0) return &last->codes[last->used - 1];
  CodeBlock* found = nullptr;
  // A singly linked chain cannot be walked backwards, so the whole chain is scanned and the latest
  // block with entries wins. The result points into the block, and is null when no block holds a
  // code.
  for (CodeBlock* b = CodesOf(ListOf(c)->firstCodes); b; b = CodesOf(b->next))
    if (b->used > 0) found = b;
  return found ? &found->codes[found->used - 1] : nullptr;
}

// Unlinks and frees a block the cursor names as last when it is empty; the
// block before it becomes the last.
template <class Block, class Free>
void DropEmptyLast(Ref* first, Ref* last, Free free) {
  Block* b = RefTo<Block>(*last);
  if (!b || b->used > 0) return;
  Ref prev = 0;
  // Finds the block before the last by walking from the first. With one block prev stays 0, so
  // both first and last become 0 and the chain is empty.
  for (Ref r = *first; r && r != *last; r = RefTo<Block>(r)->next) prev = r;
  if (prev) {
    RefTo<Block>(prev)->next = 0;
  } else {
    *first = 0;
  }
  *last = prev;
  free(b);
}

// Reverses a chain of blocks and the used entries inside each.
template <class Block, class Swap>
Ref ReverseChain(Ref first, Swap swapEntries) {
  // Blocks keep their used counts, so a partly filled block may come first afterwards: [a b c][d
  // e] becomes [e d][c b a]. The old first block is then the last, which the caller must record in
  // its cursor.
  Ref prev = 0;
  for (Ref r = first; r;) {
    Block* b = RefTo<Block>(r);
    Ref next = b->next;
    b->next = prev;
    for (int32_t i = 0, j = b->used - 1; i < j; ++i, --j) swapEntries(b, i, j);
    prev = r;
    r = next;
  }
  return prev;
}

bool SamePoint(const uint32_t* a, const uint32_t* b, bool fixed) {
  if (fixed) return a[0] == b[0] && a[1] == b[1];
  // Real points are compared as numbers rather than as stored words, so 0.0 and -0.0 count as
  // equal although their bits differ.
  FloatPoint p = StoredPointAsReal(a, false), q = StoredPointAsReal(b, false);
  return p.x == q.x && p.y == q.y;
}

bool SameCoord(const uint32_t* a, const uint32_t* b, int axis, bool fixed) {
  if (fixed) return a[axis] == b[axis];
  FloatPoint p = StoredPointAsReal(a, false), q = StoredPointAsReal(b, false);
  return axis == 0 ? p.x == q.x : p.y == q.y;
}

// The common shape of both rectangle tests: codes 0 1 1 1 ... in one block,
// points in one block, P0..P3 an axis-parallel rectangle. Gives the blocks.
bool RectangleShape(const SegmentList* l, const CodeBlock** codes, const PointBlock** points) {
  // At least four codes and four points are required here, which together with the one-block test
  // below makes entries 0 to 3 valid to read.
  if (!l || l->codes < 4 || l->points < 4) return false;
  const CodeBlock* cb = CodesOf(l->firstCodes);
  while (cb && cb->used == 0) cb = CodesOf(cb->next);
  const PointBlock* pb = PointsOf(l->firstPoints);
  while (pb && pb->used == 0) pb = PointsOf(pb->next);
  if (!cb || !pb || cb->used != l->codes || pb->used != l->points) return false;
  const uint8_t* c = cb->codes;
  if (c[0] != kSegMoveTo || c[1] != kSegLineTo || c[2] != kSegLineTo || c[3] != kSegLineTo) return false;
  const uint32_t* p0 = pb->points[0];
  const uint32_t* p1 = pb->points[1];
  const uint32_t* p2 = pb->points[2];
  const uint32_t* p3 = pb->points[3];
  bool fixed = l->fixed != 0;
  // Vertical first is for example (0,0) (0,5) (8,5) (8,0); horizontal first is (0,0) (8,0) (8,5)
  // (0,5). Zero width or height passes too, and no closing code or fifth point is looked at here.
  bool verticalFirst = SameCoord(p1, p0, 0, fixed) && SameCoord(p2, p1, 1, fixed) && SameCoord(p2, p3, 0, fixed) &&
                       SameCoord(p3, p0, 1, fixed);
  bool horizontalFirst = SameCoord(p1, p0, 1, fixed) && SameCoord(p2, p1, 0, fixed) &&
                         SameCoord(p2, p3, 1, fixed) && SameCoord(p3, p0, 0, fixed);
  if (!verticalFirst && !horizontalFirst) return false;
  *codes = cb;
  *points = pb;
  return true;
}

void RectangleBox(const SegmentList* l, const PointBlock* pb, float* box) {
  if (!box) return;
  // P0 and P2 are opposite corners in either drawing direction, so these two alone give the box,
  // as min x, min y, max x, max y.
  FloatPoint a = StoredPointAsReal(pb->points[0], l->fixed != 0);
  FloatPoint b = StoredPointAsReal(pb->points[2], l->fixed != 0);
  box[0] = std::min(a.x, b.x);
  box[1] = std::min(a.y, b.y);
  box[2] = std::max(a.x, b.x);
  box[3] = std::max(a.y, b.y);
}

}  // namespace

// --- headers and blocks ---------------------------------------------------------------------------

void CreateSegmentPools() {
  PageArbiterOps* a = PageArbiter();
  Allocator* d = DefaultAllocator();
  // Clears the spares as well: a spare left from earlier pools must not be handed out by the new
  // ones.
  g_seg = SegmentPools{};
  g_seg.headers = CreateRecordPool(a, d, sizeof(SegmentList), 0, 0, 0, 0);
  g_seg.codes = CreateRecordPool(a, d, sizeof(CodeBlock), 0, 0, 0, 0);
  g_seg.points = CreateRecordPool(a, d, sizeof(PointBlock), 0, 0, 0, 0);
}

void ReleaseSpareSegmentRecords() {
  if (g_seg.spareHeader) GivePooledRecord(g_seg.headers, g_seg.spareHeader);
  if (g_seg.spareCodes) GivePooledRecord(g_seg.codes, g_seg.spareCodes);
  if (g_seg.sparePoints) GivePooledRecord(g_seg.points, g_seg.sparePoints);
  // The spares now belong to their pools again; a pointer left here would let the same record be
  // handed out twice.
  g_seg.spareHeader = nullptr;
  g_seg.spareCodes = nullptr;
  g_seg.sparePoints = nullptr;
}

// Drops the pointers without giving anything back, unlike ReleaseSpareSegmentRecords.
void ForgetSegmentPools() { g_seg = SegmentPools{}; }

void CapPointBlockPoolForTest() {
  // Sets the pool's block limit to the number it has now. A spare point block, if there is one, is
  // not affected.
  if (g_seg.points) g_seg.points->maxBlocks = g_seg.points->blocks;
}

SegmentList* NewSegmentList() {
  SegmentList* l = TakeSpareOr(g_seg.headers, g_seg.spareHeader);
  *l = SegmentList{};
  // A new list starts in 16.16 form. ShiftOrUnfixSegmentList turns it into real form, and nothing
  // there turns a real list back.
  l->fixed = 1;
  return l;
}

CodeBlock* NewCodeBlock() {
  CodeBlock* b = TakeSpareOr(g_seg.codes, g_seg.spareCodes);
  *b = CodeBlock{};
  b->capacity = kBlockEntries;
  return b;
}

PointBlock* NewPointBlock() {
  PointBlock* b = TakeSpareOr(g_seg.points, g_seg.sparePoints);
  // Only the header fields are set. The points keep whatever the record held before, so entries at
  // or beyond used must not be read.
  b->next = 0;
  b->capacity = kBlockEntries;
  b->used = 0;
  return b;
}

void FreeCodeBlock(CodeBlock* block) { GiveToSpareOr(g_seg.codes, g_seg.spareCodes, block); }
void FreePointBlock(PointBlock* block) { GiveToSpareOr(g_seg.points, g_seg.sparePoints, block); }

void FreeSegmentList(SegmentList* list) {
  if (!list) return;
  for (Ref r = list->firstCodes; r;) {
    CodeBlock* b = CodesOf(r);
    // The link is read before the block is freed, since a freed record may be reused or
    // overwritten.
    r = b->next;
    FreeCodeBlock(b);
  }
  for (Ref r = list->firstPoints; r;) {
    PointBlock* b = PointsOf(r);
    r = b->next;
    FreePointBlock(b);
  }
  GiveToSpareOr(g_seg.headers, g_seg.spareHeader, list);
}

// --- lists ----------------------------------------------------------------------------------------

SegmentList* CopySegmentList(const SegmentList* list) {
  // An empty list has no copy: the caller gets null for it, just as for a null list.
  if (!list || list->codes == 0) return nullptr;
  SegmentList* copy = NewSegmentList();
  *copy = *list;
  // The struct copy brought the source's block references along. They must go before the guarded
  // part, or the cleanup would free the source's own blocks.
  copy->firstCodes = copy->firstPoints = 0;
  RunGuarded(
      [&] {
        Ref* link = &copy->firstCodes;
        for (const CodeBlock* b = CodesOf(list->firstCodes); b; b = CodesOf(b->next)) {
          CodeBlock* n = NewCodeBlock();
          *n = *b;
          // The block copy also copied a link into the source chain. It is cut before the block is
          // linked in, so the partial copy is a properly ended chain whenever a later allocation
          // fails.
          n->next = 0;
          *link = PtrToRef(n);
          link = &n->next;
        }
        link = &copy->firstPoints;
        for (const PointBlock* b = PointsOf(list->firstPoints); b; b = PointsOf(b->next)) {
          PointBlock* n = NewPointBlock();
          n->capacity = b->capacity;
          n->used = b->used;
          // Only the used entries are copied, as the rest of a point block has no defined content.
          std::memcpy(n->points, b->points, sizeof(b->points[0]) * static_cast<size_t>(b->used));
          *link = PtrToRef(n);
          link = &n->next;
        }
      },
      [&] { FreeSegmentList(copy); });
  return copy;
}

void BindCursorToList(SegmentCursor* cursor, SegmentList* list) {
  cursor->list = PtrToRef(list);
  cursor->bounded = 0;
  cursor->lastCodes = cursor->lastPoints = 0;
  if (!list) return;
  // The list stores only its first blocks, so the last ones are found by walking both chains. The
  // cursor's start and startFixed are left as they were.
  for (Ref r = list->firstCodes; r; r = CodesOf(r)->next) cursor->lastCodes = r;
  for (Ref r = list->firstPoints; r; r = PointsOf(r)->next) cursor->lastPoints = r;
}

void ClearCursorHead(SegmentCursor* cursor) {
  // Only detaches the cursor: the list is not freed, and the start point stays.
  cursor->list = 0;
  cursor->bounded = 0;
  cursor->lastCodes = cursor->lastPoints = 0;
}

void LastListPoint(const SegmentCursor* cursor, FloatPoint* out) {
  const SegmentList* l = ListOf(cursor);
  const PointBlock* last = PointsOf(cursor->lastPoints);
  // No list, no point block or an empty last block gives (0, 0). Earlier blocks are not searched.
  if (!l || !last || last->used == 0) {
    *out = FloatPoint{0.0f, 0.0f};
    return;
  }
  *out = StoredPointAsReal(last->points[last->used - 1], l->fixed != 0);
}

void UnfixSegmentList(SegmentCursor* cursor) {
  SegmentList* l = ListOf(cursor);
  if (!l || !l->fixed) return;
  ShiftOrUnfixSegmentList(l, nullptr);
  // While the list is fixed the start is kept in startFixed, so the real start has to be derived
  // from it once the list changes form.
  FixedPairToPoint(cursor->startFixed.x, cursor->startFixed.y, &cursor->start);
}

void TranslateSegmentList(SegmentList* list, const FloatPoint* offset) { ShiftOrUnfixSegmentList(list, offset); }

// With an offset, moves the box and every point; with null, only converts the points to real form.
// Returns whether the list is still fixed, which callers need to pick the matching start field.
int32_t ShiftOrUnfixSegmentList(SegmentList* list, const FloatPoint* offset) {
  bool wasFixed = list->fixed != 0;
  bool staysFixed = false;
  FixedPoint fixedOffset{0, 0};
  if (offset) {
    list->box[0] += offset->x;
    list->box[1] += offset->y;
    list->box[2] += offset->x;
    list->box[3] += offset->y;
    // A fixed list stays fixed only if the moved box still fits 16.16. A right edge of 32000 moved
    // by 1000 gives 33000, beyond the 16.16 limit of 32768, so all points become real instead.
    staysFixed = wasFixed && FitsFixed(list->box[0]) && FitsFixed(list->box[1]) && FitsFixed(list->box[2]) &&
                 FitsFixed(list->box[3]);
    if (staysFixed) PointToFixed(offset, &fixedOffset);
  }
  for (PointBlock* b = PointsOf(list->firstPoints); b; b = PointsOf(b->next)) {
    for (int32_t i = 0; i < b->used; ++i) {
      uint32_t* w = b->points[i];
      if (staysFixed) {
        // Every point lies in the moved box, so the sums stay in range.
        w[0] = static_cast<uint32_t>(static_cast<Fixed>(w[0]) + fixedOffset.x);
        w[1] = static_cast<uint32_t>(static_cast<Fixed>(w[1]) + fixedOffset.y);
        continue;
      }
      // The stored words are read in the old form; list->fixed changes only after the loop, when
      // every point has been rewritten.
      FloatPoint p = StoredPointAsReal(w, wasFixed);
      if (offset) {
        p.x += offset->x;
        p.y += offset->y;
      }
      StoreRealPoint(w, p.x, p.y);
    }
  }
  list->fixed = staysFixed ? 1 : 0;
  return list->fixed;
}

void OffsetPath(PathRecord* path, float dx, float dy) {
  if ((dx == 0.0f && dy == 0.0f) || IsPathEmpty(path)) return;
  if (PathKind(path) != kPathSegments) MaterializePath(path);
  if (!HasSegments(path)) return;
  // Storage shared with other paths is split off first, otherwise they would move too. The storage
  // is fetched again afterwards because the path may now have a different one.
  if (StorageOf(path)->refCount > 1) UnsharePathStorage(path);
  PathStorage* s = StorageOf(path);
  SegmentCursor* c = &s->cursor;
  SegmentList* l = ListOf(c);
  FloatPoint start = c->start;
  // The start is read before the translation, which may change the list from fixed to real. It is
  // then written back in whichever form the list ended up with.
  if (l->fixed) FixedPairToPoint(c->startFixed.x, c->startFixed.y, &start);
  start.x += dx;
  start.y += dy;
  FloatPoint offset{dx, dy};
  TranslateSegmentList(l, &offset);
  if (l->fixed) {
    PointToFixed(&start, &c->startFixed);
  } else {
    c->start = start;
  }
  // A region cached for the old position no longer matches the moved points.
  DropPathRegionCache(path);
  s->flags &= ~kStorageClientMark;
}

bool DropTrailingMoveTo(SegmentCursor* cursor) {
  SegmentList* l = ListOf(cursor);
  // Gives false and changes nothing unless the last code is an explicit or implicit moveto. On
  // success the header stays even if no codes remain, so callers must check the count; the box is
  // not narrowed.
  if (!l || l->codes == 0) return false;
  uint8_t* code = LastCode(cursor);
  if (!code || (*code != kSegMoveTo && *code != kSegImplicitMoveTo)) return false;
  CodeBlock* cb = CodesOf(cursor->lastCodes);
  if (!cb || cb->used == 0) {
    // The last code sits in an earlier block: drop the empty ones after it.
    while (CodesOf(cursor->lastCodes) && CodesOf(cursor->lastCodes)->used == 0)
      DropEmptyLast<CodeBlock>(&l->firstCodes, &cursor->lastCodes, FreeCodeBlock);
    cb = CodesOf(cursor->lastCodes);
  }
  --cb->used;
  --l->codes;
  while (PointsOf(cursor->lastPoints) && PointsOf(cursor->lastPoints)->used == 0)
    DropEmptyLast<PointBlock>(&l->firstPoints, &cursor->lastPoints, FreePointBlock);
  // A moveto of either kind owns exactly one point, the last stored one, so one code and one point
  // go together.
  --PointsOf(cursor->lastPoints)->used;
  --l->points;
  // Taking the entry may have emptied either last block. Dropping it keeps the cursor on a block
  // with entries, or on 0 when the chain is gone.
  DropEmptyLast<CodeBlock>(&l->firstCodes, &cursor->lastCodes, FreeCodeBlock);
  DropEmptyLast<PointBlock>(&l->firstPoints, &cursor->lastPoints, FreePointBlock);
  return true;
}

// Moves the source's blocks to the end of the destination without copying them. Unless the source
// was empty, its list is taken over or freed while its cursor still names it, so the caller must
// not go on using that cursor.
void JoinSegmentLists(SegmentCursor* source, SegmentCursor* destination) {
  SegmentList* src = ListOf(source);
  if (!src || src->codes == 0) return;
  destination->bounded = 0;
  SegmentList* dst = ListOf(destination);
  if (!dst || dst->codes == 0) {
    FreeSegmentList(dst);
    *destination = *source;
    return;
  }
  // One list can hold only one number form, so if they differ both go to real; the call does
  // nothing for the one that is real already.
  if (src->fixed != dst->fixed) {
    UnfixSegmentList(source);
    UnfixSegmentList(destination);
  }
  // The source begins with its own moveto, so a pending one at the destination's end would be a
  // subpath without segments. If that was all the destination held, the source simply replaces it.
  DropTrailingMoveTo(destination);
  if (dst->codes == 0) {
    FreeSegmentList(dst);
    *destination = *source;
    return;
  }
  if (CodeBlock* last = CodesOf(destination->lastCodes)) {
    last->next = src->firstCodes;
  } else {
    dst->firstCodes = src->firstCodes;
  }
  if (PointBlock* last = PointsOf(destination->lastPoints)) {
    last->next = src->firstPoints;
  } else {
    dst->firstPoints = src->firstPoints;
  }
  destination->lastCodes = source->lastCodes;
  destination->lastPoints = source->lastPoints;
  destination->start = source->start;
  destination->startFixed = source->startFixed;
  dst->codes += src->codes;
  dst->points += src->points;
  dst->box[0] = std::min(dst->box[0], src->box[0]);
  dst->box[1] = std::min(dst->box[1], src->box[1]);
  dst->box[2] = std::max(dst->box[2], src->box[2]);
  dst->box[3] = std::max(dst->box[3], src->box[3]);
  // The blocks now belong to the destination. Without cutting them off here, freeing the source
  // header would free them as well.
  src->firstCodes = src->firstPoints = 0;
  FreeSegmentList(src);
}

void ReverseSegmentList(SegmentCursor* cursor) {
  SegmentList* l = ListOf(cursor);
  if (!l || l->codes == 0) return;
  if (l->codes == 1) return;  // a single moveto
  DropTrailingMoveTo(cursor);
  // Kept before the chains are turned round, since the old first blocks become the cursor's last
  // ones.
  Ref oldFirstCodes = l->firstCodes;
  Ref oldFirstPoints = l->firstPoints;
  l->firstCodes = ReverseChain<CodeBlock>(l->firstCodes, [](CodeBlock* b, int32_t i, int32_t j) {
    std::swap(b->codes[i], b->codes[j]);
  });
  l->firstPoints = ReverseChain<PointBlock>(l->firstPoints, [](PointBlock* b, int32_t i, int32_t j) {
    std::swap(b->points[i][0], b->points[j][0]);
    std::swap(b->points[i][1], b->points[j][1]);
  });
  cursor->lastCodes = oldFirstCodes;
  cursor->lastPoints = oldFirstPoints;

  // Each subpath now ends at its old start code; rewrite its codes so that
  // every segment keeps its points.
  bool lastClosed = false;
  int32_t pointIndex = 0;
  int32_t lastStart = 0;
  for (CodeReader it(l); it.Valid();) {
    lastStart = pointIndex;
    // A closed subpath arrives as close, segments, moveto. Swapping the two end codes is enough:
    // move, line, curve, close reverses to close, curve, line, move and is rewritten as move,
    // curve, line, close.
    if (it.Code() == kSegClosePath) {
      it.Code() = kSegMoveTo;
      pointIndex += 1;
      it.Next();
      while (it.Valid()) {
        uint8_t c = it.Code();
        if (c == kSegMoveTo || c == kSegImplicitMoveTo) {
          it.Code() = kSegClosePath;
          it.Next();
          break;
        }
        pointIndex += PointsOfCode(c);
        it.Next();
      }
      lastClosed = true;
      continue;
    }
    // An open subpath has no close to turn into a moveto, so a moveto goes in front and each code
    // shifts one place on, over the old moveto. Move, line, curve reverses to curve, line, move
    // and becomes move, curve, line.
    uint8_t previous = it.Code();
    it.Code() = kSegMoveTo;
    pointIndex += 1;
    it.Next();
    while (it.Valid()) {
      uint8_t c = it.Code();
      it.Code() = previous;
      pointIndex += PointsOfCode(previous);
      previous = c;
      it.Next();
      if (c == kSegMoveTo || c == kSegImplicitMoveTo) break;
    }
    lastClosed = false;
  }
  PointReader p(l);
  // Skips to the first point of the last subpath, which is the cursor's new start. With subpaths
  // of 3 and 2 points lastStart is 3, so the fourth point is taken.
  for (int32_t i = 0; i < lastStart && p.Valid(); ++i) p.Next();
  if (p.Valid()) {
    const uint32_t* w = p.Point();
    if (l->fixed) {
      cursor->startFixed = FixedPoint{static_cast<Fixed>(w[0]), static_cast<Fixed>(w[1])};
    } else {
      cursor->start = StoredPointAsReal(w, false);
    }
  }
  // Any trailing moveto was dropped before the reversal, so a list that now ends in a close gets
  // its implicit moveto again.
  if (lastClosed) AppendImplicitMoveTo(cursor);
}

int32_t IsClosedRectangleList(const SegmentList* list, float* box) {
  const CodeBlock* cb;
  const PointBlock* pb;
  if (!RectangleShape(list, &cb, &pb)) return 0;
  const uint8_t* c = cb->codes;
  // Accepts move, three lines and close with 4 points, or the same followed by an implicit moveto
  // with its fifth point. The box is written only on success.
  bool ok = (list->codes == 5 && list->points == 4 && c[4] == kSegClosePath) ||
            (list->codes == 6 && list->points == 5 && c[4] == kSegClosePath && c[5] == kSegImplicitMoveTo);
  if (!ok) return 0;
  RectangleBox(list, pb, box);
  return 1;
}

// Looser than IsClosedRectangleList: three lines without a close also pass, as does a fourth line
// drawn back to the first point.
int32_t IsRectangleLikeList(const SegmentList* list, float* box) {
  const CodeBlock* cb;
  const PointBlock* pb;
  if (!RectangleShape(list, &cb, &pb)) return 0;
  const uint8_t* c = cb->codes;
  int32_t n = list->codes, pts = list->points;
  bool ok = false;
  bool fourthLine = false;  // a fifth point that must close the rectangle
  if (n == 4) {
    ok = pts == 4;
  } else if (n == 5) {
    ok = (pts == 4 || pts == 5) && (c[4] == kSegLineTo || c[4] == kSegClosePath || c[4] == kSegImplicitMoveTo);
    fourthLine = c[4] == kSegLineTo;
  } else if (n == 6) {
    ok = (pts == 5 || pts == 6) && c[4] == kSegClosePath;
  } else if (n == 7) {
    ok = pts == 6 && c[4] == kSegLineTo && c[5] == kSegClosePath;
    fourthLine = true;
  }
  // The count is tested before points[4] is read. A fourth line that ends anywhere but on P0 makes
  // the shape something other than a rectangle.
  if (ok && fourthLine) ok = pts >= 5 && SamePoint(pb->points[4], pb->points[0], list->fixed != 0);
  if (!ok) return 0;
  RectangleBox(list, pb, box);
  return 1;
}

int32_t BBoxWithoutTrailingMoveTo(const SegmentCursor* cursor, float* box) {
  const SegmentList* l = ListOf(cursor);
  if (!l || l->codes <= 1) return 0;
  uint8_t* last = LastCode(cursor);
  // Only an explicit moveto counts; a list ending in an implicit one gives 0. Unlike
  // DropTrailingMoveTo, this leaves the list unchanged, and a null box just asks the question.
  if (!last || *last != kSegMoveTo) return 0;
  if (!box) return 1;
  // The trailing moveto holds the last stored point: bound all the others.
  bool first = true;
  int32_t remaining = l->points - 1;
  for (PointReader p(l); p.Valid() && remaining > 0; p.Next(), --remaining) {
    FloatPoint q = StoredPointAsReal(p.Point(), l->fixed != 0);
    if (first) {
      box[0] = box[2] = q.x;
      box[1] = box[3] = q.y;
      first = false;
      continue;
    }
    box[0] = std::min(box[0], q.x);
    box[1] = std::min(box[1], q.y);
    box[2] = std::max(box[2], q.x);
    box[3] = std::max(box[3], q.y);
  }
  return 1;
}
