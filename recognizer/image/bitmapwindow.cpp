// The scrolling image window: view transform, scroll arithmetic and the
// event dispatcher of the debugging views.
#include "recognizer/image/bitmapwindow.h"

#include <cmath>

#include "recognizer/framework/recstate.h"
#include "recognizer/image/bitmapcache.h"

namespace {

struct BitmapWindowState {
  bool creating = false;
};

// The reset is registered once, when the state is first asked for. ResetBitmapWindowState assigns
// into the same static object, so a reference handed out by ViewCreatingFlag stays valid after a
// reset.
BitmapWindowState& Globals() {
  static BitmapWindowState state;
  static bool registered = (RegisterStateReset(ResetBitmapWindowState), true);
  (void)registered;
  return state;
}

// Halves go away from zero, 2.5 to 3 and -6.5 to -7. The limits are tested before the cast because
// a double outside the int16_t range has no defined conversion.
int16_t Round16(double v) {
  double r = std::round(v);
  if (r > 32767) return 32767;
  if (r < -32768) return -32768;
  return static_cast<int16_t>(r);
}

int16_t Clamp16(int32_t v, int32_t low, int32_t high) {
  return static_cast<int16_t>(v < low ? low : v > high ? high : v);
}

}  // namespace

bool& ViewCreatingFlag() { return Globals().creating; }
void ResetBitmapWindowState() { Globals() = BitmapWindowState{}; }

// Adding 7 and clearing the low three bits takes 13 to 16 and leaves 16 alone; -3 goes up to 0.
int32_t RoundUp8(int32_t value) { return (value + 7) & ~7; }

void ToDcRect(const kwRect& r, dc::Rect* out) { *out = dc::Rect{r.left, r.top, r.right, r.bottom}; }
void FromDcRect(const dc::Rect& r, kwRect* out) {
  // The two types order their edges differently: dc::Rect is left, top, right, bottom, while Set
  // takes top, bottom, left, right. Wider window coordinates stop at the 16-bit limits instead of
  // wrapping.
  out->Set(Clamp16(r.top, -32768, 32767), Clamp16(r.bottom, -32768, 32767), Clamp16(r.left, -32768, 32767),
           Clamp16(r.right, -32768, 32767));
}

// ---- view transform -------------------------------------------------------

void kwViewTransform::PointToView(kwPoint* p, bool withOffset) const {
  int32_t dx = withOffset ? hPosition : 0, dy = withOffset ? vPosition : 0;
  // Rounding makes the way back inexact: at scale 0.5 without offset, columns 15 and 16 both
  // become 8, and PointToImage returns 16 for it.
  p->x = Round16((static_cast<double>(p->x) - dx) * xScale);
  p->y = Round16((static_cast<double>(p->y) - dy) * yScale);
}

void kwViewTransform::PointToImage(kwPoint* p, bool withOffset) const {
  int32_t dx = withOffset ? hPosition : 0, dy = withOffset ? vPosition : 0;
  p->x = Round16(p->x / static_cast<double>(xScale) + dx);
  p->y = Round16(p->y / static_cast<double>(yScale) + dy);
}

void kwViewTransform::RectToView(kwRect* r, bool withOffset) const {
  // kwPoint takes the row before the column. The edges are converted as positions, not as origin
  // plus size, so two rectangles sharing an edge still share it after rounding.
  kwPoint a(r->top, r->left), b(r->bottom, r->right);
  PointToView(&a, withOffset);
  PointToView(&b, withOffset);
  r->Set(a.y, b.y, a.x, b.x);
}

void kwViewTransform::RectToView(const kwRect& r, kwRect* out, bool withOffset) const {
  *out = r;
  RectToView(out, withOffset);
}

void kwViewTransform::RectToImage(kwRect* r, bool withOffset) const {
  kwPoint a(r->top, r->left), b(r->bottom, r->right);
  PointToImage(&a, withOffset);
  PointToImage(&b, withOffset);
  r->Set(a.y, b.y, a.x, b.x);
}

