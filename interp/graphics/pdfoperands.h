// The PDF device's operands read from the current graphics state: what a drawing procedure's caller hands over.
#pragma once
#include "interp/pdfdevice.h"

// The current state's values for a mark: the current path, the matrix, the
// clip, the colour and the ExtGState values; no line state.
void ReadPDFPaintOperands(PDFPaintOperands* out);
// The same for a stroke, with the line state read into *line.
void ReadPDFStrokeOperands(PDFPaintOperands* out, StrokeParams* line);
// The readers a glyph is handed: its font's stroking (as PDFGlyphOperands
// describes it) and the current line state.
int32_t ReadPDFFontStroking(const GlyphRef* glyph, float* strokeWidth);
void ReadPDFLine(StrokeParams* out);
// A glyph's: the mark's values in *paint and the readers.
inline void ReadPDFGlyphOperands(PDFPaintOperands* paint, PDFGlyphOperands* out) {
  ReadPDFPaintOperands(paint);
  out->paint = paint;
  out->fontStroking = ReadPDFFontStroking;
  out->readLine = ReadPDFLine;
}
