// CID-keyed glyph access: the checks every CIDFont technology makes and the default vertical metrics of CID-keyed fonts.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// CIDFontName, CIDSystemInfo (Registry, Ordering, Supplement), FontMatrix,
// and CDevProc, Metrics and Metrics2 when present.
void CheckCIDFontDict(const PSObject& dict);

// The CDevProc of CID-keyed fonts: w1 := (0, -1000), v := (w0x / 2, 880).
void DefaultVerticalMetricsOperator();
