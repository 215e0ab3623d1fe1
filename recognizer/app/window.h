// The window framework of the server: every window is a kwWindow (or a
// modal dialog, a kwModalDlg beside it on kwWinBase). A window's native
// side is a surface of the window system (headless, or GTK when a display
// is asked for); the framework hands out small int32 handles from its
// registry and turns the surface's view events into calls of the virtual
// handlers through one dispatcher, kwWindowProc.
#pragma once
#include <cstdint>

#include "platform/devicecontext.h"
#include "recognizer/app/drawing.h"
#include "recognizer/framework/keyedlist.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/kwtimer.h"
#include "recognizer/framework/rect.h"

using kwHandle = int32_t;  // 0: none
constexpr int32_t kClassModalDlg = 0, kClassWindow = 1;

// The keys held with a key or button.
struct kwModifiers {
  uint8_t control = 0;
  uint8_t shift = 0;
};

// What a window surface reports: the framework's own view events.
enum class kwViewEvent : int32_t {
  kDestroy,
  kSize,           // the surface got a new client size
  kSetFocus,
  kKillFocus,
  kPaint,          // the update rectangle on the given context
  kClose,          // the close button
  kQueryShutdown,  // the session is to end; the answer says whether it may
  kKeyDown,
  kKeyUp,
  kChar,
  kCommand,        // a menu item or accelerator (code 0 or 1), by id
  kTimer,
  kHScroll,
  kVScroll,
  kMenuPopup,      // a popup of the main window's menu is about to open (value: its index; code 1: the system menu)
  kMenuSelect,     // a menu item is under the pointer (plain: not a submenu)
  kHitTest,        // the answer -1 lets the mouse through
  kMouseMove,
  kLeftDown,
  kLeftUp,
  kLeftDouble,
  kRightDown,
  kRightUp,
  kSystemColours,  // the desktop's colours changed
};

enum class kwScrollCode : int32_t { kLineUp, kLineDown, kPageUp, kPageDown, kThumbPosition, kThumbTrack, kTop, kBottom, kOther };

struct kwViewMessage {
  kwViewEvent event = kwViewEvent::kDestroy;
  int32_t value = 0;     // key, character, command or timer id, menu item
  int32_t code = 0;      // command notification code; plain menu item (1)
  kwModifiers modifiers;
  kwPoint point;         // mouse events, client coordinates
  kwScrollCode scroll = kwScrollCode::kOther;
  int32_t position = 0;  // thumb position
  kwRect update;         // paint
  dc::DeviceContext* context = nullptr;  // paint
};

// The twenty style flags, in this order.
struct kwWindowStyle {
  uint8_t main = 0;
  uint8_t derived1 = 0, derived2 = 0, derived3 = 0;
  uint8_t hScroll = 0, vScroll = 0;
  uint8_t border = 0;
  uint8_t minimizeBox = 0, maximizeBox = 0;
  uint8_t hitTransparent = 0;
  uint8_t systemMenu = 0;
  uint8_t caption = 0;
  uint8_t popup = 0;
  uint8_t toolWindow = 0;
  uint8_t visible = 0;
  uint8_t enabled = 1;
  uint8_t sizingFrame = 0;
  uint8_t reserved18 = 0;
  uint8_t ownDC = 0;
  uint8_t reserved20 = 0;
};

// A window's placement as the surface keeps it.
struct kwPlacement {
  int32_t flags = 0;
  int32_t showCmd = 1;
  int32_t minX = -1, minY = -1, maxX = -1, maxY = -1;
  kwRect normal;
};
constexpr int32_t kPlacementSetMinPosition = 1;

// What a surface is made with.
struct kwSurfaceRequest {
  const char* windowClass = "";
  const char* title = "";
  kwWindowStyle style;
  kwRect frame;              // in the parent's client coordinates
  kwHandle parent = 0;
  int32_t childId = 0;
};

// The scroll bars of a surface as its window system keeps them.
struct kwSurfaceBars {
  int32_t hPos = 0, vPos = 0, hMax = 0, vMax = 0;
};

class kwMenu;
struct kwAcceleratorTable;

