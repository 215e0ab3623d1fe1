// The window system on a display: every surface a drawing area in a fixed
// container, top-level surfaces in windows of their own; painting on the
// views' cairo context and GTK's input events mapped to view events.
#pragma once
#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "recognizer/app/window.h"

class kwGtkWindows final : public kwWindowSystem {
 public:
  struct Surface {
    kwHandle handle = 0;
    kwHandle parent = 0;
    GtkWidget* window = nullptr;  // top-level surfaces only
    GtkWidget* fixed = nullptr;   // holds the area and the child surfaces
    GtkWidget* area = nullptr;
    kwRect frame;
    kwPlacement placement;
    kwSurfaceBars bars;
    // What was drawn outside a paint: kept over the paints, as a window's
    // own drawing stays on the screen.
    cairo_surface_t* overlay = nullptr;
    // Top-level surfaces with a menu: the bar and its items by command id.
    const kwMenu* menu = nullptr;
    GtkWidget* menuBar = nullptr;
    std::vector<std::pair<int32_t, GtkWidget*>> menuItems;
  };
  ~kwGtkWindows() override;

  bool CreateSurface(kwHandle handle, const kwSurfaceRequest& request) override;
  bool DestroySurface(kwHandle handle) override;
  bool MoveSurface(kwHandle handle, const kwRect& frame, bool repaint) override;
  void ShowSurface(kwHandle handle, bool show) override;
  bool IsSurfaceVisible(kwHandle handle) override;
  bool IsSurfaceIconic(kwHandle handle) override;
  void SetSurfaceText(kwHandle handle, const char* text) override;
  bool SetSurfaceMenu(kwHandle handle, const kwMenu* menu) override;
  void UpdateSurfaceMenu(kwHandle handle) override;
  bool GetSurfaceFrame(kwHandle handle, kwRect* frame) override;
  void InvalidateSurface(kwHandle handle, const kwRect* rect, bool erase) override;
  void UpdateSurface(kwHandle handle) override;
  // Outside a paint: a context that measures text as the window's does;
  // the drawing shows with the repaint it asks for.
  dc::DeviceContext* GetSurfaceDC(kwHandle handle) override;
  void ReleaseSurfaceDC(kwHandle handle, dc::DeviceContext* context) override;
  void GrabPointer(kwHandle handle, bool grab) override;
  void Beep() override;
  void SetFocusTo(kwHandle handle) override;
  void BringToTop(kwHandle handle) override;
  bool ScrollSurface(kwHandle handle, int32_t dx, int32_t dy, const kwRect& clip) override;
  bool GetPlacement(kwHandle handle, kwPlacement* out) override;
  bool SetPlacement(kwHandle handle, const kwPlacement& placement) override;
  void GetScreenSize(int32_t* width, int32_t* height) override;
  bool WaitForEvents() override;

  // What was drawn on the surface outside its paints, none when nothing was.
  cairo_surface_t* OverlayOf(kwHandle handle);
  // The top-level GTK window of a surface (its own or its ancestor's).
  GtkWidget* TopLevel(kwHandle handle);

 protected:
  kwSurfaceBars* BarsOf(kwHandle handle) override;

 private:
  struct Scratch {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    dc::DeviceContext* context = nullptr;
  };
  Surface* Live(kwHandle handle);
  std::vector<Surface*> surfaces_;
  std::vector<Scratch> scratches_;
};
