// The PDF device's operands read from the current graphics state: what a drawing procedure's caller hands over.
#include "interp/graphics/pdfoperands.h"

#include "interp/fonts/showcontext.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/halftone.h"
#include "interp/graphics/transfer.h"
#include "interp/paths/strokeparams.h"

bool PDFGlyphKeepsOwnClip() {
  const GState* g = g_gstate;
  // The device's PDF device is tested for null first, so that two null pointers do not count as a
  // match.
  return (g->flags & kGSCacheDevice) && g->device->pdfDevice && g->device->pdfDevice == g_currentPDFDevice;
}

PathRecord* GetPDFClip() {
  GState* g = g_gstate;
  // A clipSerial of 0 means that nothing has clipped yet, and then clipPath is used even in such a
  // glyph.
  return g->clipSerial != 0 && PDFGlyphKeepsOwnClip() ? &g->glyphClip : &g->clipPath;
}

// Path, matrix, clip and colour are handed over as pointers into the current state, not as copies.
// They follow later changes of that state, so use them before it changes. An id of -1 stands for
// no halftone or no transfer.
void ReadPDFPaintOperands(PDFPaintOperands* out) {
  GState* g = g_gstate;
  out->path = &g->path;
  out->ctm = &g->ctm;
  out->clip = GetPDFClip();
  out->clipSerial = g->clipSerial;
  out->flatness = g->flatness;
  out->color = g->color;
  out->line = nullptr;
  out->inCharPath = (g->flags & kGSCharPath) ? 1 : 0;
  out->strokeAdjust = (g->flags & kGSStrokeAdjust) ? 1 : 0;
  out->overprint = (g->flags & kGSOverprint) ? 1 : 0;
  out->halftonePhase[0] = g->halftonePhaseX;
  out->halftonePhase[1] = g->halftonePhaseY;
  out->halftoneId = g->halftone ? static_cast<int32_t>(g->halftone->id) : -1;
  const TransferRecord* t = g->renderedTransfer;
  out->transferId = t ? static_cast<int32_t>(t->id) : -1;
  out->transferTables = t ? t->tables : nullptr;
}

void ReadPDFStrokeOperands(PDFPaintOperands* out, StrokeParams* line) {
  // Must come first, as it sets out->line to null. The caller's *line has to live as long as *out
  // is used.
  ReadPDFPaintOperands(out);
  ReadPDFLine(line);
  out->line = line;
}

int32_t ReadPDFFontStroking(const GlyphRef* glyph, float* strokeWidth) {
  PSObject font;
  GetGlyphFontObject(glyph, &font);
  return GetFontStrokeInfo(font, strokeWidth);
}

void ReadPDFLine(StrokeParams* out) {
  *out = StrokeParams{};
  GetStrokeParams(out);
}
