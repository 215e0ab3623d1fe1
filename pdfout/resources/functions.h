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

struct GCState;
struct VMEvent;

// The spot-function sample grid: 33 x 33 points over [-1 1] x [-1 1], x fastest.
constexpr int32_t kSpotGridSize = 33;
constexpr int32_t kSpotSampleCount = kSpotGridSize * kSpotGridSize;
// The most outputs a function made here has (a colour's components).
constexpr int32_t kMaxFunctionOutputs = 4;

// One input on [0 1], n outputs on [0 1], 256 samples of 8 bits; the
// procedure's errors pass through; limitcheck when memory is short.
FunctionResource* MakeFunctionResource(const PSObject& procedure, int32_t outputs);
// The same from count x n given samples (n consecutive values per point).
FunctionResource* MakeSampledFunctionResource(int32_t outputs, int32_t count, const float* samples);
// Transfer and black generation: named "Identity" when every sample is its index.
FunctionResource* MakeTransferFunctionResource(const PSObject& procedure);
// Undercolor removal: one output on [-1 1], 16 bits.
FunctionResource* MakeUCRFunctionResource(const PSObject& procedure);
// Spot functions of type 1 halftones: a predefined name when the procedure
// or its samples are one of the writer dictionary's.
FunctionResource* MakeSpotFunctionResource(const PSObject& procedure);

// The 1089 spot samples of a procedure: (r + 1) x 127.5 + 0.5, truncated.
void SampleSpotFunction(const PSObject& procedure, uint8_t* out);
// Numbers within 0.01, names and operators by text, arrays and dictionaries element by element.
bool ObjectsStructurallyEqual(const PSObject& a, const PSObject& b);
bool FunctionsEqual(const FunctionResource* a, const FunctionResource* b);

// Kind procedures.
void RestoreFunctionResource(PDFResource* r, const VMEvent* event);
void CollectFunctionResource(PDFResource* r, PDFMarkProc mark, GCState* state);
void FreeFunctionResource(PDFResource* r);
