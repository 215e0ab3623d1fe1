// Page geometry: the frame, margins and device matrix of a raster output device for a page-device dictionary, with the page centred and shrunk on a medium it does not fit exactly.
#include "interp/graphics/odm/geometry.h"

#include <cmath>

#include "interp/base/memformat.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/media.h"
#include "interp/graphics/odm/trace.h"

namespace {

// Works out where a page lands on its medium and gives a raster device the frame, margins and
// matrix for it. AdjustPageInfo drives the rest: it rounds the frame to the quanta, adds the
// PageOffset to the margins, lets OrientPageMatrix turn the matrix and asks PageFitVector for the
// fit. When the fit shifts or scales the page, BuildPgSizeRec, MakeFrameDevBox, ClipBox, AdjustBox
// and GetOffset run in that order on pixel boxes. Input that breaks the rules ends in
// FatalSystemError.
constexpr float kFitTolerance = 0.0001f;

// Truncation toward zero, saturated to 32 bits.
int32_t Trunc(double v) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The smallest multiple of q (at least 1) that is not below v.
int32_t RoundUp(int32_t v, int32_t q) {
  if (q <= 1) return v;
  // Computed in 64 bits so that v + q - 1 cannot overflow. With q = 8, 601 becomes 608 and -13
  // becomes -8; a result capped at INT32_MAX need not be a multiple.
  int64_t r = v >= 0 ? (static_cast<int64_t>(v) + q - 1) / q * q : -(static_cast<int64_t>(-v) / q * q);
  return r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}

bool Lookup(ODMHandle dict, ODMHandle key, ODMValue* out) { return dict && ODMDictLookup(dict, key, out) != 0; }

int32_t OrientationOf(ODMHandle dict) {
  ODMValue v;
  return Lookup(dict, OrientationAtom(), &v) && v.kind == kODMInteger ? ODMInteger(v) : 0;
}

bool IsTrue(ODMHandle dict, ODMHandle key) {
  ODMValue v;
  return Lookup(dict, key, &v) && ODMIsTrue(v);
}

// The PageSize array the negotiation completed.
ODMValue PageSizeOf(ODMHandle dict) {
  ODMValue ps;
  if (!Lookup(dict, PageSizeAtom(), &ps)) FatalSystemError(kODMFatalNull);
  if (ps.kind != kODMArray) FatalSystemError(kODMFatalWrongKind);
  return ps;
}

float Element(ODMValue array, int32_t i) {
  bool real = false;
  return ArrayRealAt(array, i, &real);
}

bool Exact(ODMValue pageSize) {
  ODMValue e;
  ODMArrayGet(pageSize.payload, 4, &e);
  return ODMIsTrue(e);
}

bool AxesKept(const Matrix& m) { return m.b == 0.0f && m.c == 0.0f && m.a != 0.0f && m.d != 0.0f; }
bool AxesSwapped(const Matrix& m) { return m.a == 0.0f && m.d == 0.0f && m.b != 0.0f && m.c != 0.0f; }

// Once this passes, exactly one of a and c and one of b and d is not zero. XScale, YScale and the
// choice of type in BuildPgSizeRec rely on that.
void CheckOrthogonal(const Matrix& m) {
  if (!AxesKept(m) && !AxesSwapped(m)) FatalSystemError(kODMFatalSkewedMatrix);
}

float XScale(const Matrix& m) { return std::fabs(m.a != 0.0f ? m.a : m.c); }
float YScale(const Matrix& m) { return std::fabs(m.b != 0.0f ? m.b : m.d); }

// (a, b, c, d) := (c, d, -a, -b): a quarter turn.
void Turn(Matrix* m) {
  float a = m->a, b = m->b;
  m->a = m->c;
  m->b = m->d;
  m->c = -a;
  m->d = -b;
}

// The medium of a roll-fed dictionary: the PageSize of its chosen slot.
void RollMedium(ODMHandle dict, float* mw, float* mh) {
  // The size comes from the slot's entry and not from elements 2 and 3 of the dictionary's own
  // PageSize, so InSlot must name an entry that exists.
  ODMValue slot, size;
  if (!Lookup(dict, InSlotAtom(), &slot) || slot.kind != kODMInteger) FatalSystemError(kODMFatalMissing);
  ODMValue entry = FindSlotEntry(dict, ODMInteger(slot));
  if (entry.kind != kODMDict) FatalSystemError(kODMFatalMissing);
  if (!ODMDictLookup(entry.payload, PageSizeAtom(), &size) || size.kind != kODMArray) FatalSystemError(kODMFatalNull);
  *mw = Element(size, 0);
  *mh = Element(size, 1);
}

// "%d.%d": the whole part and two decimals.
void TraceReal(float v) {
  char text[32];
  float m = std::fabs(v);
  int32_t whole = Trunc(m);
  int32_t hundredths = Trunc((m - static_cast<float>(whole)) * 100.0f);
  SimpleSPrintf(text, sizeof text, v < 0.0f ? "-%d.%d" : "%d.%d", whole, hundredths);
  ODMTrace(kODMTraceGeometry, " %s", text);
}

void TraceBox(const char* format, const PageBox& b) { ODMTrace(kODMTraceGeometry, format, b.x0, b.y0, b.x1, b.y1); }

}  // namespace

