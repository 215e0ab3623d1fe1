/*
 * Runs the status window on headless windows that record drawing calls, and checks both its state
 * and those calls. The fixture builds the file tables, an owner window, a job record and a started
 * status window, then clears the recorded calls, so that a test sees only drawing made after the
 * set-up. Phases and progress go in through ReportMessage, with 10 as second argument for a phase
 * and 12 for progress. Results are read back from the window's accessors or, with Drawn, from the
 * recorded lines.
 */
#include "recognizer/app/statuswindow.h"

#include <memory>
#include <string>
#include <vector>

#include "recognizer/app/headlesswindows.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/messages.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/testks/recenv.h"
#include "tests/recordedcall.h"

namespace {

class StatusWindowTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    // The last arguments, 0 and 1, are the values the tests put into outputFormats; the output
    // line looks their names up in table 3.
    ASSERT_EQ(AddFileTableEntry(3, "*.pdf;", "Quorinth PDF/Image Only", 0), kStatusOk);
    ASSERT_EQ(AddFileTableEntry(3, "*.txt;", "Plain Text", 1), kStatusOk);
    ASSERT_EQ(AddFileTableEntry(2, "*.tif;", "TIFF", -1), kStatusOk);
    SetApplicationStarted(true);
    ownerObject_.reset(new kwWindow(nullptr, "main", 0));
    recordObject_.reset(new kwJobInfo);
    kwWindow& owner_ = *ownerObject_;
    kwJobInfo& record_ = *recordObject_;
    owner_.SetRect(kwRect(0, 768, 0, 1024));
    ASSERT_EQ(owner_.Create(true), kStatusOk);
    // The handler is a plain function pointer, so its lambda can't capture the fixture; the count
    // is static and must be reset for every test.
    stopRequests_ = 0;
    SetJobStopHandler([](kwJobController* c) {
      if (c == Controller()) ++stopRequests_;
    });
    window_ = new kwStatusWindow(Controller(), kwRect(0, 768, 0, 1024), &owner_, 0x51F0);
    ASSERT_EQ(window_->Create(true), kStatusOk);
    ASSERT_EQ(window_->Start(), kStatusOk);
    HeadlessWindows().ClearDrawn();
    record_.documentFile.SetStem("Scan7");
    ASSERT_EQ(record_.inputPage.fileSpec.SetFromPath("/tmp/page.tif", 2), kStatusOk);
    // With these values the input line reads "page.tif  (2/5) subfile 2/3"; the page index counts
    // from 0, the text from 1.
    record_.inputPage.fileNumber = 2;
    record_.imageCount = 5;
    record_.inputPage.pageCount = 3;
    record_.inputPage.pageIndex = 1;
  }
  void TearDown() override {
    // The window goes before its owner and the record; delete does nothing with the null pointer
    // the last test leaves. The stop handler is kept in a static that outlives the test, so it is
    // unregistered here.
    delete window_;
    SetJobStopHandler(nullptr);
    recordObject_.reset();
    ownerObject_.reset();
    RecTest::TearDown();
  }
  // The drawn lines of a call on the status window's surface.
  std::vector<std::string> Drawn(const std::string& call) {
    std::vector<std::string> out;
    // Recorded lines begin with the surface's handle, so the prefix keeps out calls on other
    // windows. The handle is then cut off, leaving the call's name and its arguments.
    const std::string prefix = std::to_string(window_->GetHandle()) + " " + call;
    for (const std::string& line : HeadlessWindows().Drawn())
      if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }
  void Key(int32_t key, bool control) {
    // Sent through the headless windows rather than by calling OnKeyDown, so the dispatch to the
    // window is covered as well.
    kwViewMessage m;
    m.event = kwViewEvent::kKeyDown;
    m.value = key;
    m.modifiers.control = control ? 1 : 0;
    HeadlessWindows().Send(window_->GetHandle(), m);
  }
  // The controller as the window sees it: a pointer handed to the stop handler.
  static kwJobController* Controller() {
    // Only the address matters: the window hands it to the stop handler without looking inside.
    static int32_t marker = 0;
    return reinterpret_cast<kwJobController*>(&marker);
  }
  static inline int32_t stopRequests_ = 0;
  std::unique_ptr<kwWindow> ownerObject_;
  std::unique_ptr<kwJobInfo> recordObject_;
  kwStatusWindow* window_ = nullptr;
};

