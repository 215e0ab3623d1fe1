#include "recognizer/layout/regionfind/pageturn.h"

#include "recognizer/framework/wrap16.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/framework/postransform.h"

void TurnPageTransform(kwPosTransform& t, int32_t code, const kwBitmapInfo& before, const kwBitmapInfo& after) {
  if (code != 2 && code != 3 && code != 4) return;
  const int32_t height = before.rect.bottom - before.rect.top;
  // A 1-bit half turn reverses each row over its whole stride, a quarter
  // turn the other way over the row's bytes; deeper rows turn within the width.
  const int32_t width = before.rect.right - before.rect.left;
  const int32_t stride = before.depth == 1 ? 8 * before.rowBytes32 : width;
  const int32_t rowBits = before.depth == 1 ? 8 * static_cast<int32_t>(before.rowBytes) : width;
  const int32_t bands = 8 * ((height + 7) / 8);
  // The turn of a point p is Q p + K; Q of each turn as the rows (a, b; c, d).
  int32_t a = 0, b = 0, c = 0, d = 0, kx = 0, ky = 0;
  if (code == 2) {
    a = d = -1;  // (x, y) -> (stride - x, height - y)
    kx = stride;
    ky = height;
  } else if (code == 3) {
    b = -1;  // (x, y) -> (bands - y, x)
    c = 1;
    kx = bands;
  } else {
    b = 1;  // (x, y) -> (y, rowBits - x)
    c = -1;
    ky = rowBits;
  }
  // The transform maps p to centre + R (p - centre) - offset with R = (cos,
  // sin; -sin, cos); after the turn Q R has the same form and the offset
  // becomes centre - Q centre + Q offset - K.
  const int32_t cosine = a * t.cosine - b * t.sine, sine = a * t.sine + b * t.cosine;
  const int32_t cx = t.centreX, cy = t.centreY, ox = t.offsetX, oy = t.offsetY;
  t.offsetX = Wrap16(cx - (a * cx + b * cy) + (a * ox + b * oy) - kx);
  t.offsetY = Wrap16(cy - (c * cx + d * cy) + (c * ox + d * oy) - ky);
  t.cosine = cosine;
  t.sine = sine;
  t.noRotation = 0;
  t.orientationSet = 1;
  t.orientationType = code;
  t.limitX = Wrap16(after.rect.right > kx ? after.rect.right : kx);
  t.limitY = Wrap16(after.rect.bottom > ky ? after.rect.bottom : ky);
}
