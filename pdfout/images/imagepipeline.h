// The PDF device's image slot: each band becomes an image element, joined with the band it continues, and is written inline or as an Image XObject.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "pdfout/resources/pooledobjects.h"

struct GCState;
struct ImageRecord;
struct PDFDevice;
struct PDFImageRecord;
struct PDFPageContentState;
struct PDFPaintOperands;
struct PDFResource;

// Image element (content class 1).
struct ImageElement {
  ContentElement head;
  PDFImageRecord* record;
  int32_t visibility;
  ContentElement* clip;
  ContentElement* fillColor;  // masks only
  ContentElement* extGState;
  int32_t finished;
};

// Slot 10: the band is placed and coloured with the state in the operands.
void PDFImage(PDFDevice* device, ImageRecord* band, int32_t unused, int32_t rowsSoFar, const Matrix* imageMatrix,
              const PDFPaintOperands* paint);

// 1 not comparable, 2 the same place, 3 b right of a, 4 a right of b, 5 b above a, 6 b continues a below.
int32_t ImagePlacementRelation(PDFImageRecord* earlier, PDFImageRecord* later);
bool SameImageSetup(const PDFImageRecord* a, const PDFImageRecord* b);

// The inline size in bytes, or 0 for an XObject; sets the inline and unnamed-colour-space flags.
int32_t DecideInlineImage(PDFDevice* device, PDFImageRecord* record);
int32_t WriteImageUse(PDFDevice* device, PDFImageRecord* record);

// The class procedures.
void EmitImageElement(ContentElement* e, PDFDevice* device, void* argument);
void ReleaseImageElement(ContentElement* e);
void FinishImageElement(ContentElement* e, PDFDevice* device, PDFPageContentState* state);
int32_t MergeImageElements(ContentElement* last, ContentElement* added, int32_t flag, PDFPageContentState* state);
int32_t ImageElementsEqual(const ContentElement* a, const ContentElement* b);
// The resource kind's free and collector procedures (the filter dictionary is kept).
void FreeImageRecord(PDFResource* r);
void CollectImageRecord(PDFResource* r, void (*mark)(const PSObject& object, GCState* state), GCState* state);
