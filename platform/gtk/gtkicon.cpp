// The program icon: a file when given, else a page with a progress stripe.
#include "platform/gtk/gtkicon.h"

namespace {

GdkPixbuf* DrawnIcon(int size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, size / 32.0, size / 32.0);
  // A sheet with a folded corner.
  cairo_move_to(cr, 6, 2);
  cairo_line_to(cr, 20, 2);
  cairo_line_to(cr, 27, 9);
  cairo_line_to(cr, 27, 30);
  cairo_line_to(cr, 6, 30);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.15, 0.15, 0.2);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  cairo_move_to(cr, 20, 2);
  cairo_line_to(cr, 20, 9);
  cairo_line_to(cr, 27, 9);
  cairo_stroke(cr);
  // Lines of text and a blue stripe.
  cairo_set_line_width(cr, 1.2);
  for (double y = 13; y <= 19; y += 3) {
    cairo_move_to(cr, 9, y);
    cairo_line_to(cr, 24, y);
  }
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 9, 23, 11, 4);
  cairo_fill(cr);
  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(s, 0, 0, size, size);
  cairo_surface_destroy(s);
  return pixbuf;
}

}  // namespace

GdkPixbuf* ProgramIcon(const std::string& path, int size) {
  if (!path.empty())
    if (GdkPixbuf* p = gdk_pixbuf_new_from_file_at_scale(path.c_str(), size, size, TRUE, nullptr)) return p;
  return DrawnIcon(size);
}
