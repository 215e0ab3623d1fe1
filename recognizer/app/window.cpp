/*
 * Turns the events of native or headless surfaces into calls on window objects. kwWindow::Create
 * asks the current window system for a surface, enters the window in a registry sorted by handle
 * and then runs the hooks that build its children. Events come into kwWindowProc, which finds the
 * window by handle, calls its handler and passes what was not handled to DefaultWindowProc.
 * Registry, current system, paint guard and double-click time live in one shared state object.
 * Destroy takes the surface, the menu and the registry entry down again.
 */
#include "recognizer/app/window.h"

#include "platform/eventloop.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/headlesswindows.h"
#include "recognizer/app/menu.h"
#include "recognizer/app/namedbmp.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/framework/status.h"

namespace {

constexpr int32_t kTextMainClass = 2504;
const char* const kChildClass = "KWKid";
const char* const kPopupClass = "KWPop";
const char* const kOwnDCClass = "KWScl";

const char* MainClassName() {
  // The language library may name the main class; without that text the built-in name is used.
  const char* text = FindText(kTextMainClass);
  return text ? text : "ScrivServeMain";
}

// The ten placement keys, in the order they are written and read.
const char* const kPlacementKeys[10] = {"posFlag", "posMode", "posMinX", "posMinY", "posMaxX",
                                        "posMaxY", "posX0",   "posX1",   "posY0",   "posY1"};

// A thumb event carries an absolute position, while line and page steps are worked out from the
// bar's current position and passed on as a signed difference. False sends the event on to
// DefaultWindowProc.
bool HandleScrollMessage(kwWindow* window, const kwViewMessage& m) {
  const bool vertical = m.event == kwViewEvent::kVScroll;
  int16_t ph = 0, pv = 0;
  window->GetPageSteps(&ph, &pv);
  // A page step is one less than the page, so one step of the old view stays visible: a page of 10
  // moves by 9.
  const int32_t page = (vertical ? pv : ph) - 1;
  kwWindowSystem& sys = WindowSystem();
  const kwHandle h = window->GetHandle();
  if (m.scroll == kwScrollCode::kThumbPosition || m.scroll == kwScrollCode::kThumbTrack) {
    sys.SetScrollPos(h, vertical, m.position);
    // The axis that does not scroll gets -1; the last argument tells a drag in progress from a
    // final position.
    return window->OnScrollTo(vertical ? -1 : m.position, vertical ? m.position : -1,
                              m.scroll == kwScrollCode::kThumbTrack);
  }
  const int32_t current = sys.GetScrollPos(h, vertical);
  const int32_t maximum = sys.GetScrollMax(h, vertical);
  int32_t next = current;
  // Steps stop at 0 and at the maximum. With page 9 and maximum 20, a page down from 15 goes to
  // 20, so the window is told 5 and not 9.
  switch (m.scroll) {
    case kwScrollCode::kLineUp: next = current - 1 < 0 ? 0 : current - 1; break;
    case kwScrollCode::kLineDown: next = current + 1 > maximum ? maximum : current + 1; break;
    case kwScrollCode::kPageUp: next = current - page < 0 ? 0 : current - page; break;
    case kwScrollCode::kPageDown: next = current + page > maximum ? maximum : current + page; break;
    default: return false;
  }
  // At the end of the range nothing moves, so the window is not called.
  if (next == current) return false;
  // The bar is set before the window is told, so a handler that reads the position gets the new
  // one.
  sys.SetScrollPos(h, vertical, next);
  const int32_t d = next - current;
  return window->OnScroll(vertical ? 0 : d, vertical ? d : 0);
}

bool PaintWindow(kwWindow* window, const kwViewMessage& m) {
  WindowFrameworkState& g = WindowFrameworkGlobals();
  if (m.update.bottom <= m.update.top || m.update.right <= m.update.left || !m.context) return true;
  // A paint that arrives while another one runs (a modal loop pumping
  // inside it) is left for later; the surface keeps the rectangle.
  if (g.painting) {
    WindowSystem().InvalidateSurface(window->GetHandle(), &m.update, false);
    return true;
  }
  g.painting = true;
  dc::DeviceContext* saved = GetDrawingDC();
  SetDrawingDC(m.context);
  window->PaintBackground(m.update);
  window->Paint(m.update);
  // The context is restored and the guard cleared before AfterPaint, so a paint caused there is
  // carried out instead of postponed.
  SetDrawingDC(saved);
  g.painting = false;
  window->AfterPaint();
  return true;
}

// A press on a disabled window only beeps, and counts as handled so that the default procedure is
// not run for it.
bool ButtonDown(kwWindow* window, const kwViewMessage& m, int32_t button) {
  WindowFrameworkState& g = WindowFrameworkGlobals();
  if (!window->IsEnabled()) {
    WindowSystem().Beep();
    ++g.beeps;
    return true;
  }
  // A left press soon after a double click is reported as a further click. With doubleClickMs at
  // 500 and a double click at tick 1000, a press at 1500 still counts and one at 1501 is an
  // ordinary press. hadDoubleClick keeps the initial time from passing for a real click.
  if (button == 0 && g.hadDoubleClick && EventLoopTick() - g.lastDoubleClick <= g.doubleClickMs)
    return window->OnButtonDownAgain(m.modifiers, 0, m.point);
  return window->OnButtonDown(m.modifiers, button, m.point);
}

}  // namespace

