// The views' image paint: a band of a picture scaled onto a cairo context in
// one paint, each device pixel taking its nearest source pixel (what a view
// context's PaintImage does).
#pragma once
#include <cairo.h>

#include <cstdint>

#include "platform/devicecontext.h"

// The w x h pixels of the band from column srcX, scaled by sx and sy and
// placed at (x, y), all four in 16.16 fixed point; false for a band the
// paint cannot read or a surface that cannot be had.
bool PaintBandScaled(cairo_t* cr, const dc::Band& band, int32_t srcX, int32_t w, int32_t h, int32_t x, int32_t y,
                     int32_t sx, int32_t sy);
