// The window system without a display: surfaces kept in memory, view
// events queued and delivered by Pump (paints last, when the queue is
// empty), every paint and every drawing on a surface's context recorded.
// The server uses it when no window is asked for; tests drive windows
// through it as a user would.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/recordingcontext.h"
#include "recognizer/app/window.h"

// Pictures of the headless surfaces: when one is set, paints and drawing
// outside them go onto the top-level surface's picture (a child's at its
// place in it) in place of being recorded.
class kwSurfaceRaster {
 public:
  virtual ~kwSurfaceRaster() = default;
  // A context that draws on the picture of top-level surface `top` (made
  // `width` x `height` when it has none or another size), over the client
  // rectangle `area` of it; none when it cannot be made.
  virtual dc::DeviceContext* Begin(kwHandle top, int32_t width, int32_t height, const kwRect& area) = 0;
  virtual void End(dc::DeviceContext* context) = 0;
  // The surface went: its picture too.
  virtual void Forget(kwHandle top) = 0;
};

class kwHeadlessWindows final : public kwWindowSystem {
 public:
  struct Surface {
    kwHandle handle = 0;
    kwHandle parent = 0;
    std::string windowClass;
    std::string title;
    kwWindowStyle style;
    kwRect frame;
    bool visible = false;
    bool iconic = false;
    bool invalid = false;
    kwRect invalidRect;
    kwSurfaceBars bars;
    kwPlacement placement;
    const kwMenu* menu = nullptr;  // top-level surfaces: the window's menu bar
  };

  bool CreateSurface(kwHandle handle, const kwSurfaceRequest& request) override;
  bool DestroySurface(kwHandle handle) override;
  bool MoveSurface(kwHandle handle, const kwRect& frame, bool repaint) override;
  void ShowSurface(kwHandle handle, bool show) override;
  bool IsSurfaceVisible(kwHandle handle) override;
  bool IsSurfaceIconic(kwHandle handle) override;
  void SetSurfaceText(kwHandle handle, const char* text) override;
  bool SetSurfaceMenu(kwHandle handle, const kwMenu* menu) override;
  bool GetSurfaceFrame(kwHandle handle, kwRect* frame) override;
  void InvalidateSurface(kwHandle handle, const kwRect* rect, bool erase) override;
  void UpdateSurface(kwHandle handle) override;
  dc::DeviceContext* GetSurfaceDC(kwHandle handle) override;
  void ReleaseSurfaceDC(kwHandle handle, dc::DeviceContext* context) override;
  void GrabPointer(kwHandle handle, bool grab) override;
  void Beep() override { ++beeps_; }
  void SetFocusTo(kwHandle handle) override { focus_ = handle; }
  bool ScrollSurface(kwHandle handle, int32_t dx, int32_t dy, const kwRect& clip) override;
  bool GetPlacement(kwHandle handle, kwPlacement* out) override;
  bool SetPlacement(kwHandle handle, const kwPlacement& placement) override;

  // Queues a view event for the handle; Pump delivers them in order as the
  // message loop does (accelerators first), then the pending paints.
  void Post(kwHandle handle, const kwViewMessage& message);
  // The user opens popup `index` of the surface's menu (queued).
  void OpenMenuPopup(kwHandle handle, int32_t index);
  // The user points at an item of the open menu and clicks it (queued): a
  // greyed item, or one the menu does not have, gives nothing; false then.
  bool ChooseMenuItem(kwHandle handle, int32_t id);
  void Pump();
  // A modal loop's step: the user's next actions (when a user is set),
  // then the queue; false when nothing came.
  bool WaitForEvents() override;
  // Stands for the person at the screen while a modal loop runs: called at
  // each step, it posts what they do.
  void SetUser(std::function<void()> user) { user_ = std::move(user); }
  // Sends at once, as a user's action on the surface does.
  int32_t Send(kwHandle handle, const kwViewMessage& message);
  const Surface* Find(kwHandle handle) const;
  void SetIconic(kwHandle handle, bool iconic);
  // What was drawn on every surface since the last Clear: "HANDLE CALL ...".
  const std::vector<std::string>& Drawn() const { return drawn_; }
  void ClearDrawn() { drawn_.clear(); }
  // Whether Drawn keeps the lines (a server that runs without a display
  // keeps none: a job's marks would pile up).
  void SetKeepDrawn(bool keep) { keepDrawn_ = keep; }
  int32_t Beeps() const { return beeps_; }
  kwHandle PointerGrab() const { return grab_; }
  kwHandle Focus() const { return focus_; }
  int32_t Paints() const { return paints_; }
  // The surfaces' contexts draw text this wide a character.
  void SetCharWidth(int32_t units) { charWidth_ = units; }
  // Paints on pictures (none: recorded); the raster stays the caller's.
  void SetRaster(kwSurfaceRaster* raster) { raster_ = raster; }
  // Every surface painted again now, parents before their children.
  void RepaintAll();

 protected:
  kwSurfaceBars* BarsOf(kwHandle handle) override;

 private:
  Surface* Live(kwHandle handle);
  void Keep(kwHandle handle, dc::RecordingContext& context);
  // The raster's context over the surface, none without a raster.
  dc::DeviceContext* RasterContext(kwHandle handle);
  std::vector<Surface> surfaces_;
  std::vector<std::pair<kwHandle, kwViewMessage>> queue_;
  std::vector<std::pair<kwHandle, std::unique_ptr<dc::RecordingContext>>> open_;
  std::vector<dc::DeviceContext*> rasterOpen_;
  kwSurfaceRaster* raster_ = nullptr;
  bool keepDrawn_ = true;
  std::vector<std::string> drawn_;
  int32_t beeps_ = 0;
  kwHandle grab_ = 0;
  kwHandle focus_ = 0;
  int32_t paints_ = 0;
  int32_t charWidth_ = 6;
  std::function<void()> user_;
};

kwHeadlessWindows& HeadlessWindows();
void ResetHeadlessWindows();
