// The PDF device's operands read from the current graphics state: what a drawing procedure's caller hands over.
#include "interp/graphics/pdfoperands.h"

#include "interp/fonts/showcontext.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/strokeparams.h"

void ReadPDFPaintOperands(PDFPaintOperands* out) {
  GState* g = g_gstate;
  out->path = &g->path;
  out->ctm = &g->ctm;
  out->clip = &g->clipPath;
  out->clipSerial = g->clipSerial;
  out->flatness = g->flatness;
  out->color = g->color;
  out->line = nullptr;
  out->inCharPath = InCharPath();
  out->strokeAdjust = GetStrokeAdjust();
  out->overprint = GetOverprint();
  GetHalftonePhase(&out->halftonePhase[0], &out->halftonePhase[1]);
  out->halftoneId = GetHalftoneID();
  out->transferId = GetRenderedTransferID();
  out->transferTables = GetRenderedTransferTables();
}

void ReadPDFStrokeOperands(PDFPaintOperands* out, StrokeParams* line) {
  ReadPDFPaintOperands(out);
  *line = StrokeParams{};
  GetStrokeParams(line);
  out->line = line;
}

void ReadPDFGlyphOperands(const GlyphRef* glyph, PDFGlyphOperands* out, StrokeParams* line) {
  ReadPDFPaintOperands(&out->paint);
  PSObject font;
  GetGlyphFontObject(glyph, &font);
  float width = 0.0f;
  out->fontStroked = GetFontStrokeInfo(font, &width) == 2 ? 1 : 0;
  out->fontStrokeWidth = width;
  if (!out->fontStroked || out->paint.inCharPath) return;
  *line = StrokeParams{};
  GetStrokeParams(line);
  out->paint.line = line;
}
