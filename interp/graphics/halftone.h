// Halftones: the operators setscreen, setcolorscreen, sethalftone and their current forms, the halftone record the graphics state points to, the halftone dictionaries of every type and the screen requests made from them.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

struct Screen;

// One component: 0 Default, 1 Red or Cyan, 2 Green or Magenta, 3 Blue or
// Yellow, 4 Gray or Black, 5 and up the extra colorants of a type 5.
struct HalftoneComponent {
  float angleOrWidth;
  float frequencyOrHeight;
  PSObject spot;  // spot function or thresholds
  PSObject transfer;
  uint32_t colorant;        // a name's value word
  uint8_t deviceComponent;  // 255: unset, filled from another component
};
constexpr uint8_t kComponentUnset = 255;

// Reference-counted; the graphics state holds one.
struct HalftoneRecord {
  Screen* screen;
  PSObject dict;  // null when set by setscreen or setcolorscreen, or made from the device's cell
  uint32_t refCount;
  uint32_t id;
  uint32_t kindSize;  // low byte the kind, then the component count
  HalftoneComponent* components;
  HalftoneRecord* next;  // the live list, newest first
  uint8_t live;          // on the live list
};
inline uint32_t HalftoneKind(const HalftoneRecord* h) { return h->kindSize & 0xFF; }
inline uint32_t HalftoneComponents(const HalftoneRecord* h) { return h->kindSize >> 8; }

void RetainHalftone(HalftoneRecord* h);
// The release that reaches 0 frees the record and its screen.
void ReleaseHalftone(HalftoneRecord* h);
// At the last reference (the graphics-state copies count themselves).
void FreeHalftone(HalftoneRecord* h);
// Makes it the graphics state's halftone, the transfer rendered anew.
void InstallHalftone(HalftoneRecord* h);

// Operators.
void SetScreenOperator();
void SetColorScreenOperator();
void SetHalftoneOperator();
void CurrentScreenOperator();
void CurrentColorScreenOperator();
void CurrentHalftoneOperator();
void BuiltinSpotOperator();

// The built-in spot function on two 2.30 fractions: a round dot, 1 at the
// cell centre and -1 at its corners.
int32_t BuiltinSpotFunction(int32_t a, int32_t b);

// The device's cell vectors for a frequency and angle (rangecheck for a
// frequency not above 0).
void ScreenCellFromFrequency(float frequency, float angle, float u[2], float v[2]);

// The per-context user parameters' defaults (new graphics statics).
void InitHalftoneParams();
// Reason 0: the record pool and the user parameters; 1: the operators'
// handlers; 3: the parameters hidden.
void InitHalftones(InitReason reason);
