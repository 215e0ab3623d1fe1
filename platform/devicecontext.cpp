// What every device context answers unless it knows better: the default
// palette of the screens and the clip box of the whole printable area.
#include "platform/devicecontext.h"

namespace dc {

namespace {

// Black, the eight dark and light primaries and greys, the four pale
// colours of the system, white: the order a palette device lists them in.
constexpr Colour kDefaultPalette[kDefaultPaletteSize] = {
    Rgb(0, 0, 0),       Rgb(128, 0, 0),     Rgb(0, 128, 0),     Rgb(128, 128, 0),   Rgb(0, 0, 128),
    Rgb(128, 0, 128),   Rgb(0, 128, 128),   Rgb(192, 192, 192), Rgb(192, 220, 192), Rgb(166, 202, 240),
    Rgb(255, 251, 240), Rgb(160, 160, 164), Rgb(128, 128, 128), Rgb(255, 0, 0),     Rgb(0, 255, 0),
    Rgb(255, 255, 0),   Rgb(0, 0, 255),     Rgb(255, 0, 255),   Rgb(0, 255, 255),   Rgb(255, 255, 255),
};

}  // namespace

Colour DefaultPaletteColour(int32_t index) {
  return index >= 0 && index < kDefaultPaletteSize ? kDefaultPalette[index] : 0;
}

int32_t DeviceContext::GetDefaultPaletteEntries(int32_t first, int32_t count, Colour* out) {
  int32_t n = 0;
  for (; n < count && first + n >= 0 && first + n < kDefaultPaletteSize; ++n) out[n] = kDefaultPalette[first + n];
  return n;
}

bool DeviceContext::GetClipBox(Rect* out) {
  out->left = 0;
  out->top = 0;
  out->right = GetDeviceCaps(kHorzRes);
  out->bottom = GetDeviceCaps(kVertRes);
  return true;
}

}  // namespace dc
