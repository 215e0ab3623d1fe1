// Graphics-state resources: ExtGState dictionaries and halftones.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/resources/functions.h"
#include "pdfout/resources/pooledobjects.h"
#include "pdfout/resources/pools.h"

// ExtGState entries.
enum : uint16_t {
  kExtGStateSA = 0x1,
  kExtGStateOP = 0x2,
  kExtGStateBG = 0x4,
  kExtGStateUCR = 0x8,
  kExtGStateTR = 0x10,
  kExtGStateHT = 0x20,
  kExtGStateMade = 0x40,  // set at creation, not written
};

struct HalftoneResource;

// Kind 7 ("ExtGState", names "GS").
struct ExtGStateResource {
  PDFResource head;
  int32_t strokeAdjust;
  int32_t overprint;
  int32_t colorAllowed;
  FunctionResource* blackGeneration;
  FunctionResource* undercolorRemoval;
  FunctionResource* transfer[4];  // red, green, blue, gray
  HalftoneResource* halftone;
  int32_t halftonePhase[2];
  int32_t halftoneId;
  int32_t transferId;
  int32_t blackGenerationId;
  uint16_t entries;
};

// A type 5 entry: a colorant by name table index (or by text when -1) and its halftone.
struct HalftoneEntry {
  int32_t nameIndex;
  char* nameText;
  HalftoneResource* halftone;
};

// Kind 18 ("Screen", never listed). Types 6 and 10 keep their thresholds in
// the resource's temporary stream (kind 'B').
struct HalftoneResource {
  PDFResource head;
  uint8_t type;  // PDF HalftoneType 1, 5, 6 or 10
  char* name;    // HalftoneName, or null
  union {
    float frequency;     // 1
    int32_t width;       // 6
    int32_t xsquare;     // 10
    int32_t entryCount;  // 5
  } first;
  union {
    float angle;             // 1
    int32_t height;          // 6
    int32_t ysquare;         // 10
    HalftoneEntry* entries;  // 5
  } second;
  union {
    int32_t accurateScreens;      // 1
    FunctionResource* transfer;   // 6 and 10
  } third;
  FunctionResource* spotFunction;      // 1
  FunctionResource* transferFunction;  // 1, or null
  int32_t dictionaryBound;
  PSObject dictionary;
  int32_t id;
};

struct GCState;
struct PDFDevice;
struct PDFPaintOperands;
struct VMEvent;

// The mark values a gs object was last found current for, with the serials
// of the writer parameters and of the halftone alias pair then (valid 0:
// none yet).
struct ExtGStateSeen {
  int32_t valid;
  int32_t colorAllowed;
  int32_t strokeAdjust;
  int32_t overprint;
  int32_t halftonePhase[2];
  int32_t halftoneId;
  int32_t transferId;
  uint32_t paramsSerial;
  uint32_t aliasSerial;
};

// The gs content object (kind 1024): the ExtGState resource a mark needs.
struct ExtGStateObject {
  ContentElement head;
  ExtGStateResource* resource;
  ExtGStateSeen seen;  // marks with these values need the resource, untested
};

// The ExtGState of a mark's graphics state, found or made; null when making
// it fails. Colour allowed is the device's flag (1 without a device). Its
// procedures and halftone dictionary, needed only for a new resource, are
// those of the current graphics state, which the mark's values come from.
ExtGStateResource* MakeExtGStateResource(PDFDevice* device, const PDFPaintOperands* paint);
ExtGStateResource* MakeExtGStateResourceFor(int32_t colorAllowed, const PDFPaintOperands* paint);
// The same for the current graphics state.
ExtGStateResource* MakeExtGStateResourceFor(int32_t colorAllowed);
// The document's default graphics state, made at job start from the
// current state (its halftone is written as /Default); the alias pair of
// the previous job is forgotten.
PDFResource* MakeDefaultExtGState();
// Slot 16, called by setscreen: a type 1 halftone of its values, a new
// record on every call.
void PDFSetScreen(PDFDevice* device, int32_t halftoneId, double frequency, double angle, const PSObject& spot);
// The halftone of an interpreter halftone id (-1 for none) and its dictionary.
HalftoneResource* FindOrMakeHalftone(int32_t halftoneId, const PSObject& dictionary);
// A type 1 halftone of setscreen's values, a new record on every call;
// answers its spot function.
FunctionResource* MakeScreenHalftone(int32_t halftoneId, double frequency, double angle, const PSObject& spot);
// 1 when the indices are equal or the closed files hold the same bytes.
int32_t TempStreamsEqual(int32_t a, int32_t b);
bool HalftonesEqual(const HalftoneResource* a, const HalftoneResource* b);
// Ids that count as the same halftone: equal, or the alias pair.
bool HalftoneIdsMatch(int32_t a, int32_t b);
// Job end (normal or discarded): the alias pair becomes 0 and 0.
void ResetHalftoneAlias();
// The sum of the bits in which two ExtGStates differ; -1 when b is absent, 0 for the same record.
int32_t ExtGStateDifference(const ExtGStateResource* a, const ExtGStateResource* b);
// Whether the ExtGState still describes a mark's graphics state (the current one).
bool ExtGStateIsCurrent(const ExtGStateResource* gs, int32_t colorAllowed, const PDFPaintOperands* paint);
bool ExtGStateIsCurrent(const ExtGStateResource* gs, int32_t colorAllowed);

// The gs object's class procedures and its still-current test; the
// argument is the mark's PDFPaintOperands.
void InitExtGStateObject(ContentElement* e, PDFDevice* device, const void* argument);
void EmitExtGStateObject(ContentElement* e, PDFDevice* device, void* argument);
void ReleaseExtGStateObject(ContentElement* e);
int32_t ExtGStateObjectsEqual(const ContentElement* a, const ContentElement* b);
bool ExtGStateObjectCurrent(ContentElement* e, PDFDevice* device, const PDFPaintOperands* paint);
PDFResource* ExtGStateObjectResource(const ContentElement* e);

// Kind procedures.
void RestoreHalftoneResource(PDFResource* r, const VMEvent* event);
void CollectHalftoneResource(PDFResource* r, PDFMarkProc mark, GCState* state);
void FreeHalftoneResource(PDFResource* r);
void UseHalftoneResource(PDFResource* r, PDFDevice* device);
void UseExtGStateResource(PDFResource* r, PDFDevice* device);
