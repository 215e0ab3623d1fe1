// Job and page life of the PDF output: the job's start and three ends, the file opened at the first mark, and the page procedures.
#include "pdfout/device/joblife.h"

#include "pdfout/fonts/fontresources.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/pages.h"
#include "interp/stream/format.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/pdffile.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/images/samplememory.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/fatalids.h"
#include "pdfout/docstruct/dscclient.h"
#include "pdfout/docstruct/pdfmarkforms.h"
#include "pdfout/fonts/embedding.h"
#include "pdfout/fonts/fontdb.h"
#include "pdfout/fonts/keptfonts.h"
#include "pdfout/resources/gsresources.h"
#include "pdfout/resources/pagetable.h"
#include "pdfout/resources/pooledobjects.h"
#include "pdfout/resources/pools.h"

namespace {

// Carries one output file from job start to job end. StartPDFJob stores the path and resets the
// job's state; the file itself is created on demand, together with the content of the first page.
// PDFOutputPage closes that content, records and counts the page, and later drawing starts the
// next one. A normal end finishes a file that has pages and aborts one without; errors and cancels
// throw everything away through DiscardPDFJob. The functions share g_life and g_pdfJob, while
// g_currentPDFDevice tells which device is being drawn on.
constexpr int32_t kOutputPathSize = 1024;
constexpr const char* kUntitled = "untitled.pdf";

// Counters by rotation, in the content state's order.
enum : int32_t { kDirMinus = 0, kDirPlus = 1, kDirNone = 2, kDirHalf = 3 };
// Turns a counter's index into a rotation: index 2 (none) gives 0 and index 3 (half) gives 2.
constexpr int32_t kRotationOf[4] = {-1, 1, 0, 2};

struct JobLife {
  int32_t fileOpen;
  // Set back when a file is created, not at job start, so it means something for the current job
  // only while fileOpen is set.
  int32_t pagesOutput;
  int32_t inBeginPage;
  // 255 is white and needs no painting; StartPDFPage fills the page with any other value.
  int32_t backgroundGray;
  int32_t totals[4];
  int32_t startingJob;
  // Names used on a page output by copypage. They wait here for the next page, which shows the
  // same marks and needs the same resources.
  PDFNameList carried;
  char outputPath[kOutputPathSize];
};
JobLife g_life = {0, 0, 0, 255, {0, 0, 0, 0}, 0, {}, "untitled.pdf"};

void SetOutputPath(const char* path) {
  size_t n = std::strlen(path);
  if (n >= sizeof g_life.outputPath) n = sizeof g_life.outputPath - 1;
  std::memcpy(g_life.outputPath, path, n);
  g_life.outputPath[n] = '\0';
}

// The largest count, ties in the order given.
int32_t LargestDirection(const int32_t counts[4], const int32_t order[4]) {
  // Only a strictly larger count displaces the leader, so order settles ties. With counts {2, 2,
  // 0, 0} and the order 2, 0, 1, 3, index 0 wins over index 1 and the answer is -1; all zeros keep
  // the first in order.
  int32_t best = order[0];
  for (int32_t i = 1; i < 4; ++i)
    if (counts[order[i]] > counts[best]) best = order[i];
  return kRotationOf[best];
}

// The last step of both the normal end and the discard.
void ResetPDFJobFlags() {
  g_pdfJob.outputActive = 0;
  g_pdfJob.jobRunning = 0;
  // The image memory of the job goes with its temporary files.
  FreeImageMemory(true);
  ResetPooledObjects();
  ResetKeptFontJob();
  ReleaseDSCClient(true);
  g_currentPDFDevice = nullptr;
}

void DiscardPDFJob() {
  FreePDFNameList(&g_life.carried);
  HandlerFrame outer;
  if (!RunProtected(outer, [&] {
        EndAllDeviceContent();
        ResetResourcePools();
        EndFontDatabaseJob();
        HandlerFrame inner;
        // Has its own frame and ignores the result, so a temporary file that cannot be removed
        // does not keep the output file from being aborted below. A failure elsewhere in the outer
        // block is fatal.
        RunProtected(inner, [&] { RemoveAllTempFiles(false, 0); });
        ResetFontWriterGlobals();
        if (g_life.fileOpen) AbortPDFFile();
        g_life.fileOpen = 0;
        g_pdfJob.pageBegun = 0;
        SetOutputPath(kUntitled);
      }))
    FatalSystemError(kFatalJob);
  ResetPDFJobFlags();
}

// TextRotation as the writer parameters give it; none when they do not.
int32_t RotationMode() {
  PSObject v;
  // The lookup tests only whether the parameter exists; the value comes from AutoRotateMode. Mode
  // 0 means that directions are not evaluated.
  return FindWriterParam(pdfname::TextRotation, &v) ? AutoRotateMode() : 0;
}

void BackgroundFromTransfer() { g_life.backgroundGray = g_gstate ? GetTransferAtOne() : 255; }

}  // namespace