WindowFrameworkState& WindowFrameworkGlobals() {
  // A function-local static is built on first use, so callers do not depend on the order in which
  // files are initialised.
  static WindowFrameworkState state;
  return state;
}

void ResetWindowFrameworkState() {
  WindowFrameworkState& g = WindowFrameworkGlobals();
  if (g.registryReady) {
    // The nodes only; the windows belong to whoever made them.
    while (kwNamedNode* n = g.registry.GetHead()) {
      // With its handle cleared, a window that outlives the reset does not try to destroy a
      // surface that is gone when its destructor runs.
      static_cast<kwWindow*>(n->GetObject())->SetHandle(0);
      g.registry.Remove(n, false);
      PoolFree(n);
    }
  }
  ResetHeadlessWindows();
  // The assignment also drops the chosen window system, the started flag and the handle counter.
  // It replaces the registry too, which is why Init has to follow it.
  g = WindowFrameworkState();
  g.registry.Init();
  g.registryReady = true;
}

// Null brings back the headless system. Only the pointer is kept, so the system must outlive its
// use here.
void SetWindowSystem(kwWindowSystem* system) { WindowFrameworkGlobals().system = system; }

kwWindowSystem& WindowSystem() {
  WindowFrameworkState& g = WindowFrameworkGlobals();
  return g.system ? *g.system : HeadlessWindows();
}

// Until this is set, kwWindowProc passes size events to the default without updating the window's
// rectangle.
void SetApplicationStarted(bool started) { WindowFrameworkGlobals().started = started; }
void SetDoubleClickTime(uint32_t ms) { WindowFrameworkGlobals().doubleClickMs = ms; }

kwWindow* FindWindowByHandle(kwHandle handle) {
  WindowFrameworkState& g = WindowFrameworkGlobals();
  // Handle 0 means no surface, so it finds no window.
  if (!g.registryReady || handle == 0) return nullptr;
  kwNamedNode* n = g.registry.FindById(handle);
  return n ? static_cast<kwWindow*>(n->GetObject()) : nullptr;
}

int32_t DefaultWindowProc(kwHandle, const kwViewMessage& m) {
  ++WindowFrameworkGlobals().defaultCalls;
  // A shutdown query that no window answers is allowed.
  return m.event == kwViewEvent::kQueryShutdown ? 1 : 0;
}