void kwViewTransform::RectToImage(const kwRect& r, kwRect* out, bool withOffset) const {
  *out = r;
  RectToImage(out, withOffset);
}

// ---- the window -------------------------------------------------------------

kwBitmapWindow::kwBitmapWindow() = default;

kwBitmapWindow::~kwBitmapWindow() {
  // Set before Destroy, which may send events back into OnViewEvent: the derived part of the view
  // is already gone here, and the flag keeps the dispatcher from calling MessageHook.
  destroying_ = 1;
  if (window_ && !windowDestroyed_) window_->Destroy();
}

Status kwBitmapWindow::SetImage(const kwRect& extent) {
  imageExtent_ = extent;
  UpdateScrollBars();
  return kStatusOk;
}

int32_t kwBitmapWindow::MessageHook(ViewWindowHost*, const ViewEvent&) { return 0; }

void kwBitmapWindow::Attach(ViewWindowHost* window) {
  // window_ stays null until the create event; attached_ gives OnViewEvent a host to pass on
  // before that. The flag below is shared by all views, so the hooks of the others wait too until
  // a create event clears it.
  attached_ = window;
  ViewCreatingFlag() = true;
}

int32_t kwBitmapWindow::OnViewEvent(const ViewEvent& event) {
  return BmpViewWndProc(this, window_ ? window_ : attached_, event);
}

void kwBitmapWindow::UpdateScrollBars() {
  // Setting a range may make the window send size or scroll events at once. The dispatcher drops
  // both while this is set, which keeps them from re-entering the calculation halfway.
  updating_ = 1;
  kwPoint corner(imageExtent_.bottom, imageExtent_.right);
  PointToView(&corner);
  // When the image ends inside the client area, the part beyond it has to be redrawn as well, so
  // the whole window is invalidated.
  if (window_ && (corner.x < clientWidth_ || corner.y < clientHeight_)) window_->Invalidate(nullptr, true);
  kwPoint client(clientHeight_, clientWidth_);
  // A size, not a position, so the scroll offset stays out of it.
  PointToImage(&client, false);
  visibleHeight_ = client.y;
  // Columns are counted in steps of 8. A client 300 wide at scale 1 shows 304, and a 1000 wide
  // image then scrolls up to 1000 - 304 = 696; rows are not rounded.
  visibleWidth_ = static_cast<int16_t>(RoundUp8(client.x));
  int32_t imageWidth = static_cast<int32_t>(imageExtent_.right) - imageExtent_.left;
  int32_t imageHeight = static_cast<int32_t>(imageExtent_.bottom) - imageExtent_.top;
  int32_t h = RoundUp8(imageWidth - visibleWidth_);
  hMaximum_ = static_cast<int16_t>(h > 0 ? h : 0);
  int32_t v = imageHeight - visibleHeight_;
  vMaximum_ = static_cast<int16_t>(v > 0 ? v : 0);
  if (window_) {
    window_->SetScrollRange(false, 0, hMaximum_);
    window_->SetScrollRange(true, 0, vMaximum_);
    window_->SetScrollPos(false, 0);
    window_->SetScrollPos(true, 0);
  }
  // Each recalculation goes back to the top left corner, also the one after a size event.
  hPosition = 0;
  vPosition = 0;
  updating_ = 0;
}

void kwBitmapWindow::SetScale(float horizontal, float vertical) {
  // Positions and scales must be in place before UpdateScrollBars, which measures the image corner
  // with them. It repaints only for an image smaller than the client, hence the Invalidate
  // afterwards.
  hPosition = 0;
  vPosition = 0;
  xScale = horizontal;
  yScale = vertical;
  UpdateScrollBars();
  if (window_) window_->Invalidate(nullptr, true);
}

void kwBitmapWindow::RemoveScrollBars() {
  updating_ = 1;
  if (window_) {
    window_->SetScrollRange(false, 0, 0);
    window_->SetScrollRange(true, 0, 0);
  }
  updating_ = 0;
}

