// Pictures of the headless windows on cairo image surfaces: what a window
// paints without a display, kept per top-level window and saved as PNG.
#pragma once
#include <cairo.h>

#include <memory>
#include <vector>

#include "recognizer/app/headlesswindows.h"

class kwCairoRaster final : public kwSurfaceRaster {
 public:
  ~kwCairoRaster() override;
  dc::DeviceContext* Begin(kwHandle top, int32_t width, int32_t height, const kwRect& area) override;
  void End(dc::DeviceContext* context) override;
  void Forget(kwHandle top) override;

  // The picture of a top-level surface, none before it painted.
  cairo_surface_t* PictureOf(kwHandle top) const;
  // Writes the picture as PNG; false without one or when it cannot be written.
  bool SavePng(kwHandle top, const char* path) const;

 private:
  struct Picture {
    kwHandle top = 0;
    cairo_surface_t* surface = nullptr;
  };
  struct Open {
    cairo_t* cr = nullptr;
    std::unique_ptr<dc::DeviceContext> context;
  };
  std::vector<Picture> pictures_;
  std::vector<Open> open_;
};
