/*
 * Keeps windows as records in a vector and turns calls on them into view events for kwWindowProc.
 * Changes of size and destruction are sent at once, while posted events wait in a queue that Pump
 * empties before it paints the surfaces marked invalid. A paint goes to the raster's picture when
 * a raster is set and the top-level surface is visible, and otherwise to a recording context whose
 * lines end up in the drawn list. Handlers may call back into this object, so state is stored
 * before an event is sent and surfaces are looked up by handle again.
 */
#include "recognizer/app/headlesswindows.h"

#include <string>
#include <utility>

#include "recognizer/app/accelerators.h"
#include "recognizer/app/menu.h"

namespace {

bool EmptyRect(const kwRect& r) { return r.bottom <= r.top || r.right <= r.left; }

// Moves a frame to the origin, in the order top, bottom, left, right: a frame of 10, 110, 20, 220
// gives 0, 100, 0, 200.
kwRect ClientOf(const kwRect& frame) {
  return kwRect(0, static_cast<int16_t>(frame.bottom - frame.top), 0, static_cast<int16_t>(frame.right - frame.left));
}

}  // namespace

kwHeadlessWindows& HeadlessWindows() {
  static kwHeadlessWindows windows;
  return windows;
}

// Assigns over the one static object, so references to it stay valid, while surfaces, queue, user,
// raster and counters go back to their initial values.
void ResetHeadlessWindows() { HeadlessWindows() = kwHeadlessWindows(); }

// The pointer goes into the vector: it holds only until a surface is added or erased, so do not
// use it after a call to kwWindowProc.
kwHeadlessWindows::Surface* kwHeadlessWindows::Live(kwHandle handle) {
  for (Surface& s : surfaces_)
    if (s.handle == handle) return &s;
  return nullptr;
}

const kwHeadlessWindows::Surface* kwHeadlessWindows::Find(kwHandle handle) const {
  for (const Surface& s : surfaces_)
    if (s.handle == handle) return &s;
  return nullptr;
}

bool kwHeadlessWindows::CreateSurface(kwHandle handle, const kwSurfaceRequest& request) {
  // Handle 0 stands for no surface in the parent and grab fields, so it can't name one; a handle
  // already in use is refused too.
  if (handle == 0 || Live(handle)) return false;
  Surface s;
  s.handle = handle;
  s.parent = request.parent;
  s.windowClass = request.windowClass;
  s.title = request.title;
  s.style = request.style;
  s.frame = request.frame;
  s.visible = request.style.visible != 0;
  s.placement.normal = request.frame;
  // The surface is stored before the size event goes out, so a handler that asks for its frame
  // finds it.
  surfaces_.push_back(s);
  // A new window gets its size at once, as a native one does (the
  // framework passes it on only once the program has started).
  kwViewMessage m;
  m.event = kwViewEvent::kSize;
  kwWindowProc(handle, m);
  return true;
}

bool kwHeadlessWindows::DestroySurface(kwHandle handle) {
  for (size_t i = 0; i < surfaces_.size(); ++i) {
    if (surfaces_[i].handle != handle) continue;
    kwViewMessage m;
    m.event = kwViewEvent::kDestroy;
    // Sent while the surface is still in the list, so the handler can still use its handle.
    kwWindowProc(handle, m);
    surfaces_.erase(surfaces_.begin() + static_cast<std::ptrdiff_t>(i));
    if (raster_) raster_->Forget(handle);
    // Runs backwards, so that erasing an entry doesn't shift the ones still to be looked at.
    // Events left for the handle would otherwise be delivered after it is gone.
    for (size_t q = queue_.size(); q-- > 0;)
      if (queue_[q].first == handle) queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(q));
    if (grab_ == handle) grab_ = 0;
    return true;
  }
  return false;
}

bool kwHeadlessWindows::MoveSurface(kwHandle handle, const kwRect& frame, bool repaint) {
  Surface* s = Live(handle);
  if (!s) return false;
  // Only a change of height or width sends a size event. A move from 0, 50, 0, 80 to 10, 60, 0, 80
  // keeps 50 by 80 and sends none.
  const bool resized = frame.bottom - frame.top != s->frame.bottom - s->frame.top ||
                       frame.right - frame.left != s->frame.right - s->frame.left;
  s->frame = frame;
  s->placement.normal = frame;
  if (repaint) InvalidateSurface(handle, nullptr, true);
  if (resized) {
    kwViewMessage m;
    m.event = kwViewEvent::kSize;
    m.update = ClientOf(frame);
    kwWindowProc(handle, m);
  }
  return true;
}

void kwHeadlessWindows::ShowSurface(kwHandle handle, bool show) {
  if (Surface* s = Live(handle)) {
    // Only the step from hidden to visible asks for a paint; showing a visible surface again adds
    // none.
    if (show && !s->visible) InvalidateSurface(handle, nullptr, true);
    s->visible = show;
  }
}

