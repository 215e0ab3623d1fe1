// Colour spaces: the parsed record, the parser, setcolorspace and setcolor, overprint, colour rendering and the form cache's colour comparison.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct ColorRecord;
struct ColorRenderingBlock;

// The CIE parameters of a space. A decoding procedure is the null object
// when absent (the identity); RunCIEProcedure runs one on a value.
struct CIEParams {
  float whitePoint[3];
  float blackPoint[3];
  float rangeDEFG[8];  // RangeDEF uses 6
  float rangeHIJK[8];  // RangeHIJ uses 6
  float rangeABC[6];   // RangeA uses 2
  float rangeLMN[6];
  float matrixABC[9];  // MatrixA uses 3
  float matrixLMN[9];
  PSObject decodeDEFG[4];  // DecodeDEF uses 3
  PSObject decodeABC[3];   // DecodeA uses the first
  PSObject decodeLMN[3];
  int32_t nh, ni, nj, nk;  // table dimensions
  Ref* defTable;           // NH string references (general allocator)
  Ref* defgTable;          // NH row references, then NH x NI string references
};

// Runs a decoding procedure on the value in place (null: the identity); an
// error inside is raised again.
void RunCIEProcedure(float* value, const PSObject& procedure);

// A parsed colour space, shared by colour records.
struct ColorSpaceRecord {
  uint32_t refCount;
  uint8_t separation;  // a Separation rendered through its alternate
  uint8_t indexed;
  uint8_t pattern;
  PSObject spaceArray;  // as given; a family name as a one-element array
  uint32_t* cieCell;    // the conversion identifier, made on the first conversion
  int32_t kind;
  CIEParams cie;
  uint32_t id;
};

// The colour-rendering record: the parsed dictionary and the dictionary.
struct ColorRenderingRecord {
  uint32_t refCount;
  ColorRenderingBlock* parsed;
  PSObject dict;
};

// Fills the space record and the initial colour from a name or array;
// separation and indexed mark nested parses.
void ParseColorSpace(ColorRecord* c, ColorSpaceRecord* s, const PSObject& space, bool separation, bool indexed);
// Element i of the space array, or of the underlying space of a Pattern space.
void ColorSpaceArrayElement(const ColorSpaceRecord* s, uint32_t i, PSObject* out);
// A one-element literal array holding the name, in the allocation VM.
void MakeFamilyArray(const PSObject& name, PSObject* out);
void GetIntegerElement(const PSObject& o, int32_t* out);
// Whether two colours are the same for the form cache.
bool ColorsEqual(const ColorRecord* a, const ColorRecord* b);
// The current colour-rendering record becomes private (copy-on-write).
ColorRenderingRecord* UnshareColorRendering();
void ReleaseColorRendering(ColorRenderingRecord* r);

// Space records: a copy of one (or a zeroed one), with CIE data of its own
// and no conversion cell; the CIE data of one that is no longer used.
ColorSpaceRecord* CopyColorSpaceRecord(const ColorSpaceRecord* from);
void FreeCIEData(ColorSpaceRecord* s);
// The number of components of the space's (base) kind, as an Indexed lookup counts them.
int32_t ComponentsOfKind(int32_t kind);

// Operators.
void SetColorSpaceOperator();
void CurrentColorSpaceOperator();
void SetColorOperator();
void CurrentColorOperator();
void SetOverprintOperator();
void CurrentOverprintOperator();
void SetColorRenderingOperator();
void CurrentColorRenderingOperator();

// The pools of space and rendering records (the colours' init).
void InitColorSpacePools();
ColorSpaceRecord* AllocColorSpaceRecord();
void FreeColorSpaceRecord(ColorSpaceRecord* s);
