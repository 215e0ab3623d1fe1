/*
 * Draws a job's status window and keeps it in step with the job's reports. The constructor
 * registers the window as the current one and installs StatusWindowCallback, which passes reports
 * to OnStatusReport; that redraws the phase lights or the progress bar at once, without a full
 * repaint. CreateChildren measures texts and bitmaps, OnSize turns the measures into rectangles,
 * and Paint and the direct drawing read those, so they must run in that order. OpenPageView,
 * SetPageBitmap and ClosePageView manage the page view, whose marked view the job record borrows.
 */
#include "recognizer/app/statuswindow.h"

#include <cctype>
#include <cstdio>

#include "recognizer/app/appservices.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/drawing.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/framework/messageargs.h"

namespace {
// Set once by the job controller when it is linked; not process state.
JobStopHandler jobStopHandler = nullptr;
}  // namespace

void SetJobStopHandler(JobStopHandler handler) { jobStopHandler = handler; }

namespace {

kwStatusWindow*& Current() {
  static kwStatusWindow* window = nullptr;
  return window;
}

bool RectsIntersect(const kwRect& a, const kwRect& b) {
  kwRect common;
  return IntersectRects(a, b, &common);
}

// The room for text inside a frame: 1 off the top, bottom and right, 4 off the left.
kwRect TextRect(const kwRect& r) {
  return kwRect(static_cast<int16_t>(r.top + 1), static_cast<int16_t>(r.bottom - 1), static_cast<int16_t>(r.left + 4),
                static_cast<int16_t>(r.right - 1));
}

bool SameInfo(const kwBitmapInfo& a, const kwBitmapInfo& b) {
  return a.rect.SameEdges(b.rect) && a.depth == b.depth && a.rowBytes == b.rowBytes && a.rowBytes16 == b.rowBytes16 &&
         a.rowBytes32 == b.rowBytes32 && a.xResolution == b.xResolution && a.yResolution == b.yResolution &&
         a.reserved == b.reserved;
}

int16_t S16(int32_t v) { return static_cast<int16_t>(v); }

}  // namespace

kwStatusWindow* GetStatusWindow() { return Current(); }

void ResetStatusWindowState() { Current() = nullptr; }

void StatusWindowCallback(Status index, const char* text) {
  if (kwStatusWindow* w = Current()) w->OnStatusReport(index, text);
}

// ---- the page view window ------------------------------------------------------

kwPageViewWindow::kwPageViewWindow(kwWinBase* parent, const kwRect& area, const char* title, BitmapHandle bitmap)
    : kwWindow(parent, title, 0), bitmap_(bitmap), area_(area) {
  style_.border = 1;
  background_ = 0;
}

Status kwPageViewWindow::CreateChildren() {
  FitToBitmap();
  ShowWindow();
  return kStatusOk;
}

// Scales the bitmap's shape until it touches the area's height or width, whichever comes first. A
// 170 by 220 bitmap in a 300 by 300 area has the steeper ratio (1.29 against 1), so the height
// becomes 300 and the width 300 * 170 / 220 = 231. If the bitmap's info can't be read, the minimum
// size stays as it was.
void kwPageViewWindow::FitToBitmap() {
  kwBitmapInfo info;
  const uint32_t aw = static_cast<uint32_t>(area_.right > area_.left ? area_.right - area_.left : 0);
  const uint32_t ah = static_cast<uint32_t>(area_.bottom > area_.top ? area_.bottom - area_.top : 0);
  if (BGetInfo(bitmap_, &info) != kStatusOk) return;
  const uint32_t bw = static_cast<uint32_t>(info.rect.right > info.rect.left ? info.rect.right - info.rect.left : 0);
  const uint32_t bh = static_cast<uint32_t>(info.rect.bottom > info.rect.top ? info.rect.bottom - info.rect.top : 0);
  // An empty bitmap or area has no shape to keep.
  if (bw == 0 || bh == 0 || aw == 0 || ah == 0) return;
  if (static_cast<double>(bh) / bw >= static_cast<double>(ah) / aw)
    SetMinSize(S16(ah * bw / bh), S16(ah));
  else
    SetMinSize(S16(aw), S16(aw * bh / bw));
}

kwPageViewWindow::~kwPageViewWindow() {
  // The view's end takes its viewer window down; the window object is ours.
  delete view_;
  view_ = nullptr;
  delete viewer_;
  viewer_ = nullptr;
}

