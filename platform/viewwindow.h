// The window a scrolling view shows in, as its view sees it: events in
// (create, size, paint, scroll, destroy), and the window's own operations
// out (scroll bars, repaint requests, its device context). The GTK window
// of platform/gtk and the headless window below implement the operations.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/devicecontext.h"
#include "platform/printerdialog.h"

// The scroll requests of a scroll bar.
enum class ScrollCode : int32_t {
  kLineUp,
  kLineDown,
  kPageUp,
  kPageDown,
  kThumbPosition,  // go to the event's position
  kThumbTrack,     // the thumb is being dragged
  kTop,
  kBottom,
  kEndScroll,
};

enum class ViewEventKind : int32_t { kCreate, kSize, kPaint, kHScroll, kVScroll, kDestroy };

struct ViewEvent {
  ViewEventKind kind = ViewEventKind::kCreate;
  int32_t width = 0, height = 0;          // kSize: the new client size
  dc::Rect update;                        // kPaint: the part to repaint, window units
  dc::DeviceContext* context = nullptr;   // kPaint: the context to paint on (clipped to update)
  ScrollCode code = ScrollCode::kEndScroll;  // kHScroll, kVScroll
  int32_t position = 0;                   // kThumbPosition, kThumbTrack
};

class ViewWindowEvents {
 public:
  virtual ~ViewWindowEvents() = default;
  // Answers 0 when the event was handled.
  virtual int32_t OnViewEvent(const ViewEvent& event) = 0;
};

class ViewWindowHost {
 public:
  virtual ~ViewWindowHost() = default;
  // The client area's size in window units.
  virtual void GetClientSize(int32_t* width, int32_t* height) = 0;
  // Scroll range and position of the horizontal or vertical bar.
  virtual void SetScrollRange(bool vertical, int32_t minimum, int32_t maximum) = 0;
  virtual void SetScrollPos(bool vertical, int32_t position) = 0;
  // Asks for a repaint of the rectangle (none: the whole client area), with
  // the background erased first when asked.
  virtual void Invalidate(const dc::Rect* rect, bool erase) = 0;
  // Moves the client area's contents by (dx, dy) and repaints what is uncovered.
  virtual void ScrollContents(int32_t dx, int32_t dy) = 0;
  // The window's device context for drawing outside a paint, and its release.
  virtual dc::DeviceContext* GetDC() = 0;
  virtual void ReleaseDC(dc::DeviceContext* context) = 0;
  // Resizes the window to its frame's client area.
  virtual void FitToFrame() = 0;
  virtual void TakeFocus() {}
  virtual void Destroy() = 0;
  // The wait cursor on (counted) and off.
  virtual void SetBusy(bool busy) {}
  // The printer dialog over the window: the printers, the one chosen at the
  // start and the file suggested; true with the user's pick on OK. A window
  // without a display answers a cancel.
  virtual bool ChoosePrinter(const std::vector<PrinterChoice>& printers, int32_t initial, const std::string& path,
                             PrinterPick* pick) {
    return false;
  }
};

// A window without a display: a client area of a given size whose device
// context is a recording one with that clip box; repaint requests, scroll
// bars and moves are kept for tests, and Paint runs the pending repaint.
class HeadlessViewWindow final : public ViewWindowHost {
 public:
  struct Invalidation {
    dc::Rect rect;  // window units; the whole client area for none
    bool whole;
    bool erase;
  };
  HeadlessViewWindow(int32_t width, int32_t height);
  ~HeadlessViewWindow() override;
  // Sends kCreate, then kSize with the client size.
  void Open(ViewWindowEvents* events);
  // A new client size and its kSize event.
  void Resize(int32_t width, int32_t height);
  void Scroll(bool vertical, ScrollCode code, int32_t position = 0);
  // A paint of the rectangle (none: the whole client) on a fresh recording
  // context clipped to it; answers that context's lines.
  std::vector<std::string> Paint(const dc::Rect* rect);
  // The paint of everything invalidated since the last Paint (nothing: no lines).
  std::vector<std::string> PaintPending();

  const std::vector<Invalidation>& Invalidations() const { return invalidations_; }
  void ClearInvalidations() { invalidations_.clear(); }
  int32_t ScrollMaximum(bool vertical) const { return vertical ? vMax_ : hMax_; }
  int32_t ScrollPosition(bool vertical) const { return vertical ? vPos_ : hPos_; }
  const std::vector<std::string>& Moves() const { return moves_; }
  // The lines drawn on the contexts GetDC gave out, since the last call.
  std::vector<std::string> TakeDrawn();
  bool Destroyed() const { return destroyed_; }
  int32_t BusyDepth() const { return busy_; }
  // What the printer dialog answers (none: a cancel), and how often it was shown.
  using PrinterAnswer = std::function<bool(const std::vector<PrinterChoice>& printers, int32_t initial, PrinterPick* pick)>;
  void AnswerPrinterDialog(PrinterAnswer answer) { printerAnswer_ = std::move(answer); }
  int32_t PrinterDialogs() const { return printerDialogs_; }

  void GetClientSize(int32_t* width, int32_t* height) override;
  void SetScrollRange(bool vertical, int32_t minimum, int32_t maximum) override;
  void SetScrollPos(bool vertical, int32_t position) override;
  void Invalidate(const dc::Rect* rect, bool erase) override;
  void ScrollContents(int32_t dx, int32_t dy) override;
  dc::DeviceContext* GetDC() override;
  void ReleaseDC(dc::DeviceContext* context) override;
  void FitToFrame() override;
  void Destroy() override;
  void SetBusy(bool busy) override { busy_ += busy ? 1 : -1; }
  bool ChoosePrinter(const std::vector<PrinterChoice>& printers, int32_t initial, const std::string& path,
                     PrinterPick* pick) override;

 private:
  ViewWindowEvents* events_ = nullptr;
  int32_t width_, height_;
  int32_t hMax_ = 0, vMax_ = 0, hPos_ = 0, vPos_ = 0;
  std::vector<Invalidation> invalidations_;
  std::vector<std::string> moves_;
  std::vector<std::string> drawn_;
  std::vector<std::unique_ptr<dc::DeviceContext>> open_;
  bool destroyed_ = false;
  int32_t busy_ = 0;
  PrinterAnswer printerAnswer_;
  int32_t printerDialogs_ = 0;
};
