// mksplash: draws the About box's picture and writes it as a PNG.
#include <cairo.h>

#include <cstdio>

namespace {

// Paints back to front on one 480 x 300 cairo surface: gradient, page, arrow, second page,
// captions, and last the PNG. This helper only lays down a closed outline with its top right
// corner cut off, leaving the path current for the caller to colour, fill and stroke. With x 70, y
// 50, w 110 and fold 26 the cut runs from (154, 50) to (180, 76).
void Page(cairo_t* cr, double x, double y, double w, double h, double fold) {
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + w - fold, y);
  cairo_line_to(cr, x + w, y + fold);
  cairo_line_to(cr, x + w, y + h);
  cairo_line_to(cr, x, y + h);
  cairo_close_path(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mksplash OUT.png\n");
    return 2;
  }
  const int width = 480, height = 300;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(s);

  // A deep blue to teal ground.
  cairo_pattern_t* ground = cairo_pattern_create_linear(0, 0, width, height);
  cairo_pattern_add_color_stop_rgb(ground, 0, 0.06, 0.12, 0.32);
  cairo_pattern_add_color_stop_rgb(ground, 1, 0.05, 0.42, 0.46);
  cairo_set_source(cr, ground);
  cairo_paint(cr);
  // The context holds its own reference to the pattern, so this gives up only the local one.
  cairo_pattern_destroy(ground);

  // A PostScript page, an arrow, a PDF page.
  cairo_set_line_width(cr, 3);
  Page(cr, 70, 50, 110, 140, 26);
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.92);
  // Preserving keeps the outline for the stroke below; a plain fill would clear it.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.25);
  cairo_stroke(cr);
  for (int i = 0; i < 6; ++i) {
    cairo_move_to(cr, 85, 95 + i * 14);
    // Right ends cycle through 165, 151 and 137, like ragged text.
    cairo_line_to(cr, 165 - (i % 3) * 14, 95 + i * 14);
  }
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);

  cairo_set_source_rgb(cr, 1.0, 0.78, 0.2);
  cairo_move_to(cr, 200, 110);
  cairo_line_to(cr, 250, 110);
  cairo_line_to(cr, 250, 92);
  // The tip lies at y 120, the middle of both pages (50 + 140 / 2).
  cairo_line_to(cr, 282, 120);
  cairo_line_to(cr, 250, 148);
  cairo_line_to(cr, 250, 130);
  cairo_line_to(cr, 200, 130);
  cairo_close_path(cr);
  cairo_fill(cr);

  cairo_set_line_width(cr, 3);
  Page(cr, 300, 50, 110, 140, 26);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.25);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.75, 0.1, 0.1);
  cairo_rectangle(cr, 318, 150, 74, 26);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.2, 0.45, 0.85);
  cairo_arc(cr, 355, 105, 26, 0, 6.2832);
  cairo_fill(cr);

  // The name.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 30);
  cairo_move_to(cr, 70, 245);
  cairo_show_text(cr, "Quorinth Vapriller");
  cairo_set_font_size(cr, 14);
  cairo_move_to(cr, 72, 270);
  cairo_show_text(cr, "PostScript to PDF");

  cairo_destroy(cr);
  // Cairo objects keep their first error, so a surface that could not be created is also reported
  // here.
  cairo_status_t status = cairo_surface_write_to_png(s, argv[1]);
  cairo_surface_destroy(s);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "mksplash: cannot write %s: %s\n", argv[1], cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
