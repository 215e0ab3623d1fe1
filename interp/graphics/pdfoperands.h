// The PDF device's operands read from the current graphics state: what a drawing procedure's caller hands over.
#pragma once
#include "interp/pdfdevice.h"

// The current state is a Type 3 glyph's that the PDF output records: the
// cache box bounds only the interpreter's bitmap, and the PDF is told the
// clip the glyph procedure made (the state's glyphClip).
bool PDFGlyphKeepsOwnClip();
// The clip the PDF output is told of: in such a glyph, once its procedure
// has clipped, the procedure's own clip; else the state's clip.
PathRecord* GetPDFClip();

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
  out->sameAsOffered = 0;
}
