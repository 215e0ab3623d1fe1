// The PDF exporter on the printer side.
#include "recognizer/app/pdfexporter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <strings.h>

#include "pdfprinter/printers.h"
#include "recognizer/image/docobj.h"
#include "recognizer/image/docpage.h"
#include "recognizer/image/textwriter.h"
#include "platform/eventloop.h"
#include "recognizer/app/pagedraw.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/driverblocks.h"
#include "recognizer/app/serviceimpl.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/framework/messageargs.h"

namespace {

// The macro hands SetErrorStatus the line of the failing return, which a function could not do, so
// keep each use at the place that fails.
constexpr const char* kPdfExporterSource = "EXPORT/PDF/PRINTER";
#define ExportError(code) SetErrorStatus((code), kPdfExporterSource, __LINE__)

// The position of a pair is its output type: pair 0 is kPDFNormal, pair 1 kPDFImageOnly, pair 2
// kPDFImageText. Reordering the names means changing those constants too. The null entry ends the
// walk in AddExportFormatRows.
const char* const kFormats[] = {"Quorinth PDF/Normal",       "*.pdf;", "Quorinth PDF/Image Only", "*.pdf;",
                                "Quorinth PDF/Image + Text", "*.pdf;", nullptr};

// The release passes ownership to the caller, and DestroyPrinterContext is its counterpart.
dc::DeviceContext* CreatePrinterContext(const char* driver, const char* device, const char* port) {
  return pdfprinter::CreateDC(driver, device, port, nullptr).release();
}
void DestroyPrinterContext(dc::DeviceContext* context) { delete context; }

uint64_t TickNow() { return EventLoopTick(); }
void RealSleep(uint32_t ms) {
  struct timespec t = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A signal ends nanosleep early and leaves the remaining time in t, so the loop sleeps only the
  // rest. 2500 ms becomes 2 s and 500000000 ns.
  while (nanosleep(&t, &t) != 0) {
  }
}

struct ExporterState {
  PDFPageDrawer drawer = nullptr;
  PrinterContextMaker maker{CreatePrinterContext, DestroyPrinterContext};
  DriverWaitClock clock{TickNow, RealSleep};
};
// One state serves every exporter. It is built on first use, so a setter may run before main.
ExporterState& Exporter() {
  static ExporterState state;
  return state;
}

// The stage timer of the printer output, pushed for one operation.
class StageScope {
 public:
  // Tied to a scope so that each early return after the push also pops the timer.
  StageScope() {
    PushStageTimer();
    SwitchStageTimer(kStagePDFAppend, "PDFAPPEND", true);
  }
  ~StageScope() { PopStageTimer(); }
};

// Whether the file opens for reading and writing with nobody else holding it.
bool OpensExclusively(const char* path) {
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // LOCK_NB makes a held lock an immediate false instead of a wait. The lock is only a probe:
  // closing the descriptor gives it up again.
  bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return ok;
}

// Whether nobody holds the file for writing.
bool OpensDenyingWrite(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock goes along with other readers and fails only against an exclusive holder.
  bool ok = flock(fd, LOCK_SH | LOCK_NB) == 0;
  close(fd);
  return ok;
}

bool FileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

int64_t FileSize(const char* path) {
  struct stat st;
  // -1 keeps a missing file apart from an empty one; WaitForFile accepts neither.
  return stat(path, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Gives tenths of a millimetre, 254 to the inch. A setting counts in 1/1440 inch and wins over the
// page's 1/1200 inch units; 0 means no setting. 12240 * 254 / 1440 and 10200 * 254 / 1200 both
// give 2159. Anything below 381 (1.5 inch) is raised to it.
int16_t PaperTenths(int32_t setting, int32_t units) {
  int32_t tenths = setting != 0 ? setting * 254 / 1440 : units * 254 / 1200;
  return static_cast<int16_t>(tenths < 381 ? 381 : tenths);
}

}  // namespace

void SetPDFPageDrawer(PDFPageDrawer drawer) { Exporter().drawer = drawer; }

void SetPrinterContextMaker(const PrinterContextMaker& maker) {
  // DeleteContext uses the maker set at that moment, so change makers only while no exporter holds
  // a context.
  Exporter().maker = maker.create ? maker : PrinterContextMaker{CreatePrinterContext, DestroyPrinterContext};
}

void SetDriverWaitClock(const DriverWaitClock& clock) {
  // Clock and sleep are replaced as a pair, since the wait ends only if the sleep moves the clock
  // on.
  Exporter().clock = clock.now && clock.sleep ? clock : DriverWaitClock{TickNow, RealSleep};
}

// This also drops the page drawer, so WritePage fails until one is registered again.
void ResetPDFExporterState() { Exporter() = ExporterState(); }

Status AddExportFormatRows() {
  kwTextWriter text(nullptr);
  TakeConstructionStatus();
  // The index runs on across both tables, so the PDF types keep 0 to 2 as their codes and the text
  // formats follow from 3.
  int16_t index = 0;
  for (const char* const* table : {kFormats, text.GetFormatTable()}) {
    for (const char* const* entry = table; entry[0] && entry[0][0] && entry[1]; entry += 2) {
      Status s = AddFileTableEntry(3, entry[1], entry[0], index++);
      if (s != kStatusOk) return s;
    }
  }
  return kStatusOk;
}

namespace appimpl {
Status AddOutputFormatRows() { return AddExportFormatRows(); }
}  // namespace appimpl

PDFExporter::PDFExporter(AppInstance instance, kwDoc* target) : kwOutputFormat(target), instance_(instance) {
  monoNormal_ = static_cast<uint16_t>(GetProfileIntValue("Scrivserve", "MonochromeResolution", 199));
  colourNormal_ = static_cast<uint16_t>(GetProfileIntValue("Scrivserve", "ColorGrayscaleResolution", 149));
  monoImage_ = static_cast<uint16_t>(GetProfileIntValue("Scrivserve", "MonochromeResolutionIO", 199));
  colourImage_ = static_cast<uint16_t>(GetProfileIntValue("Scrivserve", "ColorGrayscaleResolutionIO", 149));
  work200_ = PoolAlloc(200, 0, GetDefaultPool());
  work1000_ = PoolAlloc(1000, 0, GetDefaultPool());
  // A constructor cannot return a status, so the creator has to read this one before using the
  // exporter.
  ConstructionStatus() = work200_ && work1000_ ? kStatusOk : kStatusNoMemory;
}

PDFExporter::~PDFExporter() {
  // The drawing can reach the work buffers through the exporter, so it goes before they are freed.
  // A job still open is dropped here without EndDoc.
  DeleteContext();
  PoolFree(work200_);
  PoolFree(work1000_);
}

void PDFExporter::GetFormatInfo(const char** name, const char** filter, const char** extra) {
  *name = kFormats[0];
  *filter = kFormats[1];
  *extra = "";
}

const char* const* PDFExporter::GetFormatTable() { return kFormats; }

bool PDFExporter::CacheFont(dc::FontHandle font) {
  // On false the exporter has not taken the font, and deleting it stays with the caller.
  if (!font || fontCount_ >= kFontCacheSize) return false;
  fontCache_[fontCount_++] = font;
  return true;
}

PDFPageDrawing* PDFExporter::Drawing() {
  if (!drawing_) drawing_ = new PDFPageDrawing(*this);
  return drawing_;
}

// The fonts are deleted through the context and so must go before it. Drawing and context are set
// to null, so a second call does nothing and a later open starts afresh.
void PDFExporter::DeleteContext() {
  delete drawing_;
  drawing_ = nullptr;
  if (!context_) return;
  for (int32_t i = 0; i < fontCount_; ++i) context_->DeleteFont(fontCache_[i]);
  fontCount_ = 0;
  Exporter().maker.destroy(context_);
  context_ = nullptr;
}

bool PDFExporter::FindDriver() {
  const size_t prefix = std::strlen(pdfprinter::kDriverName);
  for (const pdfprinter::PrinterEntry& p : pdfprinter::ListPrinters()) {
    // Only the beginning of the driver name has to match, so a longer name with a suffix counts as
    // well. The first match in the list wins.
    if (p.driver.size() < prefix || strncasecmp(p.driver.c_str(), pdfprinter::kDriverName, prefix) != 0) continue;
    driverName_.AssignText(p.driver.c_str());
    deviceName_.AssignText(p.name.c_str());
    portName_.AssignText(p.port.c_str());
    return true;
  }
  return false;
}

Status PDFExporter::OpenForType(const char* path, int32_t type) {
  outputPath_.AssignText(path ? path : "");
  type_ = type;
  if (type < kPDFNormal || type > kPDFImageText) return ExportError(kStatusWrongObject);
  imageOnly_ = type == kPDFImageOnly;
  imageWithText_ = type == kPDFImageText;
  chosenMono_ = type == kPDFNormal ? monoNormal_ : monoImage_;
  chosenColour_ = type == kPDFNormal ? colourNormal_ : colourImage_;
  const char* file = outputPath_.GetText();
  // A file that does not exist yet passes; an existing one must open for writing and be unlocked.
  // This comes before any context is made, so a held file starts no print job.
  if (FileExists(file) && !OpensExclusively(file)) {
    SetErrorMessageArgs(file, nullptr, nullptr);
    return ExportError(kStatusFileInUse);
  }
  DeleteContext();
  StageScope stage;
  if (!FindDriver()) return ExportError(kStatusNoPrinter);
  context_ = Exporter().maker.create(DriverName(), DeviceName(), PortName());
  if (!context_) return ExportError(kStatusPrintFailed);
  context_->SetBkMode(dc::kOpaque);
  // The driver gets the file name and the settings before StartDoc. If either is refused the
  // context goes, and the exporter is left with no open job.
  Status s = SendOutputFile(file);
  if (s == kStatusOk) s = SendDriverOptions();
  if (s != kStatusOk) {
    DeleteContext();
    return s;
  }
  if (context_->StartDoc("") <= 0) {
    DeleteContext();
    return ExportError(kStatusPrintFailed);
  }
  return kStatusOk;
}

Status PDFExporter::SendOutputFile(const char* path) {
  Status s = DriverAnswerStatus(SendDriverTextBlock(context_, path, 0, 0));
  return s == kStatusOk ? s : ExportError(s);
}

Status PDFExporter::SendDriverOptions() {
  if (!context_) return kStatusOk;
  // Any nonzero setting becomes 1, the flag the block carries.
  int16_t readable = GetProfileIntValue("Scrivserve", "PDFReadable", 0) != 0 ? 1 : 0;
  int16_t lowResolution = resolution_ < 300 ? 1 : 0;
  int32_t answer = SendDriverValuesBlock(context_, readable, 0, lowResolution, static_cast<int16_t>(chosenMono_),
                                         static_cast<int16_t>(chosenColour_), 0, 5);
  // The second block goes out only after the first was accepted, so the answer turned into a
  // status is that of the first refusal.
  if (answer == 0) answer = SendDriverOptionsBlock(context_, 0, 100, 0, 0, -1, -1);
  Status s = DriverAnswerStatus(answer);
  return s == kStatusOk ? s : ExportError(s);
}

Status PDFExporter::SetPaperSize(int16_t width, int16_t height) {
  dc::DevMode mode;
  mode.deviceName = DeviceName();
  mode.fields = dc::kDmOrientation | dc::kDmPaperSize | dc::kDmPaperLength | dc::kDmPaperWidth | dc::kDmScale |
                dc::kDmPrintQuality | dc::kDmYResolution;
  mode.orientation = 1;
  mode.paperSize = 256;
  mode.scale = 100;
  mode.printQuality = 300;
  mode.yResolution = 300;
  // Width and height each choose their source separately: a configured PaperWidth fixes the width
  // while the height still follows the page.
  mode.paperWidth = PaperTenths(GetProfileIntValue("Scrivserve", "PaperWidth", 0), width);
  mode.paperLength = PaperTenths(GetProfileIntValue("Scrivserve", "PaperHeight", 0), height);
  if (!context_ || !context_->ResetDC(mode)) return ExportError(kStatusPrintFailed);
  return kStatusOk;
}

Status PDFExporter::WritePage(kwDocObj* page, int16_t progressBase, int16_t progressShare) {
  PDFPageDrawer drawer = Exporter().drawer;
  if (!page || !drawer) return ExportError(kStatusWrongObject);
  // The image forms' page holds the whole page image.
  const kwRect bounds = (imageOnly_ || imageWithText_) && page->GetType() == kDocTypePage
                            ? ImagePageArea(*this, static_cast<kwPage*>(page))
                            : page->GetRect();
  StageScope stage;
  // Stored before the drawing runs, which reads its part of the progress through the accessors.
  progressBase_ = progressBase;
  progressShare_ = progressShare;
  if (!context_) return ExportError(kStatusWrongObject);
  // A page set-up the driver refuses is recorded; the page goes on.
  SetPaperSize(static_cast<int16_t>(bounds.right - bounds.left), static_cast<int16_t>(bounds.bottom - bounds.top));
  // The settings are sent again after the ResetDC of each page. As with the paper, a refusal does
  // not stop the page.
  SendDriverOptions();
  if (IsWindowsNT()) SendOutputFile("");
  // A failure from here on gives up the whole job, not just the page: with the context gone, later
  // pages return kStatusWrongObject and Close has nothing to end.
  if (context_->StartPage() <= 0) {
    DeleteContext();
    return ExportError(kStatusPrintFailed);
  }
  Status s = drawer(*this, page);
  if (s != kStatusOk) {
    DeleteContext();
    return s;
  }
  // The drawing had the whole exporter in its hands, so the context is tested again before use.
  if (!context_ || context_->EndPage() <= 0) {
    DeleteContext();
    return ExportError(kStatusPrintFailed);
  }
  return kStatusOk;
}

Status PDFExporter::Close() {
  StageScope stage;
  // No context means that nothing was opened or that a failed page already dropped the job, and
  // its error was returned then.
  if (!context_) return kStatusOk;
  if (context_->EndDoc() <= 0) {
    DeleteContext();
    return ExportError(kStatusPrintFailed);
  }
  DeleteContext();
  return WaitForFile();
}

Status PDFExporter::WaitForFile() {
  const char* file = outputPath_.GetText();
  // The file must exist as soon as the job has ended; only its completion is waited for, not its
  // appearance.
  if (!FileExists(file)) return ExportError(kStatusPrintFailed);
  const DriverWaitClock& clock = Exporter().clock;
  uint64_t start = clock.now();
  for (;;) {
    // Tested before the first sleep, so a finished file costs no delay. It counts as done once it
    // has content and no exclusive lock is on it.
    if (FileSize(file) > 0 && OpensDenyingWrite(file)) return kStatusOk;
    if (CheckUserStop(true)) return ExportError(kStatusUserStop);
    PumpMessages(false);
    // The limit is tested before each sleep. With 2000 ms polls there are 30 sleeps, and the check
    // at 60000 ms gives up.
    if (clock.now() - start >= kDriverWaitMs) return ExportError(kStatusPrintFailed);
    clock.sleep(kDriverPollMs);
  }
}

#undef ExportError
