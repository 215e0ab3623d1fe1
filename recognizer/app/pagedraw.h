// Page drawing of the PDF export: a recognized page drawn on the PDF
// printer's device context in one of three forms: re-typeset in real fonts
// (normal), the scanned image with every word as hidden text over its
// image, or the image alone with the pictures' captions hidden. Text lines
// are drawn as runs of one font, colour, position and underline, measured
// first and then fitted to the width the line had on the page.
#pragma once
#include <cstdint>

#include "platform/devicecontext.h"
#include "recognizer/framework/keyedlist.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class PDFExporter;
class kwDocObj;
class kwDocTextLine;
class kwGraphicLine;
class kwImageRect;
class kwPage;
class kwWord;

constexpr int32_t kRunFontCacheSize = 15;

// The drawing state of one export.
struct PDFPageDrawing {
  explicit PDFPageDrawing(PDFExporter& exporter) : exporter(exporter) {}
  ~PDFPageDrawing();
  PDFPageDrawing(const PDFPageDrawing&) = delete;
  PDFPageDrawing& operator=(const PDFPageDrawing&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  PDFExporter& exporter;
  int16_t* widths = nullptr;  // one per run of a line
  int32_t widthCapacity = 0;
  char* text = nullptr;  // the current run's text
  int32_t textCapacity = 0;
  int32_t textLength = 0;
  uint16_t deviceXRes = 300, deviceYRes = 300;
  float pointsX = 300.0f / 72, pointsY = 300.0f / 72;
  uint16_t stepsDone = 0, totalSteps = 0;
  kwKeyedList fontCache;  // created fonts, the last used first
  uint8_t centred = 0;
  int16_t runFont = -1;
  int16_t fontSetUp = -100;  // -100: the font is built anew
  int16_t baseline = 0;
  dc::LogFont logFont;
  uint32_t colour = 0;
  int16_t positionFlags = -1;
  int16_t pointSize = 0;
  uint8_t positionAdjusted = 0;
  int16_t runIndex = 0;
  int16_t spaceCount = 0;
  int16_t forcedHeight = -1;
  float scale = -1.0f;  // -1: measure only
  int32_t measuredTotal = 0;
  int32_t x = 0;
  kwPage* page = nullptr;
  uint8_t underline = 0;
  uint8_t justify = 0;

  // The run's text emptied and the run's state as at the start of a line.
  void ResetRun();
  // Appends text; 9011 when the buffer cannot grow.
  Status Append(const char* more, int32_t length);
  // At least n width entries; 9011 when they cannot be had.
  Status EnsureWidths(int32_t n);
  void Step();
};

// A length in 1/1200 inch in the device's pixels, across and down.
inline int32_t DevX(const PDFPageDrawing& d, int32_t v) { return v * d.deviceXRes / 1200; }
inline int32_t DevY(const PDFPageDrawing& d, int32_t v) { return v * d.deviceYRes / 1200; }

// The page operation of the export: draws the page on the exporter's
// context between StartPage and EndPage.
Status DrawPDFPage(PDFExporter& exporter, kwDocObj* page);
// The page's area in 1/1200 inch for the image forms: its rectangle,
// reaching to the right and bottom edges of its own image when that image
// holds the rectangle from its top left corner (a colour page's working
// copy covers whole raster cells and falls a few pixels short of the scan),
// so that the PDF page holds the whole scan. The rectangle itself for a
// page without an image or one the rectangle does not lie in.
kwRect ImagePageArea(PDFExporter& exporter, kwPage* page);
// Shows the driver every current font of the job's font table once (face,
// weight and slant), between the priming switches; 1, or 0 when a font
// cannot be made or written.
int32_t SetDriverFontEscape(PDFExporter& exporter);
// Makes DrawPDFPage the exporter's page drawing.
void RegisterPDFPageDrawing();

// The parts, for tests.
Status DrawRule(PDFPageDrawing& d, kwGraphicLine* rule, const dc::Rect* rect, uint32_t colour);
Status DrawCaption(PDFPageDrawing& d, int32_t x, int32_t y, const char* text);
Status DrawHiddenTextLine(PDFPageDrawing& d, kwDocTextLine* line);
bool IsSimpleLine(PDFPageDrawing& d, kwDocTextLine* line);
Status DrawSimpleLine(PDFPageDrawing& d, kwDocTextLine* line);
Status DrawFormattedLine(PDFPageDrawing& d, kwDocTextLine* line);
Status DrawRun(PDFPageDrawing& d);
Status SetUpRunFont(PDFPageDrawing& d);
void AdjustForPosition(PDFPageDrawing& d);
Status OutputRun(PDFPageDrawing& d, int32_t* width, int32_t* x, int32_t target, float scale);
Status GetCachedFont(PDFPageDrawing& d, const dc::LogFont& font, int32_t fontIndex, dc::FontHandle* out);
void FreeFontCache(PDFPageDrawing& d);
// True when the words' widths add up to at least twice the gaps between
// words that a space parts.
bool MeasureWordGaps(kwDocTextLine* line);
