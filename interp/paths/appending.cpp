// Appending segments to a cursor (reals or 16.16, bounded by setbbox or growing the box), and readying a path record for appending by unsharing its storage.
#include "interp/paths/appending.h"

#include "interp/base/errors.h"
#include "interp/operands.h"
#include "interp/paths/derived.h"
#include "interp/paths/segments.h"

namespace {

CodeBlock* Codes(Ref r) { return RefTo<CodeBlock>(r); }
PointBlock* Points(Ref r) { return RefTo<PointBlock>(r); }

uint8_t LastCodeOf(const SegmentCursor* c) {
  const CodeBlock* b = Codes(c->lastCodes);
  return b && b->used > 0 ? b->codes[b->used - 1] : 0xFF;
}

// Room for codes (in the last code block and, when it is full, one linked
// after it) and for the points of one segment in one point block. Every
// block is had before any is linked, so a failure changes nothing.
void Reserve(SegmentCursor* c, int32_t codes, int32_t points, bool isMove) {
  if (!c->list) {
    BindCursorToList(c, NewSegmentList());
  }
  SegmentList* l = ListOf(c);
  if (isMove && l->codes > 0) {
    uint8_t last = LastCodeOf(c);
    if (last == kSegMoveTo || last == kSegImplicitMoveTo) {
      --Codes(c->lastCodes)->used;
      --Points(c->lastPoints)->used;
      --l->codes;
      --l->points;
      return;
    }
  }
  if (!isMove && l->codes == 0) RaiseUndefinedResult();
  CodeBlock* lastCodes = Codes(c->lastCodes);
  PointBlock* lastPoints = Points(c->lastPoints);
  bool needCodes = !lastCodes || lastCodes->used + codes > lastCodes->capacity;
  bool needPoints = points > 0 && (!lastPoints || lastPoints->used + points > lastPoints->capacity);
  CodeBlock* newCodes = needCodes ? NewCodeBlock() : nullptr;
  PointBlock* newPoints = nullptr;
  if (needPoints) {
    RunGuarded([&] { newPoints = NewPointBlock(); }, [&] {
      if (newCodes) FreeCodeBlock(newCodes);
    });
  }
  if (newCodes) {
    if (lastCodes) {
      lastCodes->next = PtrToRef(newCodes);
    } else {
      l->firstCodes = PtrToRef(newCodes);
    }
    // A full last block hands over at once; one with room keeps the first code.
    if (!lastCodes || lastCodes->used == lastCodes->capacity) c->lastCodes = PtrToRef(newCodes);
  }
  if (newPoints) {
    if (lastPoints) {
      lastPoints->next = PtrToRef(newPoints);
    } else {
      l->firstPoints = PtrToRef(newPoints);
    }
    c->lastPoints = PtrToRef(newPoints);
  }
}

void PushCode(SegmentCursor* c, uint8_t code) {
  CodeBlock* b = Codes(c->lastCodes);
  if (b->used == b->capacity) {
    b = Codes(b->next);
    c->lastCodes = PtrToRef(b);
  }
  b->codes[b->used++] = code;
  ++ListOf(c)->codes;
}

uint32_t* PushPoint(SegmentCursor* c) {
  PointBlock* b = Points(c->lastPoints);
  ++ListOf(c)->points;
  return b->points[b->used++];
}

void CheckBounded(const SegmentCursor* c, const float* xy, int32_t n) {
  const SegmentList* l = ListOf(c);
  if (!c->bounded || !l) return;
  for (int32_t i = 0; i < n; ++i) {
    float x = xy[2 * i], y = xy[2 * i + 1];
    if (!(l->box[0] <= x && x <= l->box[2] && l->box[1] <= y && y <= l->box[3])) RaiseRangeCheck();
  }
}

void GrowBox(SegmentCursor* c, const float* xy, int32_t n) {
  if (c->bounded) return;
  SegmentList* l = ListOf(c);
  int32_t i = 0;
  if (l->codes == 0) {
    l->box[0] = l->box[2] = xy[0];
    l->box[1] = l->box[3] = xy[1];
    i = 1;
  }
  for (; i < n; ++i) {
    float x = xy[2 * i], y = xy[2 * i + 1];
    if (x < l->box[0]) l->box[0] = x;
    if (x > l->box[2]) l->box[2] = x;
    if (y < l->box[1]) l->box[1] = y;
    if (y > l->box[3]) l->box[3] = y;
  }
}

// The bounds are checked before room is reserved, so that a refused point
// leaves the list (a trailing moveto included) as it was.
void AppendReal(SegmentCursor* c, uint8_t code, const float* xy, int32_t n) {
  bool isMove = code == kSegMoveTo;
  SegmentList* l = ListOf(c);
  if (!isMove && (!l || l->codes == 0)) RaiseUndefinedResult();
  CheckBounded(c, xy, n);
  Reserve(c, 1, n, isMove);
  GrowBox(c, xy, n);
  l = ListOf(c);
  bool fits = true;
  for (int32_t i = 0; i < 2 * n; ++i) fits = fits && FitsFixed(xy[i]);
  if (l->fixed && !fits) UnfixSegmentList(c);
  PushCode(c, code);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t* w = PushPoint(c);
    if (l->fixed) {
      w[0] = static_cast<uint32_t>(FloatToFixed(xy[2 * i]));
      w[1] = static_cast<uint32_t>(FloatToFixed(xy[2 * i + 1]));
    } else {
      StoreRealPoint(w, xy[2 * i], xy[2 * i + 1]);
    }
  }
  if (isMove) {
    if (l->fixed) {
      c->startFixed = FixedPoint{FloatToFixed(xy[0]), FloatToFixed(xy[1])};
    } else {
      c->start = FloatPoint{xy[0], xy[1]};
    }
  }
}

