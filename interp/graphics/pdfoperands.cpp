// The PDF device's operands read from the current graphics state: what a drawing procedure's caller hands over.
#include "interp/graphics/pdfoperands.h"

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
