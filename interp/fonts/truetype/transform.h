// The scaler's transformation: matrix normalisation, ppem, stretch, scaling of font units, program runs and the per-glyph hinting of phantom points.
#pragma once
#include <cstdint>

#include "interp/fonts/truetype/scalerkey.h"

// Font units to 26.6 pixels at ppem (16.16) for the font's units per em.
FontScaling MakeFontScaling(Fixed ppem, int32_t unitsPerEm);
int32_t ScaleFontUnits(const FontScaling& s, int32_t v);

// The engine compensations for a mean device factor: gray, black, white, the fourth.
void EngineCompensations(Fixed meanDeviceFactor, int32_t out[4]);

// Normalises the key's matrix (a copy of the engine matrix) and sets scale,
// ppem, flags, stretch and the identity flag.
void NormaliseScalerMatrix(ScalerKey* key);
// Recomputes the flags and stretch factors from the key's matrix and ppem.
void ComputeScalerFlags(ScalerKey* key);

// The body of the transformation step (the key's state checked).
int32_t SetTransformOfKey(ScalerKey* key, ScalerInput* input);
// Stores the integer ppem, the integer point size and the 16.16 ppem in the graphics state.
void StoreSizes(ScalerKey* key, GlobalGraphicsState* gs);
// Runs the pending pre-program; answers its code.
int32_t RunPreProgram(ScalerKey* key);
// The metrics step's body.
void ReadMetricsOfKey(ScalerKey* key, ScalerOutput* output);

// The glyph loader's hooks into the transformation (the loader's client is the key).
extern const GlyphLoaderHooks kScalerLoaderHooks;
// Per-glyph hinting of the loader's current glyph: phantom points, scaling,
// grid fitting of the origin and advance, the glyph's own instructions and,
// for a component, its placing.
int32_t HintGlyph(GlyphLoader* loader, bool composite, bool gridFit);
// Puts the hinted glyph zone's first points through the matrix.
void TransformHintedGlyph(ScalerKey* key, ScalerInput* input, ScalerOutput* output, int32_t points);
