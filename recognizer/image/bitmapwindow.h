// The scrolling image window of the debugging views: the view transform
// between image pixels and window units, the scale, scroll position and
// ranges, and the dispatcher that turns the window's events into the
// view's operations.
#pragma once
#include <cstdint>

#include "platform/devicecontext.h"
#include "platform/viewwindow.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

// Image to window: (value - scroll offset) x scale, rounded; window to
// image: value / scale + offset, rounded. The offset is skipped when asked.
class kwViewTransform {
 public:
  void RectToView(kwRect* rect, bool withOffset = true) const;
  void RectToView(const kwRect& rect, kwRect* out, bool withOffset = true) const;
  void RectToImage(kwRect* rect, bool withOffset = true) const;
  void RectToImage(const kwRect& rect, kwRect* out, bool withOffset = true) const;
  void PointToView(kwPoint* point, bool withOffset = true) const;
  void PointToImage(kwPoint* point, bool withOffset = true) const;

  float xScale = 1.0f, yScale = 1.0f;
  int16_t vPosition = 0, hPosition = 0;  // scroll position in image rows and columns
};

// Views answer a window event with this when they leave it to the window.
constexpr int32_t kEventNotHandled = -1;

class kwBitmapWindow : public kwViewTransform, public ViewWindowEvents {
 public:
  kwBitmapWindow();
  // Sets destroying and destroys the window unless it is gone already.
  ~kwBitmapWindow() override;
  kwBitmapWindow(const kwBitmapWindow&) = delete;
  kwBitmapWindow& operator=(const kwBitmapWindow&) = delete;

  // The two operations every derived view supplies.
  virtual Status SaveAs(const char* path) = 0;
  virtual Status Print() = 0;
  // A new image: its extent, and the scroll bars recomputed.
  virtual Status SetImage(const kwRect& extent);
  // The view's own answer to an event; kEventNotHandled leaves it to the window.
  virtual int32_t MessageHook(ViewWindowHost* window, const ViewEvent& event);
  // Paints the part of the image (image pixels) on the context.
  virtual Status Paint(ViewWindowHost* window, dc::DeviceContext* context, const kwRect& imageRect) = 0;

  // The window the view shows in; it sends its events to OnViewEvent.
  // The window is the view's until Destroy.
  void Attach(ViewWindowHost* window);
  int32_t OnViewEvent(const ViewEvent& event) override;

  void UpdateScrollBars();
  // New scales with both origins 0: the scroll ranges recomputed and the
  // whole window repainted.
  virtual void SetScale(float horizontal, float vertical);
  // The zoom at which the image fits the rectangle (none: the client
  // area), the width counted up to a multiple of 8; an empty image keeps
  // the scale it has.
  void FitToRect(const kwRect* rect);
  // The zoom at which the image's height fits the height (0: the client's),
  // a horizontal bar when the client is narrower than the image.
  void FitToHeight(int16_t height);
  // The zoom at which the image's width (up to a multiple of 8) fits the
  // width (0: the client's), a vertical bar when the client is lower than the image.
  void FitToWidth(int16_t width);
  // The window to its frame's client area, repainted whole.
  void FitToClient();
  void SetFocus();

  ViewWindowHost* Window() const { return window_; }
  bool IsActive() const { return active_ != 0; }
  void SetActive(bool active) { active_ = active ? 1 : 0; }
  bool IsUpdating() const { return updating_ != 0; }
  bool WindowDestroyed() const { return windowDestroyed_ != 0; }
  const kwRect& ImageExtent() const { return imageExtent_; }
  void SetImageExtent(const kwRect& extent) { imageExtent_ = extent; }
  int16_t VisibleWidth() const { return visibleWidth_; }
  int16_t VisibleHeight() const { return visibleHeight_; }
  int16_t HorizontalMaximum() const { return hMaximum_; }
  int16_t VerticalMaximum() const { return vMaximum_; }
  int16_t ClientWidth() const { return clientWidth_; }
  int16_t ClientHeight() const { return clientHeight_; }
  void SetClientSize(int16_t width, int16_t height) {
    clientWidth_ = width;
    clientHeight_ = height;
  }
  int16_t LineStep(bool vertical) const { return vertical ? vLineStep_ : hLineStep_; }

 protected:
  // A new image of the handle (a view that shows a bitmap): its rectangle
  // the image extent, the view fitted to the client area and redrawn.
  void ShowNewImage(int16_t handle);

 private:
  friend int32_t BmpViewWndProc(kwBitmapWindow* view, ViewWindowHost* window, const ViewEvent& event);
  friend void BitmapViewScroll(kwBitmapWindow* view, bool vertical, ScrollCode code, int32_t position);
  // Both scroll bars away, as the view's own change.
  void RemoveScrollBars();
  // The zoom at which the image's height (vertical) or width fits the size.
  void FitToSide(bool vertical, int16_t size);

  ViewWindowHost* window_ = nullptr;  // set at the create event
  ViewWindowHost* attached_ = nullptr;
  uint8_t active_ = 1;
  uint8_t windowDestroyed_ = 0;
  uint8_t destroying_ = 0;
  uint8_t updating_ = 0;
  int16_t hLineStep_ = 32, vLineStep_ = 32;
  int16_t visibleWidth_ = 8, visibleHeight_ = 8;
  int16_t hMaximum_ = 0, vMaximum_ = 0;
  kwRect imageExtent_;
  int16_t clientHeight_ = 280, clientWidth_ = 500;
};

// Set while a view window is being created, cleared by its create event:
// until then no event reaches a view's MessageHook.
bool& ViewCreatingFlag();
void ResetBitmapWindowState();

// The view's event dispatcher: create, size, paint, scroll and destroy, each
// as the view's arithmetic asks; 0 for handled events, kEventNotHandled
// for the rest.
int32_t BmpViewWndProc(kwBitmapWindow* view, ViewWindowHost* window, const ViewEvent& event);
// A scroll bar's request: the new position clamped into 0 and the maximum
// (horizontal positions rounded up to a multiple of 8), the contents moved
// and the scroll box set when it changed.
void BitmapViewScroll(kwBitmapWindow* view, bool vertical, ScrollCode code, int32_t position);

// Rounds up to a multiple of 8.
int32_t RoundUp8(int32_t value);
void ToDcRect(const kwRect& rect, dc::Rect* out);
void FromDcRect(const dc::Rect& rect, kwRect* out);
