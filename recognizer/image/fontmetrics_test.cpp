/*
 * Checks both text measures with font -1, which measures as the 10 point default with an em of
 * 166. The fixed metrics are compared with exact products of half the em, and the context metrics
 * run on a PDF printer context, whose widths follow from the Times-Roman advances. Tables of texts
 * and scales drive both tests, so a change in rounding or in the default font shows up as a wrong
 * number.
 */
#include "recognizer/image/fontmetrics.h"

#include <gtest/gtest.h>

#include "pdfprinter/printercontext.h"
#include "platform/recordingcontext.h"
#include "recognizer/testks/recenv.h"

namespace {

class FontMetricsTest : public RecTest {};

TEST_F(FontMetricsTest, TheFakeMetricsAdvanceHalfTheEmByTheFontsSize) {
  kwFakeFontMetrics fake;
  struct Row {
    const char* text;
    double h, v;
    int32_t width, height;
  } rows[] = {{"", 1, 1, 0, 166}, {"a", 1, 1, 83, 166}, {"Hello", 1, 1, 415, 166}, {"Hello", 0.5, 2, 207, 332},
              {"  ", 0.3, 1, 49, 166}};
  // Two spaces at scale 0.3 show the cut: 2 * 83 * 0.3 = 49.8 must give 49.
  for (const Row& row : rows) {
    int32_t w = -1, h = -1;
    ASSERT_EQ(fake.Measure(-1, row.text, row.h, row.v, &w, &h), kStatusOk);
    EXPECT_EQ(w, row.width) << row.text << " " << row.h;
    EXPECT_EQ(h, row.height) << row.text << " " << row.v;
  }
  int32_t height, ascent, descent, average, maximum;
  ASSERT_EQ(fake.Metrics(-1, &height, &ascent, &descent, &average, &maximum), kStatusOk);
  EXPECT_EQ(ascent, 132);
  EXPECT_EQ(descent, 33);
  EXPECT_EQ(average, 83);
  int32_t w, h;
  ASSERT_EQ(fake.MeasureStock(1, "12", &w, &h), kStatusOk);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 12);
}

TEST_F(FontMetricsTest, ThePrintersMetricsAreItsStandardFontsWidths) {
  // The default font is 10 points of Times: an em of 166 units; Times-Roman's
  // AFM advances H 722, e 444, l 278, o 500, space 250.
  pdfprinter::PrinterContext printer("Quorinth Scribex PDF");
  kwContextFontMetrics metrics(&printer);
  struct Row {
    const char* text;
    double h;
    int32_t width;
  } rows[] = {{"Hello", 1, 369}, {" ", 1, 42}, {"Hello", 0.5, 184}, {"", 1, 0}};
  // "Hello" adds up to 722 + 444 + 278 + 278 + 500 = 2222 thousandths, times 166 is 368.85,
  // expected as 369; a space is 41.5, expected as 42.
  for (const Row& row : rows) {
    int32_t w = -1, h = -1;
    ASSERT_EQ(metrics.Measure(-1, row.text, row.h, 1.0, &w, &h), kStatusOk);
    EXPECT_EQ(w, row.width) << row.text;
  }
  int32_t height, ascent, descent, average, maximum;
  ASSERT_EQ(metrics.Metrics(-1, &height, &ascent, &descent, &average, &maximum), kStatusOk);
  // The font's own ascent and descent at that size.
  EXPECT_GT(ascent, 100);
  EXPECT_GT(descent, 0);
  EXPECT_GE(ascent + descent, 166);
  // The measuring font is made and given back each time.
  dc::LogFont request;
  EXPECT_FALSE(printer.GetFontRequest(1, &request));
}

}  // namespace