// The native side of the windows: one surface a handle. The headless
// system keeps them in memory (kwHeadlessWindows); platform/gtk maps
// them on drawing areas.
class kwWindowSystem {
 public:
  virtual ~kwWindowSystem() = default;
  virtual bool CreateSurface(kwHandle handle, const kwSurfaceRequest& request) = 0;
  virtual bool DestroySurface(kwHandle handle) = 0;
  // Moves and sizes; a new size sends kSize.
  virtual bool MoveSurface(kwHandle handle, const kwRect& frame, bool repaint) = 0;
  virtual void ShowSurface(kwHandle handle, bool show) = 0;
  virtual bool IsSurfaceVisible(kwHandle handle) = 0;
  virtual bool IsSurfaceIconic(kwHandle handle) { return false; }
  virtual void SetSurfaceText(kwHandle handle, const char* text) = 0;
  // Shows the menu (kept by the window) on a top-level surface; false when it cannot.
  virtual bool SetSurfaceMenu(kwHandle handle, const kwMenu* menu) { return true; }
  // The menu's items were enabled or greyed: shows them so.
  virtual void UpdateSurfaceMenu(kwHandle handle) {}
  // The frame in the parent's client coordinates.
  virtual bool GetSurfaceFrame(kwHandle handle, kwRect* frame) = 0;
  // Collects the rectangle (none: all) for the next paint.
  virtual void InvalidateSurface(kwHandle handle, const kwRect* rect, bool erase) = 0;
  // Paints what is collected now.
  virtual void UpdateSurface(kwHandle handle) = 0;
  virtual dc::DeviceContext* GetSurfaceDC(kwHandle handle) = 0;
  virtual void ReleaseSurfaceDC(kwHandle handle, dc::DeviceContext* context) = 0;
  virtual void GrabPointer(kwHandle handle, bool grab) = 0;
  virtual void Beep() = 0;
  virtual void SetFocusTo(kwHandle handle) {}
  virtual void BringToTop(kwHandle handle) {}
  virtual bool ScrollSurface(kwHandle handle, int32_t dx, int32_t dy, const kwRect& clip) = 0;
  // The scroll bars, kept in the surface's record (BarsOf); no record, no bars.
  virtual void SetScrollRange(kwHandle handle, bool vertical, int32_t minimum, int32_t maximum) {
    if (kwSurfaceBars* b = BarsOf(handle)) (vertical ? b->vMax : b->hMax) = maximum;
  }
  virtual void SetScrollPos(kwHandle handle, bool vertical, int32_t position) {
    if (kwSurfaceBars* b = BarsOf(handle)) (vertical ? b->vPos : b->hPos) = position;
  }
  virtual int32_t GetScrollPos(kwHandle handle, bool vertical) {
    kwSurfaceBars* b = BarsOf(handle);
    return b ? (vertical ? b->vPos : b->hPos) : 0;
  }
  virtual int32_t GetScrollMax(kwHandle handle, bool vertical) {
    kwSurfaceBars* b = BarsOf(handle);
    return b ? (vertical ? b->vMax : b->hMax) : 0;
  }
  virtual bool GetPlacement(kwHandle handle, kwPlacement* out) = 0;
  virtual bool SetPlacement(kwHandle handle, const kwPlacement& placement) = 0;
  virtual void GetScreenSize(int32_t* width, int32_t* height) {
    *width = 1024;
    *height = 768;
  }
  virtual int32_t CaptionHeight() { return 18; }
  // Waits for events and delivers them (a modal loop's step); false when
  // none can come any more.
  virtual bool WaitForEvents() { return false; }

 protected:
  virtual kwSurfaceBars* BarsOf(kwHandle handle) { return nullptr; }
};

class kwWindow;