bool kwHeadlessWindows::IsSurfaceVisible(kwHandle handle) {
  Surface* s = Live(handle);
  return s && s->visible;
}

bool kwHeadlessWindows::IsSurfaceIconic(kwHandle handle) {
  Surface* s = Live(handle);
  return s && s->iconic;
}

void kwHeadlessWindows::SetIconic(kwHandle handle, bool iconic) {
  if (Surface* s = Live(handle)) s->iconic = iconic;
}

void kwHeadlessWindows::SetSurfaceText(kwHandle handle, const char* text) {
  if (Surface* s = Live(handle)) s->title = text ? text : "";
}

bool kwHeadlessWindows::GetSurfaceFrame(kwHandle handle, kwRect* frame) {
  Surface* s = Live(handle);
  if (!s) return false;
  *frame = s->frame;
  return true;
}

void kwHeadlessWindows::InvalidateSurface(kwHandle handle, const kwRect* rect, bool) {
  Surface* s = Live(handle);
  if (!s) return;
  // No rectangle means the whole client area.
  kwRect r = rect ? *rect : ClientOf(s->frame);
  if (EmptyRect(r)) return;
  // The old rectangle is stale once its paint was made, so the first request replaces it and only
  // later ones are merged into it.
  if (s->invalid) s->invalidRect.Include(r); else s->invalidRect = r;
  s->invalid = true;
}

void kwHeadlessWindows::UpdateSurface(kwHandle handle) {
  Surface* s = Live(handle);
  if (!s || !s->invalid) return;
  kwRect update = s->invalidRect;
  // Cleared before the handler runs: if the handler invalidates the surface again, that request
  // stays pending for a later update.
  s->invalid = false;
  kwViewMessage m;
  m.event = kwViewEvent::kPaint;
  m.update = update;
  ++paints_;
  if (dc::DeviceContext* picture = RasterContext(handle)) {
    m.context = picture;
    kwWindowProc(handle, m);
    raster_->End(picture);
    // On a picture a parent's paint covers its children: they paint again
    // over it, as windows that clip their children look.
    std::vector<kwHandle> children;
    // Handles are gathered first because a child's paint handler may add or remove surfaces, which
    // would break a walk over the vector. The recursion brings in grandchildren.
    for (const Surface& c : surfaces_)
      if (c.parent == handle && c.visible) children.push_back(c.handle);
    for (kwHandle child : children) {
      InvalidateSurface(child, nullptr, false);
      UpdateSurface(child);
    }
    return;
  }
  dc::RecordingContext context;
  context.SetCharWidth(charWidth_);
  m.context = &context;
  kwWindowProc(handle, m);
  Keep(handle, context);
}

// Each step up adds the frame's top and left, except those of the top-level surface. A surface 20
// high and 10 wide at top 5, left 6, in a child at top 30, left 40, starts as 0, 20, 0, 10,
// becomes 5, 25, 6, 16 and ends as 35, 55, 46, 56.
dc::DeviceContext* kwHeadlessWindows::RasterContext(kwHandle handle) {
  Surface* s = Live(handle);
  if (!raster_ || !s) return nullptr;
  // The surface's place in its top-level surface.
  kwRect area = ClientOf(s->frame);
  Surface* top = s;
  while (top->parent) {
    Surface* up = Live(top->parent);
    if (!up) break;
    area.Set(static_cast<int16_t>(area.top + top->frame.top), static_cast<int16_t>(area.bottom + top->frame.top),
             static_cast<int16_t>(area.left + top->frame.left), static_cast<int16_t>(area.right + top->frame.left));
    top = up;
  }
  // Callers take null as the sign to record the drawing instead.
  if (!top->visible) return nullptr;
  return raster_->Begin(top->handle, top->frame.right - top->frame.left, top->frame.bottom - top->frame.top, area);
}

void kwHeadlessWindows::RepaintAll() {
  // A child is made after its parent, so the order of making paints parents first.
  for (size_t i = 0; i < surfaces_.size(); ++i) {
    // Goes by index and reads the size anew each round, since a paint handler may change the list.
    InvalidateSurface(surfaces_[i].handle, nullptr, true);
    UpdateSurface(surfaces_[i].handle);
  }
}

void kwHeadlessWindows::Keep(kwHandle handle, dc::RecordingContext& context) {
  if (!keepDrawn_) {
    context.Clear();
    return;
  }
  for (const std::string& line : context.Lines()) drawn_.push_back(std::to_string(handle) + " " + line);
  context.Clear();
}

// A raster's context is only noted in rasterOpen_, while a recording one is owned by open_ until
// ReleaseSurfaceDC, which must be called for its lines to be kept.
dc::DeviceContext* kwHeadlessWindows::GetSurfaceDC(kwHandle handle) {
  if (!Live(handle)) return nullptr;
  if (dc::DeviceContext* picture = RasterContext(handle)) {
    rasterOpen_.push_back(picture);
    return picture;
  }
  auto context = std::make_unique<dc::RecordingContext>();
  context->SetCharWidth(charWidth_);
  dc::DeviceContext* out = context.get();
  open_.emplace_back(handle, std::move(context));
  return out;
}