// The formats come first, then "qsd" for a kept document, with commas only between entries; the
// stem is lowered too. The last row leaves the line that the final check, with nothing to make,
// must find unchanged.
TEST_F(StatusWindowTest, TheOutputLineNamesTheFormatsInLowerCase) {
  kwJobInfo& record_ = *recordObject_;
  struct Row {
    int16_t formats;
    bool keep;
    const char* expected;
  } rows[] = {
      {2, true, "scan7 {quorinth pdf/image only,plain text,qsd}"},
      {1, true, "scan7 {quorinth pdf/image only,qsd}"},
      {0, true, "scan7 {qsd}"},
      {1, false, "scan7 {quorinth pdf/image only}"},
  };
  int16_t page = 0;
  for (const Row& r : rows) {
    record_.outputFormatCount = r.formats;
    record_.outputFormats[0] = 0;
    record_.outputFormats[1] = 1;
    record_.keepDocument = r.keep ? 1 : 0;
    record_.inputPage.pageIndex = page++;  // a new page, so the lines are made again
    window_->ShowImageInfo(record_);
    EXPECT_STREQ(window_->OutputLine().GetText(), r.expected);
  }
  // Nothing to make: the line stays as it was.
  record_.outputFormatCount = 0;
  record_.keepDocument = 0;
  record_.inputPage.pageIndex = page;
  window_->ShowImageInfo(record_);
  EXPECT_STREQ(window_->OutputLine().GetText(), "scan7 {quorinth pdf/image only}");
}

TEST_F(StatusWindowTest, TheInputLineChangesWithTheFileOrThePage) {
  kwJobInfo& record_ = *recordObject_;
  window_->ShowImageInfo(record_);
  EXPECT_STREQ(window_->InputLine().GetText(), "page.tif  (2/5) subfile 2/3");
  record_.inputPage.fileNumber = 3;  // same file and page: kept
  window_->ShowImageInfo(record_);
  EXPECT_STREQ(window_->InputLine().GetText(), "page.tif  (2/5) subfile 2/3");
  // The new page index lets the earlier change of file number through as well: 3 appears only now.
  // A single page drops the subfile part.
  record_.inputPage.pageCount = 1;
  record_.inputPage.pageIndex = 0;
  window_->ShowImageInfo(record_);
  EXPECT_STREQ(window_->InputLine().GetText(), "page.tif  (3/5)");
  record_.inputFeedback.AssignText("Scanning...");
  record_.outputFeedback.AssignText("");
  window_->ShowImageInfo(record_);
  EXPECT_STREQ(window_->InputLine().GetText(), "Scanning...");
  EXPECT_STREQ(window_->OutputLine().GetText(), "");  // shown even when empty
}

TEST_F(StatusWindowTest, TheImageLineFollowsTheImageAndEmptiesWithoutResolution) {
  kwJobInfo& record_ = *recordObject_;
  kwBitmapInfo& info = record_.inputPage.imageInfo;
  // 3300 rows of 320 bytes are 1056000 bytes; divided by 1048576 that is 1.007, shown as 1.01M.
  info.rect = kwRect(0, 3300, 0, 2550);
  info.depth = 1;
  info.rowBytes = 320;
  info.yResolution = 300;
  window_->ShowImageInfo(record_);
  EXPECT_STREQ(window_->ImageLine().GetText(), "300 dpi, 1 bits/pixel, 1.01M");
  // The resolution is part of the compared image info, so this change alone rebuilds the line.
  info.yResolution = 0;
  window_->ShowImageInfo(record_);
  EXPECT_STREQ(window_->ImageLine().GetText(), "");
}

TEST_F(StatusWindowTest, PhaseLightsDrawOnlyWhatChanges) {
  kwJobInfo& record_ = *recordObject_;
  ReportMessage(3, 10);
  EXPECT_EQ(window_->CurrentPhase(), 3);
  auto lit = Drawn("SetDIBitsToDevice");
  ASSERT_EQ(lit.size(), 1u);  // no light was on: only the new one
  const kwPoint at = window_->LightPosition(3);
  EXPECT_EQ(RecordedNumbers(lit[0])[0], at.x);
  EXPECT_EQ(RecordedNumbers(lit[0])[1], at.y);
  HeadlessWindows().ClearDrawn();
  ReportMessage(3, 10);
  EXPECT_TRUE(Drawn("SetDIBitsToDevice").empty());  // the same phase again
  ReportMessage(-1, 10);
  EXPECT_EQ(window_->CurrentPhase(), -1);
  ASSERT_EQ(Drawn("SetDIBitsToDevice").size(), 1u);  // only the old one, turned off
  HeadlessWindows().ClearDrawn();
  // The phase goes from -1 to 255, both outside the rows, so there is no light to turn off or on.
  ReportMessage(255, 10);  // not a row: nothing lights
  EXPECT_TRUE(Drawn("SetDIBitsToDevice").empty());
}

