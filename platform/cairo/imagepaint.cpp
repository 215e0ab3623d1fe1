// The views' scaled image paint.
#include "platform/cairo/imagepaint.h"

namespace {

// Packs a colour as a cairo pixel with the top byte full: red 10, green 20, blue 30 give
// 0xFF0A141E.
uint32_t Argb(dc::Colour c) { return 0xFF000000u | dc::Red(c) << 16 | dc::Green(c) << 8 | dc::Blue(c); }

// The colour of palette entry i; without a palette 1 bit is black at 0, 8 bits grey.
uint32_t Entry(const dc::Band& band, uint32_t i) {
  // A palette may be shorter than the depth allows; with two entries at 8 bits, value 5 falls
  // through to the grey 0xFF050505.
  if (i < band.palette.size()) return Argb(band.palette[i]);
  if (band.depth == 1) return i ? 0xFFFFFFFFu : 0xFF000000u;
  return 0xFF000000u | i << 16 | i << 8 | i;
}

}  // namespace

bool PaintBandScaled(cairo_t* cr, const dc::Band& band, int32_t srcX, int32_t w, int32_t h, int32_t x, int32_t y,
                     int32_t sx, int32_t sy) {
  if (!cr || !band.bits || w <= 0 || h <= 0 || srcX < 0 || sx <= 0 || sy <= 0) return false;
  if (band.depth != 1 && band.depth != 8 && band.depth != 24) return false;
  if (int64_t{srcX} + w > band.width || h > band.height) return false;
  // A row must hold all the band's pixels: 9 pixels of 1 bit need 2 bytes. Together with the
  // checks above, this keeps each pixel read within its row.
  if (int64_t{band.rowBytes} * 8 < int64_t{band.width} * band.depth) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  // Cairo reports a failed creation through the surface's status, not by a null pointer.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* row = band.bits + static_cast<size_t>(r) * band.rowBytes;
    uint32_t* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(r) * stride);
    for (int32_t c = 0; c < w; ++c) {
      int32_t at = srcX + c;
      // The leftmost pixel is the highest bit: column 2 of the byte 0x28 is shifted down by 5 and
      // gives 1. At 24 bits the bytes are in the order blue, green, red.
      if (band.depth == 1)
        out[c] = Entry(band, row[at / 8] >> (7 - at % 8) & 1);
      else if (band.depth == 8)
        out[c] = Entry(band, row[at]);
      else
        out[c] = 0xFF000000u | uint32_t{row[3 * at + 2]} << 16 | uint32_t{row[3 * at + 1]} << 8 | row[3 * at];
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_save(cr);
  // Moving before scaling keeps x and y in the context's units; the other way round they would be
  // scaled as well.
  cairo_translate(cr, x / 65536.0, y / 65536.0);
  cairo_scale(cr, sx / 65536.0, sy / 65536.0);
  cairo_set_source_surface(cr, surface, 0, 0);
  // The filter belongs to the source pattern, so it can only be set once the surface is the
  // source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
  return true;
}
