// CIE-based colour: reading the colour-space and colour-rendering dictionaries, and converting colours and samples into the two built-in targets (calibrated RGB with gamma 1.8, and CIE L*a*b*).
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"
#include "interp/graphics/colorspace.h"

struct CIEConversion;

// A procedure slot of a rendering block: what runs, and on what.
enum class CIERoutine : uint8_t {
  Identity = 0,
  Procedure,  // runs the slot's PostScript procedure
  Gamma,      // x to the power 1/1.8, the sign kept
  Minus16,    // x - 16
  LabF,       // t^(1/3) above 0.008856451679035631, else 7.787037 t + 0.13793103
  ScalePQR,   // multiplied by the target white's component over the source white's
};
struct CIEProcSlot {
  CIERoutine routine;
  PSObject procedure;
};

// A parsed colour-rendering dictionary (or a built-in target).
struct ColorRenderingBlock {
  CIEConversion* conversion;  // cached, for the last space converted
  int32_t type;
  float whitePoint[3];
  float blackPoint[3];
  float rangeABC[6];
  float rangeLMN[6];
  float rangePQR[6];
  float matrixABC[9];
  float matrixLMN[9];
  float matrixPQR[9];
  CIEProcSlot encodeABC[3];
  CIEProcSlot encodeLMN[3];
  CIEProcSlot transformPQR[3];
  int32_t na, nb, nc;
  Ref* renderTable;  // NA string references (general allocator), null without a table
  uint8_t m;         // bytes per table entry, 3 or 4
  CIEProcSlot renderProcs[4];
};

// Reads a CIE colour-space dictionary of the kind (kSpaceCIEBasedA to
// kSpaceCIEBasedDEFG) into *out; its table arrays come from the general
// allocator. Errors are raised; *out is then left without tables.
void ReadCIESpaceDict(int32_t kind, const PSObject& dict, CIEParams* out);

// setcolorrendering's reader: a new block, freed with FreeColorRenderingBlock.
ColorRenderingBlock* ParseColorRendering(const PSObject& dict);
void FreeColorRenderingBlock(ColorRenderingBlock* block);

// Converts count colours of the space (1, 3, 3 or 4 reals each) into three
// components each of target 0 (RGB) or 1 (L*a*b*); in and out may be the
// same array. *cell is the space's conversion identifier, made when missing.
void ConvertCIEColorsCore(int32_t kind, const CIEParams* space, uint32_t** cell, int32_t target, int32_t count,
                          const float* in, float* out);
// The same for 8-bit samples, the result as bytes of the target's ranges.
void ConvertCIESamplesCore(int32_t kind, const CIEParams* space, uint32_t** cell, int32_t target, int32_t count,
                           const uint8_t* in, uint8_t* out);
// Converts one colour through a rendering block of the caller's (the
// built-in targets' path, open for a parsed dictionary).
void ConvertCIEColorWith(int32_t kind, const CIEParams* space, uint32_t** cell, ColorRenderingBlock* rendering,
                         const float* in, float out[3]);

// Row-vector 3 x 3 products: out = a x b; false for a singular matrix.
void MultiplyMatrix3(const float a[9], const float b[9], float out[9]);
bool InvertMatrix3(const float m[9], float out[9]);

// Forgets every conversion: the identifier counter restarts and both
// targets are made again on their next use.
void ResetCIEConversions();
// Reason 0: the module's state and its root for the collector.
void InitCIE(InitReason reason);