int32_t kwWindowProc(kwHandle handle, const kwViewMessage& m) {
  WindowFrameworkState& g = WindowFrameworkGlobals();
  // While a surface is being made its window is not registered yet, so events sent from inside
  // CreateSurface, for whatever handle, get the default treatment.
  kwWindow* w = g.creating ? nullptr : FindWindowByHandle(handle);
  if (!w) return DefaultWindowProc(handle, m);
  bool handled = false;
  kwWindowStyle style;
  w->GetStyle(&style);
  switch (m.event) {
    case kwViewEvent::kDestroy: break;
    case kwViewEvent::kSize:
      if (g.started) {
        // The rectangle is refreshed first, so OnSize already works with the new size.
        w->UpdateRect();
        handled = w->OnSize();
      }
      break;
    case kwViewEvent::kSetFocus: handled = w->OnFocus(true); break;
    case kwViewEvent::kKillFocus: handled = w->OnFocus(false); break;
    // Painting reports 0 in every case, so the default procedure does not see paint events.
    case kwViewEvent::kPaint: PaintWindow(w, m); return 0;
    // When closing is disabled the event is swallowed as handled, which keeps the default
    // procedure from acting on it.
    case kwViewEvent::kClose: handled = w->IsCloseEnabled() ? w->OnClose() : true; break;
    case kwViewEvent::kQueryShutdown: {
      bool allow = true;
      w->OnQueryShutdown(&allow);
      return allow ? 1 : 0;
    }
    case kwViewEvent::kKeyDown: handled = w->OnKeyDown(m.value, m.modifiers); break;
    case kwViewEvent::kKeyUp: handled = w->OnKeyUp(m.value, m.modifiers); break;
    case kwViewEvent::kChar:
      if (w->IsEnabled()) handled = w->OnChar(m.value, m.modifiers);
      break;
    case kwViewEvent::kCommand:
      if (m.code == 0 || m.code == 1) handled = w->OnCommand(m.value);
      break;
    case kwViewEvent::kTimer: handled = w->OnTimer(static_cast<int32_t>(m.value)); break;
    case kwViewEvent::kHScroll:
    case kwViewEvent::kVScroll:
      handled = w->KeepsOwnScrolling() ? w->OnScrollRequest(m.event == kwViewEvent::kVScroll, m.scroll, m.position)
                                       : HandleScrollMessage(w, m);
      break;
    case kwViewEvent::kMenuPopup:
      // Before a popup opens its items are enabled or greyed as the window says.
      if (style.main && m.code != 1 && w->GetMenu()) {
        kwMenu* menu = w->GetMenu();
        for (int32_t i = 0; i < menu->ItemCount(); ++i) {
          const kwMenuItem& item = menu->Item(i);
          // Only items of the popup about to open are touched, and items with id 0 are passed
          // over.
          if (item.popup == m.value && item.id) menu->EnableItem(item.id, w->IsCommandEnabled(item.id));
        }
        WindowSystem().UpdateSurfaceMenu(handle);
      }
      break;
    case kwViewEvent::kMenuSelect: handled = w->OnMenuSelect(m.value, m.code == 1); break;
    case kwViewEvent::kHitTest:
      if (style.hitTransparent) return -1;
      break;
    case kwViewEvent::kMouseMove: handled = w->OnMouseMove(m.point); break;
    case kwViewEvent::kLeftDown: handled = ButtonDown(w, m, 0); break;
    case kwViewEvent::kRightDown: handled = ButtonDown(w, m, 1); break;
    case kwViewEvent::kLeftUp:
      // Releases on a disabled window go to the default without the beep that a press gives.
      if (w->IsEnabled()) handled = w->OnButtonUp(m.modifiers, 0, m.point);
      break;
    case kwViewEvent::kRightUp:
      if (w->IsEnabled()) handled = w->OnButtonUp(m.modifiers, 1, m.point);
      break;
    case kwViewEvent::kLeftDouble:
      if (w->IsEnabled()) {
        // The time is taken before the handler runs, so a slow handler does not lengthen the span
        // in which a further press counts as part of the click.
        g.lastDoubleClick = EventLoopTick();
        g.hadDoubleClick = true;
        handled = w->OnDoubleClick(m.modifiers, 0, m.point);
      }
      break;
    case kwViewEvent::kSystemColours:
      DeleteSystemBrushes();
      CreateSystemBrushes();
      MarkBitmapsForRecolour();
      // The brushes are rebuilt before the repaint is asked for, so that it uses the new colours.
      // handled stays false, and the default procedure sees the event too.
      w->Invalidate(false);
      break;
  }
  return handled ? 0 : DefaultWindowProc(handle, m);
}

// ---- kwWinBase ----------------------------------------------------------------

void kwWinBase::GetPosition(kwPoint* point) {
  kwRect frame;
  // Without a surface the point is left as the caller set it.
  if (handle_ && WindowSystem().GetSurfaceFrame(handle_, &frame)) {
    point->y = frame.top;
    point->x = frame.left;
  }
}

void kwWinBase::SetTitle(const char* text) {
  // The title is kept even without a surface, since RegisterAndCreate passes it on later. Null
  // becomes an empty title.
  title_.AssignText(text ? text : "");
  if (handle_) WindowSystem().SetSurfaceText(handle_, title_.GetText());
}

