#include "recognizer/framework/postransform.h"

#include <algorithm>

#include "recognizer/framework/wrap16.h"

void kwPosTransform::CopyValues(const kwPosTransform& o) {
  keptFlag = o.keptFlag;
  orientationSet = o.orientationSet;
  orientationType = o.orientationType;
  skew = o.skew;
  height = o.height;
  width = o.width;
  limitY = o.limitY;
  limitX = o.limitX;
  noRotation = o.noRotation;
  offsetY = o.offsetY;
  offsetX = o.offsetX;
  centreX = o.centreX;
  centreY = o.centreY;
  sine = o.sine;
  cosine = o.cosine;
}

namespace {

// The integer nearest to the square root (0 for n <= 0).
int32_t NearestSqrt(int64_t n) {
  if (n <= 0) return 0;
  int64_t r = 0;
  while ((r + 1) * (r + 1) <= n) ++r;
  // n lies nearer (r + 1)^2 than r^2 when n - r^2 exceeds r.
  if (n - r * r > r) ++r;
  return static_cast<int32_t>(r);
}

}  // namespace

void kwPosTransform::Set(bool kept, bool orientation, int32_t type, int16_t pageHeight, int16_t pageWidth,
                         const kwRect& bounds, const kwSlope& slope) {
  keptFlag = kept ? 1 : 0;
  orientationSet = orientation ? 1 : 0;
  orientationType = type;
  int16_t w = Wrap16(bounds.right - bounds.left), h = Wrap16(bounds.bottom - bounds.top);
  if (type == 1 || type == 2) {
    targetWidth = w;
    targetHeight = h;
  } else {
    targetWidth = h;
    targetHeight = w;
  }
  limitY = height = pageHeight;
  limitX = width = pageWidth;
  pageSlope = slope;
}

void kwPosTransform::SetSkew(const kwSlope& slope) {
  skew = slope;
  const int32_t run = slope.run, rise = slope.rise;
  noRotation = rise == 0 ? 1 : 0;
  if (rise == 0) return;
  // Staged as written, so that each product stays within 32 bits.
  const int64_t rise2 = int64_t{rise} * rise, s = int64_t{run} * run + rise2;
  int64_t s2 = 0;
  if (2147483647 / rise2 > 1000000)
    s2 = rise2 * 1000000 / s;
  else if (2147483647 / rise2 > 10000)
    s2 = (rise2 * 10000 / s) * 100;
  else
    s2 = (rise2 * 100 / s) * 10000;
  sine = NearestSqrt(s2);
  if (rise < 0) sine = -sine;
  cosine = NearestSqrt(1000000 - s2);
  if (rise > 0) {
    centreX = width;
    centreY = 0;
  } else {
    centreX = 0;
    centreY = height;
  }
  int16_t x = 0, y = 0;
  if (rise < 0) {
    posTransform(0, 0, &x, &y);
    limitX = Wrap16(x + width);
    posTransform(width, height, &x, &y);
    limitY = y;
  } else {
    posTransform(width, height, &x, &y);
    limitX = x;
    posTransform(0, 0, &x, &y);
    limitY = Wrap16(height + y);
  }
}

void kwPosTransform::posTransform(int16_t x, int16_t y, int16_t* outX, int16_t* outY) const {
  int64_t nx = x, ny = y;
  if (!noRotation || orientationSet) {
    int64_t px = int64_t{x} - centreX, py = int64_t{y} - centreY;
    nx = centreX + (sine * py + cosine * px) / 1000 - offsetX;
    ny = centreY + (cosine * py - sine * px) / 1000 - offsetY;
  }
  *outX = static_cast<int16_t>(std::clamp<int64_t>(nx, 0, std::max<int16_t>(limitX, 0)));
  *outY = static_cast<int16_t>(std::clamp<int64_t>(ny, 0, std::max<int16_t>(limitY, 0)));
}

void kwPosTransform::InverseTransform(int16_t x, int16_t y, int16_t* outX, int16_t* outY) const {
  if (noRotation && !orientationSet) {
    *outX = x;
    *outY = y;
    return;
  }
  // 64 bits: offsets and sine products of 16-bit coordinates stay exact.
  int64_t px = int64_t{x} + offsetX - centreX;
  int64_t py = int64_t{y} + offsetY - centreY;
  int64_t nx = centreX + (cosine * px - sine * py) / 1000;
  int64_t ny = centreY + (sine * px + cosine * py) / 1000;
  *outX = Wrap16(static_cast<int32_t>(std::clamp<int64_t>(nx, 0, 32767)));
  *outY = Wrap16(static_cast<int32_t>(std::clamp<int64_t>(ny, 0, 32767)));
}

