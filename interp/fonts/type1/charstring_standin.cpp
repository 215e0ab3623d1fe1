// Interim bodies for the charstring interpreter's entry and matrix inversion; this file goes when the interpreter is linked in.
#include <cmath>

#include "interp/fonts/type1/glyphprogram.h"
#include "interp/fonts/type1/transforms.h"

int32_t RunCharString(Type1Instance*, FontProgramCallbacks*, GlyphProgram*, Type1GlyphResult*, int32_t,
                      const OutlineSink*, CharStringMode*) {
  return -1;
}

int32_t InvertTransform(const Fixed* m, Fixed* inverse) {
  double a = m[0] / 65536.0, b = m[1] / 65536.0, c = m[2] / 65536.0, d = m[3] / 65536.0;
  double tx = m[4] / 65536.0, ty = m[5] / 65536.0;
  double det = a * d - b * c;
  if (std::fabs(det) < 1e-9) return 0;
  double r[6] = {d / det, -b / det, -c / det, a / det, 0, 0};
  r[4] = -(tx * r[0] + ty * r[2]);
  r[5] = -(tx * r[1] + ty * r[3]);
  for (int i = 0; i < 6; ++i) {
    double v = std::round(r[i] * 65536.0);
    if (v >= 2147483647.0 || v <= -2147483648.0) return 0;
    inverse[i] = static_cast<Fixed>(v);
  }
  return 1;
}