void kwBitmapWindow::FitToRect(const kwRect* rect) {
  RemoveScrollBars();
  const kwRect target = rect ? *rect : kwRect(0, clientHeight_, 0, clientWidth_);
  hPosition = 0;
  vPosition = 0;
  const int32_t imageHeight = static_cast<int32_t>(imageExtent_.bottom) - imageExtent_.top;
  const int32_t imageWidth = RoundUp8(static_cast<int32_t>(imageExtent_.right) - imageExtent_.left);
  // Keeps the divisions below from a zero extent. The bars are already gone and the positions 0 by
  // now; only the scale is left as it was.
  if (imageHeight <= 0 || imageWidth <= 0) return;
  const float v = static_cast<float>(target.bottom - target.top) / static_cast<float>(imageHeight);
  const float h = static_cast<float>(target.right - target.left) / static_cast<float>(imageWidth);
  // The smaller factor lets both directions fit: a 4000 by 1000 image in 400 by 550 gives 0.1 and
  // 0.55, and 0.1 is taken.
  const float factor = v < h ? v : h;
  SetScale(factor, factor);
}

void kwBitmapWindow::FitToSide(bool vertical, int16_t size) {
  RemoveScrollBars();
  const int32_t imageWidth = static_cast<int32_t>(imageExtent_.right) - imageExtent_.left;
  const int32_t imageHeight = static_cast<int32_t>(imageExtent_.bottom) - imageExtent_.top;
  // A bar across the other direction when the client is too small for it.
  const bool short_ = vertical ? clientWidth_ < imageWidth : clientHeight_ < imageHeight;
  if (window_ && short_) {
    // updating_ is a flag and not a count, and RemoveScrollBars has just cleared it, so it is set
    // again around this call. The range 0 to 1 is provisional: SetScale below replaces it unless
    // the image is empty.
    updating_ = 1;
    window_->SetScrollRange(!vertical, 0, 1);
    updating_ = 0;
  }
  if (size == 0) size = vertical ? clientHeight_ : clientWidth_;
  const int32_t extent = vertical ? imageHeight : RoundUp8(imageWidth);
  if (extent <= 0) return;
  const float factor = static_cast<float>(size) / static_cast<float>(extent);
  SetScale(factor, factor);
}

void kwBitmapWindow::FitToHeight(int16_t height) { FitToSide(true, height); }

void kwBitmapWindow::FitToWidth(int16_t width) { FitToSide(false, width); }

void kwBitmapWindow::FitToClient() {
  if (!window_) return;
  window_->FitToFrame();
  window_->Invalidate(nullptr, true);
}

void kwBitmapWindow::ShowNewImage(int16_t handle) {
  kwBitmapInfo info;
  // If the handle gives no information, the previous extent stays and the view is still fitted and
  // its bars recomputed.
  if (BGetInfo(handle, &info) == kStatusOk) SetImageExtent(info.rect);
  if (window_) {
    int32_t width = 0, height = 0;
    window_->GetClientSize(&width, &height);
    SetClientSize(static_cast<int16_t>(width), static_cast<int16_t>(height));
  }
  FitToClient();
  UpdateScrollBars();
}

void kwBitmapWindow::SetFocus() {
  if (window_) window_->TakeFocus();
}

// ---- events ---------------------------------------------------------------

