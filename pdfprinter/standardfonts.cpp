// The standard fonts and their widths.
#include "pdfprinter/standardfonts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace pdfprinter {
namespace {

// Picks a standard font for a requested one and works out sizes from its metrics.
// ChooseStandardFont computes an index into this table, which the other functions take, so the
// table's order must agree with the family bases below.
const StandardFont kFonts[kStandardFontCount] = {
#include "pdfprinter/afmwidths.inc"
};

// The three text families take four slots each: plain, bold, italic, bold italic.
enum : int32_t { kTimes = 0, kHelvetica = 4, kCourier = 8, kSymbol = 12, kDingbats = 13 };

bool Has(const std::string& lower, const char* word) { return lower.find(word) != std::string::npos; }

}  // namespace

const StandardFont& StandardFontAt(int32_t index) { return kFonts[std::clamp(index, 0, kStandardFontCount - 1)]; }

bool HasOwnEncoding(int32_t index) { return index == kSymbol || index == kDingbats; }

int32_t ChooseStandardFont(const dc::LogFont& font) {
  std::string face;
  for (char c : font.face) face += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Tested before pitch and family, which would otherwise send these faces to a text font.
  if (Has(face, "symbol")) return kSymbol;
  if (Has(face, "dingbat") || Has(face, "d050000l")) return kDingbats;
  // The request's family says the kind; without one the face's name does.
  const int32_t kind = font.pitchAndFamily & 0xF0;
  int32_t family;
  // Fixed pitch wins over the family: 0x21 gives kCourier, 0x20 kHelvetica.
  if ((font.pitchAndFamily & 3) == 1 || kind == 0x30) family = kCourier;
  else if (kind == 0x20) family = kHelvetica;
  else if (kind == 0x10 || kind == 0x40 || kind == 0x50) family = kTimes;
  else if (Has(face, "courier") || Has(face, "mono")) family = kCourier;
  else if (Has(face, "helvetica") || Has(face, "arial") || Has(face, "sans") || Has(face, "gothic")) family = kHelvetica;
  else family = kTimes;
  // Bold italic Helvetica is 4 + 1 + 2 = 7.
  return family + (font.weight >= 600 ? 1 : 0) + (font.italic ? 2 : 0);
}

double EmSize(const dc::LogFont& font, int32_t index, int32_t unitsPerInch) {
  if (font.height < 0) return -static_cast<double>(font.height);
  if (font.height == 0) return unitsPerInch * 12.0 / 72.0;
  const StandardFont& f = StandardFontAt(index);
  // A positive height spans ascent to descent: with 900 and -200, height 110 gives an em of 100.
  return font.height * 1000.0 / std::max(1, f.ascent - f.descent);
}

double AverageWidth(int32_t index) {
  const StandardFont& f = StandardFontAt(index);
  double sum = 0;
  for (int c = 'a'; c <= 'z'; ++c) sum += f.widths[c];
  return sum / 26.0;
}

}  // namespace pdfprinter
