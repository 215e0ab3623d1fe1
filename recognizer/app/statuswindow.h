// The status window of a job: which input page and output files are in
// work, what the page image is, ten lights for the processing phases, a
// thin progress bar, the page view, a Stop button (and Escape) and the
// throbber. Phases and progress reach it through the program's message
// callback while it exists.
#pragma once
#include <cstdint>
#include <string>

#include "recognizer/app/controls.h"
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/app/markedbitmapview.h"
#include "recognizer/app/viewerwindow.h"
#include "recognizer/app/window.h"

constexpr int32_t kPhaseRows = 10;
constexpr int32_t kStopCommand = 923;
constexpr int32_t kTextStatusTitle = 2601, kTextFirstPhase = 5109, kTextResolution = 5130, kTextStop = 5131;

// The bordered child that holds the page image.
class kwPageViewWindow : public kwWindow {
 public:
  kwPageViewWindow(kwWinBase* parent, const kwRect& area, const char* title, BitmapHandle bitmap);
  // The view, then its viewer window.
  ~kwPageViewWindow() override;
  Status CreateChildren() override;
  // The minimum size: the bitmap's shape within the area.
  void FitToBitmap();
  // The page view inside the window: the spy view (a marked bitmap view)
  // over the page image, fitted into its viewer; 9011 out of memory, 9021:
  // no view can be opened here.
  Status AttachView();
  void SetBitmap(BitmapHandle bitmap);
  // The view shows the bitmap, repainted at once. -100.
  Status ShowBitmap(BitmapHandle bitmap);
  bool OnChildClick(int32_t, int32_t, kwModifiers) override { return true; }
  bool OnSize() override { return true; }
  bool Paint(const kwRect&) override { return true; }
  BitmapHandle GetBitmap() const { return bitmap_; }
  // The spy view the strategy marks on; none before AttachView.
  kwMarkedBitmapView* View() const { return view_; }
  kwViewerWindow* Viewer() const { return viewer_; }

 private:
  kwMarkedBitmapView* view_ = nullptr;
  kwViewerWindow* viewer_ = nullptr;
  BitmapHandle bitmap_;
  kwRect area_;
};

class kwJobController;
// The job controller's answer to the Stop button and Escape; registered by
// the controller, none: a stop goes nowhere.
using JobStopHandler = void (*)(kwJobController* controller);
void SetJobStopHandler(JobStopHandler handler);

class kwStatusWindow : public kwWindow {
 public:
  // The owner is a window of ours; the client's window (another
  // process's) is only kept.
  kwStatusWindow(kwJobController* controller, const kwRect& frame, kwWinBase* owner, int32_t clientWindow = 0);
  ~kwStatusWindow() override;
  Status CreateChildren() override;
  virtual Status Start();
  void ShowWindow() override;
  bool OnSize() override;
  bool Paint(const kwRect& update) override;
  bool OnChildClick(int32_t id, int32_t button, kwModifiers modifiers) override;
  bool OnCommand(int32_t id) override;
  bool OnKeyDown(int32_t key, kwModifiers modifiers) override;

  void ShowImageInfo(kwJobInfo& record);
  Status OpenPageView(kwJobInfo& record);
  Status SetPageBitmap(BitmapHandle bitmap);
  void ClosePageView(kwJobInfo& record);
  void SetProgress(int16_t value);
  void DrawPhaseLights();
  // A phase (no text) or a progress report (a text beginning with "$").
  void OnStatusReport(int32_t index, const char* text);

  const kwString& InputLine() const { return inputLine_; }
  const kwString& OutputLine() const { return outputLine_; }
  const kwString& ImageLine() const { return imageLine_; }
  int32_t CurrentPhase() const { return phase_; }
  int16_t Progress() const { return progress_; }
  const kwRect& ProgressRect() const { return progressRect_; }
  const kwRect& PageArea() const { return pageArea_; }
  kwPoint LightPosition(int32_t row) const { return lights_[row]; }
  kwPageViewWindow* PageView() const { return pageView_; }
  kwTGButton* StopButton() const { return stop_; }
  kwAnimatedBmp* Throbber() const { return throbber_; }
  int32_t ClientWindow() const { return clientWindow_; }

 private:
  // Draws with the window's context when no paint is running.
  template <class F>
  void WithDC(F draw);

  kwRect frame_;
  kwRect pageArea_;
  kwPageViewWindow* pageView_ = nullptr;
  kwJobController* controller_;
  int32_t clientWindow_;
  // What was shown last.
  kwBitmapInfo shownInfo_;
  std::string shownName_;
  int16_t shownPage_ = -1;
  bool shownAny_ = false;
  int32_t phase_ = -1;
  int16_t progress_ = 0;
  kwAnimatedBmp* throbber_ = nullptr;
  kwTGButton* stop_ = nullptr;
  kwNamedBmp* ledOff_ = nullptr;
  kwNamedBmp* ledOn_ = nullptr;
  int16_t lightOffset_ = 0;
  kwPoint lights_[kPhaseRows];
  kwRect rows_[kPhaseRows];
  kwRect inputRect_, outputRect_, imageRect_, progressRect_;
  kwRect leftBand_, rightBand_;
  int16_t rowHeight_ = 0, rowPitch_ = 0, columnHeight_ = 0;
  int16_t columnWidth_ = 0, indent_ = 0;
  kwResString labels_[kPhaseRows];
  kwString inputLine_, imageLine_, outputLine_;
  kwResString suffix_;
};

// The program's status window, none when there is none.
kwStatusWindow* GetStatusWindow();
// The message callback the status window installs.
void StatusWindowCallback(Status index, const char* text);
// Forgets the status window (its object is its owner's).
void ResetStatusWindowState();