Status kwPageViewWindow::AttachView() {
  if (view_) return kStatusOk;
  view_ = new kwMarkedBitmapView(bitmap_);
  const Status made = TakeConstructionStatus();
  if (!view_ || made != kStatusOk || view_->SetBitmap(bitmap_) != kStatusOk) {
    // Without this reset a later call would take the failed view for a finished one.
    delete view_;
    view_ = nullptr;
    return kStatusNoMemory;
  }
  kwBitmapInfo info;
  if (BGetInfo(bitmap_, &info) != kStatusOk) info.rect = kwRect();
  const Status s = CreateViewerWindow(view_, this, info.rect, true, &viewer_);
  return s == kStatusOk ? kStatusOk : kStatusNoDrawingContext;
}

// Refits the minimum size but leaves placing the window to the caller; see SetPageBitmap.
void kwPageViewWindow::SetBitmap(BitmapHandle bitmap) {
  if (bitmap == bitmap_) return;
  bitmap_ = bitmap;
  FitToBitmap();
  if (view_) view_->SetBitmap(bitmap);
}

Status kwPageViewWindow::ShowBitmap(BitmapHandle bitmap) {
  if (!view_) return kStatusOk;
  view_->SetBitmap(bitmap);
  Invalidate(true);
  // The qualified call skips virtual dispatch: kwWindow's Invalidate runs even if the viewer class
  // overrides it.
  if (viewer_) viewer_->kwWindow::Invalidate(true);
  return kStatusOk;
}

// ---- the status window -----------------------------------------------------------

kwStatusWindow::kwStatusWindow(kwJobController* controller, const kwRect& frame, kwWinBase* owner,
                               int32_t clientWindow)
    : kwWindow(owner, "", 0), frame_(frame), controller_(controller), clientWindow_(clientWindow) {
  style_.caption = 1;
  style_.popup = 1;
  style_.toolWindow = 1;
  SetMessageCallback(StatusWindowCallback);
  Current() = this;
  GetLastStatus(true);
  PumpMessages(false);
  // Clears any status left from before or by the pumped messages, so that the caller's check sees
  // this construction as successful.
  ConstructionStatus() = kStatusOk;
}

kwStatusWindow::~kwStatusWindow() {
  // Only the registered window takes the callback away; if a newer one has registered since, its
  // reports keep coming. Unregistering before the deletes keeps reports from reaching a
  // half-destroyed window.
  if (Current() == this) {
    Current() = nullptr;
    SetMessageCallback(nullptr);
  }
  delete ledOff_;
  delete ledOn_;
  delete throbber_;
  delete stop_;
  delete pageView_;
}

// Runs draw exactly once. A drawing context that is already set is used and left in place;
// otherwise the window's own is set first and released afterwards.
template <class F>
void kwStatusWindow::WithDC(F draw) {
  if (GetDrawingDC()) {
    draw();
    return;
  }
  SetDrawingWindow(this);
  draw();
  ReleaseDrawingWindow(this);
}

// Each child window is constructed, its construction status taken, then its window created. After
// an early return the destructor deletes what was made so far.
Status kwStatusWindow::CreateChildren() {
  throbber_ = new kwAnimatedBmp(this, "throb");
  if (!throbber_) return kStatusNoMemory;
  Status s = TakeConstructionStatus();
  if (s != kStatusOk) return s;
  if ((s = throbber_->Create(true)) != kStatusOk) return s;
  stop_ = new kwTGButton(this, "stop", kStopCommand, kTextStop, 1);
  if (!stop_) return kStatusNoMemory;
  if ((s = TakeConstructionStatus()) != kStatusOk) return s;
  if ((s = stop_->Create(true)) != kStatusOk) return s;
  ledOff_ = new kwNamedBmp("LED0");
  ledOn_ = new kwNamedBmp("LED1");
  if (!ledOff_ || !ledOn_) return kStatusNoMemory;
  if ((s = TakeConstructionStatus()) != kStatusOk) return s;
  int16_t lw = 0, lh = 0;
  ledOff_->GetSize(&lw, &lh);
  indent_ = S16(lw + 5);
  for (int32_t i = 0; i < kPhaseRows; ++i) labels_[i].Load(kTextFirstPhase + i);
  int16_t widest = 0;
  WithDC([&] {
    for (int32_t i = 0; i < kPhaseRows; ++i) {
      int16_t w = 0, h = 0;
      MeasureStockFontText(labels_[i].GetText(), 0, &w, &h);
      if (w > widest) widest = w;
    }
  });
  columnWidth_ = S16(widest + indent_);
  suffix_.Load(kTextResolution);
  int16_t sw = 0, sh = 0, tw = 0, th = 0, ww = 0, wh = 0;
  stop_->GetMinSize(&sw, &sh);
  throbber_->GetMinSize(&tw, &th);
  WithDC([&] { MeasureStockFontText("W", 0, &ww, &wh); });
  // With a "W" 12 high, a row is 14 high and the pitch 17, and the ten rows take 9 * 17 + 14 =
  // 167: nine pitches and a last row without a gap.
  rowHeight_ = S16(wh * 7 / 6);
  rowPitch_ = S16(rowHeight_ + 3);
  lightOffset_ = S16((rowHeight_ - lh) / 2);
  columnHeight_ = S16(9 * rowPitch_ + rowHeight_);
  // The height must agree with OnSize, whose vertical gaps of 6, 16, 6 and 6 make up 34 of the 36.
  // Changing a gap there means changing this sum.
  SetMinSize(S16(2 * columnWidth_ + 22 + tw), S16(WindowSystem().CaptionHeight() + columnHeight_ + 2 * sh + 36));
  return kStatusOk;
}

