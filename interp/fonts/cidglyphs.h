// CID-keyed glyph access: the checks every CIDFont technology makes and the default vertical metrics of CID-keyed fonts.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

// CIDFontName, CIDSystemInfo (Registry, Ordering, Supplement), FontMatrix,
// and CDevProc, Metrics and Metrics2 when present.
void CheckCIDFontDict(const PSObject& dict);

// The CDevProc of CID-keyed fonts: w1 := (0, -1000), v := (w0x / 2, 880).
void DefaultVerticalMetricsOperator();

struct FontTechnology;
struct GlyphRef;

constexpr uint32_t kGlyphDataBufferSize = 2048;

// Builds a glyph of a CID-keyed font from its CharStrings value: an index
// into the location table (data in a file or an array of strings), a
// charstring or a procedure; invalidfont for anything inconsistent.
void BuildCIDFontGlyph(FontTechnology* t, GlyphRef* g);
// The CID glyph operator: font code -> the glyph named at code.
void CIDGlyphOperator();
// The shared glyph-data buffer (null until first used), and whether a
// glyph read is using it, for tests.
const uint8_t* SharedGlyphDataBuffer();
bool GlyphDataBufferInUse();
// Start-up: no buffer yet; the buffer is given back under memory pressure
// while no glyph is being read.
void InitCIDGlyphData(InitReason reason);
