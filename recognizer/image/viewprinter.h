// The printable bitmap view: a scrolling view of one bitmap that paints it,
// saves it to an image file and prints it as one page of a printer the
// user picks.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/devicecontext.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/image/bitmapwindow.h"

// A view's print that failed (the application's own printing failures are 9076).
constexpr Status kStatusViewPrintFailed = 9018;
constexpr const char* kViewPrintDocumentName = "Print1: Printing";

// The printer dialog of a view: the user's choice of printer, as its device
// context, or a cancel (false). A chosen printer without a context is a failure.
class kwPrinterChooser {
 public:
  virtual ~kwPrinterChooser() = default;
  virtual bool Choose(ViewWindowHost* owner, std::unique_ptr<dc::DeviceContext>* printer) = 0;
};

// The printers a view offers and their device contexts, as the application
// registers them (the printer driver stands above the image library).
class kwPrinterServices {
 public:
  virtual ~kwPrinterServices() = default;
  // The installed printers and the one chosen at the start.
  virtual std::vector<PrinterChoice> Printers(int32_t* initial) = 0;
  // The context of a printer of the last listing, writing to path when the
  // printer writes a file; null when it cannot be had.
  virtual std::unique_ptr<dc::DeviceContext> Open(int32_t printer, const std::string& path) = 0;
};
void RegisterPrinterServices(kwPrinterServices* services);

// Prints the bitmap as one document "Print1: Printing" of one page, the page
// drawn by BPrintPage, with the wait cursor shown meanwhile. No chooser: the
// owner window's printer dialog over the registered printers (no window, no
// printers or a window without a display: cancelled). -100 printed or
// cancelled; 9018 for every failure, the printer's context always deleted.
Status PrintBitmapView(ViewWindowHost* owner, kwPrinterChooser* chooser, BitmapHandle handle);

class kwViewPrinter : public virtual kwBitmapWindow {
 public:
  // The base is the most derived part's to build; construction status -100.
  explicit kwViewPrinter(BitmapHandle handle);
  ~kwViewPrinter() override;

  // Keeps the parent and shows the view's window over the bitmap's rectangle.
  Status Show(ViewWindowHost* window);
  // A new bitmap: its rectangle the image extent, the view fitted to the client area and redrawn. -100.
  Status SetBitmap(BitmapHandle handle);
  // The bitmap written to the image file (its extension chooses the format).
  Status SaveAs(const char* path) override;
  Status Print() override;
  int32_t MessageHook(ViewWindowHost* window, const ViewEvent& event) override;
  Status Paint(ViewWindowHost* window, dc::DeviceContext* context, const kwRect& imageRect) override;

  // The printer dialog Print asks (none: the window's).
  void SetPrinterChooser(kwPrinterChooser* chooser) { chooser_ = chooser; }
  BitmapHandle Bitmap() const { return bitmap_; }

 private:
  BitmapHandle bitmap_ = 0;
  ViewWindowHost* parent_ = nullptr;
  kwPrinterChooser* chooser_ = nullptr;
};

// Paints the part of the bitmap (image pixels) scaled by the view's transform.
Status PaintBitmapPart(const kwViewTransform& view, BitmapHandle handle, dc::DeviceContext* context,
                       const kwRect& imageRect);
// Writes the bitmap to the file through the image writer.
Status SaveBitmapAs(BitmapHandle handle, const char* path);