int32_t BmpViewWndProc(kwBitmapWindow* view, ViewWindowHost* window, const ViewEvent& event) {
  if (!view) return kEventNotHandled;
  // The create event itself arrives with the flag still set, so no hook sees it. An answer other
  // than kEventNotHandled, 0 included, ends the dispatch and skips the handling below.
  if (!ViewCreatingFlag() && view->active_ && !view->destroying_) {
    int32_t answer = view->MessageHook(window, event);
    if (answer != kEventNotHandled) return answer;
  }
  switch (event.kind) {
    case ViewEventKind::kCreate:
      view->window_ = window;
      ViewCreatingFlag() = false;
      if (window) {
        window->SetScrollRange(false, 0, 0);
        window->SetScrollRange(true, 0, 0);
      }
      return 0;
    case ViewEventKind::kSize:
      if (view->updating_) return 0;
      view->clientWidth_ = Clamp16(event.width, 0, 32767);
      view->clientHeight_ = Clamp16(event.height, 0, 32767);
      view->UpdateScrollBars();
      if (window) {
        window->Invalidate(nullptr, true);
        int32_t w = 0, h = 0;
        // Setting the ranges may show or hide a bar and so change the client area, and size events
        // sent meanwhile were dropped. The size is therefore read back from the window.
        window->GetClientSize(&w, &h);
        view->clientWidth_ = Clamp16(w, 0, 32767);
        view->clientHeight_ = Clamp16(h, 0, 32767);
      }
      return 0;
    case ViewEventKind::kPaint: {
      if (!event.context) return 0;
      dc::Colour old = event.context->SetBkColor(dc::Rgb(255, 255, 255));
      kwRect r;
      FromDcRect(event.update, &r);
      view->RectToImage(&r);
      // Whole bytes of 1-bit rows: the strip starts on a multiple of 8 at or left of the update.
      int32_t left = RoundUp8(r.left) - 8;
      const kwRect& extent = view->imageExtent_;
      // A left edge already on a multiple of 8 still goes back a whole 8: 16 becomes 8, and 0
      // becomes -8, which the clamp returns to 0. An update wholly to the right of the image ends
      // as an empty strip, and Paint is still called with it.
      r.left = Clamp16(left, 0, extent.right);
      r.right = Clamp16(r.right, 0, extent.right);
      r.top = Clamp16(r.top, 0, extent.bottom);
      r.bottom = Clamp16(r.bottom, 0, extent.bottom);
      if (view->active_) view->Paint(window, event.context, r);
      event.context->SetBkColor(old);
      return 0;
    }
    case ViewEventKind::kDestroy:
      // The destructor reads this mark and then leaves the window alone.
      view->windowDestroyed_ = 1;
      return 0;
    case ViewEventKind::kHScroll:
    case ViewEventKind::kVScroll:
      if (!view->updating_) BitmapViewScroll(view, event.kind == ViewEventKind::kVScroll, event.code, event.position);
      return 0;
  }
  return kEventNotHandled;
}

void BitmapViewScroll(kwBitmapWindow* view, bool vertical, ScrollCode code, int32_t position) {
  view->updating_ = 1;
  int32_t old = vertical ? view->vPosition : view->hPosition;
  int32_t maximum = vertical ? view->vMaximum_ : view->hMaximum_;
  int32_t step = vertical ? view->vLineStep_ : view->hLineStep_;
  int32_t page = vertical ? view->visibleHeight_ : view->visibleWidth_;
  int32_t p = old;
  switch (code) {
    case ScrollCode::kLineUp: p = old - step; break;
    case ScrollCode::kLineDown: p = old + step; break;
    case ScrollCode::kPageUp: p = old - page; break;
    case ScrollCode::kPageDown: p = old + page; break;
    case ScrollCode::kThumbPosition: p = position; break;
    case ScrollCode::kTop: p = 0; break;
    case ScrollCode::kBottom: p = maximum; break;
    // The remaining codes, such as kThumbTrack and kEndScroll, keep the old position, so nothing
    // moves while the thumb is dragged.
    default: break;
  }
  if (p > maximum) p = maximum;
  if (p < 0) p = 0;
  if (!vertical) {
    // Rounds up, not to the nearest: a thumb at 13 gives 16, and one at 1 gives 8.
    p = RoundUp8(p);
    if (p > maximum) p = maximum;
  }
  if (p != old) {
    if (vertical)
      view->vPosition = static_cast<int16_t>(p);
    else
      view->hPosition = static_cast<int16_t>(p);
    if (ViewWindowHost* w = view->window_) {
      double scale = vertical ? view->yScale : view->xScale;
      // Contents move against the position, and in window units: from row 0 to 32 at scale 0.5
      // they move by -16. The scroll box below is set in image pixels, like the ranges.
      int32_t moved = static_cast<int32_t>(std::lround((old - p) * scale));
      w->ScrollContents(vertical ? 0 : moved, vertical ? moved : 0);
      w->SetScrollPos(vertical, p);
    }
  }
  view->updating_ = 0;
}
