// Path painting: the fill, rectangle-fill and stroke procedures of the PDF device, their display-list elements and the path writer.
#include "pdfout/content/pathpaint.h"

#include <cmath>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/paths/derived.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/pathwalk.h"
#include "interp/paths/strokeparams.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/content/clipstate.h"
#include "pdfout/content/colorops.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/content/textshow.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/resources/gsresources.h"

namespace {

// RectangleAt takes at most six entries (moveto, three lines, a line back, closepath) and looks no
// further than the sixth. A full ring of seven thus holds a whole rectangle with its lookahead, so
// PartialFlush doesn't judge one on missing entries.
constexpr int32_t kRingEntries = 7;
// Tested between paths in WritePDFPath, not inside one, so a single path of 200 segments still
// goes out under one operator.
constexpr int32_t kSegmentsPerOperator = 128;
// Serves two measures: the length below which a component counts as zero, and the allowed
// difference between two x/y ratios.
constexpr float kCollinearTolerance = 0.0005f;
constexpr int32_t kPathBlock = 8;

// The order matters: IsDrawn tests the range from kSegLine to kSegCurve, so a new drawing type
// must go inside it.
enum : int32_t { kSegMove = 0, kSegLine = 1, kSegV = 2, kSegY = 3, kSegCurve = 4, kSegClose = 5 };

// Points are already transformed by the writer's matrix. Moves, lines and closes fill c1 and c2
// with a copy of an end point, so the type decides which points mean something.
struct SegmentEntry {
  FloatPoint from;  // the current point before the segment
  FloatPoint p;     // end point
  FloatPoint c1, c2;
  int32_t type;
};

// Collects segments from the path callbacks in a small ring before they are written, because
// merging lines, dropping movetos and finding rectangles need later segments to be known. The
// callbacks add entries through Append, which flushes a full ring; Finish writes the rest and the
// painting operator. What has been written can no longer be merged away and is remembered through
// lastWritten alone.
struct PathWriter {
  Matrix m;
  StreamRecord* out;
  // Entries appended since the last painting operator. Merges that take entries back lower it too,
  // so it must change together with count.
  int32_t segments;
  SegmentEntry ring[kRingEntries];
  // Index of the oldest pending entry; the live entries are the count slots from here, wrapping at
  // the end of the array.
  int32_t first;
  int32_t count;
  const char* openOperator;
  const char* closedOperator;
  bool stroke;
  // Set when a path end that meets another looks the same whether joined or capped. It lets
  // MergeBefore drop a moveto at a corner and RectangleAt accept a stroked outline that returns to
  // its start without a closepath.
  bool joinFreely;
  FloatPoint current;
  FloatPoint subpathStart;
  // A copy, since the ring slot is reused. LastEntry and MergeBefore consult it when no pending
  // entry precedes the new one.
  SegmentEntry lastWritten;
  bool haveLastWritten;
};

// Equal as reals, or equal in thousandths rounded half away from zero.
bool Same(float a, float b) {
  // Rounding sets the boundary, not distance: 1.0001 and 1.0004 both give 1000 and match, while
  // 1.0004 and 1.0006 give 1000 and 1001 and don't. Thousandths are also the precision Num writes.
  if (a == b) return true;
  return std::round(static_cast<double>(a) * 1000.0) == std::round(static_cast<double>(b) * 1000.0);
}
bool SamePoint(const FloatPoint& a, const FloatPoint& b) { return Same(a.x, b.x) && Same(a.y, b.y); }

// Index 0 is the oldest entry. Index count is the next free slot while the ring has room; in a
// full ring it would wrap onto the oldest, so Append flushes first.
SegmentEntry& At(PathWriter* w, int32_t i) { return w->ring[(w->first + i) % kRingEntries]; }

void Num(PathWriter* w, const FloatPoint& p) {
  StreamPrintf(w->out, "%^1.3f %^1.3f ", static_cast<double>(p.x), static_cast<double>(p.y));
}

// Writes one entry as its PDF path operator. The v form leaves out the first control point because
// it equals the current point, and the y form leaves out the second because it equals the end
// point.
void WriteEntry(PathWriter* w, const SegmentEntry& e) {
  switch (e.type) {
    case kSegMove: Num(w, e.p); StreamPutString("m\r\n", w->out); break;
    case kSegLine: Num(w, e.p); StreamPutString("l\r\n", w->out); break;
    case kSegV: Num(w, e.c2); Num(w, e.p); StreamPutString("v\r\n", w->out); break;
    case kSegY: Num(w, e.c1); Num(w, e.p); StreamPutString("y\r\n", w->out); break;
    case kSegCurve: Num(w, e.c1); Num(w, e.c2); Num(w, e.p); StreamPutString("c\r\n", w->out); break;
    default: StreamPutString("h\r\n", w->out); break;
  }
  w->lastWritten = e;
  w->haveLastWritten = true;
}

// Writes the oldest n pending entries.
void WriteOldest(PathWriter* w, int32_t n) {
  for (int32_t i = 0; i < n && w->count > 0; ++i) {
    WriteEntry(w, At(w, 0));
    w->first = (w->first + 1) % kRingEntries;
    --w->count;
  }
}

// Removes the oldest n entries without writing them, for a rectangle already written as a whole. n
// must not exceed count.
void Drop(PathWriter* w, int32_t n) {
  w->first = (w->first + n) % kRingEntries;
  w->count -= n;
}

// q lies on the closing edge from p3 toward p0, p0 included.
bool OnClosingEdge(const FloatPoint& p3, const FloatPoint& p0, const FloatPoint& q) {
  // Both comparisons accept a value that is equal in thousandths, so a point rounded slightly past
  // a corner still lies on the edge.
  auto between = [](float v, float a, float b) {
    float lo = a < b ? a : b, hi = a < b ? b : a;
    return (v >= lo || Same(v, lo)) && (v <= hi || Same(v, hi));
  };
  // The edge must be vertical here or horizontal below. With p3 at (0,10) and p0 at (0,0), a point
  // (0,4) or (0,0) is accepted, (0,10) is refused as no step at all, and (0,-1) overshoots.
  if (Same(p3.x, p0.x)) return Same(q.x, p0.x) && between(q.y, p3.y, p0.y) && !Same(q.y, p3.y);
  if (Same(p3.y, p0.y)) return Same(q.y, p0.y) && between(q.x, p3.x, p0.x) && !Same(q.x, p3.x);
  return false;
}

// The number of entries from index i taken as one rectangle (0: none); the
// rectangle's numbers in out.
int32_t RectangleAt(PathWriter* w, int32_t i, float out[4]) {
  if (i + 4 > w->count) return 0;
  const SegmentEntry& e0 = At(w, i);
  if (e0.type != kSegMove || At(w, i + 1).type != kSegLine || At(w, i + 2).type != kSegLine ||
      At(w, i + 3).type != kSegLine)
    return 0;
  FloatPoint p0 = e0.p, p1 = At(w, i + 1).p, p2 = At(w, i + 2).p, p3 = At(w, i + 3).p;
  // Named after the first side: it runs up or down in one case and sideways in the other. Sides
  // that aren't parallel to the axes fail both tests, since the re operator can't express them.
  bool vertical = Same(p1.x, p0.x) && Same(p2.y, p1.y) && Same(p3.x, p2.x) && Same(p3.y, p0.y);
  bool horizontal = Same(p1.y, p0.y) && Same(p2.x, p1.x) && Same(p3.y, p2.y) && Same(p3.x, p0.x);
  if (!vertical && !horizontal) return 0;
  int32_t taken = 4;
  const SegmentEntry* next = i + 4 < w->count ? &At(w, i + 4) : nullptr;
  const SegmentEntry* after = i + 5 < w->count ? &At(w, i + 5) : nullptr;
  // A fill closes its subpath implicitly, so four corners are enough, and a last line along the
  // closing edge adds no area.
  if (!w->stroke) {
    if (!next || next->type == kSegMove) {
      taken = 4;
    } else if (next->type == kSegClose) {
      taken = 5;
    } else if (next->type == kSegLine && OnClosingEdge(p3, p0, next->p)) {
      taken = after && after->type == kSegClose ? 6 : 5;
    } else {
      return 0;
    }
  } else {
    // A stroked rectangle must really be closed, because re joins the last corner, whereas an open
    // outline has two caps there.
    if (next && next->type == kSegClose) {
      taken = 5;
    } else if (next && next->type == kSegLine && SamePoint(next->p, p0) && after && after->type == kSegClose) {
      taken = 6;
    } else if (w->joinFreely && next && next->type == kSegLine && SamePoint(next->p, p0) &&
               (!after || after->type == kSegMove)) {
      taken = 5;
    } else {
      return 0;
    }
  }
  float xmin = p0.x < p2.x ? p0.x : p2.x;
  float xmax = p0.x < p2.x ? p2.x : p0.x;
  float ymin = p0.y < p2.y ? p0.y : p2.y;
  float ymax = p0.y < p2.y ? p2.y : p0.y;
  // The sign of this cross product is the turning direction at p1, which the written rectangle
  // must keep, as the nonzero rule depends on it when subpaths overlap. The width stays positive
  // and the height carries the sign. Corners (0,0), (0,5), (10,5) give 0*0 - 5*10 = -50, so the
  // result is 0 5 10 -5: it starts at the top and runs clockwise.
  double cross = (static_cast<double>(p1.x) - p0.x) * (static_cast<double>(p2.y) - p1.y) -
                 (static_cast<double>(p1.y) - p0.y) * (static_cast<double>(p2.x) - p1.x);
  out[0] = xmin;
  out[2] = xmax - xmin;
  if (cross >= 0) {
    out[1] = ymin;
    out[3] = ymax - ymin;
  } else {
    out[1] = ymax;
    out[3] = ymin - ymax;
  }
  return taken;
}

void WriteRectangle(PathWriter* w, const float r[4]) {
  StreamPrintf(w->out, "%^1.3f %^1.3f %^1.3f %^1.3f re\r\n", static_cast<double>(r[0]), static_cast<double>(r[1]),
               static_cast<double>(r[2]), static_cast<double>(r[3]));
}

// Makes room in a full ring.
void PartialFlush(PathWriter* w) {
  float r[4];
  // A rectangle at the front goes out whole, before any rule below could split it into single
  // segments.
  if (int32_t taken = RectangleAt(w, 0, r)) {
    WriteRectangle(w, r);
    // Must be read before Drop, which shifts what the index refers to.
    w->lastWritten = At(w, taken - 1);
    w->haveLastWritten = true;
    Drop(w, taken);
    return;
  }
  // Flushing up to the next moveto puts that subpath at the front, where it can still be
  // recognised as a rectangle. The search starts at 1 because a moveto at 0 would write nothing
  // and free no slot.
  for (int32_t i = 1; i < w->count; ++i) {
    if (At(w, i).type == kSegMove) {
      WriteOldest(w, i);
      return;
    }
  }
  for (int32_t i = 0; i < w->count; ++i) {
    if (At(w, i).type == kSegClose) {
      WriteOldest(w, i + 1);
      return;
    }
  }
  // One long open subpath: five of seven entries go out. The last two stay because MergeBefore may
  // still take back the last entry or the last two.
  WriteOldest(w, w->count - 2);
}

// The entry's from point must have been worked out by MergeBefore already, since a merge shortens
// the ring and changes the slot used here.
void Append(PathWriter* w, const SegmentEntry& e) {
  if (w->count == kRingEntries) PartialFlush(w);
  At(w, w->count) = e;
  ++w->count;
  ++w->segments;
}

// The last entry, pending or written; null when none.
const SegmentEntry* LastEntry(PathWriter* w) {
  if (w->count > 0) return &At(w, w->count - 1);
  return w->haveLastWritten ? &w->lastWritten : nullptr;
}

bool IsDrawn(int32_t type) { return type >= kSegLine && type <= kSegCurve; }

// The direction in which a segment arrives at its end. A curve arrives along the line from its
// second control point, or from the first if the second coincides with the end; if both do, the
// chord is used.
FloatPoint Direction(const SegmentEntry& e) {
  FloatPoint from = e.from;
  if (e.type == kSegV || e.type == kSegY || e.type == kSegCurve) {
    if (!SamePoint(e.c2, e.p)) from = e.c2;
    else if (!SamePoint(e.c1, e.p)) from = e.c1;
  }
  return FloatPoint{e.p.x - from.x, e.p.y - from.y};
}

// True for vectors pointing the same way, not merely parallel, because merging a line that doubles
// back would lose the part beyond the turn. (10,5) and (4,2) both have ratio 2 and match; (10,5)
// and (-4,-2) fail the sign test.
bool Collinear(const FloatPoint& a, const FloatPoint& b) {
  bool aVertical = std::fabs(a.x) < kCollinearTolerance, bVertical = std::fabs(b.x) < kCollinearTolerance;
  bool aHorizontal = std::fabs(a.y) < kCollinearTolerance, bHorizontal = std::fabs(b.y) < kCollinearTolerance;
  if (aVertical && bVertical) return !aHorizontal && !bHorizontal && (a.y > 0) == (b.y > 0);
  if (aHorizontal && bHorizontal) return (a.x > 0) == (b.x > 0);
  // A vector along an axis doesn't match a slanted one. This also keeps tiny y components out of
  // the division below.
  if (aVertical || bVertical || aHorizontal || bHorizontal) return false;
  if ((a.x > 0) != (b.x > 0) || (a.y > 0) != (b.y > 0)) return false;
  return std::fabs(static_cast<double>(a.x) / a.y - static_cast<double>(b.x) / b.y) < kCollinearTolerance;
}

// The straight-line merge before a segment towards target; answers the
// point the new segment starts from.
FloatPoint MergeBefore(PathWriter* w, const FloatPoint& target, bool newIsLine) {
  // With nothing pending there is no entry to take back.
  if (w->count == 0) return w->current;
  SegmentEntry& last = At(w, w->count - 1);
  if (newIsLine && last.type == kSegLine) {
    FloatPoint d1{last.p.x - last.from.x, last.p.y - last.from.y};
    FloatPoint d2{target.x - last.p.x, target.y - last.p.y};
    // A line that goes straight on replaces the pending one: (0,0) to (5,0) followed by (9,0)
    // becomes a single line from (0,0) to (9,0). Returning the old start keeps the direction of a
    // long chain measured from its first point.
    if (Collinear(d1, d2)) {
      FloatPoint start = last.from;
      --w->count;
      --w->segments;
      return start;
    }
    return w->current;
  }
  // From here on the last entry is a moveto, and the question is whether it lands where the
  // previous drawn segment ended, which makes it removable.
  if (last.type != kSegMove) return w->current;
  const SegmentEntry* before = w->count >= 2 ? &At(w, w->count - 2) : (w->haveLastWritten ? &w->lastWritten : nullptr);
  bool beforePending = w->count >= 2;
  if (!before || !IsDrawn(before->type)) return w->current;
  if (std::fabs(last.p.x - before->p.x) >= kCollinearTolerance ||
      std::fabs(last.p.y - before->p.y) >= kCollinearTolerance)
    return w->current;
  FloatPoint d1 = Direction(*before);
  FloatPoint d2{target.x - last.p.x, target.y - last.p.y};
  bool collinear = Collinear(d1, d2);
  // Both the moveto and the line before it are replaced by one longer line. This needs the earlier
  // line to be pending still, as a written one can't be extended.
  if (collinear && newIsLine && before->type == kSegLine && beforePending) {
    FloatPoint start = before->from;
    w->count -= 2;
    w->segments -= 2;
    return start;
  }
  // Only the moveto goes, so the new segment continues the old subpath. When the directions
  // differ, this would put a join where two caps were, hence the demand for joinFreely.
  if (collinear || w->joinFreely) {
    --w->count;
    --w->segments;
  }
  return w->current;
}

FloatPoint Transformed(PathWriter* w, float x, float y) {
  FloatPoint p;
  TransformPoint(x, y, &w->m, &p);
  return p;
}

void LineTo(PathWriter* w, const FloatPoint& p) {
  const SegmentEntry* last = LastEntry(w);
  // A repeated point after a drawn segment adds nothing. After a moveto it is kept, because a
  // zero-length line can still paint a dot with round caps.
  if (last && IsDrawn(last->type) && SamePoint(p, last->p)) return;
  FloatPoint from = MergeBefore(w, p, true);
  SegmentEntry e{from, p, p, p, kSegLine};
  Append(w, e);
  w->current = p;
}

void OnMoveTo(float x, float y, void* user) {
  auto* w = static_cast<PathWriter*>(user);
  FloatPoint p = Transformed(w, x, y);
  // The moveto is appended without any test; whether it is superfluous depends on the next
  // segment, so MergeBefore decides then.
  Append(w, SegmentEntry{w->current, p, p, p, kSegMove});
  w->current = p;
  w->subpathStart = p;
}

void OnLineTo(float x, float y, void* user) {
  auto* w = static_cast<PathWriter*>(user);
  LineTo(w, Transformed(w, x, y));
}

void OnCurveTo(float x1, float y1, float x2, float y2, float x3, float y3, void* user) {
  auto* w = static_cast<PathWriter*>(user);
  FloatPoint c1 = Transformed(w, x1, y1), c2 = Transformed(w, x2, y2), p = Transformed(w, x3, y3);
  bool firstAtStart = SamePoint(c1, w->current);
  bool secondAtEnd = SamePoint(c2, p);
  // With both control points on the end points the curve is a straight line, and as such it can
  // join the line merging and the rectangle search.
  if (firstAtStart && secondAtEnd) {
    LineTo(w, p);
    return;
  }
  SegmentEntry e{};
  if (firstAtStart) {
    // The curve leaves its start towards c2 when c1 lies on that start, so c2 gives the direction
    // to compare. Passing false keeps MergeBefore from removing an earlier line: a curve can take
    // away a moveto, nothing more.
    e.from = MergeBefore(w, c2, false);
    e.type = kSegV;
  } else {
    e.from = MergeBefore(w, c1, false);
    e.type = secondAtEnd ? kSegY : kSegCurve;
  }
  e.c1 = c1;
  e.c2 = c2;
  e.p = p;
  Append(w, e);
  w->current = p;
}

void OnClosePath(void* user) {
  auto* w = static_cast<PathWriter*>(user);
  FloatPoint p = w->current;
  // The closing entry ends at the start of the subpath, which also becomes the current point, so a
  // segment that follows without a moveto begins there.
  Append(w, SegmentEntry{p, w->subpathStart, p, p, kSegClose});
  w->current = w->subpathStart;
}

// Writes every pending entry and the painting operator.
void Finish(PathWriter* w) {
  // A final closepath is left to the painting operator where it has a closing form, such as s for
  // S, instead of a separate h.
  bool closed = w->count > 0 && At(w, w->count - 1).type == kSegClose;
  int32_t i = 0;
  while (i < w->count) {
    float r[4];
    int32_t taken = RectangleAt(w, i, r);
    if (taken) {
      WriteRectangle(w, r);
      // Here i moves on while first stays put, so RectangleAt can look for a rectangle at each
      // position, not just at the front.
      i += taken;
      continue;
    }
    if (closed && i == w->count - 1) break;
    WriteEntry(w, At(w, i));
    ++i;
  }
  w->first = 0;
  w->count = 0;
  StreamPutString(closed ? w->closedOperator : w->openOperator, w->out);
  StreamPutString("\r\n", w->out);
  w->segments = 0;
  // The painting operator ends the path: a path that follows starts anew
  // with its moveto, which no merge may take away, and no lineto is
  // measured against a segment of the painted path.
  w->haveLastWritten = false;
}

// Paths are copied following one reference.
PathRecord* PaintedPath(PathRecord* p) {
  return PathKind(p) == kPathKindReference && p->record ? ReferencedPath(p) : p;
}

void RetainObject(ContentElement* e) { RetainPooledObject(e); }

// Callers use the result without a null test, as a missing state raises an error here.
PDFPageContentState* StateOf(PDFDevice* device) {
  PDFPageContentState* s = PDFDeviceContentState(device);
  if (!s) PDFRaiseLimitCheck();
  return s;
}

// The returned object carries one added reference, which belongs to the element it is stored in
// and is given up by that element's release procedure.
ContentElement* CurrentObject(PDFPageContentState* s, ContentElementClass* c, const PDFPaintOperands* paint) {
  ContentElement* e = GetContentGState(s, c, paint);
  if (!e) PDFRaiseLimitCheck();
  RetainObject(e);
  return e;
}

PathElement* NewPathElement() {
  auto* e = reinterpret_cast<PathElement*>(AllocPooledObject(&g_pathClass));
  if (!e) PDFRaiseLimitCheck();
  // Clears everything behind the common header. With a path count of zero, an element that is
  // released before it gets a path has no records to free.
  std::memset(reinterpret_cast<uint8_t*>(e) + sizeof(ContentElement), 0, sizeof(PathElement) - sizeof(ContentElement));
  e->head.next = e->head.previous = nullptr;
  RetainPooledObject(&e->head);
  SetIdentityMatrix(&e->cmMatrix);
  SetIdentityMatrix(&e->pointMatrix);
  return e;
}

void AddPath(PathElement* e, PathRecord* path) {
  if (e->pathCount == e->pathCapacity) {
    int32_t capacity = e->pathCapacity + kPathBlock;
    // Pointer and capacity change only after the resize succeeds, so on failure the element still
    // describes its old array.
    auto* grown = static_cast<PathRecord**>(PDFResize(e->paths, static_cast<uint32_t>(capacity) * sizeof(PathRecord*)));
    if (!grown) PDFRaiseLimitCheck();
    e->paths = grown;
    e->pathCapacity = capacity;
  }
  // Ownership of the record passes to the element here and not earlier, which is why the caller
  // frees its copy when this procedure raises.
  e->paths[e->pathCount++] = path;
}

// The clip object and the visibility of a mark with these device corners;
// 0 drops the mark.
int32_t Visibility(PDFPageContentState* s, const PDFPaintOperands* paint, const PDFCorners& corners,
                   ContentElement** clip) {
  ContentElement* c = GetContentGState(s, &g_clipClass, paint);
  if (!c) PDFRaiseLimitCheck();
  int32_t v = MarkVisibility(s->device, c, &corners);
  // The reference is taken only for a mark that will be painted, so callers may return at once on
  // kMarkInvisible with nothing to release.
  if (v != kMarkInvisible) {
    RetainObject(c);
    *clip = c;
  }
  return v;
}

// How far a stroke reaches beyond its path in device space: half the line
// width through the matrix, times the miter limit under miter joins (at
// least a square cap's diagonal), and a pixel more.
float StrokeReach(const PDFPaintOperands* paint) {
  const StrokeParams& p = *paint->line;
  const Matrix* m = paint->ctm;
  // The root of the summed squares is at least as large as the matrix's greatest stretch, so the
  // reach may be too large but not too small. For the identity it is 1.414.
  double norm = std::sqrt(static_cast<double>(m->a) * m->a + static_cast<double>(m->b) * m->b +
                          static_cast<double>(m->c) * m->c + static_cast<double>(m->d) * m->d);
  // With the identity matrix, width 2 and miter limit 10, half is 1.414 and the reach is about
  // 15.1; with a round join it is about 3. A zero width counts as one device unit to each side.
  double half = p.lineWidth > 0 ? p.lineWidth * 0.5 * norm : 1.0;
  uint32_t join = (p.flags & kStrokeJoinMask) >> kStrokeJoinShift;
  double factor = join == 0 && p.miterLimit > 1.4143f ? p.miterLimit : 1.4143;
  return static_cast<float>(half * factor + 1.0);
}

void MarkExtGStateUsed(PDFDevice* device, ContentElement* ext) {
  if (ext) MarkResourceUsed(device, ExtGStateObjectResource(ext));
}

// A charpath mark's element takes the mark's visibility, its clip when it
// crosses one, and the current colour or line state and ExtGState.
template <class E>
void TakeMarkObjects(PDFPageContentState* s, PDFDevice* device, const PDFPaintOperands* paint, E* e, bool stroke,
                     int32_t visibility, ContentElement*& clip) {
  e->visibility = visibility;
  // Clearing clip tells the caller that its reference now belongs to the element. For other
  // visibilities it stays with the caller, who must release it.
  if (visibility == kMarkCrossesClip) {
    e->clip = clip;
    clip = nullptr;
  }
  if (stroke) {
    e->lineState = CurrentObject(s, &g_lineStateClass, paint);
    MarkResourceUsedHere(device, reinterpret_cast<LineStateObject*>(e->lineState)->color);
  } else {
    e->fillColor = CurrentObject(s, &g_fillColorClass, paint);
    MarkResourceUsedHere(device, reinterpret_cast<FillColorObject*>(e->fillColor)->color);
  }
  e->extGState = CurrentObject(s, &g_extGStateClass, paint);
  MarkExtGStateUsed(device, e->extGState);
}

bool PaintCharPathText(PDFPageContentState* s, PDFDevice* device, const PDFPaintOperands* paint, bool stroke,
                       int32_t visibility, ContentElement*& clip);

// A recording of several text elements is painted through one charpath
// element (kind 64) that holds the recording and the mark's objects.
void PaintCharPathElement(PDFPageContentState* s, PDFDevice* device, const PDFPaintOperands* paint,
                          ClientRecord* client, bool stroke, int32_t visibility, ContentElement*& clip) {
  CharPathElement* e = nullptr;
  // The second callable undoes the first after an error: it gives back the clip if no element has
  // taken it, and the element with whatever it holds so far.
  RunGuarded(
      [&] {
        e = reinterpret_cast<CharPathElement*>(AllocPooledObject(&g_charPathClass));
        if (!e) PDFRaiseLimitCheck();
        std::memset(reinterpret_cast<uint8_t*>(e) + sizeof(ContentElement), 0,
                    sizeof(CharPathElement) - sizeof(ContentElement));
        e->head.next = e->head.previous = nullptr;
        RetainObject(&e->head);
        client->retain(client);
        e->recording = client;
        TakeMarkObjects(s, device, paint, e, stroke, visibility, clip);
        AddContentElement(s, &e->head);
      },
      [&] {
        if (clip) ReleasePooledObject(clip);
        clip = nullptr;
        if (e) ReleasePooledObject(&e->head);
      });
  // Still set when the mark doesn't cross its clip, as TakeMarkObjects then left the reference
  // here.
  if (clip) ReleasePooledObject(clip);
  clip = nullptr;
}

void PaintPath(PDFDevice* device, const PDFPaintOperands* paint, bool stroke, int32_t evenOdd) {
  // Marks that paint nothing leave before the output file is opened or any state is touched.
  if (PDFDeviceSuppressed(device) || IsClipPathEmpty(paint->clip) || PDFColorPaintsNothing(paint)) return;
  EnsurePDFFileOpen();
  PDFPageContentState* s = StateOf(device);
  PathRecord* path = PaintedPath(paint->path);
  if (IsPathEmpty(path)) return;
  float box[4];
  CopyPathBBox(path, box);
  // A stroke's paint reaches past its path: a box of the path alone would
  // leave a stroke along the clip's edge unclipped, or drop one just outside.
  if (stroke) {
    float r = StrokeReach(paint);
    box[0] -= r;
    box[1] -= r;
    box[2] += r;
    box[3] += r;
  }
  PDFCorners corners;
  RectCorners(PDFBox{box[0], box[1], box[2], box[3]}, &corners);
  ContentElement* clip = nullptr;
  int32_t visibility = Visibility(s, paint, corners, &clip);
  if (visibility == kMarkInvisible) return;
  // Text goes first; false means that the outline is painted as an ordinary path below, with the
  // clip reference still held here.
  if (PaintCharPathText(s, device, paint, stroke, visibility, clip)) return;
  PathElement* e = nullptr;
  RunGuarded(
      [&] {
        e = NewPathElement();
        // An ordinary path keeps its clip object whatever its visibility. Clearing the local at
        // once prevents a second release if a later step raises.
        e->clip = clip;
        clip = nullptr;
        e->visibility = visibility;
        e->evenOdd = stroke ? 0 : evenOdd;
        e->flatness = paint->flatness;
        // The element outlives this call, so it needs a path record of its own. The inner guard
        // covers the moment when the copy exists but AddPath hasn't taken it over.
        PathRecord* copy = ClonePathRecord(path);
        if (!copy) PDFRaiseLimitCheck();
        RunGuarded([&] { AddPath(e, copy); }, [&] { FreePathRecord(copy); });
        if (stroke) {
          // User space to PDF space without the translation, since only the shape of the pen
          // matters here.
          Matrix m;
          ConcatMatrices(paint->ctm, PDFDeviceMatrix(device), &m);
          m.tx = m.ty = 0.0f;
          if (ClassifyMatrix(&m) == 1) {
            // Dividing by the root of the determinant leaves a matrix of determinant 1 or -1,
            // which carries distortion but no scale. For m = (2,0,0,8) the determinant is 16, sc
            // is 4 and cm becomes (0.5,0,0,2).
            double sc = std::sqrt(std::fabs(static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c));
            Matrix cm{static_cast<float>(m.a / sc), static_cast<float>(m.b / sc), static_cast<float>(m.c / sc),
                      static_cast<float>(m.d / sc), 0.0f, 0.0f};
            Matrix inverse;
            InvertMatrix(&cm, &inverse);
            e->ownMatrix = 1;
            e->cmMatrix = cm;
            // Points are written through the inverse of cm, so that the cm operator emitted before
            // them puts them back where the device matrix alone would. Only the pen stays
            // distorted.
            ConcatMatrices(PDFDeviceMatrix(device), &inverse, &e->pointMatrix);
          }
          // The line colour isn't marked as used here; FinishPathElement does that, which also
          // covers a line state taken over by AbsorbStroke.
          e->lineState = CurrentObject(s, &g_lineStateClass, paint);
        } else {
          e->fillColor = CurrentObject(s, &g_fillColorClass, paint);
          MarkResourceUsedHere(device, reinterpret_cast<FillColorObject*>(e->fillColor)->color);
        }
        e->extGState = CurrentObject(s, &g_extGStateClass, paint);
        MarkExtGStateUsed(device, e->extGState);
        AddContentElement(s, &e->head);
      },
      [&] {
        if (clip) ReleasePooledObject(clip);
        if (e) ReleasePooledObject(&e->head);
      });
}

// A path made by charpath whose recording holds one text element is painted
// as that text: filled or stroked, with the mark's clip and state.
bool PaintCharPathText(PDFPageContentState* s, PDFDevice* device, const PDFPaintOperands* paint, bool stroke,
                       int32_t visibility, ContentElement*& clip) {
  ClientRecord* client = GetPathClientData(paint->path);
  PDFPageContentState* recording = client ? CharPathRecordingState(client) : nullptr;
  // False makes PaintPath treat the mark as a plain outline. A recording that doesn't begin with
  // text ends up there.
  if (!recording || recording->elementCount < 1 || !recording->head || recording->head->kind != &g_textClass)
    return false;
  if (recording->elementCount > 1) {
    PaintCharPathElement(s, device, paint, client, stroke, visibility, clip);
    return true;
  }
  auto* text = reinterpret_cast<TextElement*>(recording->head);
  // Text with state objects of its own isn't repainted this way, because TakeMarkObjects would
  // overwrite those fields in the copy.
  if (text->lineState || text->fillColor || text->extGState) return false;
  TextElement* e = nullptr;
  RunGuarded(
      [&] {
        e = CopyTextElement(text);
        e->charPathCopy = 1;
        TakeMarkObjects(s, device, paint, e, stroke, visibility, clip);
        AddContentElement(s, &e->head);
      },
      [&] {
        if (clip) ReleasePooledObject(clip);
        clip = nullptr;
        if (e) ReleasePooledObject(&e->head);
      });
  if (clip) ReleasePooledObject(clip);
  return true;
}

// Exact, unlike Same: an open cm may be reused only for the very matrix that was written.
bool SameMatrix(const Matrix& a, const Matrix& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

// Two separate objects describing the same clip count as equal; null matches nothing but null.
bool ClipObjectsEqual(const ContentElement* a, const ContentElement* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return SameClipState(reinterpret_cast<const ClipStateRecord*>(a), reinterpret_cast<const ClipStateRecord*>(b));
}

// A fill followed by a stroke of the same path becomes one fill-and-stroke.
int32_t AbsorbStroke(ContentElement* lastElement, ContentElement* addedElement, PDFPageContentState*) {
  if (lastElement->kind != &g_pathClass || addedElement->kind != &g_pathClass) return 0;
  auto* last = reinterpret_cast<PathElement*>(lastElement);
  auto* added = reinterpret_cast<PathElement*>(addedElement);
  // Compares pointers, so both marks must share the same objects. Equal contents in different
  // objects don't qualify.
  if (last->extGState != added->extGState || last->clip != added->clip) return 0;
  // The earlier element must be a fill without a stroke, holding one path, and the later one must
  // bring a line state.
  if (last->lineState || !added->lineState || last->pathCount != 1) return 0;
  if (last->flatness != added->flatness || !IsCurrentPathStorage(last->paths[0])) return 0;
  // The added element keeps its own reference, so the surviving one needs another.
  RetainObject(added->lineState);
  last->lineState = added->lineState;
  // The stroke's matrices come along with it, so from now on the fill is also written through
  // pointMatrix under the emitted cm.
  last->ownMatrix = added->ownMatrix;
  last->cmMatrix = added->cmMatrix;
  last->pointMatrix = added->pointMatrix;
  return 1;
}

ContentAbsorbLink g_absorbStroke = {nullptr, AbsorbStroke};

}  // namespace

// --- the procedures ------------------------------------------------------------------------------

void PDFFill(PDFDevice* device, int32_t evenOdd, const PDFPaintOperands* paint) {
  PaintPath(device, paint, false, evenOdd);
}

void PDFStroke(PDFDevice* device, const PDFPaintOperands* paint) { PaintPath(device, paint, true, 0); }

void PDFRectFill(PDFDevice* device, float x, float y, float width, float height, const PDFPaintOperands* paint) {
  if (PDFDeviceSuppressed(device) || PDFColorPaintsNothing(paint)) return;
  EnsurePDFFileOpen();
  PDFPageContentState* s = StateOf(device);
  // Turns a negative extent into a positive one over the same area: x 10 with width -4 becomes x 6
  // with width 4.
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  PDFCorners corners;
  // The corners are kept in device space, so the element needs no matrix of its own when it is
  // emitted later.
  TransformedBBox(PDFBox{x, y, x + width, y + height}, &corners, paint->ctm);
  ContentElement* clip = nullptr;
  int32_t visibility = Visibility(s, paint, corners, &clip);
  if (visibility == kMarkInvisible) return;
  RectFillElement* e = nullptr;
  RunGuarded(
      [&] {
        e = reinterpret_cast<RectFillElement*>(AllocPooledObject(&g_rectFillClass));
        if (!e) PDFRaiseLimitCheck();
        std::memset(reinterpret_cast<uint8_t*>(e) + sizeof(ContentElement), 0,
                    sizeof(RectFillElement) - sizeof(ContentElement));
        e->head.next = e->head.previous = nullptr;
        RetainPooledObject(&e->head);
        e->corners = corners;
        e->visibility = visibility;
        e->clip = clip;
        clip = nullptr;
        e->fillColor = CurrentObject(s, &g_fillColorClass, paint);
        MarkResourceUsedHere(device, reinterpret_cast<FillColorObject*>(e->fillColor)->color);
        e->extGState = CurrentObject(s, &g_extGStateClass, paint);
        MarkExtGStateUsed(device, e->extGState);
        AddContentElement(s, &e->head);
      },
      [&] {
        if (clip) ReleasePooledObject(clip);
        if (e) ReleasePooledObject(&e->head);
      });
}

// Writes all paths through one writer, so merging also works across the border between two paths.
// Answers false, without a painting operator, if no path yielded segments.
bool WritePDFPath(PDFDevice* device, int32_t count, PathRecord* const* paths, const char* openOperator,
                  const char* closedOperator, bool stroke, bool joinFreely, const Matrix* m) {
  PathWriter w{};
  w.m = *m;
  w.out = PDFDeviceContentStream(device);
  w.openOperator = openOperator;
  w.closedOperator = closedOperator;
  w.stroke = stroke;
  w.joinFreely = joinFreely;
  bool any = false;
  for (int32_t i = 0; i < count; ++i) {
    // Paints what has gathered so far before the next path begins. Path elements with several
    // paths are strokes, as MergePathElements refuses fills, so this split can't change which
    // areas a fill covers.
    if (w.segments >= kSegmentsPerOperator) Finish(&w);
    if (EnumeratePathSegments(paths[i], OnMoveTo, OnLineTo, OnCurveTo, OnClosePath, nullptr, nullptr, &w)) any = true;
  }
  if (!any) return false;
  Finish(&w);
  return true;
}

void WritePDFQuad(PDFDevice* device, const PDFCorners& c, const char* op) {
  // Zero initialisation leaves stroke false, so the fill rules of RectangleAt apply: a quad along
  // the axes becomes one re, a slanted one a moveto and lines.
  PathWriter w{};
  w.m = *PDFDeviceMatrix(device);
  w.out = PDFDeviceContentStream(device);
  w.openOperator = op;
  w.closedOperator = op;
  OnMoveTo(c.p[0].x, c.p[0].y, &w);
  // The corners must follow one another around the quad, since they are joined in index order.
  for (int32_t i = 1; i < 4; ++i) OnLineTo(c.p[i].x, c.p[i].y, &w);
  OnClosePath(&w);
  Finish(&w);
}

// --- the elements --------------------------------------------------------------------------------

void PathClassInit(ContentElementClass* c) { c->absorb = &g_absorbStroke; }

void EmitPathElement(ContentElement* element, PDFDevice* device, void*) {
  auto* e = reinterpret_cast<PathElement*>(element);
  PDFPageContentState* s = PDFDeviceContentState(device);
  StreamRecord* out = PDFDeviceContentStream(device);
  // A stroke with its own matrix leaves its saved state open in case the next element can share
  // it. It is closed here, before anything is emitted, unless that element has the same matrix and
  // the same clip.
  if (s->pendingQ && (!e->ownMatrix || !SameMatrix(e->cmMatrix, s->pendingMatrix) ||
                      !CompareWithEmittedClip(e->clip, s))) {
    PopContentGState(s);
    s->pendingQ = 0;
  }
  EmitClipState(reinterpret_cast<ClipStateRecord*>(e->clip), device, &e->visibility);
  EmitContentObject(e->fillColor, device, nullptr);
  EmitContentObject(e->lineState, device, nullptr);
  EmitContentObject(e->extGState, device, nullptr);
  if (e->flatness != s->levels[0].flatness) {
    StreamPrintf(out, "%^1.3f i\r\n", static_cast<double>(e->flatness));
    s->levels[0].flatness = e->flatness;
  }
  // Opened after the clip, colour, line state and flatness above, so these are set outside the new
  // level. It stays open for following elements with the same matrix.
  if (e->ownMatrix && !s->pendingQ) {
    PushContentGState(s);
    const Matrix& c = e->cmMatrix;
    StreamPrintf(out, "%^1.4f %^1.4f %^1.4f %^1.4f %^1.4f %^1.4f cm\r\n", static_cast<double>(c.a),
                 static_cast<double>(c.b), static_cast<double>(c.c), static_cast<double>(c.d),
                 static_cast<double>(c.tx), static_cast<double>(c.ty));
    s->pendingQ = 1;
    s->pendingMatrix = c;
  }
  if (e->pathCount == 0) return;
  const char* open;
  const char* closed;
  bool joinFreely = false;
  if (e->fillColor) {
    // The lower-case b and s close the path before painting. The f operators have no such pair,
    // since filling closes open subpaths anyway.
    if (e->evenOdd) {
      open = e->lineState ? "B*" : "f*";
      closed = e->lineState ? "b*" : "f*";
    } else {
      open = e->lineState ? "B" : "f";
      closed = e->lineState ? "b" : "f";
    }
  } else {
    open = "S";
    closed = "s";
    auto* l = reinterpret_cast<LineStateObject*>(e->lineState);
    if (l) {
      uint32_t cap = l->flags & kStrokeCapMask;
      uint32_t join = (l->flags & kStrokeJoinMask) >> kStrokeJoinShift;
      // Round caps with round joins look the same whether two ends are joined or merely meet, and
      // a zero-width line is treated alike.
      joinFreely = (cap == 1 && join == 1) || l->lineWidth == 0.0f;
    }
  }
  WritePDFPath(device, e->pathCount, e->paths, open, closed, e->fillColor == nullptr, joinFreely,
               e->ownMatrix ? &e->pointMatrix : PDFDeviceMatrix(device));
}

void ReleasePathElement(ContentElement* element) {
  auto* e = reinterpret_cast<PathElement*>(element);
  // The element owns its path records. Those moved away by MergePathElements are no longer
  // counted, so they aren't freed twice.
  for (int32_t i = 0; i < e->pathCount; ++i) FreePathRecord(e->paths[i]);
  PDFFree(e->paths);
  e->paths = nullptr;
  e->pathCount = e->pathCapacity = 0;
  ReleasePooledObject(e->clip);
  ReleasePooledObject(e->fillColor);
  ReleasePooledObject(e->lineState);
  ReleasePooledObject(e->extGState);
  FreePooledObject(element);
}

void FinishPathElement(ContentElement* element, PDFDevice* device, PDFPageContentState*) {
  auto* e = reinterpret_cast<PathElement*>(element);
  if (e->lineState) MarkResourceUsedHere(device, reinterpret_cast<LineStateObject*>(e->lineState)->color);
  MarkExtGStateUsed(device, e->extGState);
}

int32_t MergePathElements(ContentElement* lastElement, ContentElement* addedElement, int32_t, PDFPageContentState*) {
  auto* last = reinterpret_cast<PathElement*>(lastElement);
  auto* added = reinterpret_cast<PathElement*>(addedElement);
  // Fills stay separate because the areas of overlapping paths could cancel each other under one
  // fill rule, which separate fills don't do.
  if (last->fillColor || added->fillColor || last->extGState != added->extGState) return 0;
  if (last->pathCount + added->pathCount > kMaxMergedPaths) return 0;
  if (last->lineState != added->lineState) return 0;
  // The clip matters only if one of the marks crosses it; otherwise differing clip objects don't
  // prevent the merge.
  if ((last->visibility == kMarkCrossesClip || added->visibility == kMarkCrossesClip) &&
      !ClipObjectsEqual(last->clip, added->clip))
    return 0;
  if (last->ownMatrix != added->ownMatrix || (last->ownMatrix && !SameMatrix(last->cmMatrix, added->cmMatrix)))
    return 0;
  int32_t needed = last->pathCount + added->pathCount;
  if (needed > last->pathCapacity) {
    // Rounds up to whole blocks of eight: 9 needed gives (9 + 7) / 8 * 8 = 16.
    int32_t capacity = (needed + kPathBlock - 1) / kPathBlock * kPathBlock;
    auto* grown = static_cast<PathRecord**>(PDFResize(last->paths, static_cast<uint32_t>(capacity) * sizeof(PathRecord*)));
    // Lack of memory isn't an error here: nothing has changed yet, so the two elements simply
    // remain separate.
    if (!grown) return 0;
    last->paths = grown;
    last->pathCapacity = capacity;
  }
  for (int32_t i = 0; i < added->pathCount; ++i) last->paths[last->pathCount++] = added->paths[i];
  // The records now belong to the earlier element; a zero count keeps the added one from freeing
  // them at its release.
  added->pathCount = 0;
  // One crossing mark is enough for the merged element to need its clip.
  if (added->visibility == kMarkCrossesClip) last->visibility = kMarkCrossesClip;
  return 1;
}

void EmitRectFillElement(ContentElement* element, PDFDevice* device, void*) {
  auto* e = reinterpret_cast<RectFillElement*>(element);
  PDFPageContentState* s = PDFDeviceContentState(device);
  // The corners are written through the device matrix alone, so a cm left open by an earlier
  // stroke must be undone first or it would distort them.
  if (s->pendingQ) {
    PopContentGState(s);
    s->pendingQ = 0;
  }
  EmitClipState(reinterpret_cast<ClipStateRecord*>(e->clip), device, &e->visibility);
  EmitContentObject(e->fillColor, device, nullptr);
  EmitContentObject(e->extGState, device, nullptr);
  WritePDFQuad(device, e->corners, "f");
}

void ReleaseRectFillElement(ContentElement* element) {
  auto* e = reinterpret_cast<RectFillElement*>(element);
  ReleasePooledObject(e->clip);
  ReleasePooledObject(e->fillColor);
  ReleasePooledObject(e->extGState);
  FreePooledObject(element);
}
