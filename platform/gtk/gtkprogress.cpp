// Progress bar drawing.
#include "platform/gtk/gtkprogress.h"

#include <algorithm>
#include <cmath>

void DrawProgressBar(cairo_t* cr, int width, int height, double progress) {
  if (width <= 0 || height <= 0) return;
  if (!(progress > 0)) progress = 0;  // NaN too
  progress = std::min(progress, 1.0);
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  // Whole pixels only: 0.376 of a width of 200 is 75.2, so 75 columns turn blue.
  double filled = std::floor(progress * width);
  if (filled > 0) {
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 0, 0, filled, height);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  // The half-pixel offset puts the one-pixel line exactly on the outermost pixels; drawn last, it
  // stays visible over the fill.
  cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}
