// Function resources: PostScript procedures written as sampled PDF functions, or by the name PDF gives them.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/resources/pools.h"

// Kind 17 ("Function", never listed). The samples are the resource's
// temporary stream (kind 'F'), first input fastest, one byte per output (two
// at 16 bits, high byte first).
struct FunctionResource {
  PDFResource head;
  int32_t functionType;   // 0: sampled
  float* domain;          // one pair per input, owned
  float* range;           // one pair per output, owned
  int32_t inputs;
  int32_t outputs;
  int32_t predefinedName; // name table index ("Identity", a spot function), -1 when none
  int32_t objectBound;
  PSObject object;        // the procedure it was made from
  uint8_t order;
  uint8_t bitsPerSample;
  float* encode;          // pairs, or null
  float* decode;          // pairs, or null
  char* proc;             // or null
  int32_t* size;          // samples per input, owned
};