// The first thirty operations every window and modal dialog shares.
class kwWinBase : public kwDrawingFill {
 public:
  explicit kwWinBase(kwWinBase* parent) : parent_(parent) {}
  ~kwWinBase() override = default;
  virtual Status GetStatus() { return status_; }
  virtual void GetPosition(kwPoint* point);
  virtual void SetTitle(const char* text);
  virtual const kwString& GetTitle() { return title_; }
  virtual int16_t GetHelpId() { return helpId_; }
  virtual kwWinBase* GetParent() { return parent_; }
  virtual kwHandle GetHandle() { return handle_; }
  virtual void SetHandle(kwHandle handle) { handle_ = handle; }
  virtual void GetMaxSize(int16_t* width, int16_t* height) {
    *width = maxWidth_;
    *height = maxHeight_;
  }
  virtual void GetScreenRect(kwRect* rect);
  virtual void GetRect(kwRect* rect) { *rect = rect_; }
  virtual void GetMinSize(int16_t* width, int16_t* height) {
    *width = minWidth_;
    *height = minHeight_;
  }
  virtual int32_t GetBackground() { return background_; }
  virtual bool OnChildClick(int32_t id, int32_t button, kwModifiers modifiers) { return false; }
  virtual bool OnCommand(int32_t id) { return false; }
  virtual void SetFocus();
  virtual bool IsVisible();
  virtual void Show(bool show) {
    if (show) ShowWindow(); else HideWindow();
  }
  virtual void SetHelpId(int16_t id) { helpId_ = id; }
  virtual void ShowWindow();
  virtual void HideWindow();
  virtual void SetMinSize(int16_t width, int16_t height) {
    minWidth_ = width;
    minHeight_ = height;
  }
  virtual void SetMaxSize(int16_t width, int16_t height) {
    maxWidth_ = width;
    maxHeight_ = height;
  }
  virtual Status ShowHelp(int16_t id) { return parent_ ? parent_->ShowHelp(id) : kStatusOk; }
  virtual Status SavePlacement();
  virtual Status RestorePlacement();
  virtual void SetBackground(int32_t brush) { background_ = brush; }

  // The rectangle field as it stands (requested frame, then client area).
  const kwRect& Rect() const { return rect_; }
  void SetRect(const kwRect& rect) { rect_ = rect; }
  int32_t GetCursorIndex() const { return cursor_; }
  void SetCursorIndex(int32_t index) { cursor_ = index; }

 protected:
  kwWinBase* parent_;
  kwRect rect_;
  kwHandle handle_ = 0;
  Status status_ = kStatusOk;
  kwString title_;
  int16_t helpId_ = 0;
  int32_t cursor_ = 1;
  int32_t background_ = 3;
  int16_t minWidth_ = 0, minHeight_ = 0;
  int16_t maxWidth_ = 0, maxHeight_ = 0;
};

