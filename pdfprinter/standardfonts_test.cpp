/*
 * Runs a table of font requests through ChooseStandardFont and StandardFontAt and compares the PDF
 * name of the font that comes out. The rows with a pitchAndFamily of 0 leave the choice to the
 * face's name; the rows after them set a family or the fixed pitch and show that this outweighs
 * the face. Weights 599 and 600 sit on either side of the bold limit.
 */
#include "pdfprinter/standardfonts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pdfprinter::ChooseStandardFont;
using pdfprinter::StandardFontAt;

TEST(StandardFonts, EachFaceOfTheURWFontsIsWrittenAsTheStandardFontOfItsKind) {
  struct Case {
    const char* face;
    int32_t weight;
    uint8_t italic;
    uint8_t pitchAndFamily;
    const char* written;
  } cases[] = {
      {"Nimbus Roman", 400, 0, 0, "Times-Roman"},
      {"Nimbus Roman", 700, 1, 0, "Times-BoldItalic"},
      {"C059", 400, 0, 0, "Times-Roman"},
      {"P052", 600, 0, 0, "Times-Bold"},
      {"URW Bookman", 599, 1, 0, "Times-Italic"},
      {"Z003", 400, 1, 0, "Times-Italic"},
      {"Nimbus Sans", 400, 0, 0, "Helvetica"},
      {"Nimbus Sans Narrow", 700, 0, 0, "Helvetica-Bold"},
      {"URW Gothic", 400, 1, 0, "Helvetica-Oblique"},
      {"Nimbus Mono PS", 700, 1, 0, "Courier-BoldOblique"},
      {"Standard Symbols PS", 700, 1, 0, "Symbol"},
      {"D050000L", 400, 0, 0, "ZapfDingbats"},
      // The request's family goes before the face's name.
      {"URW Gothic", 400, 0, 0x10, "Times-Roman"},
      {"Nimbus Roman", 400, 0, 0x22, "Helvetica"},
      {"Nimbus Sans", 400, 0, 0x30, "Courier"},
      {"Nimbus Sans", 400, 0, 0x01, "Courier"},
      {"", 400, 0, 0x20, "Helvetica"},
      {"", 400, 0, 0, "Times-Roman"},
  };
  for (const Case& c : cases) {
    dc::LogFont lf;
    lf.face = c.face;
    lf.weight = c.weight;
    lf.italic = c.italic;
    lf.pitchAndFamily = c.pitchAndFamily;
    // A mismatch doesn't stop the loop, so the message carries the row's inputs; the uint8_t
    // fields are cast because a stream would print them as characters.
    EXPECT_STREQ(StandardFontAt(ChooseStandardFont(lf)).name, c.written)
        << c.face << " " << c.weight << " " << int(c.italic) << " " << int(c.pitchAndFamily);
  }
}

}  // namespace