void AdjustPageInfo(ODMHandle dict, const PageFrameRules& rules, PageFrame* frame) {
  ODMTrace(kODMTraceGeometry, "AdjustPageInfo inputs: minPixelWidth = %d, minScanLines = %d\n",
           rules.minPixelWidth, rules.minScanLines);
  ODMTrace(kODMTraceGeometry, "widthQuantum = %d, heightQuantum = %d, leftMarginQuantum=%d\n", rules.widthQuantum,
           rules.heightQuantum, rules.leftMarginQuantum);
  Matrix& m = frame->matrix;
  if (ODMTracing(kODMTraceGeometry)) {
    ODMTrace(kODMTraceGeometry, "matrix [a b c d]: ");
    TraceReal(m.a);
    TraceReal(m.b);
    TraceReal(m.c);
    TraceReal(m.d);
    ODMTrace(kODMTraceGeometry, "\n");
  }
  // AdjustBox divides by the quanta, so a value below 1 is raised to 1.
  int32_t wq = rules.widthQuantum < 1 ? 1 : rules.widthQuantum;
  int32_t hq = rules.heightQuantum < 1 ? 1 : rules.heightQuantum;
  int32_t lq = rules.leftMarginQuantum < 1 ? 1 : rules.leftMarginQuantum;
  int32_t o = OrientationOf(dict);
  // Rounded up here because AdjustBox rounds down: 10 lines with a quantum of 4 become 12 and stay
  // 12.
  int32_t minW = RoundUp(rules.minPixelWidth, wq), minH = RoundUp(rules.minScanLines, hq);
  // The side along the width quantum: the height of a turned page.
  int32_t* alongWidth = o == 1 || o == 3 ? &frame->height : &frame->pixelWidth;
  // For orientations 1 and 3 OrientPageMatrix swaps the sides later, so the side rounded to the
  // width quantum here ends up in pixelWidth.
  int32_t* alongHeight = o == 1 || o == 3 ? &frame->pixelWidth : &frame->height;
  *alongWidth = RoundUp(*alongWidth, wq);
  if (*alongWidth < minW) *alongWidth = minW;
  *alongHeight = RoundUp(*alongHeight, hq);
  if (*alongHeight < minH) *alongHeight = minH;

  CheckOrthogonal(m);
  ODMValue offset;
  // PageOffset is in points and is scaled with the matrix as it came in, before any turn. Only the
  // left margin is rounded: 3 with a quantum of 8 gives 8.
  if (Lookup(dict, PageOffsetAtom(), &offset)) {
    if (offset.kind == kODMNull || !offset.payload) FatalSystemError(kODMFatalNull);
    if (offset.kind != kODMArray) FatalSystemError(kODMFatalWrongKind);
    if (ODMArrayLength(offset.payload) != 2) FatalSystemError(kODMFatalPageOffset);
    ODMValue x, y;
    ODMArrayGet(offset.payload, 0, &x);
    ODMArrayGet(offset.payload, 1, &y);
    if (!ODMIsNumber(x) || !ODMIsNumber(y)) FatalSystemError(kODMFatalWrongKind);
    frame->leftMargin += Trunc(static_cast<double>(ODMNumber(x)) * XScale(m));
    frame->topMargin += Trunc(static_cast<double>(ODMNumber(y)) * YScale(m));
    frame->leftMargin = RoundUp(frame->leftMargin, lq);
  }

  // Runs before the boxes are built, because they need the turned matrix, the swapped sides and
  // the flag.
  bool swapped = OrientPageMatrix(dict, &frame->pixelWidth, &frame->height, &m);
  FitVector v = PageFitVector(dict);
  // A fit without shift or scale leaves frame and translation alone. The scale only helps to
  // choose the branch; the boxes are built from the translations.
  if (std::fabs(v.tx) > kFitTolerance || std::fabs(v.ty) > kFitTolerance || std::fabs(v.scale - 1.0f) > kFitTolerance) {
    ODMTrace(kODMTraceGeometry, "AdjustPageInfo - %s\n", "PolicyAdjust");
    PgSizeRec r = BuildPgSizeRec(PageSizeOf(dict), v, frame->pixelWidth, frame->height, &m, swapped);
    PageBox vb{r.transX, r.transY, r.xDim - r.transX, r.yDim - r.transY};
    TraceBox("AdjustPageInfo - virtual box: %d %d %d %d\n", vb);
    // For 500 x 700 on 612 x 792 with matrix [1 0 0 -1 0 0], fb is 0 92 500 792 and the centred b
    // is 56 46 556 746, so the margins change by 56 and -46.
    PageBox fb = MakeFrameDevBox(r);
    int32_t w = fb.x1 - fb.x0, h = fb.y1 - fb.y0;
    PageBox b;
    b.x0 = (r.xDim - w) / 2;
    b.x1 = b.x0 + w;
    b.y0 = (r.yDim - h) / 2;
    b.y1 = b.y0 + h;
    // Limits how far left, and at how large a y, b may start. For 1224 x 1584 on 612 x 792 the
    // centred -306 and -396 become 0 and -792, and ClipBox then cuts b to 0 0 612 792.
    if (b.x0 < fb.x0 - frame->leftMargin) b.x0 = fb.x0 - frame->leftMargin;
    if (frame->topMargin + fb.y0 < b.y0) b.y0 = frame->topMargin + fb.y0;
    ClipBox(vb, &b);
    // Follows the clip so that the final sides are multiples of the quanta; a minimum can still
    // carry the box past the clip.
    AdjustBox(fb, &b, minW, minH, wq, hq, lq);
    ODMTrace(kODMTraceGeometry, "AdjustPageInfo - old height pixelWidth leftMargin topMargin: %d %d %d %d\n",
             frame->height, frame->pixelWidth, frame->leftMargin, frame->topMargin);
    frame->height = b.y1 - b.y0;
    frame->pixelWidth = b.x1 - b.x0;
    frame->leftMargin += b.x0 - fb.x0;
    frame->topMargin += b.y0 - fb.y0;
    ODMTrace(kODMTraceGeometry, "AdjustPageInfo - new height pixelWidth leftMargin topMargin: %d %d %d %d\n",
             frame->height, frame->pixelWidth, frame->leftMargin, frame->topMargin);
    // Replaces the translation that BuildPgSizeRec put into the matrix, because the frame now
    // starts at b.
    int32_t tx, ty;
    GetOffset(r, vb, b, &tx, &ty);
    m.tx = static_cast<float>(tx);
    m.ty = static_cast<float>(ty);
  } else {
    ODMTrace(kODMTraceGeometry, "AdjustPageInfo - No Adjust\n");
  }

  ODMValue margins;
  // Elements 2 and 3 are added without the matrix scale, and a Margins value of another shape is
  // ignored. Negative margins become 0 only here, so without Margins a -46 stays.
  if (Lookup(dict, MarginsAtom(), &margins) && margins.kind == kODMArray && ODMArrayLength(margins.payload) == 4) {
    ODMValue left, top;
    ODMArrayGet(margins.payload, 2, &left);
    ODMArrayGet(margins.payload, 3, &top);
    double l = ODMIsNumber(left) ? ODMNumber(left) : 0.0, t = ODMIsNumber(top) ? ODMNumber(top) : 0.0;
    frame->leftMargin = Trunc(frame->leftMargin + l);
    frame->topMargin = Trunc(frame->topMargin + t);
    if (frame->leftMargin < 0) frame->leftMargin = 0;
    if (frame->topMargin < 0) frame->topMargin = 0;
  }
}

