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

struct PDFDevice;

// The gs content object (kind 1024): the ExtGState resource a mark needs.
struct ExtGStateObject {
  ContentElement head;
  ExtGStateResource* resource;
};

// The ExtGState of the current graphics state, found or made; null when making it fails.
ExtGStateResource* MakeExtGStateResource(PDFDevice* device);
// The document's default graphics state, made at job start from the current device.
PDFResource* MakeDefaultExtGState();

// The gs object's class procedures and its still-current test.
void InitExtGStateObject(ContentElement* e, PDFDevice* device, void* argument);
void EmitExtGStateObject(ContentElement* e, PDFDevice* device, void* argument);
void ReleaseExtGStateObject(ContentElement* e);
int32_t ExtGStateObjectsEqual(const ContentElement* a, const ContentElement* b);
bool ExtGStateObjectCurrent(const ContentElement* e, PDFDevice* device);
PDFResource* ExtGStateObjectResource(const ContentElement* e);