bool PDFFileIsOpen() { return g_life.fileOpen != 0; }
int32_t PDFPagesOutput() { return g_life.pagesOutput; }
int32_t PDFBackgroundGray() { return g_life.backgroundGray; }
bool PDFInBeginPage() { return g_life.inBeginPage != 0; }
bool PDFJobStarting() { return g_life.startingJob != 0; }
int32_t PDFOutputVersionNumber() { return kPDFOutputVersion; }

void StartPDFJob(const char* path) {
  ResetFontResourceCache();
  ResetKeptFontJob();
  ResetFontWriterGlobals();
  g_pdfJob.outputActive = 1;
  g_pdfJob.jobRunning = 1;
  g_life.backgroundGray = 255;
  for (int32_t& t : g_life.totals) t = 0;
  ForgetWriterParamCaches();
  g_life.startingJob = 1;
  HandlerFrame f;
  // Protected so that startingJob is cleared before the error travels on; otherwise PDFJobStarting
  // would stay true after a failed start.
  if (!RunProtected(f, [&] { g_pdfJob.defaultExtGState = MakeDefaultExtGState(); })) {
    g_life.startingJob = 0;
    Reraise(f);
  }
  g_life.startingJob = 0;
  if (!g_pdfJob.defaultExtGState) FatalSystemError(kFatalJob);
  // Drops whatever was cached while the graphics state was being made, so later reads fetch the
  // parameters anew.
  ForgetWriterParamCaches();
  SetOutputPath(path);
  CreateDSCClient();
}

void EnsurePDFFileOpen() {
  PDFDevice* d = g_currentPDFDevice;
  if (!d) FatalSystemError(kFatalJob);
  // Makes repeated calls cheap: content already under way needs nothing, and devices of another
  // kind do not start pages.
  if (d->kind != kPDFDevicePage || d->contentActive) return;
  if (!g_life.fileOpen) ReadPDFOutputParams();
  StartPDFPage(d);
}

void EnsurePDFFileOpenForMark() {
  PDFDevice* d = FindPageDevice();
  // Unlike EnsurePDFFileOpen, this looks for the page device behind the current one and stops once
  // the file is open, even if no page content is active.
  if (!d || d->kind != kPDFDevicePage || g_life.fileOpen) return;
  ReadPDFOutputParams();
  StartPDFPage(d);
}

void ReadPDFOutputParams() {
  ReadPDFFileParams();
  CreatePDFFile(g_life.outputPath);
  // Set after CreatePDFFile has returned, so if that raises, the job's end does not try to abort a
  // file that was never opened.
  g_life.fileOpen = 1;
  g_life.pagesOutput = 0;
}

