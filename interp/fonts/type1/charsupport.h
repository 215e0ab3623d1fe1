// Procedures behind particular charstring commands: blends, flex, seac offsets, override checks, matrix inversion, sink forwarders.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/engine.h"
#include "interp/fonts/type1/glyphprogram.h"
#include "interp/fonts/type1/orientation.h"

struct Type1Instance;

// The points of one flex, in character units: [0] reference point, [1] the
// same hinted, [2] [3] first curve's controls, [4] joint, [5] the same
// hinted, [6] [7] second curve's controls, [8] end, [9] the final point
// that the closing OtherSubr names.
struct FlexRecord {
  FixedPoint p[10];
};

// Maps a character-space point (with translation) to device space.
using GlyphPointProc = void (*)(const FixedPoint* in, FixedPoint* out);
using FlexLineProc = void (*)(const FixedPoint* p, void* client);
using FlexCurveProc = void (*)(const FixedPoint* current, const FixedPoint* c1, const FixedPoint* c2,
                               const FixedPoint* end, void* client);

// Multiple Master blend of k values over n masters; the k*n operands end at
// top (one past the last); answers the new top.
Fixed* BlendValues(Fixed* top, const Fixed* weights, int32_t n, int32_t k);

// The point transform of the current run (set by the interpreter at the
// start of each pass; the plain transform until then).
void SetGlyphPointTransform(GlyphPointProc proc);
GlyphPointProc CurrentGlyphPointTransform();

// Draws the three points through the glyph point transform as one curve
// from *current, which becomes the curve's end.
void EmitCurve(const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* end, FixedPoint* current,
               FlexCurveProc curve, void* client);
// The flex as its two curves; [1] becomes [9].
void FlexAsCurves(FlexRecord* flex, FixedPoint* current, FlexCurveProc curve, void* client);
// The flex drawn for a pass that takes lines: flattened when its device
// depth is under height / 100 pixels; [1] becomes [9].
void DrawFlex(FlexRecord* flex, Fixed height, FixedPoint* current, FlexLineProc line, FlexCurveProc curve,
              void* client, bool stroked);

// The accent's device offset and the two codes for seac: operands asb, adx,
// ady, bchar, achar; flags are the instance's orientation flags.
void SeacOffsets(const Fixed* operands, SeacRecord* out, Fixed sbx, Fixed sby, uint32_t flags);

// Internal code of an override out of range.
constexpr int32_t kErrOverrideRange = 266;
constexpr Fixed kSidebearingLimit = 0x7D00000;  // 2000.0
constexpr Fixed kWidthLimit = 0xFFFFFFF;        // just under 4096.0
// The value when -limit <= value <= limit; else raises kErrOverrideRange.
Fixed CheckOverride(Fixed value, Fixed limit);

// The inverse of [a b c d] (x' = a x + c y, y' = b x + d y): 1, or 0 on
// overflow (a singular or nearly singular matrix).
int32_t InvertMatrix(const Fixed* m, Fixed* inverse);
// The same with translation [a b c d tx ty].
int32_t InvertTransform(const Fixed* m, Fixed* inverse);

// Forwarders of a wrapped sink; the client is the SinkWrapper.
void WrappedBegin(void* wrapper);
void WrappedClosePath(void* wrapper);
void WrappedEnd(void* wrapper);
void WrappedCurveTo(const FixedPoint* current, const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* end,
                    void* wrapper);