FitVector PageFitVector(ODMHandle dict) {
  ODMValue ps = PageSizeOf(dict);
  int32_t policy = PolicyFor(dict, PageSizeAtom());
  if (Exact(ps) || policy == 5 || policy == 6) return FitVector{1.0f, 0.0f, 0.0f};
  float w = Element(ps, 0), h = Element(ps, 1);
  if (!(w > 0.0f) || !(h > 0.0f)) FatalSystemError(kODMFatalPageSide);
  bool roll = IsTrue(dict, RollFedMediaAtom());
  float mw, mh;
  if (roll) {
    RollMedium(dict, &mw, &mh);
  } else {
    mw = Element(ps, 2);
    mh = Element(ps, 3);
  }
  FitVector v;
  if (mw > w && mh > h) {
    if (roll) FatalSystemError(kODMFatalRollTooLarge);
    v = FitVector{1.0f, (mw - w) / 2.0f, (mh - h) / 2.0f};
  } else {
    // One side of the medium is not larger than the page's, so the smaller ratio is at most 1. For
    // 1224 x 792 on 612 x 792 the ratios are 0.5 and 1, which gives scale 0.5, tx 0 and ty (792 -
    // 396) / 2 = 198.
    float scale = mw / w < mh / h ? mw / w : mh / h;
    v = roll ? FitVector{scale, 0.0f, 0.0f} : FitVector{scale, (mw - scale * w) / 2.0f, (mh - scale * h) / 2.0f};
  }
  if (v.scale > 1.0f) FatalSystemError(kODMFatalScaleAboveOne);
  if (v.tx < 0.0f) v.tx = 0.0f;
  if (v.ty < 0.0f) v.ty = 0.0f;
  return v;
}

