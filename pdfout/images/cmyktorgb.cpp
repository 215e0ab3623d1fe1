// CMYK to RGB lattice interpolation and the palette builders.
#include "pdfout/images/cmyktorgb.h"

#include <cstring>

#include "interp/base/messages.h"
#include "pdfout/fatalids.h"

namespace {

#include "pdfout/images/cmyklattice.inc"

// The fraction f counts in 128ths: 0 gives a, 128 gives b exactly. For nodes 255 and 203 with f
// 63, (32640 - 3276) >> 7 is 229.
inline int32_t Lerp(int32_t a, int32_t b, int32_t f) { return (128 * a + (b - a) * f) >> 7; }

// Component v of a pixel at the node grid: index and fraction of 128.
inline void Locate(uint32_t v, int32_t* index, int32_t* fraction) {
  *index = int32_t(v / 85);
  *fraction = int32_t(((v % 85) * 25264513u + 64u) >> 24);
}

// Interpolates by halving: the 16 lattice corners around the pixel are joined along k, then y,
// then m, then c. Components must be 0..255.
void ConvertPixel(const uint32_t v[4], uint8_t out[3]) {
  int32_t idx[4], f[4];
  for (int i = 0; i < 4; ++i) Locate(v[i], &idx[i], &f[i]);
  // With no fractions the pixel is itself a node, so one table read per channel is enough.
  if (!(f[0] | f[1] | f[2] | f[3])) {
    int32_t node = 64 * idx[0] + 16 * idx[1] + 4 * idx[2] + idx[3];
    out[0] = kLatticeRed[node];
    out[1] = kLatticeGreen[node];
    out[2] = kLatticeBlue[node];
    return;
  }
  // A component of 255 gives index 3, which has no upper neighbour. Index 2 with fraction 128 is
  // the same point and keeps node + 1 and the dc, dm and dy steps inside the tables.
  for (int i = 0; i < 4; ++i)
    if (idx[i] == 3) {
      idx[i] = 2;
      f[i] = 128;
    }
  const uint8_t* tables[3] = {kLatticeRed, kLatticeGreen, kLatticeBlue};
  for (int ch = 0; ch < 3; ++ch) {
    const uint8_t* t = tables[ch];
    int32_t alongM[2];
    for (int dc = 0; dc < 2; ++dc) {
      int32_t alongY[2];
      for (int dm = 0; dm < 2; ++dm) {
        int32_t alongK[2];
        for (int dy = 0; dy < 2; ++dy) {
          int32_t node = 64 * (idx[0] + dc) + 16 * (idx[1] + dm) + 4 * (idx[2] + dy) + idx[3];
          alongK[dy] = Lerp(t[node], t[node + 1], f[3]);
        }
        alongY[dm] = Lerp(alongK[0], alongK[1], f[2]);
      }
      alongM[dc] = Lerp(alongY[0], alongY[1], f[1]);
    }
    int32_t r = Lerp(alongM[0], alongM[1], f[0]);
    out[ch] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
  }
}

template <int Bits>
inline uint32_t Component(const uint8_t* row, uint32_t sample) {
  // At 4 bits the even sample is the high nibble. Multiplying by 17 spreads 0..15 over 0..255, so
  // both depths share the later code.
  if constexpr (Bits == 8) return row[sample];
  else return ((row[sample >> 1] >> ((sample & 1) ? 0 : 4)) & 15u) * 17u;
}

template <int C, int Bits>
int32_t BuildPalette(const uint8_t* row, uint8_t* indices, int32_t width, uint8_t* palette, int32_t* count) {
  uint8_t last[C] = {};
  int32_t lastIndex = -1;
  for (int32_t j = 0; j < width; ++j) {
    uint8_t colour[C];
    for (int c = 0; c < C; ++c) colour[c] = uint8_t(Component<Bits>(row, uint32_t(j) * C + c));
    int32_t found = -1;
    // A run of one colour skips the palette search. The test on lastIndex keeps the zeroed last
    // from matching before any colour is stored.
    if (lastIndex >= 0 && std::memcmp(colour, last, C) == 0) {
      found = lastIndex;
    } else {
      for (int32_t e = 0; e < *count; ++e)
        if (std::memcmp(palette + e * C, colour, C) == 0) {
          found = e;
          break;
        }
      if (found < 0) {
        // Tested before appending, so an index never exceeds 255 and fits its byte. On this exit
        // the indices after pixel j - 1 are unwritten.
        if (*count == 256) return 0;
        found = (*count)++;
        std::memcpy(palette + found * C, colour, C);
      }
      std::memcpy(last, colour, C);
      lastIndex = found;
    }
    indices[j] = uint8_t(found);
  }
  return 1;
}

}  // namespace

void CMYKLatticeNode(int32_t c, int32_t m, int32_t y, int32_t k, uint8_t rgb[3]) {
  int32_t node = 64 * c + 16 * m + 4 * y + k;
  rgb[0] = kLatticeRed[node];
  rgb[1] = kLatticeGreen[node];
  rgb[2] = kLatticeBlue[node];
}

void ConvertCMYKRow(const uint8_t* cmyk, uint8_t* rgb, int32_t count, int32_t bits) {
  if (bits != 4 && bits != 8) FatalSystemError(kFatalCMYKBits);
  // Zero ink and white belong together as the starting pair: leading pixels without ink take this
  // result and are never converted.
  uint32_t previous[4] = {0, 0, 0, 0};
  uint8_t result[3] = {255, 255, 255};
  for (int32_t j = 0; j < count; ++j) {
    uint32_t v[4];
    for (int c = 0; c < 4; ++c)
      v[c] = bits == 8 ? Component<8>(cmyk, uint32_t(j) * 4 + c) : Component<4>(cmyk, uint32_t(j) * 4 + c);
    if (std::memcmp(v, previous, sizeof v) != 0) {
      ConvertPixel(v, result);
      std::memcpy(previous, v, sizeof v);
    }
    if (bits == 8) {
      std::memcpy(rgb + 3 * j, result, 3);
    } else {
      // Two pixels share three bytes, high nibble first.
      for (int c = 0; c < 3; ++c) {
        uint32_t s = uint32_t(j) * 3 + c;
        uint8_t nib = uint8_t(result[c] >> 4);
        // An odd sample fills the low nibble and must keep its neighbour. An even one overwrites
        // the whole byte, so an odd pixel count ends with a zero low nibble.
        if (s & 1) rgb[s >> 1] = uint8_t((rgb[s >> 1] & 0xF0) | nib);
        else rgb[s >> 1] = uint8_t(nib << 4);
      }
    }
  }
}

PaletteBuilder SelectPaletteBuilder(int32_t components, int32_t bits) {
  if (components == 3) return bits == 8 ? &BuildPalette<3, 8> : bits == 4 ? &BuildPalette<3, 4> : nullptr;
  if (components == 4) return bits == 8 ? &BuildPalette<4, 8> : bits == 4 ? &BuildPalette<4, 4> : nullptr;
  return nullptr;
}