void kwWinBase::GetScreenRect(kwRect* rect) {
  kwRect frame;
  if (!handle_ || !WindowSystem().GetSurfaceFrame(handle_, &frame)) return;
  // The frames are kept in the parent's client coordinates: add the parents'.
  for (kwWinBase* p = parent_; p && p->GetHandle(); p = p->GetParent()) {
    kwRect pf;
    if (!WindowSystem().GetSurfaceFrame(p->GetHandle(), &pf)) break;
    frame.top = static_cast<int16_t>(frame.top + pf.top);
    frame.bottom = static_cast<int16_t>(frame.bottom + pf.top);
    frame.left = static_cast<int16_t>(frame.left + pf.left);
    frame.right = static_cast<int16_t>(frame.right + pf.left);
  }
  *rect = frame;
}

void kwWinBase::SetFocus() {
  if (handle_) WindowSystem().SetFocusTo(handle_);
}

bool kwWinBase::IsVisible() { return handle_ && WindowSystem().IsSurfaceVisible(handle_); }

void kwWinBase::ShowWindow() {
  if (handle_) WindowSystem().ShowSurface(handle_, true);
}

void kwWinBase::HideWindow() {
  if (handle_) WindowSystem().ShowSurface(handle_, false);
}

Status kwWinBase::SavePlacement() {
  kwPlacement p;
  if (!handle_ || !WindowSystem().GetPlacement(handle_, &p)) return kStatusResourceFailed;
  // The order must match kPlacementKeys: left and right go to posX0 and posX1, then top and bottom
  // to posY0 and posY1.
  const int32_t values[10] = {p.flags, p.showCmd,       p.minX,         p.minY,       p.maxX,
                              p.maxY,  p.normal.left,   p.normal.right, p.normal.top, p.normal.bottom};
  for (int32_t i = 0; i < 10; ++i) {
    Status s = WriteIniInt("Misc", kPlacementKeys[i], values[i]);
    // The first failure ends the save; keys written before it keep their new values.
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status kwWinBase::RestorePlacement() {
  int16_t v[10];
  // All ten values are read before the window is touched, so a missing key leaves its placement
  // alone. The status has to be checked because a failed read still stores a number.
  for (int32_t i = 0; i < 10; ++i) {
    Status s = ReadIniInt("Misc", kPlacementKeys[i], &v[i]);
    if (s != kStatusOk) return s;
  }
  kwPlacement p;
  p.flags = kPlacementSetMinPosition;  // whatever was stored
  p.showCmd = v[1];
  p.minX = v[2];
  p.minY = v[3];
  p.maxX = v[4];
  p.maxY = v[5];
  // kwRect takes top, bottom, left, right, while the keys store X before Y; hence 8 and 9 come
  // before 6 and 7.
  p.normal = kwRect(v[8], v[9], v[6], v[7]);
  if (!handle_ || !WindowSystem().SetPlacement(handle_, p)) return kStatusResourceFailed;
  return kStatusOk;
}

// ---- kwWindow -----------------------------------------------------------------

void* kwWindow::operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().ui); }
// Blocks come from the pool in operator new and must go back to it. As that operator is noexcept,
// a null from it makes the new expression yield null without running the constructor.
void kwWindow::operator delete(void* block) noexcept { PoolFree(block); }

kwWindow::kwWindow(kwWinBase* parent, const char* title, int32_t childId) : kwWinBase(parent), childId_(childId) {
  WindowFrameworkState& g = WindowFrameworkGlobals();
  // A window may be constructed before any reset has run, so the first one prepares the registry.
  if (!g.registryReady) {
    g.registry.Init();
    g.registryReady = true;
  }
  g.classesBuilt = true;
  title_.AssignText(title ? title : "");
  CountObjectCreated(kClassWindow);
}

kwWindow::~kwWindow() {
  // The qualified call says what happens here anyway: in a destructor the overrides of derived
  // classes are no longer reached.
  if (handle_) kwWindow::Destroy();
  CountObjectDestroyed(kClassWindow);
}

// A window that already has a surface is left as it is. With now false no surface is made, yet the
// child hooks still run, so they may meet a handle of 0. A failing hook ends the sequence and
// leaves an existing surface for Destroy.
Status kwWindow::Create(bool now) {
  if (handle_) return kStatusOk;
  Status s = TakeConstructionStatus();
  if (s != kStatusOk) return s;
  if (now && (!RegisterAndCreate() || !handle_)) return kStatusNoDrawingContext;
  s = BeforeCreateChildren();
  if (s != kStatusOk) return s;
  s = CreateChildren();
  if (s != kStatusOk) return s;
  return AfterCreateChildren();
}

