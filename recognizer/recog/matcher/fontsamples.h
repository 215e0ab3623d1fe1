// The matcher's prototypes as the samples of the document's fonts: an
// entry of a font keeps copies of the prototypes its characters matched,
// sums a copy into one it holds when the two are alike, and destroys them
// with the font. These are the operations the font table is given for it.
#pragma once

#include "recognizer/framework/status.h"

class kwCharPrototype;

// The shifted comparison of other with one in the loose score mode: the
// score, and the offset (columns, rows) at which other lies on one. 9012
// while the matcher's engine is not set up, 9020 when they do not match.
Status CompareFontSamples(kwCharPrototype* one, kwCharPrototype* other, int16_t* dx, int16_t* dy, int16_t* score);
// A copy of the learned prototype of the match database that the key names;
// -100 with none when the database or such a prototype is missing, 9011.
Status MakeFontSample(int16_t key, kwCharPrototype** sample);
// The font table's operations on its samples.
void RegisterFontSampleOps();