bool OrientPageMatrix(ODMHandle dict, int32_t* pixelWidth, int32_t* height, Matrix* m) {
  int32_t o = OrientationOf(dict);
  bool mirror = IsTrue(dict, MirrorPrintAtom());
  CheckOrthogonal(*m);
  bool swapped = AxesSwapped(*m);
  ODMValue ps = PageSizeOf(dict);
  float mw = Element(ps, 2), mh = Element(ps, 3);
  if (mh < mw) {
    // A landscape medium: the page's width runs along the other axis.
    if (m->a != 0.0f) {
      // Needs a before Turn moves it: pixelWidth 792, mh 612, a = 1 and tx 0 give 180.
      m->tx = static_cast<float>(*pixelWidth) - mh * std::fabs(m->a) - m->tx;
    } else {
      m->ty = static_cast<float>(*height) - mh * std::fabs(m->b) - m->ty;
    }
    Turn(m);
    swapped = !swapped;
  }
  if (o == 1 || o == 3) {
    int32_t t = *pixelWidth;
    *pixelWidth = *height;
    *height = t;
    float tt = m->tx;
    m->tx = m->ty;
    m->ty = tt;
    Turn(m);
    swapped = !swapped;
  }
  if (o == 2 || o == 3) {
    // Negating all four equals two more turns, so the axes keep their places and swapped does not
    // change.
    m->a = -m->a;
    m->b = -m->b;
    m->c = -m->c;
    m->d = -m->d;
  }
  if (mirror) {
    if (o == 1 || o == 3) {
      m->b = -m->b;
      m->d = -m->d;
    } else {
      m->a = -m->a;
      m->c = -m->c;
    }
  }
  return swapped;
}

PgSizeRec BuildPgSizeRec(ODMValue pageSize, const FitVector& v, int32_t pixelWidth, int32_t height, Matrix* m,
                         bool swapped) {
  PgSizeRec r{};
  float xs = XScale(*m), ys = YScale(*m);
  // Saved before m->tx and m->ty are overwritten below; MakeFrameDevBox places the frame by these
  // values.
  r.tx = Trunc(m->tx);
  r.ty = Trunc(m->ty);
  // The type holds the signs of device x (a or c) and device y (b or d): 0 is plus and minus, 1
  // both minus, 2 minus and plus, 3 both plus.
  if ((m->a > 0 && m->d < 0) || (m->b < 0 && m->c > 0)) {
    r.type = 0;
  } else if ((m->a < 0 && m->d < 0) || (m->b < 0 && m->c < 0)) {
    r.type = 1;
  } else if ((m->a < 0 && m->d > 0) || (m->b > 0 && m->c < 0)) {
    r.type = 2;
  } else {
    r.type = 3;
  }
  float mw = Element(pageSize, 2), mh = Element(pageSize, 3);
  float xDim = xs * (swapped ? mh : mw), yDim = ys * (swapped ? mw : mh);
  r.xDim = Trunc(xDim);
  r.yDim = Trunc(yDim);
  // An axis with a negative coefficient starts at the far side of the medium, so its pixels count
  // down from the dimension.
  m->tx = m->a > 0 || m->c > 0 ? 0.0f : xDim;
  m->ty = m->b > 0 || m->d > 0 ? 0.0f : yDim;
  r.transX = Trunc(xs * (swapped ? v.ty : v.tx));
  r.transY = Trunc(ys * (swapped ? v.tx : v.ty));
  r.pixelWidth = pixelWidth;
  r.height = height;
  ODMTrace(kODMTraceGeometry, "BuildPgSizeRec - Xdim, Ydim, transX, transY: %d %d %d %d\n", r.xDim, r.yDim,
           r.transX, r.transY);
  ODMTrace(kODMTraceGeometry, "BuildPgSizeRec - enter tx, ty: %d %d\n", r.tx, r.ty);
  return r;
}