void StartPDFPage(PDFDevice* device) {
  int32_t index = CreateTempStream('P');
  g_pdfJob.pageBegun = 0;
  // The device does not hold the stream yet, so a refusal here must remove it before raising.
  if (!BeginDeviceContent(device)) {
    RemoveTempFile(index);
    PDFRaiseLimitCheck();
  }
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    DeviceRecord* dev = GetGStateDevice();
    // A device without a page-device dictionary counts as 72 dpi, upright.
    bool paged = DeviceHasPageDict(dev);
    float xres = 72.0f, yres = 72.0f;
    if (paged) GetDeviceResolution(dev, &xres, &yres);
    int32_t box[4];
    DeviceInitialClip(dev, box);
    // The box holds both x values first, then both y values. A width of 5100 dots at 600 dpi gives
    // 612 points; the added half is for rounding.
    int32_t width = PDFFloatToInt((box[1] - box[0]) / xres * 72.0f + 0.5f);
    int32_t height = PDFFloatToInt((box[3] - box[2]) / yres * 72.0f + 0.5f);
    int32_t orientation = 0;
    // An odd orientation is a quarter turn, which exchanges width and height.
    if (paged && GetDeviceOrientation(dev, &orientation) && (orientation & 1)) {
      int32_t t = width;
      width = height;
      height = t;
    }
    device->matrix = device->defaultInverse;
    PDFPageContentState* s = device->contentState;
    int32_t rotation = 0;
    int32_t rule = DSCClientActive() ? DSCPageRotation(&rotation) : 0;
    // Rule 1 fixes the page's rotation and switches evaluation off, rule 2 lets each page choose
    // by its own counts (mode 2), and otherwise the TextRotation parameter decides.
    int32_t mode = rule == 1 ? 0 : rule == 2 ? 2 : RotationMode();
    s->directionMode = mode;
    for (int32_t& c : s->directionCounts) c = 0;
    // Must come before the fields below are filled in. The page is numbered one past those already
    // output.
    ResetPageRecord(g_life.pagesOutput + 1);
    g_pdfCurrentPage.width = width;
    g_pdfCurrentPage.height = height;
    g_pdfCurrentPage.rotation = rule == 1 ? rotation : 0;
    g_pdfCurrentPage.filtered = PushStreamFilters(index) ? 1 : 0;
    SetPDFDeviceContentStream(device, index);
    if (g_life.carried.count > 0) {
      MergePDFNameLists(&device->names, &g_life.carried);
      FreePDFNameList(&g_life.carried);
    }
    if (g_life.backgroundGray != 255) {
      float pw = 0, ph = 0;
      if (!paged || !GetDevicePageSize(dev, &pw, &ph)) {
        pw = static_cast<float>(width);
        ph = static_cast<float>(height);
      }
      // Paints the background as the first thing in the content, so that later marks lie over it,
      // then sets the fill back to black. A gray of 128 is written as 0.502.
      StreamPrintf(device->contentStream, "%^1.3f g 0 0 %d %d re f 0 g%s",
                   static_cast<double>(g_life.backgroundGray) / 255.0, PDFFloatToInt(pw), PDFFloatToInt(ph), "\r\n");
    }
  });
  if (!ok) {
    // Until the device has taken the index the stream has to be removed here; after that it is
    // left to EndDeviceContent.
    if (device->contentStreamIndex != index) RemoveTempFile(index);
    EndDeviceContent(device);
    Reraise(f);
  }
}

int32_t PDFOutputPage(PDFDevice*, DeviceRecord*, int32_t copypage, int32_t) {
  PDFDevice* page = FindPageDevice();
  if (!page) return 0;
  if (!page->contentActive && DSCPageOutputAtRestore(page)) return 0;
  PDFDevice* current = g_currentPDFDevice;
  // The page device may not be the current one, so it is swapped in while the open forms are
  // ended. A page without marks gets its content here too, and so still counts as a page.
  g_currentPDFDevice = page;
  EnsurePDFFileOpen();
  EndOpenPdfmarkForms();
  g_currentPDFDevice = current;
  PDFPageContentState* s = page->contentState;
  if (s && s->directionMode != 0) {
    // Every mode but 0 adds to the job's totals, while only mode 2 turns the single page. Counts
    // {0, 7, 3, 0} give rotation 1, as 7 beats the 3 for no rotation.
    for (int32_t i = 0; i < 4; ++i) g_life.totals[i] += s->directionCounts[i];
    if (s->directionMode == 2) {
      static const int32_t kOrder[4] = {kDirNone, kDirMinus, kDirPlus, kDirHalf};
      g_pdfCurrentPage.rotation = LargestDirection(s->directionCounts, kOrder);
    }
  }
  if (DSCClientActive()) {
    if (char* plate = DSCPagePlateColor()) {
      // The record takes over the new text, so the old one is freed first.
      PDFFree(g_pdfCurrentPage.plateColor);
      g_pdfCurrentPage.plateColor = plate;
    }
  }
  // An EPS job whose prolog has not ended: its bounding box is the page's box.
  EPSPageBox eps{};
  if (DSCEPSPageBox(g_pdfCurrentPage.width, g_pdfCurrentPage.height, &eps)) {
    g_pdfCurrentPage.width = eps.width;
    g_pdfCurrentPage.height = eps.height;
    g_pdfCurrentPage.originX = eps.x;
    g_pdfCurrentPage.originY = eps.y;
  }
  // Pending content has to reach the stream before it is closed, and the stream is closed before
  // RecordPage takes its index.
  FlushDeviceContent(page);
  int32_t index = page->contentStreamIndex;
  CloseTempStream(index);
  FreePDFNameList(&g_pdfCurrentPage.names);
  CopyPDFNameList(&g_pdfCurrentPage.names, &page->names);
  g_pdfCurrentPage.copied = copypage ? 1 : 0;
  RecordPage(index);
  ++g_life.pagesOutput;
  FreePDFNameList(&g_life.carried);
  // Copies from the page record, so this must happen before that list is freed. Without copypage
  // the carried list stays empty.
  if (copypage) CopyPDFNameList(&g_life.carried, &g_pdfCurrentPage.names);
  FreePDFNameList(&g_pdfCurrentPage.names);
  // Writing comes first, since the release lets go of the same resources.
  WritePageEndResources(kScopePageEnd);
  ReleasePageResources(kScopePageEnd);
  EndDeviceContent(page);
  g_pdfJob.pageBegun = 0;
  // Read now, after the page is recorded, so a changed transfer colours the next page and not this
  // one.
  BackgroundFromTransfer();
  return 0;
}

