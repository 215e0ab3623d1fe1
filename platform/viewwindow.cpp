// The headless view window: a client area without a display.
#include "platform/viewwindow.h"

#include <algorithm>

#include "platform/recordingcontext.h"

// Plays a window in memory: calls such as Resize, Scroll and Paint become events for the view, and
// what the view asks in return is recorded for the caller to read. Open must come first, since no
// event goes out before it, and none after Destroy. The view is not owned, so it has to stay alive
// until the destroy event has been sent.
HeadlessViewWindow::HeadlessViewWindow(int32_t width, int32_t height) : width_(width), height_(height) {}

// A window that goes before its view sends it the destroy event, as a
// window closed on the screen does: the view then neither paints into it
// nor destroys it again at its own end.
HeadlessViewWindow::~HeadlessViewWindow() { Destroy(); }

void HeadlessViewWindow::Open(ViewWindowEvents* events) {
  events_ = events;
  ViewEvent create;
  create.kind = ViewEventKind::kCreate;
  events_->OnViewEvent(create);
  // Repeats the current size so the view gets its first kSize; a Resize before Open only stored
  // it.
  Resize(width_, height_);
}

void HeadlessViewWindow::Resize(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  if (!events_ || destroyed_) return;
  ViewEvent size;
  size.kind = ViewEventKind::kSize;
  size.width = width;
  size.height = height;
  events_->OnViewEvent(size);
}

void HeadlessViewWindow::Scroll(bool vertical, ScrollCode code, int32_t position) {
  if (!events_ || destroyed_) return;
  ViewEvent scroll;
  scroll.kind = vertical ? ViewEventKind::kVScroll : ViewEventKind::kHScroll;
  scroll.code = code;
  scroll.position = position;
  events_->OnViewEvent(scroll);
}

std::vector<std::string> HeadlessViewWindow::Paint(const dc::Rect* rect) {
  dc::Rect update{0, 0, width_, height_};
  if (rect) update = *rect;
  dc::RecordingContext context;
  context.SetTechnology(dc::kRasterDisplay);
  context.SetClipBox(update);
  if (events_ && !destroyed_) {
    ViewEvent paint;
    paint.kind = ViewEventKind::kPaint;
    paint.update = update;
    paint.context = &context;
    events_->OnViewEvent(paint);
  }
  return context.Lines();
}

std::vector<std::string> HeadlessViewWindow::PaintPending() {
  // Joins the requests into one bounding box: (0,0,10,10) and (50,20,60,40) paint as (0,0,60,40),
  // the gap between them included.
  if (invalidations_.empty()) return {};
  dc::Rect all = invalidations_[0].rect;
  for (const Invalidation& i : invalidations_) {
    all.left = std::min(all.left, i.rect.left);
    all.top = std::min(all.top, i.rect.top);
    all.right = std::max(all.right, i.rect.right);
    all.bottom = std::max(all.bottom, i.rect.bottom);
  }
  // Cleared before painting, so a request the view makes while it paints stays for the next call.
  invalidations_.clear();
  return Paint(&all);
}

std::vector<std::string> HeadlessViewWindow::TakeDrawn() {
  std::vector<std::string> lines;
  lines.swap(drawn_);
  return lines;
}

void HeadlessViewWindow::GetClientSize(int32_t* width, int32_t* height) {
  *width = width_;
  *height = height_;
}

// The minimum is dropped; only the maximum is kept.
void HeadlessViewWindow::SetScrollRange(bool vertical, int32_t, int32_t maximum) {
  (vertical ? vMax_ : hMax_) = maximum;
}

void HeadlessViewWindow::SetScrollPos(bool vertical, int32_t position) { (vertical ? vPos_ : hPos_) = position; }

// A null rectangle is stored as the client area of this moment; a later Resize does not change it.
void HeadlessViewWindow::Invalidate(const dc::Rect* rect, bool erase) {
  Invalidation i{rect ? *rect : dc::Rect{0, 0, width_, height_}, rect == nullptr, erase};
  invalidations_.push_back(i);
}

// No pixels exist to shift, so the move is logged, (0, -16) as "move 0 -16", and the whole area is
// invalidated.
void HeadlessViewWindow::ScrollContents(int32_t dx, int32_t dy) {
  moves_.push_back("move " + std::to_string(dx) + " " + std::to_string(dy));
  Invalidate(nullptr, true);
}

// The window owns the context; the pointer stays good while others are opened, until ReleaseDC.
dc::DeviceContext* HeadlessViewWindow::GetDC() {
  auto context = std::make_unique<dc::RecordingContext>();
  context->SetTechnology(dc::kRasterDisplay);
  context->SetClipBox(dc::Rect{0, 0, width_, height_});
  open_.push_back(std::move(context));
  return open_.back().get();
}

void HeadlessViewWindow::ReleaseDC(dc::DeviceContext* context) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->get() != context) continue;
    // The cast holds because GetDC puts only recording contexts in the list. The lines are copied
    // out before the erase destroys their context; a pointer not in the list is ignored.
    const auto& lines = static_cast<dc::RecordingContext*>(context)->Lines();
    drawn_.insert(drawn_.end(), lines.begin(), lines.end());
    open_.erase(it);
    return;
  }
}

void HeadlessViewWindow::FitToFrame() {}

bool HeadlessViewWindow::ChoosePrinter(const std::vector<PrinterChoice>& printers, int32_t initial,
                                       const std::string&, PrinterPick* pick) {
  // Counted even when no answer is set and the result is a cancel.
  ++printerDialogs_;
  return printerAnswer_ && printerAnswer_(printers, initial, pick);
}

void HeadlessViewWindow::Destroy() {
  if (destroyed_) return;
  if (events_) {
    ViewEvent destroy;
    destroy.kind = ViewEventKind::kDestroy;
    events_->OnViewEvent(destroy);
  }
  destroyed_ = true;
}
