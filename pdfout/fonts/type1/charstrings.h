// The charstring processor: Subrs needed, seac parts, advance and box of a Type 1 glyph, and Multiple Master snapshots.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// Context flags.
constexpr uint32_t kCSStandardSubrs = 0x1;  // Subrs 0 to 3 are the standard flex and hint-replacement Subrs
constexpr uint32_t kCSSubr4First = 0x2;     // Subr 4 is the standard first form
constexpr uint32_t kCSSubr4Second = 0x4;    // Subr 4 is the standard second form
constexpr uint32_t kCSInitialised = 0x8;

constexpr int32_t kCSMaxWeights = 16;

// One per font being written, kept with its program record.
struct CharStringContext {
  uint32_t flags;
  int32_t weightCount;
  int32_t weights[kCSMaxWeights];  // 16.16
  int32_t transientLength;
  int32_t* transient;              // owned, 32-bit values
  uint32_t seed;
};

// Fetches Subr number: its plain bytes and length; 0 on failure.
using CharStringSubrProc = int32_t (*)(int32_t number, const uint8_t** data, int32_t* length, void* user);

// Callback flags.
constexpr uint32_t kCSSubrsOnDemand = 0x1;  // cleared when a glyph's Subrs cannot be known in advance
constexpr uint32_t kCSSnapshot = 0x2;       // produce the snapshot charstring

struct CharStringCallbacks {
  CharStringSubrProc subrs;
  uint32_t flags;
  int32_t seacBase;    // seac result, 0 when none
  int32_t seacAccent;
  float seacShift[2];  // the accent's origin from the base's: adx - asb, ady
};

// Result codes.
constexpr int32_t kCSOk = 0;
constexpr int32_t kCSNoMemory = 3;
constexpr int32_t kCSBadCharString = 7;
constexpr int32_t kCSSubrFailed = 10;

// Interprets a plain (decrypted) charstring of length bytes. With the
// snapshot flag, *out receives the plain charstring (the caller frees
// it with PDFFree) and *outLength its length; box (llx lly urx ury)
// and width are given when not null. On failure the outputs are null and 0.
// A charstring is read to its length or to return/endchar, never beyond.
int32_t ProcessCharString(const uint8_t* charstring, int32_t length, CharStringContext* context,
                          CharStringCallbacks* callbacks, uint8_t** out, int32_t* outLength, float* box,
                          float* width, void* user);

// A Type 1 font's context: the standard-Subrs check, the seed, the weights
// of WeightVector (more than 16 is invalidfont) and the transient array of
// Private (limitcheck when it cannot be allocated).
void InitCharStringContext(const PSObject& font, CharStringContext* context);
// A CIDFontType 0 font's context: the standard-Subrs check through the callback, seed 0, no transient array.
void InitCIDCharStringContext(CharStringContext* context, CharStringSubrProc subrs, void* user);
void ReleaseCharStringContext(CharStringContext* context);

// The charstring cipher (key 4330) over length bytes into out, dropping the
// first lenIV plain bytes; a negative lenIV copies unchanged. Answers the
// plain length (0 when the charstring is shorter than lenIV).
int32_t DecryptCharStringBytes(const uint8_t* source, int32_t length, uint8_t* out, int32_t lenIV);