const char* kwWindow::WindowClass() const {
  // When several styles are set, main wins over popup and popup over ownDC.
  return style_.main ? MainClassName() : style_.popup ? kPopupClass : style_.ownDC ? kOwnDCClass : kChildClass;
}

bool kwWindow::RegisterAndCreate() {
  WindowFrameworkState& g = WindowFrameworkGlobals();
  kwSurfaceRequest request;
  request.windowClass = WindowClass();
  request.title = title_.GetText();
  request.style = style_;
  request.frame = rect_;
  request.parent = parent_ ? parent_->GetHandle() : 0;
  request.childId = childId_;
  const kwHandle handle = g.nextHandle++;
  // Marks the creation so that kwWindowProc does not dispatch events until the call returns.
  g.creating = this;
  bool made = WindowSystem().CreateSurface(handle, request);
  g.creating = nullptr;
  if (!made) return false;
  // The handle is set before Register, which uses it as the sorting key. If a later step fails it
  // stays set, and Destroy can still remove the surface.
  handle_ = handle;
  if (!Register()) return false;
  if (!style_.main) return true;
  // A main window's menu comes from the language library.
  menu_ = kwMenu::Load("KWMenu");
  return menu_ && WindowSystem().SetSurfaceMenu(handle_, menu_);
}

bool kwWindow::Register() {
  WindowFrameworkState& g = WindowFrameworkGlobals();
  kwNamedNode* node = kwNamedNode::Make(handle_, "", this);
  if (!node) return false;
  if (!g.registry.InsertSorted(node, false)) {
    // A refused node does not belong to the registry, so it is freed here.
    PoolFree(node);
    return false;
  }
  return true;
}

void kwWindow::Destroy() {
  if (!handle_) return;
  WindowFrameworkState& g = WindowFrameworkGlobals();
  // The pointer is released while the handle is still set, because GrabMouse skips the window
  // system without one.
  if (grab_) GrabMouse(false);
  // A failure is only noted; the rest is taken down regardless. The window is still registered
  // during this call, so events sent from it reach the window.
  if (!WindowSystem().DestroySurface(handle_)) SetLastStatus(kStatusResourceFailed);
  // The menu goes with its window.
  delete menu_;
  menu_ = nullptr;
  if (kwNamedNode* n = g.registry.FindById(handle_)) {
    g.registry.Remove(n, false);
    PoolFree(n);
  }
  handle_ = 0;
}

Status kwWindow::EnsureCreated() {
  if (handle_) return kStatusOk;
  // Makes the surface alone; the child hooks of Create are not run.
  if (!RegisterAndCreate() || !handle_) return kStatusNoDrawingContext;
  return kStatusOk;
}

void kwWindow::UpdateRect() {
  kwRect frame;
  // Only the size is kept, with the origin at 0: a frame from top 20 to 120 and left 10 to 210
  // becomes 0, 100, 0, 200.
  if (handle_ && WindowSystem().GetSurfaceFrame(handle_, &frame))
    rect_ = kwRect(0, static_cast<int16_t>(frame.bottom - frame.top), 0, static_cast<int16_t>(frame.right - frame.left));
}

void kwWindow::SetEnabled(bool enabled) {
  const uint8_t e = enabled ? 1 : 0;
  if (e == enabled_) return;
  enabled_ = e;
  // The window system is not told about the change; the dispatcher tests the flag itself, and the
  // repaint shows the new state.
  Invalidate(false);
}

bool kwWindow::PaintBackground(const kwRect& rect) {
  if (background_ != 0) FillWithBrush(rect, background_);
  return true;
}

bool kwWindow::OnMouseMove(const kwPoint& point) {
  // A cursor of -1 leaves the current one in place.
  if (cursor_ != -1) SetAppCursor(cursor_);
  ShowHelp(GetHelpId());
  return OnMouseMoved(point);
}

Status kwWindow::Scroll(int32_t dx, int32_t dy) {
  if (!handle_ || !WindowSystem().ScrollSurface(handle_, dx, dy, rect_)) return kStatusResourceFailed;
  return kStatusOk;
}

