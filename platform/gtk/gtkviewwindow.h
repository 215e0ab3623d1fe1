// The GTK 3 window a scrolling view shows in: a drawing area with a
// horizontal and a vertical scroll bar (and a menu bar when given). Its
// paints and its device context draw on a surface of the client area's
// size that the area shows, through the view context.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "platform/viewwindow.h"

class GtkViewWindow final : public ViewWindowHost {
 public:
  // GtkOpenDisplay must have succeeded. The window shows at Open.
  GtkViewWindow(const std::string& title, int32_t width, int32_t height, const std::vector<MenuSpec>* menus = nullptr,
                std::function<void(int32_t)> command = {});
  ~GtkViewWindow() override;
  GtkViewWindow(const GtkViewWindow&) = delete;
  GtkViewWindow& operator=(const GtkViewWindow&) = delete;

  // Shows the window: the view gets its create event, then its size.
  void Open(ViewWindowEvents* events);
  GtkWidget* Window() const { return window_; }
  GtkWidget* Area() const { return area_; }
  // The client area as painted: RGB bytes, rows top down; false before the first paint.
  bool ReadPixels(int32_t* width, int32_t* height, std::vector<uint8_t>* rgb) const;
  // Called when the window is closed by its close button.
  void OnClosed(std::function<void()> closed) { closed_ = std::move(closed); }

  void GetClientSize(int32_t* width, int32_t* height) override;
  void SetScrollRange(bool vertical, int32_t minimum, int32_t maximum) override;
  void SetScrollPos(bool vertical, int32_t position) override;
  void Invalidate(const dc::Rect* rect, bool erase) override;
  void ScrollContents(int32_t dx, int32_t dy) override;
  dc::DeviceContext* GetDC() override;
  void ReleaseDC(dc::DeviceContext* context) override;
  void FitToFrame() override {}
  void TakeFocus() override;
  void Destroy() override;
  void SetBusy(bool busy) override;
  bool ChoosePrinter(const std::vector<PrinterChoice>& printers, int32_t initial, const std::string& path,
                     PrinterPick* pick) override;

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static void OnSize(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  static void OnScroll(GtkAdjustment* adjustment, gpointer self);
  static void OnDestroy(GtkWidget* widget, gpointer self);
  void Send(const ViewEvent& event);
  // The surface of the client area's size (made again when the size changes).
  cairo_surface_t* Surface();

  ViewWindowEvents* events_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkAdjustment* hadj_ = nullptr;
  GtkAdjustment* vadj_ = nullptr;
  GtkWidget* hbar_ = nullptr;
  GtkWidget* vbar_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  int32_t width_ = 0, height_ = 0;
  bool setting_ = false;
  bool painted_ = false;
  bool gone_ = false;
  int32_t busy_ = 0;
  std::vector<std::unique_ptr<dc::DeviceContext>> open_;
  std::function<void()> closed_;
};
