// Interim page drawing of the PDF export: the image-only output alone. The
// driver's fonts are primed once per export, the page image is drawn over
// the whole page and the page counts one progress step; the normal and the
// image-with-hidden-text outputs are refused (9019) until their drawing
// exists.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class PDFExporter;
class kwDocObj;
class kwPage;

// Status 9023 constant of a priming that failed.
constexpr Status kStatusFontPrimingFailed = 9023;

// Draws the page on the exporter's device context between StartPage and
// EndPage. 9019 for another output type than image only, a page that is
// no page or has no image; 9023 when the priming fails; 9026 on a stop;
// the image drawing's statuses as they are.
Status DrawPDFPage(PDFExporter& exporter, kwDocObj* page);
// Shows the driver every current font of the job's font table once, between
// the priming switches (4315 on and off); clears the exporter's priming
// flag first. 1, or 0 when a font cannot be made or written.
int32_t SetDriverFontEscape(PDFExporter& exporter);
// Makes DrawPDFPage the exporter's page drawing.
void RegisterPDFPageDrawing();
