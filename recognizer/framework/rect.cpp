#include "recognizer/framework/rect.h"

#include "recognizer/framework/wrap16.h"

Status kwPoint::ReadFrom(kwDataStream& stream) {
  Status s = ReadInt16(stream, &x);
  if (s != kStatusOk) return s;
  return ReadInt16(stream, &y);
}

void kwPoint::ScaleBy(int16_t xNum, int16_t xDen, int16_t yNum, int16_t yDen) {
  if (xDen != 0) x = Wrap16(static_cast<int32_t>(x) * xNum / xDen);
  if (yDen != 0) y = Wrap16(static_cast<int32_t>(y) * yNum / yDen);
}

Status kwPoint::WriteTo(kwDataStream& stream) const {
  Status s = WriteInt16(stream, x);
  if (s != kStatusOk) return s;
  return WriteInt16(stream, y);
}

void PrintPoint(std::ostream& out, const kwPoint& p) { out << "kwPoint:{x=" << p.x << ";y=" << p.y << "}\n"; }

bool kwRect::IsEqual(const kwObject& other) const {
  const kwRect* o = dynamic_cast<const kwRect*>(&other);
  return o && SameEdges(*o);
}

void kwRect::PrintOn(std::ostream& out) const {
  out << "kwRect:{ (t,b; l,r)=(" << top << "," << bottom << "; " << left << "," << right << ");}\n";
}

bool kwRect::IsLessThan(const kwObject& other) const {
  const kwRect* o = dynamic_cast<const kwRect*>(&other);
  if (!o) return false;
  if (top != o->top) return top < o->top;
  if (left != o->left) return left < o->left;
  if (bottom != o->bottom) return bottom < o->bottom;
  return right < o->right;
}

Status kwRect::ReadFrom(kwDataStream& stream) {
  int16_t* order[4] = {&top, &left, &bottom, &right};
  for (int16_t* v : order) {
    Status s = ReadInt16(stream, v);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status kwRect::WriteTo(kwDataStream& stream) const {
  const int16_t order[4] = {top, left, bottom, right};
  for (int16_t v : order) {
    Status s = WriteInt16(stream, v);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

kwPoint kwRect::Center() const {
  return kwPoint(Wrap16((int32_t{top} + bottom + 1) / 2), Wrap16((int32_t{left} + right + 1) / 2));
}

bool kwRect::Contains(const kwRect& o) const {
  return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
}

void kwRect::Include(const kwRect& o) {
  if (o.top < top) top = o.top;
  if (o.left < left) left = o.left;
  if (o.bottom > bottom) bottom = o.bottom;
  if (o.right > right) right = o.right;
}

void kwRect::Scale(int16_t xNum, int16_t xDen, int16_t yNum, int16_t yDen) {
  if (xDen != 0) {
    left = Wrap16(int32_t{left} * xNum / xDen);
    right = Wrap16(int32_t{right} * xNum / xDen);
  }
  if (yDen != 0) {
    top = Wrap16(int32_t{top} * yNum / yDen);
    bottom = Wrap16(int32_t{bottom} * yNum / yDen);
  }
}

bool IntersectRects(const kwRect& a, const kwRect& b, kwRect* out) {
  if (!(b.left < a.right && a.left < b.right && b.top < a.bottom && a.top < b.bottom)) return false;
  out->top = a.top > b.top ? a.top : b.top;
  out->left = a.left > b.left ? a.left : b.left;
  out->bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  out->right = a.right < b.right ? a.right : b.right;
  return true;
}

bool RectsAdjoin(const kwRect& a, const kwRect& b, bool aInclusive, bool bInclusive, bool* sideBySide, bool* overlap) {
  *sideBySide = false;
  *overlap = false;
  int32_t aRight = a.right + (aInclusive ? 1 : 0), aBottom = a.bottom + (aInclusive ? 1 : 0);
  int32_t bRight = b.right + (bInclusive ? 1 : 0), bBottom = b.bottom + (bInclusive ? 1 : 0);
  if (aBottom < b.top || bBottom < a.top || aRight < b.left || bRight < a.left) return false;
  bool horizontal = aRight == b.left || bRight == a.left;
  bool vertical = aBottom == b.top || bBottom == a.top;
  if (horizontal && vertical) return false;
  if (horizontal) {
    *sideBySide = true;
    return true;
  }
  if (vertical) return true;
  *overlap = true;
  return false;
}