// The context is found by its pointer alone; recorded lines are filed under the handle it was
// opened for, not the one passed here.
void kwHeadlessWindows::ReleaseSurfaceDC(kwHandle handle, dc::DeviceContext* context) {
  for (size_t i = 0; i < rasterOpen_.size(); ++i) {
    if (rasterOpen_[i] != context) continue;
    rasterOpen_.erase(rasterOpen_.begin() + static_cast<std::ptrdiff_t>(i));
    if (raster_) raster_->End(context);
    return;
  }
  for (size_t i = 0; i < open_.size(); ++i) {
    if (open_[i].second.get() != context) continue;
    Keep(open_[i].first, *open_[i].second);
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void kwHeadlessWindows::GrabPointer(kwHandle handle, bool grab) {
  // A new grab replaces the old one, but a release counts only from the surface that holds the
  // grab.
  if (grab) grab_ = handle; else if (grab_ == handle) grab_ = 0;
}

// No pixels are moved: the clip is marked invalid and painted anew. With handle 7, dx 0 and dy -12
// the kept line is "7 Scroll 0 -12".
bool kwHeadlessWindows::ScrollSurface(kwHandle handle, int32_t dx, int32_t dy, const kwRect& clip) {
  if (!Live(handle)) return false;
  if (keepDrawn_) drawn_.push_back(std::to_string(handle) + " Scroll " + std::to_string(dx) + " " + std::to_string(dy));
  InvalidateSurface(handle, &clip, true);
  return true;
}

kwSurfaceBars* kwHeadlessWindows::BarsOf(kwHandle handle) {
  Surface* s = Live(handle);
  return s ? &s->bars : nullptr;
}

bool kwHeadlessWindows::GetPlacement(kwHandle handle, kwPlacement* out) {
  Surface* s = Live(handle);
  if (!s) return false;
  *out = s->placement;
  // Iconic is tested first, so a surface that is both iconic and visible reports 2.
  out->showCmd = s->iconic ? 2 : s->visible ? 1 : 0;
  return true;
}

bool kwHeadlessWindows::SetPlacement(kwHandle handle, const kwPlacement& placement) {
  Surface* s = Live(handle);
  if (!s) return false;
  s->placement = placement;
  // The frame changes without a size event or a repaint, unlike in MoveSurface, and visibility
  // stays as it was.
  s->frame = placement.normal;
  s->iconic = placement.showCmd == 2;
  return true;
}

void kwHeadlessWindows::Post(kwHandle handle, const kwViewMessage& message) { queue_.emplace_back(handle, message); }

bool kwHeadlessWindows::SetSurfaceMenu(kwHandle handle, const kwMenu* menu) {
  Surface* s = Live(handle);
  // Child surfaces can't have a menu. The pointer is kept as given, so the menu must outlive its
  // use here.
  if (!s || s->parent) return false;
  s->menu = menu;
  return true;
}

void kwHeadlessWindows::OpenMenuPopup(kwHandle handle, int32_t index) {
  kwViewMessage m;
  m.event = kwViewEvent::kMenuPopup;
  m.value = index;
  Post(handle, m);
}

bool kwHeadlessWindows::ChooseMenuItem(kwHandle handle, int32_t id) {
  const Surface* s = Live(handle);
  const kwMenuItem* item = s && s->menu ? s->menu->FindItem(id) : nullptr;
  if (!item || !item->enabled) return false;
  // The select event is queued ahead of the command, so the handler learns of the item before it
  // has to act on it.
  kwViewMessage select;
  select.event = kwViewEvent::kMenuSelect;
  select.value = id;
  select.code = 1;
  Post(handle, select);
  kwViewMessage command;
  command.event = kwViewEvent::kCommand;
  command.value = id;
  Post(handle, command);
  return true;
}

int32_t kwHeadlessWindows::Send(kwHandle handle, const kwViewMessage& message) {
  return kwWindowProc(handle, message);
}

void kwHeadlessWindows::Pump() {
  while (!queue_.empty()) {
    // Taken off the queue before delivery, because the handler may post more events or destroy a
    // surface, and both change the queue. Events posted here are still delivered in this same
    // call.
    std::pair<kwHandle, kwViewMessage> next = queue_.front();
    queue_.erase(queue_.begin());
    DeliverViewEvent(next.first, next.second);
  }
  // The queue is empty: now the paints.
  for (size_t i = 0; i < surfaces_.size(); ++i)
    if (surfaces_[i].invalid) UpdateSurface(surfaces_[i].handle);
}

bool kwHeadlessWindows::WaitForEvents() {
  // The user is asked only when nothing is waiting. If nothing is posted then, the result is false
  // and pending paints stay pending, as Pump isn't reached.
  if (queue_.empty() && user_) user_();
  if (queue_.empty()) return false;
  Pump();
  return true;
}