// Call after Create: the window is centred in frame_ at the minimum size CreateChildren computed.
// If the title can't be loaded, it is neither placed nor animated.
Status kwStatusWindow::Start() {
  kwResString title;
  Status s = title.Load(kTextStatusTitle);
  if (s != kStatusOk) return s;
  SetTitle(title.GetText());
  PlaceChildWindow(this, frame_, nullptr, 1, 1, true);
  if (throbber_) throbber_->Start();
  return kStatusOk;
}

void kwStatusWindow::ShowWindow() {
  if (handle_) {
    WindowSystem().BringToTop(handle_);
    WindowSystem().UpdateSurface(handle_);
  }
  if (throbber_) throbber_->ShowWindow();
  if (stop_) stop_->ShowWindow();
  kwWindow::ShowWindow();
}

// Lays out the window's rectangle, less 6 on each side, from the top: a strip as high as the Stop
// button, the progress bar, the rows beside the page area, and a lower strip. With r.top 6, h 20
// and a column height of 167, the bar spans 32 to 36, the rows begin at 42 and the lower strip
// spans 215 to 235.
bool kwStatusWindow::OnSize() {
  const kwRect r(S16(rect_.top + 6), S16(rect_.bottom - 6), S16(rect_.left + 6), S16(rect_.right - 6));
  int16_t sw = 0, h = 0;
  if (stop_) stop_->GetMinSize(&sw, &h);
  // The throbber's place splits the width into the left and right bands. Without a throbber this
  // empty rectangle at the left edge is used, and the right band gets the full width.
  kwRect placed(r.top, S16(r.top + h), r.left, r.left);
  if (throbber_) PlaceChildWindow(throbber_, kwRect(r.top, S16(r.top + h), r.left, r.right), &placed, 1, 1, true);
  leftBand_ = kwRect(r.top, r.bottom, r.left, S16(placed.left - 1));
  rightBand_ = kwRect(r.top, r.bottom, placed.right, r.right);
  inputRect_ = kwRect(r.top, S16(r.top + h), leftBand_.left, leftBand_.right);
  outputRect_ = kwRect(r.top, S16(r.top + h), rightBand_.left, rightBand_.right);
  progressRect_ = kwRect(S16(r.top + h + 6), S16(r.top + h + 10), r.left, r.right);
  const int16_t y0 = S16(r.top + h + 16), y1 = S16(y0 + columnHeight_);
  for (int32_t i = 0; i < kPhaseRows; ++i) {
    const int16_t top = S16(y0 + i * rowPitch_);
    rows_[i] = kwRect(top, S16(top + rowHeight_), S16(leftBand_.left + indent_), leftBand_.right);
    lights_[i] = kwPoint(S16(top + lightOffset_), leftBand_.left);
  }
  pageArea_ = kwRect(y0, y1, rightBand_.left, rightBand_.right);
  const kwRect bottom(S16(y1 + 6), S16(y1 + 6 + h), 0, 0);
  imageRect_ = kwRect(bottom.top, bottom.bottom, rightBand_.left, rightBand_.right);
  if (stop_)
    PlaceChildWindow(stop_, kwRect(bottom.top, bottom.bottom, leftBand_.left, leftBand_.right), nullptr, 3, 3, true);
  if (pageView_) PlaceChildWindow(pageView_, pageArea_, nullptr, 1, 1, true);
  return true;
}

