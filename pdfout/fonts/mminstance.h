// The Multiple Master instance vector of a font: its weights or its design coordinates.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// The instance vector (owned, PDFFree) with its count; false when the font
// is no Multiple Master instance. With NDV or CDV in Private the vector is
// each weight times 1000 (weights flag set); else one design value per
// axis. A malformed blend description is invalidfont.
bool ComputeMMInstanceVector(const PSObject& font, int32_t** vector, int32_t* count, bool* weights);