// 16.16 arguments go in unchanged into a fixed list; a real list, or a point
// the fixed form may not hold, takes the real path.
void AppendFixed(SegmentCursor* c, uint8_t code, const Fixed* v, int32_t n) {
  float xy[6];
  bool fits = true;
  for (int32_t i = 0; i < 2 * n; ++i) {
    xy[i] = FixedToFloat(v[i]);
    fits = fits && FitsFixed(xy[i]);
  }
  const SegmentList* l = ListOf(c);
  if ((l && !l->fixed) || !fits) {
    AppendReal(c, code, xy, n);
    return;
  }
  bool isMove = code == kSegMoveTo;
  if (!isMove && (!l || l->codes == 0)) RaiseUndefinedResult();
  CheckBounded(c, xy, n);
  Reserve(c, 1, n, isMove);
  GrowBox(c, xy, n);
  PushCode(c, code);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t* w = PushPoint(c);
    w[0] = static_cast<uint32_t>(v[2 * i]);
    w[1] = static_cast<uint32_t>(v[2 * i + 1]);
  }
  if (isMove) c->startFixed = FixedPoint{v[0], v[1]};
}

void PushStart(SegmentCursor* c) {
  const SegmentList* l = ListOf(c);
  uint32_t* w = PushPoint(c);
  if (l->fixed) {
    w[0] = static_cast<uint32_t>(c->startFixed.x);
    w[1] = static_cast<uint32_t>(c->startFixed.y);
  } else {
    StoreRealPoint(w, c->start.x, c->start.y);
  }
}

}  // namespace

void ReserveSegmentRoom(SegmentCursor* cursor, int32_t points, bool isMove) { Reserve(cursor, 1, points, isMove); }

void AppendMoveTo(float x, float y, SegmentCursor* cursor) {
  const float xy[2] = {x, y};
  AppendReal(cursor, kSegMoveTo, xy, 1);
}

void AppendLineTo(float x, float y, SegmentCursor* cursor) {
  const float xy[2] = {x, y};
  AppendReal(cursor, kSegLineTo, xy, 1);
}

void AppendCurveTo(float x1, float y1, float x2, float y2, float x3, float y3, SegmentCursor* cursor) {
  const float xy[6] = {x1, y1, x2, y2, x3, y3};
  AppendReal(cursor, kSegCurveTo, xy, 3);
}

void AppendMoveToFixed(Fixed x, Fixed y, SegmentCursor* cursor) {
  const Fixed v[2] = {x, y};
  AppendFixed(cursor, kSegMoveTo, v, 1);
}

void AppendLineToFixed(Fixed x, Fixed y, SegmentCursor* cursor) {
  const Fixed v[2] = {x, y};
  AppendFixed(cursor, kSegLineTo, v, 1);
}

void AppendCurveToFixed(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, SegmentCursor* cursor) {
  const Fixed v[6] = {x1, y1, x2, y2, x3, y3};
  AppendFixed(cursor, kSegCurveTo, v, 3);
}

void AppendClosePath(SegmentCursor* cursor) {
  const SegmentList* l = ListOf(cursor);
  if (!l || l->codes == 0) RaiseUndefinedResult();
  if (LastCodeOf(cursor) == kSegImplicitMoveTo) return;
  // Both codes at once: a closepath is always followed by its implicit moveto.
  Reserve(cursor, 2, 1, false);
  PushCode(cursor, kSegClosePath);
  PushCode(cursor, kSegImplicitMoveTo);
  PushStart(cursor);
}

void AppendImplicitMoveTo(SegmentCursor* cursor) {
  Reserve(cursor, 1, 1, false);
  PushCode(cursor, kSegImplicitMoveTo);
  PushStart(cursor);
}

void UnsharePathStorage(PathRecord* path) {
  DropPathRegionCache(path);
  PathStorage* old = StorageOf(path);
  PathRecord fresh{};
  PathStorage* s = NewPathStorage(&fresh);
  RunGuarded(
      [&] {
        const SegmentList* l = ListOf(&old->cursor);
        if (l && l->codes > 0) {
          BindCursorToList(&s->cursor, CopySegmentList(l));
          s->cursor.start = old->cursor.start;
          s->cursor.startFixed = old->cursor.startFixed;
        }
      },
      [&] { ClearPathRecord(&fresh); });
  --old->refCount;
  path->record = fresh.record;
}

void PreparePathForAppend(PathRecord* path, int32_t needPoint) {
  if (PathKind(path) != kPathSegments) MaterializePath(path);
  if (!path->record) NewPathStorage(path);
  if (StorageOf(path)->refCount > 1) UnsharePathStorage(path);
  if (needPoint && !HasSegments(path)) RaiseNoCurrentPoint();
  DropPathRegionCache(path);
  // The cached rectangle answer no longer holds once segments change.
  path->flags &= ~(kPathIsRectangle | kPathRectangleKnown);
}