PageBox MakeFrameDevBox(const PgSizeRec& r) {
  PageBox b{};
  // Types 0 and 3 place x from 0, 1 and 2 from xDim; types 0 and 1 place y from yDim, 2 and 3 from
  // 0. Type 0 with yDim 792, ty 0 and height 700 gives y0 = 92.
  switch (r.type) {
    case 0:
      b.x0 = -r.tx;
      b.y0 = r.yDim + r.ty - r.height;
      break;
    case 1:
      b.x0 = r.tx + r.xDim - r.pixelWidth;
      b.y0 = r.yDim + r.ty - r.height;
      break;
    case 2:
      b.x0 = r.tx + r.xDim - r.pixelWidth;
      b.y0 = -r.ty;
      break;
    case 3:
      b.x0 = -r.tx;
      b.y0 = -r.ty;
      break;
    default: FatalSystemError(kODMFatalBoxType);
  }
  b.x1 = b.x0 + r.pixelWidth;
  b.y1 = b.y0 + r.height;
  TraceBox("MakeFrameDevBox - box: %d %d %d %d\n", b);
  return b;
}

void ClipBox(const PageBox& c, PageBox* b) {
  TraceBox("ClipBox - clipper: %d %d %d %d\n", c);
  TraceBox("ClipBox - enter box: %d %d %d %d\n", *b);
  if (b->x0 < c.x0) b->x0 = c.x0;
  if (b->y0 < c.y0) b->y0 = c.y0;
  if (b->x1 > c.x1) b->x1 = c.x1;
  if (b->y1 > c.y1) b->y1 = c.y1;
  if (b->x1 < 0) b->x1 = b->x0;
  if (b->y1 < 0) b->y1 = b->y0;
  TraceBox("ClipBox - exit box: %d %d %d %d\n", *b);
}

void AdjustBox(const PageBox& r, PageBox* b, int32_t minW, int32_t minH, int32_t wq, int32_t hq, int32_t lq) {
  TraceBox("AdjustBox - refbox: %d %d %d %d\n", r);
  TraceBox("AdjustBox - enter box: %d %d %d %d\n", *b);
  int32_t w = b->x1 - b->x0, h = b->y1 - b->y0;
  // The division truncates toward r.x0, so the left edge moves from the frame's by whole margin
  // quanta: with r.x0 = 0 and lq = 8, 13 becomes 8.
  b->x0 = r.x0 + lq * ((b->x0 - r.x0) / lq);
  b->x1 = b->x0 + wq * ((w < minW ? minW : w) / wq);
  b->y1 = b->y0 + hq * ((h < minH ? minH : h) / hq);
  TraceBox("AdjustBox - exit box: %d %d %d %d\n", *b);
}

void GetOffset(const PgSizeRec& r, const PageBox& vb, const PageBox& b, int32_t* tx, int32_t* ty) {
  // Compares the boxes at the edge where each axis starts: x0 for types 0 and 3, x1 for 1 and 2,
  // y1 for 0 and 1, y0 for 2 and 3. In type 0, vb.x0 = 56 and b.x0 = 48 give tx 8.
  switch (r.type) {
    case 0:
      *tx = vb.x0 - b.x0;
      *ty = b.y1 - vb.y1;
      break;
    case 1:
      *tx = b.x1 - vb.x1;
      *ty = b.y1 - vb.y1;
      break;
    case 2:
      *tx = b.x1 - vb.x1;
      *ty = vb.y0 - b.y0;
      break;
    case 3:
      *tx = vb.x0 - b.x0;
      *ty = vb.y0 - b.y0;
      break;
    default: FatalSystemError(kODMFatalBoxType);
  }
  ODMTrace(kODMTraceGeometry, "GetOffset - tx ty: %d %d\n", *tx, *ty);
}
