// The PDF exporter on the printer side: it finds the PDF printer, opens a
// printer device context on it, names the file and passes the settings in
// the 4313 blocks, starts the print job, sets up each page's paper and has
// the page drawn, ends the job and waits until the driver has written the
// file. The export drives it through the output-format operations.
#pragma once
#include <cstdint>

#include "platform/devicecontext.h"
#include "recognizer/app/appservices.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"
#include "recognizer/image/outputformat.h"

class PDFExporter;
struct PDFPageDrawing;

// The output types, by position in the format table.
constexpr int32_t kPDFNormal = 0, kPDFImageOnly = 1, kPDFImageText = 2;
constexpr int32_t kStagePDFAppend = 67;
// The driver's file is waited for this long at most.
constexpr uint64_t kDriverWaitMs = 60000;
constexpr uint32_t kDriverPollMs = 2000;

// The drawing of a page on the exporter's device context (the page
// drawing registers it); without one a page cannot be written (9019).
using PDFPageDrawer = Status (*)(PDFExporter& exporter, kwDocObj* page);
void SetPDFPageDrawer(PDFPageDrawer drawer);

// Where the printer device context comes from and goes: the PDF printer of
// pdfprinter/ unless a test puts another in.
struct PrinterContextMaker {
  dc::DeviceContext* (*create)(const char* driver, const char* device, const char* port) = nullptr;
  void (*destroy)(dc::DeviceContext* context) = nullptr;
};
void SetPrinterContextMaker(const PrinterContextMaker& maker);
// The wait's clock (milliseconds) and sleep; the event loop's tick and a real sleep unless replaced.
struct DriverWaitClock {
  uint64_t (*now)() = nullptr;
  void (*sleep)(uint32_t ms) = nullptr;
};
void SetDriverWaitClock(const DriverWaitClock& clock);
void ResetPDFExporterState();

// Adds the output formats to file table 3: the PDF exporter's, then the text writer's.
Status AddExportFormatRows();

class PDFExporter : public kwOutputFormat {
 public:
  // Reads the configured resolutions; 9011 in ConstructionStatus without its work buffers.
  explicit PDFExporter(AppInstance instance, kwDoc* target = nullptr);
  ~PDFExporter() override;

  // The first type's pair; the table holds all three.
  void GetFormatInfo(const char** name, const char** filter, const char** extra) override;
  // (name, filter) pairs in type order, ended by a null entry.
  const char* const* GetFormatTable() override;
  // The normal type.
  Status Open(const char* path) override { return OpenForType(path, kPDFNormal); }
  Status OpenForType(const char* path, int32_t type) override;
  // The page's rectangle sets the paper; the registered drawing draws it.
  Status WritePage(kwDocObj* page, int16_t progressBase, int16_t progressShare) override;
  Status Close() override;
  // The image output resolution (below 300: the driver's low-resolution flag).
  void SetUserValue(int16_t value) override {
    kwOutputFormat::SetUserValue(value);
    resolution_ = static_cast<uint16_t>(value);
  }

  bool FindDriver();
  Status SendOutputFile(const char* path);
  Status SendDriverOptions();
  Status SetPaperSize(int16_t width, int16_t height);

  // For the page drawing.
  dc::DeviceContext* Context() const { return context_; }
  bool FontPrimingPending() const { return primingPending_ != 0; }
  void ClearFontPriming() { primingPending_ = 0; }
  bool ImageOnly() const { return imageOnly_ != 0; }
  bool ImageWithText() const { return imageWithText_ != 0; }
  int16_t ProgressBase() const { return progressBase_; }
  int16_t ProgressShare() const { return progressShare_; }
  uint16_t Resolution() const { return resolution_; }
  uint16_t DeviceXResolution() const { return deviceXRes_; }
  uint16_t DeviceYResolution() const { return deviceYRes_; }
  uint16_t MonoResolution() const { return chosenMono_; }
  uint16_t ColourResolution() const { return chosenColour_; }
  void* WorkBuffer200() const { return work200_; }
  void* WorkBuffer1000() const { return work1000_; }
  // The page drawing's state, made on first use (none when out of memory);
  // it goes, with the fonts it made, before the context.
  PDFPageDrawing* Drawing();
  // A font made on the context, deleted with it.
  bool CacheFont(dc::FontHandle font);
  const char* DeviceName() const { return deviceName_.GetText(); }
  const char* DriverName() const { return driverName_.GetText(); }
  const char* PortName() const { return portName_.GetText(); }
  const char* OutputPath() const { return outputPath_.GetText(); }

 private:
  static constexpr int32_t kFontCacheSize = 64;
  void DeleteContext();
  Status WaitForFile();

  AppInstance instance_;
  uint16_t resolution_ = 300;
  dc::DeviceContext* context_ = nullptr;
  uint8_t primingPending_ = 1;
  uint8_t imageOnly_ = 0;
  uint8_t imageWithText_ = 0;
  int16_t progressBase_ = 0;
  int16_t progressShare_ = 0;
  kwString outputPath_;
  int32_t type_ = -1;
  uint16_t deviceXRes_ = 300;
  uint16_t deviceYRes_ = 300;
  dc::FontHandle fontCache_[kFontCacheSize] = {};
  int32_t fontCount_ = 0;
  uint16_t monoNormal_ = 199, colourNormal_ = 149, monoImage_ = 199, colourImage_ = 149;
  uint16_t chosenMono_ = 199, chosenColour_ = 149;
  kwString deviceName_, driverName_, portName_;
  void* work200_ = nullptr;
  void* work1000_ = nullptr;
  PDFPageDrawing* drawing_ = nullptr;
};
