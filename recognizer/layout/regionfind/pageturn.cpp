#include "recognizer/layout/regionfind/pageturn.h"

#include "recognizer/framework/wrap16.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/framework/postransform.h"

void TurnPageTransform(kwPosTransform& t, int32_t code, const kwBitmapInfo& before, const kwBitmapInfo& after) {
  if (code != 2 && code != 3 && code != 4) return;
  // Every turn keeps the image's own pixels: a half turn reverses the rows
  // within the width, a quarter turn makes the height the width.
  const int32_t height = before.rect.bottom - before.rect.top;
  const int32_t width = before.rect.right - before.rect.left;
  // The turn of a point p is Q p + K; Q of each turn as the rows (a, b; c, d).
  int32_t a = 0, b = 0, c = 0, d = 0, kx = 0, ky = 0;
  if (code == 2) {
    a = d = -1;  // (x, y) -> (width - x, height - y)
    kx = width;
    ky = height;
  } else if (code == 3) {
    b = -1;  // (x, y) -> (height - y, x)
    c = 1;
    kx = height;
  } else {
    b = 1;  // (x, y) -> (y, width - x)
    c = -1;
    ky = width;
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