void PDFErasePage(PDFDevice* device) {
  if (!device || device->kind != kPDFDevicePage || !g_pdfJob.outputActive) return;
  if (device->saved) {
    // The page's own content is the one to erase: forms and proxies that
    // collect its drawing end first.
    PDFDevice* current = g_currentPDFDevice;
    g_currentPDFDevice = device;
    HandlerFrame f;
    // Caught so that the former current device is restored before the error is raised again.
    bool ok = RunProtected(f, [] { EndOpenPdfmarkForms(); });
    g_currentPDFDevice = current;
    if (!ok) Reraise(f);
  }
  // An erased page shows nothing of the copied one, so the names kept for it go too.
  FreePDFNameList(&g_life.carried);
  if (device->contentActive) {
    // The content is dropped without being recorded: the page count stays as it is, and the next
    // mark starts a fresh page.
    EndDeviceContent(device);
    g_pdfJob.pageBegun = 0;
  }
  BreakCopyChain();
  BackgroundFromTransfer();
}

void PDFEnterBeginPage(PDFDevice*) { g_life.inBeginPage = 1; }

void PDFLeaveBeginPage(PDFDevice*) {
  g_life.inBeginPage = 0;
  g_pdfJob.pageBegun = 1;
}

int32_t DocumentRotation() {
  if (RotationMode() != 1) return 0;
  // Here a half turn goes ahead of the quarter turns, unlike the order for single pages. Totals
  // {5, 5, 0, 5} give 2, where the page order would give -1.
  static const int32_t kOrder[4] = {kDirNone, kDirHalf, kDirMinus, kDirPlus};
  return LargestDirection(g_life.totals, kOrder);
}

void EndPDFJobNormally() {
  // The job can end normally only when no device is current any more; this raise lies outside the
  // protected block and reaches the caller.
  if (g_currentPDFDevice) PDFRaiseUndefined();
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    // Cleared first, so that a number found after a failure belongs to this end and selects the
    // internal error message.
    g_pdfJob.internalErrorNumber = 0;
    FreePDFNameList(&g_life.carried);
    if (g_life.fileOpen && g_life.pagesOutput > 0) {
      FinishPDFFile();
    } else {
      PDFMessage("%%%%[ Warning: Empty job. No PDF file produced. ] %%%%\n");
      // The file can be open without a page, for instance when content was started and then
      // erased.
      if (g_life.fileOpen) AbortPDFFile();
    }
    EndAllDeviceContent();
    ResetResourcePools();
    EndFontDatabaseJob();
    RemoveAllTempFiles(false, 0);
    ResetFontWriterGlobals();
    // Cleared after the cleanup, so if FinishPDFFile raises, the discard below still sees an open
    // file and aborts it.
    g_life.fileOpen = 0;
    g_pdfJob.pageBegun = 0;
    SetOutputPath(kUntitled);
    ResetPDFJobFlags();
  });
  if (ok) return;
  if (g_pdfJob.internalErrorNumber != 0) {
    PDFMessage("%%%%[ Error: undefined; OffendingCommand: vaprillsave; ErrorInfo: Internal Vapriller Error %d]%%%%%s",
               g_pdfJob.internalErrorNumber, "\n");
  } else {
    PDFMessage("%%%%[ Error: %s; OffendingCommand: vaprillsave ]%%%%%s", CurrentErrorName(), "\n");
  }
  // Adds the general warning after the specific message and clears away what the interrupted end
  // left behind.
  EndPDFJobOnError();
}

void EndPDFJobOnError() {
  PDFMessage("%%%%[ Warning: PostScript error. No PDF file produced. ] %%%%\n");
  DiscardPDFJob();
}

void EndPDFJobOnCancel() {
  PDFMessage("%%%%[ Warning: Job cancelled. No PDF file produced. ] %%%%\n");
  DiscardPDFJob();
}

void ResetPDFJobLife() {
  ResetImageMemory();
  g_life.fileOpen = 0;
  g_life.pagesOutput = 0;
  g_life.inBeginPage = 0;
  g_life.backgroundGray = 255;
  for (int32_t& t : g_life.totals) t = 0;
  g_life.startingJob = 0;
  InitPDFNameList(&g_life.carried);
  SetOutputPath(kUntitled);
}