void kwPosTransform::MapCorners(const kwRect& r, bool inverse, int16_t x[4], int16_t y[4]) const {
  // Top left, top right, bottom left, bottom right.
  const int16_t cx[4] = {r.left, r.right, r.left, r.right}, cy[4] = {r.top, r.top, r.bottom, r.bottom};
  for (int32_t i = 0; i < 4; ++i) {
    if (inverse)
      InverseTransform(cx[i], cy[i], &x[i], &y[i]);
    else
      posTransform(cx[i], cy[i], &x[i], &y[i]);
  }
}

void kwPosTransform::InverseTransformRect(const kwRect& r, kwRect* out) const {
  int16_t x[4], y[4];
  MapCorners(r, true, x, y);
  // Every corner counts for every edge: a turned page maps the right
  // corners to the left and the bottom ones to the top.
  out->top = std::min({y[0], y[1], y[2], y[3]});
  out->bottom = std::max({y[0], y[1], y[2], y[3]});
  out->left = std::min({x[0], x[1], x[2], x[3]});
  out->right = std::max({x[0], x[1], x[2], x[3]});
}

void kwPosTransform::TransformRect(const kwRect& r, kwRect* out) const {
  int16_t x[4], y[4];
  MapCorners(r, false, x, y);
  out->top = std::min(y[0], y[1]);
  out->bottom = std::max(y[2], y[3]);
  out->left = std::min(x[0], x[2]);
  out->right = std::max(x[1], x[3]);
}

void kwPosTransform::ApplySkew(kwPoint* p) const {
  if (orientationType == 0 && !orientationSet) return;
  const int64_t r = pageSlope.run, q = pageSlope.rise;
  if (r == 0 || q == 0) return;
  const int64_t w = targetWidth, h = targetHeight;
  const int64_t shift = q * w / r + h;
  int64_t x = p->x, y = p->y;
  if (q < 0) {
    y = y - q * x / r;
    x = x + q * (y - shift) / r;
  } else {
    y = y + (w - x) * q / r;
    x = x + q * y / r;
  }
  p->x = Wrap16(static_cast<int32_t>(x));
  p->y = Wrap16(static_cast<int32_t>(y));
}

namespace {

// One direction of FitToPage: the smallest and largest transformed edge,
// the target size, the offset and the limit to set.
void FitAxis(int32_t low, int32_t high, int16_t target, int16_t* offset, int16_t* limit) {
  if (target <= 0) return;
  const int32_t extent = high - low;
  if (high <= target) {
    *limit = target;
  } else if (extent <= target) {
    // Moves the area so that it starts half the spare room in.
    *offset = Wrap16(*offset + low - (target - extent) / 2);
    *limit = target;
  }
}

}  // namespace

void kwPosTransform::FitToPage(const kwRect& area) {
  // The corners unclamped: the limits the fit sets are not known yet.
  const int16_t savedX = limitX, savedY = limitY;
  limitX = limitY = 32767;
  kwRect t;
  TransformRect(area, &t);
  limitX = savedX;
  limitY = savedY;
  FitAxis(t.left, t.right, targetWidth, &offsetX, &limitX);
  FitAxis(t.top, t.bottom, targetHeight, &offsetY, &limitY);
}

Status kwPosTransform::WriteTo(kwDataStream& s) const {
  Status st = s.Write(&noRotation, 1, 1);
  for (int16_t v : {offsetY, offsetX, centreX, centreY})
    if (st == kStatusOk) st = WriteInt16(s, v);
  if (st == kStatusOk) st = WriteInt32(s, sine);
  if (st == kStatusOk) st = WriteInt32(s, cosine);
  return st;
}

Status kwPosTransform::ReadFrom(kwDataStream& s) {
  // Read whole before anything changes: a short stream leaves the transform as it was.
  uint8_t flag = 0;
  int16_t v[4] = {};
  int32_t sn = 0, cs = 0;
  Status st = s.Read(&flag, 1, 1);
  for (int16_t& e : v)
    if (st == kStatusOk) st = ReadInt16(s, &e);
  if (st == kStatusOk) st = ReadInt32(s, &sn);
  if (st == kStatusOk) st = ReadInt32(s, &cs);
  if (st != kStatusOk) return st;
  noRotation = flag;
  offsetY = v[0];
  offsetX = v[1];
  centreX = v[2];
  centreY = v[3];
  sine = sn;
  cosine = cs;
  return kStatusOk;
}
