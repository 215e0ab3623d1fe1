// The PDF device's operands read from the current graphics state: what a drawing procedure's caller hands over.
#pragma once
#include "interp/pdfdevice.h"

// The current state's values for a mark: the current path, the matrix, the
// clip, the colour and the ExtGState values; no line state.
void ReadPDFPaintOperands(PDFPaintOperands* out);
// The same for a stroke, with the line state read into *line.
void ReadPDFStrokeOperands(PDFPaintOperands* out, StrokeParams* line);
// A glyph's: the mark's, its font's paint type and, for a stroked font
// outside charpath, the line state read into *line.
void ReadPDFGlyphOperands(const GlyphRef* glyph, PDFGlyphOperands* out, StrokeParams* line);
