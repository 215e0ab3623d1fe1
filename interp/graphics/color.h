// Colour records: sharing, installation on the device, the accessors of the PDF writers, and the Level 1 device colour operators.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

struct CIEParams;
struct ColorSpaceRecord;

// The current colour: its components in the (base) space, shared by count.
struct ColorRecord {
  uint32_t refCount;
  uint32_t deviceColor;  // the device's value, written by its map-colour procedure
  int32_t index;         // Indexed
  float tint;            // Separation
  PSObject pattern;      // Pattern, else null
  float components[4];
  ColorSpaceRecord* space;
};

// Colour-space kinds.
constexpr int32_t kSpaceDeviceGray = -1;
constexpr int32_t kSpaceDeviceRGB = -2;
constexpr int32_t kSpaceDeviceCMYK = -3;
constexpr int32_t kSpaceCIEBasedABC = -4;
constexpr int32_t kSpaceCIEBasedA = -5;
constexpr int32_t kSpaceCIEBasedDEF = -6;
constexpr int32_t kSpaceCIEBasedDEFG = -7;
constexpr int32_t kSpaceNone = 0;  // a Pattern space without underlying space

// Luminance weights; blue is two units above the single nearest 0.11, so that
// the three add up to 1.0.
extern const float kRedWeight;
extern const float kGreenWeight;
extern const float kBlueWeight;

// --- accessors for the PDF writers -----------------------------------------------------------------

ColorSpaceRecord* GetColorSpaceRecord(const ColorRecord* c);
int32_t GetColorIndex(const ColorRecord* c);
float GetColorTint(const ColorRecord* c);
void GetColorComponents(const ColorRecord* c, float out[4]);
int32_t GetColorSpaceKind(const ColorRecord* c);
const CIEParams* GetCIEParams(const ColorRecord* c);
uint32_t GetColorSpaceID(const ColorSpaceRecord* s);
const PSObject* GetColorSpaceArray(const ColorSpaceRecord* s);
int32_t IsIndexedColorSpace(const ColorSpaceRecord* s);
int32_t IsSeparationColorSpace(const ColorSpaceRecord* s);
int32_t IsPatternColorSpace(const ColorSpaceRecord* s);
void ConvertCIEColors(const ColorSpaceRecord* s, int32_t target, int32_t count, const float* in, float* out);
void ConvertCIESamples(const ColorSpaceRecord* s, int32_t target, int32_t count, const uint8_t* in, uint8_t* out);

// --- sharing and installation -------------------------------------------------------------------------

// The current state gets a private colour record and a private colour-space
// record with a fresh identifier.
ColorRecord* NewColorRecord();
// The current colour record becomes private; the colour space (and its
// identifier) stays shared.
ColorRecord* UnshareColorRecord();
// The record becomes the state's colour and the device maps it.
void InstallColor(ColorRecord* c);
// The record setgray, setrgbcolor and setcmykcolor fill: the current one
// when it already is of that device family, else a new one parsed from the
// family name.
ColorRecord* PrepareDeviceColor(int32_t kind, const PSObject& family);
// One reference less; at zero the space loses one and, with free set, the
// records go back to their pools.
void ReleaseColorRecord(ColorRecord* c, bool free);
// One more reference (graphics-state copies).
inline void AddColorRef(ColorRecord* c) {
  if (c) ++c->refCount;
}
// setgray with the level (the page-device code and initgraphics).
void SetGrayLevel(float gray);

// --- operands ---------------------------------------------------------------------------------------

// A negative value (below -0.0) becomes 0, above 1 or NaN becomes 1.
float Clamp01(float v);
float PopClamped01();
// Below the low bound or not comparable: low; above the high bound: high.
float PopClampedToRange(const float range[2]);
// The components of a colour in the space, last on top, clamped by kind.
void PopColorComponents(const ColorSpaceRecord* s, float out[4]);

// --- operators ---------------------------------------------------------------------------------------

void SetGrayOperator();
void CurrentGrayOperator();
void SetRGBColorOperator();
void CurrentRGBColorOperator();
void SetHSBColorOperator();
void CurrentHSBColorOperator();
void SetCMYKColorOperator();
void CurrentCMYKColorOperator();

// Module initialisation: reason 0 makes the pools and restarts the
// colour-space identifiers at 1.
void InitColors(InitReason reason);
