// The viewer window of a page view: a child window "kwViewer" with scroll
// bars in which a scrolling image view (the spy view of the status window's
// page view, the debugging views) paints its picture. It turns the window's
// size, paint, scroll and destroy events into the view's events and gives
// the view the window operations it asks for.
#pragma once
#include <cstdint>

#include "platform/viewwindow.h"
#include "recognizer/app/window.h"
#include "recognizer/image/bitmapwindow.h"

class kwViewerWindow : public kwWindow, public ViewWindowHost {
 public:
  // At the parent's client origin with its client size.
  kwViewerWindow(kwWindow* parent, kwBitmapWindow* view);
  ~kwViewerWindow() override;

  bool OnSize() override;
  bool Paint(const kwRect& update) override;
  bool KeepsOwnScrolling() override { return true; }
  bool OnScrollRequest(bool vertical, kwScrollCode code, int32_t position) override;
  // The view hears of it first; the window is gone afterwards.
  void Destroy() override;

  void GetClientSize(int32_t* width, int32_t* height) override;
  void SetScrollRange(bool vertical, int32_t minimum, int32_t maximum) override;
  void SetScrollPos(bool vertical, int32_t position) override;
  void Invalidate(const dc::Rect* rect, bool erase) override;
  void ScrollContents(int32_t dx, int32_t dy) override;
  dc::DeviceContext* GetDC() override { return kwWindow::GetDC(); }
  void ReleaseDC(dc::DeviceContext* context) override { kwWindow::ReleaseDC(context); }
  void FitToFrame() override;
  void TakeFocus() override { SetFocus(); }

  kwBitmapWindow* View() const { return view_; }

 private:
  kwBitmapWindow* view_;  // not owned
};

// Opens the view's viewer window inside the parent over an image of the
// bounds: the view made to show in it at scale 1 from (0, 0), fitted to its
// client area when asked, shown and painted. The window belongs to the
// caller (out); 9011 when it cannot be made.
Status CreateViewerWindow(kwBitmapWindow* view, kwWindow* parent, const kwRect& bounds, bool fit,
                          kwViewerWindow** out);