bool kwStatusWindow::Paint(const kwRect& update) {
  if (!RectsIntersect(update, rect_)) return true;
  const kwRect* rects[3] = {&inputRect_, &imageRect_, &outputRect_};
  const kwString* texts[3] = {&inputLine_, &imageLine_, &outputLine_};
  for (int32_t i = 0; i < 3; ++i) {
    if (!RectsIntersect(*rects[i], update)) continue;
    Draw3DFrame(*rects[i], 1, false);
    DrawTextInRect(TextRect(*rects[i]), texts[i]->GetText(), 0, 9, false, 1, 1);
  }
  if (RectsIntersect(progressRect_, update)) Draw3DFrame(progressRect_, 1, false);
  DrawPhaseLights();
  for (int32_t i = 0; i < kPhaseRows; ++i)
    if (RectsIntersect(rows_[i], update)) DrawTextInRect(TextRect(rows_[i]), labels_[i].GetText(), 0, kColourBlack, false, 0, 1);
  return true;
}

// A phase outside 0 to 9, such as -1, matches no row, so all ten lights are drawn off.
void kwStatusWindow::DrawPhaseLights() {
  if (!ledOn_ || !ledOff_) return;
  WithDC([&] {
    for (int32_t i = 0; i < kPhaseRows; ++i) (i == phase_ ? ledOn_ : ledOff_)->Draw(lights_[i]);
  });
}

bool kwStatusWindow::OnChildClick(int32_t id, int32_t button, kwModifiers modifiers) {
  if (button == 0 && !modifiers.control && !modifiers.shift) return OnCommand(id);
  return true;
}

bool kwStatusWindow::OnCommand(int32_t id) {
  // The button and Escape both end up here. Without a controller or a registered handler the
  // command does nothing.
  if (id == kStopCommand && controller_ && jobStopHandler) jobStopHandler(controller_);
  return true;
}

bool kwStatusWindow::OnKeyDown(int32_t key, kwModifiers modifiers) {
  if (key == 27 && !modifiers.control) OnCommand(kStopCommand);
  return true;
}

// With no text, index is a phase: the old light goes off and the new one on. An index outside the
// rows lights nothing but is still remembered. With a text beginning with "$", index is the
// progress; other texts are ignored.
void kwStatusWindow::OnStatusReport(int32_t index, const char* text) {
  if (!text) {
    if (index == phase_) return;
    WithDC([&] {
      if (ledOff_ && phase_ >= 0 && phase_ < kPhaseRows) ledOff_->Draw(lights_[phase_]);
      if (ledOn_ && index >= 0 && index < kPhaseRows) ledOn_->Draw(lights_[index]);
    });
    phase_ = index;
    // A full bar is emptied when the phase changes; a partly filled one is left alone.
    if (progress_ == 100) SetProgress(0);
    return;
  }
  if (text[0] == '$') SetProgress(static_cast<int16_t>(index));
}

// A lower value does not shrink the fill: only 0 clears the bar, with the face colour. With inner
// edges at 7 and 407, 60 fills to 7 + 400 * 60 / 100 = 247, and a following 30 repaints only up to
// 127.
void kwStatusWindow::SetProgress(int16_t value) {
  // The bar holds 0 to 100.
  if (value < 0) value = 0;
  if (value > 100) value = 100;
  if (value == progress_) return;
  progress_ = value;
  const kwRect inner(S16(progressRect_.top + 1), S16(progressRect_.bottom - 1), S16(progressRect_.left + 1),
                     S16(progressRect_.right - 1));
  WithDC([&] {
    if (value == 0) {
      FillWithBrush(inner, kColourFace);
    } else {
      kwRect part = inner;
      part.right = S16(inner.left + (inner.right - inner.left) * value / 100);
      FillWithBrush(part, 9);
    }
  });
}

