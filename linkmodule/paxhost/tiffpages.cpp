// TIFF pages through libtiff, turned into device-independent rows.
#include "linkmodule/paxhost/tiffpages.h"

#include <tiffio.h>

#include <cmath>
#include <memory>

namespace paxhost {
namespace {

// Reads one page of a TIFF file into a TiffPage with bottom-line fields, colour table and padded
// rows. Each public function opens the file anew and closes it on return, so no state passes
// between calls. Both page readers go through Open, TIFFSetDirectory and Header; ReadTiffPage then
// checks the form, builds the table and copies the scanlines. A false answer can leave the
// TiffPage partly filled, so callers go by the return value alone.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// The handlers are libtiff's global ones, so warnings and errors fall silent beyond this file too.
// A failed open gives an empty TiffFile, which each caller tests before use.
TiffFile Open(const std::string& path) {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  return TiffFile(TIFFOpen(path.c_str(), "r"));
}

bool Header(TIFF* t, TiffPage* out, uint16_t* photometric, uint16_t* samples, uint16_t* bps) {
  uint32_t w = 0, h = 0;
  *samples = 1;
  *bps = 1;
  *photometric = PHOTOMETRIC_MINISWHITE;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h)) return false;
  // Optional tags: the defaulted form supplies the standard's value when the tag is absent;
  // photometric has none there and keeps the preset min-is-white.
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  float xres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (!TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres)) xres = 0;
  // Per centimetre to per inch: 118.11 becomes 300 after rounding. A missing tag stays 0.
  if (unit == RESUNIT_CENTIMETER) xres *= 2.54f;
  if (w == 0 || w > 1000000 || h > 1000000) return false;
  out->width = static_cast<int32_t>(w);
  out->height = static_cast<int32_t>(h);
  out->resolution = static_cast<int32_t>(std::lround(xres));
  out->bits = *bps * *samples;
  // Rows are padded to 32 bits: 2550 pixels of 1 bit take 80 words, 320 bytes. The 64-bit product
  // keeps wide, deep pages from overflowing.
  out->rowBytes = static_cast<int32_t>((static_cast<int64_t>(w) * out->bits + 31) / 32 * 4);
  return true;
}

}  // namespace

int32_t CountTiffPages(const std::string& path) {
  TiffFile t = Open(path);
  return t ? static_cast<int32_t>(TIFFNumberOfDirectories(t.get())) : 0;
}

// Does not check the form, so it can succeed for a page ReadTiffPage refuses, such as 16-bit grey.
bool ReadTiffPageHeader(const std::string& path, int32_t index, TiffPage* out) {
  TiffFile t = Open(path);
  uint16_t photometric, samples, bps;
  return t && TIFFSetDirectory(t.get(), static_cast<tdir_t>(index)) && Header(t.get(), out, &photometric, &samples, &bps);
}

bool ReadTiffPage(const std::string& path, int32_t index, TiffPage* out) {
  TiffFile t = Open(path);
  uint16_t photometric, samples, bps;
  if (!t || !TIFFSetDirectory(t.get(), static_cast<tdir_t>(index)) || !Header(t.get(), out, &photometric, &samples, &bps))
    return false;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &planar);
  bool grey = samples == 1 && (bps == 1 || bps == 8) &&
              (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
  bool palette = samples == 1 && bps == 8 && photometric == PHOTOMETRIC_PALETTE;
  // Separate planes would put one colour in each scanline, and the swap below needs all three
  // together.
  bool rgb = samples == 3 && bps == 8 && photometric == PHOTOMETRIC_RGB && planar == PLANARCONFIG_CONTIG;
  if (!grey && !palette && !rgb) return false;
  out->colours.clear();
  if (grey) {
    int32_t n = 1 << bps;
    for (int32_t i = 0; i < n; ++i) {
      // Polarity goes into the table, so pixels are copied unchanged: for 1 bit min-is-white,
      // index 0 becomes 0xFFFFFF and index 1 black.
      uint32_t v = static_cast<uint32_t>(i * 255 / (n - 1));
      if (photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
      out->colours.push_back(v << 16 | v << 8 | v);
    }
  } else if (palette) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(t.get(), TIFFTAG_COLORMAP, &r, &g, &b)) return false;
    // Colour map entries have 16 bits; the high byte is kept. The arrays belong to libtiff and are
    // not freed here.
    for (int i = 0; i < 256; ++i) out->colours.push_back(uint32_t(r[i] >> 8) << 16 | uint32_t(g[i] >> 8) << 8 | (b[i] >> 8));
  }
  tmsize_t scan = TIFFScanlineSize(t.get());
  std::vector<uint8_t> line(static_cast<size_t>(scan));
  out->rows.assign(static_cast<size_t>(out->rowBytes) * static_cast<size_t>(out->height), 0);
  // Pixel bytes without padding: 319 of the 320 for 2550 pixels of 1 bit. The rest of the row
  // keeps the zero from assign.
  size_t used = (static_cast<size_t>(out->width) * static_cast<size_t>(out->bits) + 7) / 8;
  for (int32_t y = 0; y < out->height; ++y) {
    if (TIFFReadScanline(t.get(), line.data(), static_cast<uint32_t>(y), 0) < 0) return false;
    uint8_t* row = out->rows.data() + static_cast<size_t>(y) * static_cast<size_t>(out->rowBytes);
    if (rgb) {
      for (int32_t x = 0; x < out->width; ++x) {
        row[3 * x] = line[3 * x + 2];
        row[3 * x + 1] = line[3 * x + 1];
        row[3 * x + 2] = line[3 * x];
      }
    } else {
      std::copy(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(std::min(used, line.size())), row);
    }
  }
  return true;
}

}  // namespace paxhost
