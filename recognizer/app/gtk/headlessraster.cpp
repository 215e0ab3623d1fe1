/*
 * Keeps one cairo image per top-level handle and lends out contexts that draw on it. Begin finds
 * or makes the picture and opens a context over one area; End, given that same context, closes it
 * and flushes the pixels. Pictures outlive the contexts, so successive paints add up until Forget
 * or a change of size drops them.
 */
#include "recognizer/app/gtk/headlessraster.h"

#include "platform/cairo/cairocontext.h"

// End takes the entry out of open_, which is what ends this loop.
kwCairoRaster::~kwCairoRaster() {
  while (!open_.empty()) End(open_.back().context.get());
  for (Picture& p : pictures_) cairo_surface_destroy(p.surface);
}

dc::DeviceContext* kwCairoRaster::Begin(kwHandle top, int32_t width, int32_t height, const kwRect& area) {
  if (width <= 0 || height <= 0) return nullptr;
  Picture* picture = nullptr;
  for (Picture& p : pictures_)
    if (p.top == top) picture = &p;
  if (picture && (cairo_image_surface_get_width(picture->surface) != width ||
                  cairo_image_surface_get_height(picture->surface) != height)) {
    cairo_surface_destroy(picture->surface);
    picture->surface = nullptr;
  }
  if (!picture) {
    pictures_.push_back(Picture{top, nullptr});
    picture = &pictures_.back();
  }
  if (!picture->surface) {
    picture->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // A new picture starts white, as an unpainted window.
    cairo_t* cr = cairo_create(picture->surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_t* cr = cairo_create(picture->surface);
  // The clip is set before the shift, so it is in picture coordinates. With left 30 and top 10,
  // the context's (0, 0) then lands on pixel (30, 10).
  cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
  cairo_clip(cr);
  cairo_translate(cr, area.left, area.top);
  Open open;
  open.cr = cr;
  open.context = std::make_unique<CairoContext>(cr, area.right - area.left, area.bottom - area.top);
  dc::DeviceContext* out = open.context.get();
  open_.push_back(std::move(open));
  return out;
}

void kwCairoRaster::End(dc::DeviceContext* context) {
  for (size_t i = 0; i < open_.size(); ++i) {
    if (open_[i].context.get() != context) continue;
    cairo_t* cr = open_[i].cr;
    // Destroys the context while its cairo_t still exists; cr was copied out first because the
    // entry goes too.
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
    cairo_surface_flush(cairo_get_target(cr));
    cairo_destroy(cr);
    return;
  }
}

void kwCairoRaster::Forget(kwHandle top) {
  for (size_t i = 0; i < pictures_.size(); ++i) {
    if (pictures_[i].top != top) continue;
    cairo_surface_destroy(pictures_[i].surface);
    pictures_.erase(pictures_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// The raster keeps ownership: the pointer holds only until Forget, a Begin with another size, or
// destruction.
cairo_surface_t* kwCairoRaster::PictureOf(kwHandle top) const {
  for (const Picture& p : pictures_)
    if (p.top == top) return p.surface;
  return nullptr;
}

bool kwCairoRaster::SavePng(kwHandle top, const char* path) const {
  cairo_surface_t* s = PictureOf(top);
  return s && path && cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
}