void kwStatusWindow::ShowImageInfo(kwJobInfo& record) {
  if (handle_) WindowSystem().BringToTop(handle_);
  ShowWindow();
  const kwPageSource& page = record.inputPage;
  if (!shownAny_ || !SameInfo(page.imageInfo, shownInfo_)) {
    const kwBitmapInfo& info = page.imageInfo;
    if (info.yResolution == 0) {
      imageLine_.AssignText("");
    } else {
      char size[32];
      // Height times bytes per row, in units of 1048576: 3300 rows of 320 bytes give 1.01M. The
      // bottom edge serves as the height, so this counts on a rectangle that starts at 0.
      std::snprintf(size, sizeof size, ", %3.2fM",
                    static_cast<double>(info.rect.bottom) * static_cast<double>(info.rowBytes) / 1048576.0);
      std::string line = std::to_string(info.yResolution) + suffix_.GetText() + ", " + std::to_string(info.depth) +
                         " bits/pixel" + size;
      imageLine_.AssignText(line.c_str());
    }
    shownInfo_ = info;
    Invalidate(false, &imageRect_);
  }
  const std::string name = record.inputPage.fileSpec.GetNameExt();
  const bool feedback = record.inputFeedback.GetLength() > 0;
  // File number and image count are not compared, so a change in them alone leaves the lines as
  // they are.
  if (shownAny_ && name == shownName_ && page.pageIndex == shownPage_ && !feedback) return;
  if (feedback) {
    inputLine_.AssignText(record.inputFeedback.GetText());
  } else {
    std::string line = name + "  (" + std::to_string(page.fileNumber) + "/" + std::to_string(record.imageCount) + ")";
    if (page.pageCount > 1)
      line += " subfile " + std::to_string(page.pageIndex + 1) + "/" + std::to_string(page.pageCount);
    inputLine_.AssignText(line.c_str());
  }
  Invalidate(false, &inputRect_);
  if (feedback) {
    outputLine_.AssignText(record.outputFeedback.GetText());
    Invalidate(false, &outputRect_);
  } else if (record.outputFormatCount > 0 || record.keepDocument) {
    std::string line = std::string(record.documentFile.GetStem()) + " {";
    const int32_t count = record.outputFormatCount < kJobFormatSlots ? record.outputFormatCount : kJobFormatSlots;
    for (int32_t i = 0; i < count; ++i) {
      const char* format = GetFileTableValueText(3, record.outputFormats[i]);
      if (i > 0) line += ",";
      line += format ? format : "";
    }
    if (record.keepDocument) line += count > 0 ? ",qsd" : "qsd";
    line += "}";
    // tolower accepts only unsigned char values or EOF; passing a negative char directly would be
    // undefined.
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    outputLine_.AssignText(line.c_str());
    Invalidate(false, &outputRect_);
  }
  shownName_ = name;
  shownPage_ = page.pageIndex;
  shownAny_ = true;
}

Status kwStatusWindow::OpenPageView(kwJobInfo& record) {
  // Cleared first, so that the early return below leaves no pointer to an earlier view. With the
  // main window iconic no page view is opened, yet the status is OK, so PageView() may be null
  // after a success.
  record.spyView = nullptr;
  kwWindow* main = GetMainWindow();
  if (main && main->IsIconic()) return kStatusOk;
  Invalidate(true, &pageArea_);
  delete pageView_;
  pageView_ = new kwPageViewWindow(this, pageArea_, "", record.inputPage.bitmap);
  if (!pageView_) return kStatusNoMemory;
  Status s = pageView_->Create(true);
  if (s == kStatusOk) {
    PlaceChildWindow(pageView_, pageArea_, nullptr, 1, 1, true);
    s = pageView_->AttachView();
  }
  // The strategy's marks go to the page view.
  record.spyView = pageView_->View();
  pageView_->Invalidate(true);
  return s;
}

// The order matters: SetBitmap refits the minimum size, OnSize places the page view by it, and
// ShowBitmap then repaints. Without a page view only the message pump runs.
Status kwStatusWindow::SetPageBitmap(BitmapHandle bitmap) {
  Status s = kStatusOk;
  if (pageView_) {
    Invalidate(false, &pageArea_);
    pageView_->SetBitmap(bitmap);
    OnSize();
    s = pageView_->ShowBitmap(bitmap);
  }
  PumpMessages(false);
  return s;
}

// The phase report of -1 travels through the callback and turns off the lit light. The record's
// borrowed pointer is cleared before the page view is deleted, so it never points at a dead view.
void kwStatusWindow::ClosePageView(kwJobInfo& record) {
  ReportMessage(0, 11, "");
  ReportMessage(-1, 10);
  record.spyView = nullptr;
  delete pageView_;
  pageView_ = nullptr;
  Invalidate(true, &pageArea_);
}
