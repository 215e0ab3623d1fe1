// The standard fonts the printer writes text in: the choice of one for a font request, and their widths from fonts-urw-base35's metrics.
#pragma once
#include <cstdint>
#include <string>

#include "platform/devicecontext.h"

namespace pdfprinter {

struct StandardFont {
  const char* name;  // the PDF BaseFont
  int32_t ascent;    // the bounding box's top and bottom, 1/1000 em
  int32_t descent;
  int16_t widths[256];  // at the codes the font is written with, 1/1000 em
};

constexpr int32_t kStandardFontCount = 14;
const StandardFont& StandardFontAt(int32_t index);
// True for Symbol and ZapfDingbats, written in their own encodings (the
// others in WinAnsiEncoding).
bool HasOwnEncoding(int32_t index);

// The standard font of a request: Symbol, ZapfDingbats (by the face's
// name), Courier (a fixed-pitch or modern request), Helvetica (a swiss
// request), Times (a roman, script or decorative request); a request of no
// family by its face: Courier for a monospaced face, Helvetica for a sans
// one, else Times. Bold from weight 600, italic when asked.
int32_t ChooseStandardFont(const dc::LogFont& font);

// The request in device units turned into its em size: a negative height
// is the em, a positive one the cell (ascent + descent), 0 is 12 points.
double EmSize(const dc::LogFont& font, int32_t index, int32_t unitsPerInch);
// The mean width of a to z, 1/1000 em (the average character width).
double AverageWidth(int32_t index);

}  // namespace pdfprinter