void kwWindow::OnTimer(uint32_t id) {
  // Timers reach the window through the dispatcher like every other event.
  kwViewMessage m;
  m.event = kwViewEvent::kTimer;
  m.value = static_cast<int32_t>(id);
  // Without a surface the dispatcher could not find the window, so the handler is called directly.
  // The cast selects the int32_t overload; passing id as it is would call this method again
  // without end.
  if (handle_) kwWindowProc(handle_, m); else OnTimer(static_cast<int32_t>(id));
}

void kwWindow::GrabMouse(bool grab) {
  const uint8_t g = grab ? 1 : 0;
  if (g == grab_) return;
  if (handle_) WindowSystem().GrabPointer(handle_, grab);
  // The flag is kept even without a surface, so a repeated request is still recognised.
  grab_ = g;
}

void kwWindow::Invalidate(bool updateNow, const kwRect* rect) {
  if (!handle_) return;
  WindowSystem().InvalidateSurface(handle_, rect, true);
  if (updateNow) WindowSystem().UpdateSurface(handle_);
}

void kwWindow::CenterOnScreen(const kwRect& rect) {
  int32_t w = 0, h = 0;
  WindowSystem().GetScreenSize(&w, &h);
  kwRect r = rect;
  AlignRect(kwRect(0, static_cast<int16_t>(h), 0, static_cast<int16_t>(w)), &r, 1, 1);
  // Without a surface the centred rectangle is stored and becomes the frame when the surface is
  // made.
  if (handle_) MoveTo(r, false); else rect_ = r;
}

bool kwWindow::IsIconic() { return handle_ && WindowSystem().IsSurfaceIconic(handle_); }

bool kwWindow::MoveTo(const kwRect& frame, bool repaint) {
  return handle_ && WindowSystem().MoveSurface(handle_, frame, repaint);
}

dc::DeviceContext* kwWindow::GetDC() { return handle_ ? WindowSystem().GetSurfaceDC(handle_) : nullptr; }

void kwWindow::ReleaseDC(dc::DeviceContext* context) {
  // Pairs with GetDC, which gives null without a surface; null is accepted here.
  if (handle_ && context) WindowSystem().ReleaseSurfaceDC(handle_, context);
}

// ---- free functions -----------------------------------------------------------

bool PlaceChildWindow(kwWindow* child, const kwRect& container, kwRect* placed, int32_t horizontalMode,
                      int32_t verticalMode, bool mustFit) {
  // With no child surface there is nothing to place; that counts as success and leaves placed
  // unwritten.
  if (!child || !child->GetHandle()) return true;
  int16_t w = 0, h = 0;
  child->GetMinSize(&w, &h);
  // Mode 3 exempts its axis from the fit test. In another horizontal mode, a child at least 120
  // wide is refused by a container 100 wide.
  if (mustFit && ((horizontalMode != 3 && container.right - container.left < w) ||
                  (verticalMode != 3 && container.bottom - container.top < h)))
    return false;
  // The rectangle starts at the container's top left corner with the minimum size, and AlignRect
  // then adjusts it by mode.
  kwRect r(container.top, static_cast<int16_t>(container.top + h), container.left,
           static_cast<int16_t>(container.left + w));
  AlignRect(container, &r, horizontalMode, verticalMode);
  if (!child->MoveTo(r, true)) return false;
  if (placed) *placed = r;
  return true;
}

void UnregisterWindowClasses() {
  WindowFrameworkState& g = WindowFrameworkGlobals();
  if (g.registryReady) {
    while (kwNamedNode* n = g.registry.GetHead()) {
      auto* w = static_cast<kwWindow*>(n->GetObject());
      // Unlike ResetWindowFrameworkState this deletes the windows themselves, so they must come
      // from new. The head is fetched afresh on each pass because a destructor may remove other
      // windows as well.
      delete w;  // its Destroy takes the node out
      // A window whose handle was already 0 skips Destroy and leaves its node at the head; without
      // this step the next pass would meet the deleted window again.
      if (g.registry.GetHead() == n) {
        g.registry.Remove(n, false);
        PoolFree(n);
      }
    }
  }
  DeleteSystemBrushes();
}

void SetCursorOverOwnWindow(kwHandle handle, int32_t cursorIndex) {
  // Handles that are not in the registry leave the cursor unlocked.
  if (FindWindowByHandle(handle)) LockAppCursor(cursorIndex);
}
