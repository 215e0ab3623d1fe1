// The stem hint entries of the charstring interpreter and the hinted point transforms.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/engine.h"

struct Type1Instance;

// Messages of a stem that the lock pass cannot find after adding it.
extern const char kNotFoundAfterInsert[];
extern const char kTripleNotFoundAfterInsert[];

// True: the instance's hints can be used by a build.
bool HintingPossible(const Type1Instance* inst);
// Stem entries (horizontal, vertical, and the triple forms); each takes the
// start and delta as the charstring gives them and the sidebearing offset.
void RBLock(Type1Instance* inst, Fixed y, Fixed dy, Fixed sby);
void RXLock(Type1Instance* inst, Fixed x, Fixed dx, Fixed sbx);
void HStem3(Type1Instance* inst, const Fixed* stems, Fixed sby);
void VStem3(Type1Instance* inst, const Fixed* stems, Fixed sbx);
// Hint replacement: the edge lists reset.
void HintReplacement(Type1Instance* inst);
// Counter-control values, collected in the prepass; the last call runs the
// counter hints (the stem array in the block). False when the counter buffer
// is refused.
bool CounterControl(Type1Instance* inst, const Fixed* values, int32_t count, bool last, Fixed sbx, Fixed sby,
                    WorkBuffer* block);

// Equal spacing of three stems: hinted centres h (in the order of the
// character centres c) get one step between them.
void EqualiseTriple(Fixed* h, const Fixed* c);

// The maps of both lists: the separation pass (when enabled and still
// allowed), then the slopes with the two axis scales.
void BuildHintMaps(Fixed sx, Fixed sy);
// Hinted point transforms: through the maps at the matrix's axis scales
// (a diagonal matrix with both scales at most 1.0), or through the maps in
// character space and then the glyph transform.
void HintedScaleTransform(const FixedPoint* in, FixedPoint* out);
void HintedTransform(const FixedPoint* in, FixedPoint* out);
