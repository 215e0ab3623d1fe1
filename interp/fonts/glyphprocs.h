// Glyph procedures: the frame a font's PostScript glyph procedure runs in, the Type 3 technology, and the cache-device operators.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

struct GlyphRef;

// Called with 1 before and -1 after every glyph procedure; null: none.
using GlyphProcedureHook = void (*)(int32_t phase);
void SetGlyphProcedureHook(GlyphProcedureHook hook);
// Runs a glyph procedure object; its error is raised again.
void RunGlyphProcedureObject(const PSObject& proc);
// Runs body under the glyph's matrix, in a gsave, with the glyph's made font
// current; everything is restored on every exit.
void RunGlyphWithFont(GlyphRef* glyph, void (*body)(void* data), void* data);

// The charstring of a glyph selected by name, out of the font's
// CharStrings; a missing one is replaced by ".notdef": the substitute,
// a copy with code -1, is answered then.
GlyphRef* LookupCharString(GlyphRef* glyph, PSObject* out, GlyphRef* substitute);
bool HasCharString(const PSObject& font, const PSObject& name);

// Runs a font procedure for a glyph selected by name, during a show: the
// selector (the name for code -2, the highest Encoding code of the name or
// else the name for -1, the character code byte otherwise) is pushed, and
// the procedure runs in the glyph's frame with the internal dictionary and
// the font on the dictionary stack.
void RunGlyphProc(GlyphRef* glyph, const PSObject& proc);

struct OutlineResult;
// The glyph's outline and metrics without showing it: the dictionary
// becomes the font under the identity matrix and the selector is shown
// outline-only; the box comes back normalised.
void RunGlyphOutline(const PSObject& font, const PSObject& selector, OutlineResult* result);
// Advance wx, wy and box llx, lly, urx, ury in user space.
void GetGlyphMetrics(const PSObject& font, const PSObject& selector, float out[6]);

// setcachedevice's metrics (10 reals: w0, w1, box, v) into the cache device
// or the null device; answers 0 when nothing is to be drawn.
int32_t SetUpCacheDevice(const float metrics[10], int32_t setCacheDevice2);

void SetCacheDeviceOperator();
void SetCacheDevice2Operator();
void SetCharWidthOperator();

// Reason 1 registers the FontType 3 technology.
void InitGlyphProcedures(InitReason reason);
