// Forms and patterns: execform with the form cache, makepattern and setpattern, pattern cells built on demand, their purge at restore and collection, and the user parameters MaxFormItem and MaxPatternItem.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/graphics/gsave.h"
#include "interp/initreason.h"

struct ColorRecord;
struct DeviceRecord;
struct GState;
struct PDFDevice;

struct FormDictLink {
  FormDictLink* next;
  PSObject dict;
};

struct FormCacheEntry {
  FormCacheEntry* next;
  int32_t* xuid;
  int32_t xuidCount;
  GState* cached;  // its device is the form's cache device
  FormDictLink* dicts;
  int32_t inUse;
  int32_t retry;
  FormDependencyRecord dependency;
  void* pdfForm;
};

struct PatternImpl {
  PatternImpl* next;
  int32_t* xuid;
  int32_t xuidCount;
  PSObject dict;
  int32_t inUse;
  float xStep, yStep;
  FloatPoint p, q;
  FloatPoint bboxOrigin, bboxSize;
  float bbox[4];
  int32_t deviceBox[4];  // xmin, xmax, ymin, ymax
  Matrix matrix;
  Matrix ctm;
  Matrix operand;
  Matrix defaultMatrix;
  int32_t tilingType;
  int32_t paintType;
  int32_t retry;
  DeviceRecord* device;
  void* pdfPattern;
  int32_t id;
};

// What a device's make-pattern-cell-device procedure is given.
struct PatternCellRequest {
  const Matrix* matrix;
  const int32_t* deviceBox;  // xmin, xmax, ymin, ymax
  int32_t phaseX, phaseY;
  FloatPoint p, q, bboxOrigin, bboxSize;
  DeviceRecord* makepatternDevice;
  int32_t paintType;
  int32_t retryHint;
};

void ExecFormOperator();
void MakePatternOperator();
void SetPatternOperator();

// typecheck unless the object is a pattern dictionary made by makepattern.
void CheckPatternDict(const PSObject& dict);
// undefined without Implementation, typecheck when makepattern made no
// record for it.
PatternImpl* GetPatternImpl(const PSObject& dict);
// The cell device of the current colour's pattern (null when none or the
// null device).
DeviceRecord* GetPatternCellDevice();
// The cell device acquired for use (slot 15), built when missing or no longer
// usable; null when no cell can be had. The caller releases it (slot 16).
DeviceRecord* GetPatternCellDeviceForUse();
void BuildCurrentPatternCell();
// The PDF pattern reference of the colour's pattern, or null.
void* GetColorPattern(const ColorRecord* c);
void ForgetPDFForm(void* reference);
void ForgetPDFPattern(void* reference);

// The device box of a bounding box under a matrix: floors and ceilings.
void FormDeviceBox(const float bbox[4], const Matrix* m, int32_t out[4]);

// Live records (for the tests).
int32_t FormCacheEntryCount();
int32_t PatternImplCount();

// Reason 0: the lists, the counter, the purge and the "user" table; reason 3
// hides the table.
void InitFormsAndPatterns(InitReason reason);
// A new context's MaxFormItem and MaxPatternItem.
void InitCacheItemParams(InitReason reason);
