// The interim page drawing: the image-only output.
#include "recognizer/standins/app/pdfpagedraw.h"

#include <cstdio>
#include <cstring>

#include "recognizer/app/escapes.h"
#include "recognizer/app/pdfexporter.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/image/bitmapdraw.h"
#include "recognizer/image/docpage.h"
#include "recognizer/standins/fonttable.h"

namespace {

constexpr const char* kSource = "EXPORT/PDF/DRAW";
// A macro rather than a function, so that __LINE__ is the line of the return that failed.
#define DrawError(code) SetErrorStatus((code), kSource, __LINE__)

// The page's progress: base + done × share / total, reported as a percentage.
struct PageSteps {
  PDFExporter& exporter;
  uint16_t done = 0;
  // Step() divides by this, so it must be set to a non-zero count before the first step.
  uint16_t total = 0;
  void Step() {
    ++done;
    // With base 40, share 20 and one of one steps done this is 40 + 1 × 20 / 1 = 60; multiplying
    // first keeps what an early integer division would drop.
    int32_t at = exporter.ProgressBase() + static_cast<int32_t>(done) * exporter.ProgressShare() / total;
    ReportMessage(static_cast<Status>(at), 12);
  }
};

// The page image over the whole page: the page's rectangle (1/1200 inch) in
// image pixels, those pixels in device units.
Status DrawPageImage(PDFExporter& exporter, kwPage* page, PageSteps& steps) {
  BitmapHandle image = exporter.SelectPage(page);
  const int32_t xRes = exporter.GetXResolution(), yRes = exporter.GetYResolution();
  // The resolutions are divisors below, so zero must be refused here.
  if (image <= 0 || xRes <= 0 || yRes <= 0) return DrawError(kStatusWrongObject);
  const kwRect& r = page->GetRect();
  // At 300 dpi a bottom edge of 13200 gives 13200 × 300 / 1200 = row 3300.
  const kwRect source(static_cast<int16_t>(r.top * yRes / 1200), static_cast<int16_t>(r.bottom * yRes / 1200),
                      static_cast<int16_t>(r.left * xRes / 1200), static_cast<int16_t>(r.right * xRes / 1200));
  const int32_t devX = exporter.DeviceXResolution(), devY = exporter.DeviceYResolution();
  // Derived from the already truncated source pixels, so both rectangles cover the same part of
  // the image: row 3300 at 300 dpi lands at 6600 on a 600 dpi device.
  const kwRect destination(
      static_cast<int16_t>(source.top * devY / yRes), static_cast<int16_t>(source.bottom * devY / yRes),
      static_cast<int16_t>(source.left * devX / xRes), static_cast<int16_t>(source.right * devX / xRes));
  Status s = BDraw(image, 0, exporter.Context(), source, destination);
  if (s != kStatusOk) return DrawError(s);
  steps.Step();
  return kStatusOk;
}

}  // namespace

int32_t SetDriverFontEscape(PDFExporter& exporter) {
  if (!IsWindowsNT()) return 1;
  // Cleared before the first step that can fail, so a failed priming is not tried again for the
  // next page.
  exporter.ClearFontPriming();
  dc::DeviceContext* context = exporter.Context();
  if (!context) return 0;
  SendFontPrimingSwitch(context, 1);
  // Each face, weight and slant once: 100 points high, "Hack" at the page's corner.
  constexpr int32_t kKeys = 64;
  char seen[kKeys][80];
  int32_t seenCount = 0;
  kwFontTable& table = JobFontTable();
  for (int32_t i = 0; i < table.CountFonts(); ++i) {
    const kwFontRecord* font = table.GetFont(i);
    if (!font || table.ResolveIndex(i) != i) continue;
    dc::LogFont request;
    request.face = font->faceName;
    // Style 1 is weight 700, style 2 is italic and style 3 is both.
    request.weight = font->style == 1 || font->style == 3 ? 700 : 400;
    request.italic = font->style == 2 || font->style == 3 ? 1 : 0;
    // At 600 dpi this is -(600 × 100 / 72) = -833.
    request.height = -(exporter.DeviceYResolution() * 100 / 72);
    char key[80];
    std::snprintf(key, sizeof key, "%s:%d:%d", font->faceName, static_cast<int>(request.weight),
                  static_cast<int>(request.italic));
    bool known = false;
    for (int32_t k = 0; k < seenCount && !known; ++k) known = std::strcmp(seen[k], key) == 0;
    if (known) continue;
    dc::FontHandle made = context->CreateFontIndirect(request);
    if (!made) return 0;
    dc::FontHandle previous = context->SelectFont(made);
    // The result is checked only after the old font is selected again and the new one deleted, so
    // a failed write leaves no font behind.
    bool written = context->TextOut(0, 0, "Hack");
    context->SelectFont(previous);
    context->DeleteFont(made);
    if (!written) return 0;
    // Beyond 64 keys nothing more is remembered: further fonts are still written, but their
    // repeats are no longer skipped.
    if (seenCount < kKeys) std::snprintf(seen[seenCount++], sizeof seen[0], "%s", key);
  }
  SendFontPrimingSwitch(context, 0);
  return 1;
}

Status DrawPDFPage(PDFExporter& exporter, kwDocObj* object) {
  // Only the image-only output is drawn here.
  if (!exporter.ImageOnly() || exporter.ImageWithText()) return DrawError(kStatusWrongObject);
  if (!object || object->GetType() != kDocTypePage) return DrawError(kStatusWrongObject);
  kwPage* page = static_cast<kwPage*>(object);
  if (exporter.FontPrimingPending() && SetDriverFontEscape(exporter) == 0)
    return DrawError(kStatusFontPrimingFailed);
  PageSteps steps{exporter};
  steps.total = 1;
  // The last check for a stop; once the image drawing begins, this code does not ask again.
  if (CheckUserStop(true)) return DrawError(kStatusUserStop);
  return DrawPageImage(exporter, page, steps);
}

void RegisterPDFPageDrawing() { SetPDFPageDrawer(DrawPDFPage); }