TEST_F(StatusWindowTest, TheBarKeepsItsFillUntilZeroAndAPhaseAfterAFullBarClearsIt) {
  kwJobInfo& record_ = *recordObject_;
  const kwRect bar = window_->ProgressRect();
  // The fill lies inside the frame, 1 in from each side. The third number of a recorded fill is
  // its right edge.
  const int32_t inner = bar.right - bar.left - 2;
  ReportMessage(60, 12);
  ReportMessage(30, 12);
  auto fills = Drawn("FillRect");
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(RecordedNumbers(fills[0])[2], bar.left + 1 + inner * 60 / 100);
  EXPECT_EQ(RecordedNumbers(fills[1])[2], bar.left + 1 + inner * 30 / 100);  // only its own part
  // The last word of a recorded fill tells the colours apart. Equal words mean that 30 was painted
  // in the same colour over the longer fill of 60, whose rest stays visible.
  EXPECT_EQ(fills[1].substr(fills[1].rfind(' ') + 1), fills[0].substr(fills[0].rfind(' ') + 1));  // no clearing
  HeadlessWindows().ClearDrawn();
  ReportMessage(100, 12);
  ReportMessage(4, 10);
  EXPECT_EQ(window_->Progress(), 0);
  fills = Drawn("FillRect");
  // The first fill is the full bar at 100, the second the clearing that phase 4 triggers. Both end
  // at the same edge, so the last word has to tell them apart.
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(RecordedNumbers(fills[1])[2], bar.right - 1);  // cleared over the whole bar
  EXPECT_NE(fills[1].substr(fills[1].rfind(' ') + 1), fills[0].substr(fills[0].rfind(' ') + 1));  // the face colour
}

TEST_F(StatusWindowTest, EscapeAloneAndALeftClickOnStopAskTheJobToStop) {
  kwJobInfo& record_ = *recordObject_;
  Key(27, true);
  EXPECT_EQ(stopRequests_, 0);
  Key(27, false);
  EXPECT_EQ(stopRequests_, 1);
  kwModifiers none;
  window_->OnChildClick(kStopCommand, 1, none);  // a right click does nothing
  EXPECT_EQ(stopRequests_, 1);
  kwModifiers shift;
  shift.shift = 1;
  window_->OnChildClick(kStopCommand, 0, shift);
  EXPECT_EQ(stopRequests_, 1);
  window_->OnChildClick(kStopCommand, 0, none);
  EXPECT_EQ(stopRequests_, 2);
}

TEST_F(StatusWindowTest, LaidOutAndCentredWithItsChildrenAndTheClientWindowOnlyKept) {
  kwJobInfo& record_ = *recordObject_;
  kwRect frame;
  ASSERT_TRUE(WindowSystem().GetSurfaceFrame(window_->GetHandle(), &frame));
  int16_t w = 0, h = 0;
  window_->GetMinSize(&w, &h);
  EXPECT_EQ(frame.right - frame.left, w);
  // Placed at its minimum size, centred within the 1024 wide frame given to the constructor.
  EXPECT_EQ(frame.left, (1024 - w) / 2);
  EXPECT_STREQ(HeadlessWindows().Find(window_->GetHandle())->title.c_str(), "Scrivan Status");
  EXPECT_EQ(window_->Throbber()->FrameCount(), 4);
  EXPECT_TRUE(window_->Throbber()->IsRunning());
  EXPECT_EQ(window_->ClientWindow(), 0x51F0);
  EXPECT_EQ(window_->GetParent(), ownerObject_.get());
  EXPECT_GT(window_->PageArea().bottom, window_->PageArea().top);
  kwWindowStyle style;
  window_->GetStyle(&style);
  EXPECT_FALSE(style.systemMenu);  // no close box
  record_.inputPage.bitmap = -1;
  EXPECT_EQ(window_->OpenPageView(record_), kStatusOk);
  ASSERT_NE(window_->PageView(), nullptr);
  // Lights a row first, so that the -1 below shows ClosePageView has cleared it.
  ReportMessage(5, 10);
  window_->ClosePageView(record_);
  EXPECT_EQ(window_->PageView(), nullptr);
  EXPECT_EQ(window_->CurrentPhase(), -1);  // all lights off
}

