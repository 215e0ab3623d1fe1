/*
 * Connects a scrolling view with a platform child window in both directions. Size, paint, scroll
 * and destroy calls from the window are packed into a ViewEvent and handed to the view, and the
 * view's own requests go on to the window system or the base window. CreateViewerWindow sets the
 * order: the view is reset and attached, the window is created, and then the view gets its create
 * and size events before anything is shown. Once Destroy has cleared the view pointer, no further
 * event reaches the view.
 */
#include "recognizer/app/viewerwindow.h"

#include "recognizer/app/drawing.h"
#include "recognizer/framework/status.h"

namespace {

constexpr int32_t kLightGreyBrush = 3;

ScrollCode ToScrollCode(kwScrollCode code) {
  switch (code) {
    case kwScrollCode::kLineUp: return ScrollCode::kLineUp;
    case kwScrollCode::kLineDown: return ScrollCode::kLineDown;
    case kwScrollCode::kPageUp: return ScrollCode::kPageUp;
    case kwScrollCode::kPageDown: return ScrollCode::kPageDown;
    case kwScrollCode::kThumbPosition: return ScrollCode::kThumbPosition;
    case kwScrollCode::kThumbTrack: return ScrollCode::kThumbTrack;
    case kwScrollCode::kTop: return ScrollCode::kTop;
    case kwScrollCode::kBottom: return ScrollCode::kBottom;
    case kwScrollCode::kOther: break;
  }
  return ScrollCode::kEndScroll;
}

// The frame moved to the origin: top 100, bottom 400, left 50, right 250 gives kwRect(0, 300, 0,
// 200), as the order is top, bottom, left, right. Without a window, handle or frame the result is
// a default rectangle.
kwRect ClientRectOf(kwWinBase* window) {
  kwRect frame;
  if (!window || !window->GetHandle() || !WindowSystem().GetSurfaceFrame(window->GetHandle(), &frame))
    return kwRect();
  return kwRect(0, static_cast<int16_t>(frame.bottom - frame.top), 0, static_cast<int16_t>(frame.right - frame.left));
}

}  // namespace

kwViewerWindow::kwViewerWindow(kwWindow* parent, kwBitmapWindow* view)
    : kwWindow(parent, "kwViewer", 0), view_(view) {
  style_.hScroll = 1;
  style_.vScroll = 1;
  // Stays hidden until CreateViewerWindow has sized and fitted the view, then ShowWindow brings it
  // up.
  style_.visible = 0;
  background_ = kLightGreyBrush;
  rect_ = ClientRectOf(parent);
}

// The qualified call names the version that runs here in any case, since a destructor does not
// dispatch to derived classes. It does nothing when there is no handle.
kwViewerWindow::~kwViewerWindow() { kwViewerWindow::Destroy(); }

bool kwViewerWindow::OnSize() {
  if (!view_) return true;
  ViewEvent e;
  e.kind = ViewEventKind::kSize;
  GetClientSize(&e.width, &e.height);
  view_->OnViewEvent(e);
  return true;
}

bool kwViewerWindow::Paint(const kwRect& update) {
  dc::DeviceContext* context = GetDrawingDC();
  if (!view_ || !context) return true;
  ViewEvent e;
  e.kind = ViewEventKind::kPaint;
  e.context = context;
  ToDcRect(update, &e.update);
  view_->OnViewEvent(e);
  return true;
}

bool kwViewerWindow::OnScrollRequest(bool vertical, kwScrollCode code, int32_t position) {
  if (!view_) return false;
  ViewEvent e;
  e.kind = vertical ? ViewEventKind::kVScroll : ViewEventKind::kHScroll;
  e.code = ToScrollCode(code);
  e.position = position;
  view_->OnViewEvent(e);
  return true;
}

void kwViewerWindow::Destroy() {
  if (!handle_) return;
  if (kwBitmapWindow* view = view_) {
    // Cleared before the event is sent, so a size, paint or scroll call made while the view
    // handles it finds no view, and a second kDestroy cannot follow.
    view_ = nullptr;
    ViewEvent e;
    e.kind = ViewEventKind::kDestroy;
    view->OnViewEvent(e);
  }
  kwWindow::Destroy();
}

void kwViewerWindow::GetClientSize(int32_t* width, int32_t* height) {
  const kwRect client = ClientRectOf(this);
  *width = client.right - client.left;
  *height = client.bottom - client.top;
}

void kwViewerWindow::SetScrollRange(bool vertical, int32_t minimum, int32_t maximum) {
  if (handle_) WindowSystem().SetScrollRange(handle_, vertical, minimum, maximum);
}

void kwViewerWindow::SetScrollPos(bool vertical, int32_t position) {
  if (handle_) WindowSystem().SetScrollPos(handle_, vertical, position);
}

// The erase flag is ignored: the view's requests repaint without erasing the background.
void kwViewerWindow::Invalidate(const dc::Rect* rect, bool) {
  if (!rect) {
    kwWindow::Invalidate(false);
    return;
  }
  kwRect r;
  FromDcRect(*rect, &r);
  kwWindow::Invalidate(false, &r);
}

void kwViewerWindow::ScrollContents(int32_t dx, int32_t dy) {
  if (handle_) WindowSystem().ScrollSurface(handle_, dx, dy, ClientRectOf(this));
}

void kwViewerWindow::FitToFrame() {
  if (handle_) MoveTo(ClientRectOf(parent_), true);
}

Status CreateViewerWindow(kwBitmapWindow* view, kwWindow* parent, const kwRect& bounds, bool fit,
                          kwViewerWindow** out) {
  *out = nullptr;
  if (!view || !parent || !parent->GetHandle()) return kStatusNoMemory;
  view->hPosition = 0;
  view->vPosition = 0;
  view->xScale = 1.0f;
  view->yScale = 1.0f;
  view->SetImageExtent(bounds);
  const kwRect client = ClientRectOf(parent);
  view->SetClientSize(static_cast<int16_t>(client.right - client.left), static_cast<int16_t>(client.bottom - client.top));
  kwViewerWindow* viewer = new kwViewerWindow(parent, view);
  if (!viewer) return kStatusNoMemory;
  view->Attach(viewer);
  if (viewer->Create(true) != kStatusOk) {
    // The destructor runs Destroy, which tells the view of the end only if a handle was made.
    delete viewer;
    ViewCreatingFlag() = false;
    return kStatusNoMemory;
  }
  // The view learns its window, then the window's size.
  ViewEvent created;
  created.kind = ViewEventKind::kCreate;
  view->OnViewEvent(created);
  // Called directly so that the view has the real client size before FitToRect works with it.
  viewer->OnSize();
  if (fit) view->FitToRect(nullptr);
  viewer->ShowWindow();
  // The qualified name is needed because this class's own Invalidate hides the base one and would
  // drop the wish to erase.
  viewer->kwWindow::Invalidate(true);
  *out = viewer;
  return kStatusOk;
}
