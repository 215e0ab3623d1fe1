/*
 * Writes one font-segregation record to a stream as labelled lines, passing its fields through the
 * shared dump helpers.
 */
#include "recognizer/recog/core/fontsegdata.h"

#include <string>

#include "recognizer/framework/dumproutines.h"

void kwFontSegData::Print(std::ostream& out) const {
  DumpLabel(out, "cachedChar:", 0, 15);
  out << '\'' << cachedChar << "'\n";
  DumpInt(out, italicAngle, "italicAngle:", 0);
  DumpInt(out, cfSerifDiff, "cfSerifDiff:", 0);
  DumpInt(out, confidence, "confidence:", 0);
  DumpInt(out, charXHeight, "charXHeight:", 0);
  DumpInt(out, charCapHeight, "charCapHeight:", 0);
  DumpInt(out, charAscender, "charAscender:", 0);
  DumpInt(out, charDescender, "charDescender:", 0);
  // Unknown has to be caught before the division, or -1 would show as an eighth of a pixel. Other
  // negative values keep their sign: -24 is shown as -3 pixels.
  if (stemWidth == kMetricUnknown)
    DumpInt(out, -1, "stemWidth:", 0);
  else
    DumpFloat(out, stemWidth / 8.0, "stemWidth:", 0);
  DumpInt(out, stemWidth, "stemWidth (w/factor):", 0);
  DumpInt(out, height, "height:", 0);
  DumpInt(out, width, "width:", 0);
  DumpBool(out, IsSmallCap(), "IsSmallCap:", 0);
  out << std::string(64, '-') << '\n';
}
