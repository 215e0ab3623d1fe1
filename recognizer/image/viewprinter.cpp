// The printable bitmap view.
#include "recognizer/image/viewprinter.h"

#include <algorithm>
#include <cstring>

#include "recognizer/framework/status.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/bitmapdraw.h"
#include "recognizer/image/imagewriter.h"
#include "recognizer/image/inputrequest.h"

namespace {

// Borrowed, not owned: the registered services must outlive their registration, and registering
// null withdraws them.
kwPrinterServices* registeredPrinters = nullptr;

// The window's printer dialog over the registered printers.
class WindowPrinterChooser final : public kwPrinterChooser {
 public:
  // False means cancelled, while true with *printer still null means failed; PrintBitmapView turns
  // the first into kStatusOk and the second into 9018.
  bool Choose(ViewWindowHost* owner, std::unique_ptr<dc::DeviceContext>* printer) override {
    if (!owner || !registeredPrinters) return false;
    int32_t initial = 0;
    std::vector<PrinterChoice> printers = registeredPrinters->Printers(&initial);
    PrinterPick pick;
    if (printers.empty() || !owner->ChoosePrinter(printers, initial, std::string(), &pick)) return false;
    // A pick outside the list answers true without a context, so it is reported as a failed print
    // and not as a cancel.
    if (pick.printer < 0 || pick.printer >= static_cast<int32_t>(printers.size())) return true;
    *printer = registeredPrinters->Open(pick.printer, pick.path);
    return true;
  }
};

}  // namespace

void RegisterPrinterServices(kwPrinterServices* services) { registeredPrinters = services; }

Status PrintBitmapView(ViewWindowHost* owner, kwPrinterChooser* chooser, BitmapHandle handle) {
  std::unique_ptr<dc::DeviceContext> printer;
  WindowPrinterChooser window;
  if (!chooser) chooser = &window;
  if (!chooser->Choose(owner, &printer)) return kStatusOk;
  if (!printer) return RecordError(kStatusViewPrintFailed);
  // Busy starts only after the early returns above; each path below runs on to SetBusy(false),
  // which keeps the two calls paired.
  if (owner) owner->SetBusy(true);
  // The paper is the image's own size, so that the page holds the image alone.
  if (kwBitmap* b = BGetBitmap(handle)) {
    // Both resolutions are divisors below; an image without them prints on the paper the printer
    // already has.
    if (b->XResolution() > 0 && b->YResolution() > 0) {
      dc::DevMode paper;
      paper.fields = dc::kDmPaperSize | dc::kDmPaperWidth | dc::kDmPaperLength;
      paper.paperSize = 256;
      // Tenths of a millimetre, 254 to the inch: 200 pixels at 100 dpi give 200 * 254 / 100 = 508.
      // The product is taken in 64 bits and capped at 32767 to fit the int16_t field.
      paper.paperWidth = static_cast<int16_t>(std::min<int64_t>(32767, int64_t{b->Width()} * 254 / b->XResolution()));
      paper.paperLength =
          static_cast<int16_t>(std::min<int64_t>(32767, int64_t{b->Height()} * 254 / b->YResolution()));
      // The division truncates, so one pixel at 300 dpi gives 0; such a paper is not set.
      if (paper.paperWidth > 0 && paper.paperLength > 0) printer->ResetDC(paper);
    }
  }
  Status result = kStatusOk;
  if (printer->StartDoc(kViewPrintDocumentName) <= 0) {
    result = RecordError(kStatusViewPrintFailed);
  } else if (BPrintPage(handle, printer.get(), false) != kStatusOk) {
    // The document was started but its page failed, so it is abandoned and EndDoc is not called.
    printer->AbortDoc();
    result = RecordError(kStatusViewPrintFailed);
  } else if (printer->EndDoc() <= 0) {
    result = RecordError(kStatusViewPrintFailed);
  }
  // The context is deleted while the window still shows busy, so work done in its destructor is
  // covered too.
  printer.reset();
  if (owner) owner->SetBusy(false);
  return result;
}

Status PaintBitmapPart(const kwViewTransform& view, BitmapHandle handle, dc::DeviceContext* context,
                       const kwRect& imageRect) {
  // An empty or inverted rectangle counts as painted.
  if (imageRect.right <= imageRect.left || imageRect.bottom <= imageRect.top) return kStatusOk;
  kwRect target;
  view.RectToView(imageRect, &target);
  return BDraw(handle, 0, context, imageRect, target);
}

Status SaveBitmapAs(BitmapHandle handle, const char* path) {
  kwInputImageRequest request;
  request.Reset();
  // The path needs room for its terminating zero, so a length equal to the array's size is
  // refused; the strcpy relies on this.
  if (!path || std::strlen(path) >= sizeof request.path) return RecordError(kStatusBadArgument);
  std::strcpy(request.path, path);
  request.bitmap = handle;
  return WriteImageFile(request);
}

kwViewPrinter::kwViewPrinter(BitmapHandle handle) : bitmap_(handle) { ConstructionStatus() = kStatusOk; }

kwViewPrinter::~kwViewPrinter() { SetActive(false); }

Status kwViewPrinter::Show(ViewWindowHost* window) {
  parent_ = window;
  kwBitmapInfo info;
  Status s = BGetInfo(bitmap_, &info);
  if (s != kStatusOk) return s;
  SetImageExtent(info.rect);
  Attach(window);
  return kStatusOk;
}

// The handle is stored before ShowNewImage, because Paint reads bitmap_ and a repaint must find
// the new one.
Status kwViewPrinter::SetBitmap(BitmapHandle handle) {
  bitmap_ = handle;
  ShowNewImage(handle);
  return kStatusOk;
}

Status kwViewPrinter::SaveAs(const char* path) { return SaveBitmapAs(bitmap_, path); }

Status kwViewPrinter::Print() { return PrintBitmapView(Window(), chooser_, bitmap_); }

int32_t kwViewPrinter::MessageHook(ViewWindowHost*, const ViewEvent&) { return kEventNotHandled; }

Status kwViewPrinter::Paint(ViewWindowHost*, dc::DeviceContext* context, const kwRect& imageRect) {
  PaintBitmapPart(*this, bitmap_, context, imageRect);
  return 0;
}
