// The show driver: decoded chunks glyph by glyph, offered to the PDF output, fetched from the glyph cache or built, and the point advanced.
#pragma once
#include <cstdint>

struct GlyphRef;
struct ShowContext;

// Runs the show over the context's string.
void ShowGlyphSequence(ShowContext* s);
// The per-glyph procedure: every glyph of the current buffer; answers 1.
int32_t ShowGlyphGeneral(ShowContext* s);
// Offers, fetches or builds one glyph and advances the show's point.
void PrepareGlyph(ShowContext* s, GlyphRef* g);
// The show's point as the graphics state's current point.
void PublishShowPoint(ShowContext* s);
// Takes the point back after a procedure ran; out of the fixed range the
// show continues in reals.
void ReloadShowPoint(ShowContext* s);
// Switches to real arithmetic from the fixed point.
void LeaveFixedShowPath(ShowContext* s);
// The bound and matrix of 16.16 xshow numbers; 0: the show runs in reals.
int32_t SetUpNumberMatrix(ShowContext* s);
// While a pattern colour is current the show holds the pattern's cell device.
void TakeShowPatternDevice(ShowContext* s);
// The code byte a kshow, cshow or BuildChar procedure is given.
int32_t GlyphCodeForProcedure(ShowContext* s, const GlyphRef* g);