class kwWindow : public kwWinBase, public kwTimerOwner, public kwDrawingSurface {
 public:
  kwWindow(kwWinBase* parent, const char* title, int32_t childId);
  ~kwWindow() override;
  kwWindow(const kwWindow&) = delete;
  kwWindow& operator=(const kwWindow&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  virtual bool Execute() { return true; }
  virtual Status Create(bool now);
  virtual void Destroy();
  virtual Status EnsureCreated();
  virtual void UpdateRect();
  virtual void SetEnabled(bool enabled);
  virtual bool IsEnabled() { return enabled_ != 0; }
  virtual void GetPageSteps(int16_t* horizontal, int16_t* vertical) {
    *horizontal = pageH_;
    *vertical = pageV_;
  }
  virtual bool OnIdle() { return true; }
  virtual bool IsCommandEnabled(int32_t id) { return false; }
  virtual bool HasCommandHelp(int32_t id) { return false; }
  virtual Status CreateChildren() { return kStatusOk; }
  virtual Status BeforeCreateChildren() { return kStatusOk; }
  virtual Status AfterCreateChildren() { return kStatusOk; }
  virtual bool OnSize() { return false; }
  virtual bool OnChar(int32_t character, kwModifiers modifiers) { return false; }
  virtual bool OnKeyDown(int32_t key, kwModifiers modifiers) { return false; }
  virtual bool OnKeyUp(int32_t key, kwModifiers modifiers) { return false; }
  virtual bool Paint(const kwRect& update) { return true; }
  virtual bool AfterPaint() { return true; }
  virtual bool OnButtonDown(kwModifiers modifiers, int32_t button, const kwPoint& point) { return false; }
  virtual bool OnButtonUp(kwModifiers modifiers, int32_t button, const kwPoint& point) { return false; }
  virtual bool OnDoubleClick(kwModifiers modifiers, int32_t button, const kwPoint& point) { return false; }
  virtual bool OnButtonDownAgain(kwModifiers modifiers, int32_t button, const kwPoint& point) { return false; }
  virtual bool OnMouseMoved(const kwPoint& point) { return false; }
  virtual bool OnMenuSelect(int32_t item, bool isPlainItem) { return false; }
  virtual bool PaintBackground(const kwRect& rect);
  virtual bool OnClose() { return true; }
  virtual void OnQueryShutdown(bool* allow) { OnClose(); }
  virtual bool OnFocus(bool gained) { return false; }
  // The event loop's timer: passed on through the dispatcher.
  void OnTimer(uint32_t id) final;
  virtual bool OnTimer(int32_t id) { return true; }
  virtual bool OnScroll(int32_t dx, int32_t dy) { return true; }
  virtual bool OnScrollTo(int32_t horizontal, int32_t vertical, bool tracking) { return true; }
  // A window that keeps its scroll bars itself (a viewer) answers true:
  // the scroll bars' requests then reach OnScrollRequest as they come.
  virtual bool KeepsOwnScrolling() { return false; }
  virtual bool OnScrollRequest(bool vertical, kwScrollCode code, int32_t position) { return false; }
  virtual bool OnMouseMove(const kwPoint& point);
  virtual Status Scroll(int32_t dx, int32_t dy);
  virtual bool RegisterAndCreate();
  virtual bool Register();
  virtual void SetCloseEnabled(bool enabled) { closeEnabled_ = enabled ? 1 : 0; }

  int32_t GetChildId() const { return childId_; }
  // A main window's menu, "KWMenu" of the language library; none before it is made.
  kwMenu* GetMenu() const { return menu_; }
  void GrabMouse(bool grab);
  bool HasMouseGrab() const { return grab_ != 0; }
  // Collects the rectangle (none: the whole window) for repainting, at once when asked.
  void Invalidate(bool updateNow, const kwRect* rect = nullptr);
  void CenterOnScreen(const kwRect& rect);
  bool IsIconic();
  void GetStyle(kwWindowStyle* style) const { *style = style_; }
  void SetStyle(const kwWindowStyle& style) { style_ = style; }
  bool IsCloseEnabled() const { return closeEnabled_ != 0; }
  void SetPageSteps(int16_t horizontal, int16_t vertical) {
    pageH_ = horizontal;
    pageV_ = vertical;
  }
  // Moves the surface to the frame (parent client coordinates); false when it cannot.
  bool MoveTo(const kwRect& frame, bool repaint);

  dc::DeviceContext* GetDC() override;
  void ReleaseDC(dc::DeviceContext* context) override;
  // The window class its surface is made with: the style's, unless the window has its own.
  virtual const char* WindowClass() const;

 protected:
  uint8_t grab_ = 0;
  int32_t childId_;
  uint8_t enabled_ = 1;
  uint8_t closeEnabled_ = 1;
  kwWindowStyle style_;
  int16_t pageH_ = 0, pageV_ = 0;
  kwMenu* menu_ = nullptr;
};

// The registry: the window of each live handle, sorted by handle; a
// handle is never given out twice, so none is found after Destroy.
struct WindowFrameworkState {
  kwNamedList registry;
  bool registryReady = false;
  kwHandle nextHandle = 1;
  kwWindow* creating = nullptr;
  bool started = false;         // set by the program's start-up
  bool classesBuilt = false;
  uint64_t lastDoubleClick = 0;
  bool hadDoubleClick = false;
  uint32_t doubleClickMs = 500;
  kwWindowSystem* system = nullptr;  // none: the headless one
  int32_t beeps = 0;
  int32_t defaultCalls = 0;  // view events the default handler got
  bool painting = false;
  // The message loop's accelerator table and the window its commands go to.
  const kwAcceleratorTable* accelerators = nullptr;
  kwHandle acceleratorTarget = 0;
};
WindowFrameworkState& WindowFrameworkGlobals();
void ResetWindowFrameworkState();

// The window system the surfaces are made on (none: the headless one).
void SetWindowSystem(kwWindowSystem* system);
kwWindowSystem& WindowSystem();
void SetApplicationStarted(bool started);
void SetDoubleClickTime(uint32_t ms);

// The one dispatcher of view events; the result as the surface wants it
// (0 handled; kQueryShutdown 1 to allow; kHitTest -1 to pass the mouse).
int32_t kwWindowProc(kwHandle handle, const kwViewMessage& message);
// What a surface does with a view event nobody handles.
int32_t DefaultWindowProc(kwHandle handle, const kwViewMessage& message);
kwWindow* FindWindowByHandle(kwHandle handle);
// Destroys every window object left (program end).
void UnregisterWindowClasses();
// Places the child in the container by its minimum size: modes 0 near,
// 1 centre, 2 far, 3 stretch; with mustFit, a container smaller than the
// child in a direction other than stretch refuses (false).
bool PlaceChildWindow(kwWindow* child, const kwRect& container, kwRect* placed, int32_t horizontalMode,
                      int32_t verticalMode, bool mustFit);
// Sets the cursor only over a window of the registry.
void SetCursorOverOwnWindow(kwHandle handle, int32_t cursorIndex);