TEST_F(StatusWindowTest, ThePageViewIsTheSpyViewOverThePageBitmap) {
  kwJobInfo& record_ = *recordObject_;
  BStartup();
  BitmapHandle page = 0, next = 0;
  // One portrait and one landscape page, so the extent's right edge, 170 or 220, shows which
  // bitmap the view has taken over.
  ASSERT_EQ(BCreate(170, 220, 1, &page), kStatusOk);
  ASSERT_EQ(BCreate(220, 170, 1, &next), kStatusOk);
  record_.inputPage.bitmap = page;
  ASSERT_EQ(window_->OpenPageView(record_), kStatusOk);
  ASSERT_NE(window_->PageView(), nullptr);
  kwMarkedBitmapView* view = window_->PageView()->View();
  ASSERT_NE(view, nullptr);
  // The strategy's marks go to the view that shows the page.
  EXPECT_EQ(record_.spyView, static_cast<kwMarkView*>(view));
  EXPECT_EQ(view->Bitmap(), page);
  EXPECT_EQ(view->ImageExtent().right, 170);
  ASSERT_EQ(window_->SetPageBitmap(next), kStatusOk);
  EXPECT_EQ(view->Bitmap(), next);
  EXPECT_EQ(view->ImageExtent().right, 220);
  window_->ClosePageView(record_);
  EXPECT_EQ(record_.spyView, nullptr);
  // The view works on these bitmaps, so it is closed before they are freed.
  BFreeAll(0);
  BShutdown();
}

TEST_F(StatusWindowTest, ThePageViewPaintsThePageInItsViewerWhichScrollsAsTheViewSays) {
  kwJobInfo& record_ = *recordObject_;
  BStartup();
  BitmapHandle page = 0;
  // Large enough to need scrolling at full size, while the fitted view needs none.
  ASSERT_EQ(BCreate(1600, 2200, 1, &page), kStatusOk);
  record_.inputPage.bitmap = page;
  HeadlessWindows().ClearDrawn();
  ASSERT_EQ(window_->OpenPageView(record_), kStatusOk);
  kwPageViewWindow* pageView = window_->PageView();
  ASSERT_NE(pageView, nullptr);
  kwMarkedBitmapView* view = pageView->View();
  kwViewerWindow* viewer = pageView->Viewer();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(record_.spyView, view);
  EXPECT_STREQ(HeadlessWindows().Find(viewer->GetHandle())->title.c_str(), "kwViewer");
  EXPECT_EQ(HeadlessWindows().Find(viewer->GetHandle())->parent, pageView->GetHandle());
  // Fitted: the whole page in the viewer, nothing to scroll.
  EXPECT_LT(view->xScale, 0.5f);
  EXPECT_EQ(view->HorizontalMaximum(), 0);
  HeadlessWindows().Pump();
  // The page's bands drawn in the viewer, scaled down to its width.
  const std::string prefix = std::to_string(viewer->GetHandle()) + " StretchDIBits ";
  int32_t bands = 0;
  for (const std::string& line : HeadlessWindows().Drawn())
    if (line.rfind(prefix, 0) == 0 && line.find(" 0 0 1600 ") != std::string::npos) ++bands;
  EXPECT_GE(bands, 2);
  // At full size the scroll bars' requests go to the view's scrolling:
  // a horizontal position is rounded up to a multiple of 8, a vertical one is kept.
  view->SetScale(1.0f, 1.0f);
  // The maximum must exceed 16, or the position expected below could lie outside the scrolling
  // range.
  ASSERT_GT(view->HorizontalMaximum(), 16);
  kwViewMessage m;
  m.event = kwViewEvent::kHScroll;
  m.scroll = kwScrollCode::kThumbPosition;
  m.position = 13;
  HeadlessWindows().Post(viewer->GetHandle(), m);
  m.event = kwViewEvent::kVScroll;
  HeadlessWindows().Post(viewer->GetHandle(), m);
  HeadlessWindows().Pump();
  EXPECT_EQ(view->hPosition, 16);
  EXPECT_EQ(view->vPosition, 13);
  m.scroll = kwScrollCode::kBottom;
  HeadlessWindows().Post(viewer->GetHandle(), m);
  HeadlessWindows().Pump();
  EXPECT_EQ(view->vPosition, view->VerticalMaximum());
  // Taken now because closing the page view deletes the viewer object; the handle alone is enough
  // to show that its surface is gone.
  const kwHandle viewerHandle = viewer->GetHandle();
  window_->ClosePageView(record_);
  EXPECT_EQ(record_.spyView, nullptr);
  EXPECT_EQ(HeadlessWindows().Find(viewerHandle), nullptr);
  BFreeAll(0);
  BShutdown();
}

TEST_F(StatusWindowTest, ReportsAfterTheWindowIsGoneChangeNothing) {
  kwJobInfo& record_ = *recordObject_;
  // The destructor unregisters the callback. The pointer is nulled below so that TearDown does not
  // delete the window again.
  delete window_;
  window_ = nullptr;
  EXPECT_EQ(GetStatusWindow(), nullptr);
  // These reports find no window; the test passes when they return without touching the deleted
  // one.
  ReportMessage(3, 10);
  ReportMessage(50, 12);
}

}  // namespace
