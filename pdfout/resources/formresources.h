// Form XObjects and pattern resources: the content stream of a form or pattern cell, sharing equal ones, and placing a form use.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "pdfout/resources/pooledobjects.h"

struct FormResource;
struct PatternResource;
struct PDFDevice;
struct PDFPageContentState;
struct PDFPaintOperands;
struct PDFResource;

// Form-use element (content class 0x10).
struct FormUseElement {
  ContentElement head;
  FormResource* form;
  ContentElement* clip;
  int32_t visibility;
  Matrix matrix;  // the form into the content's space
};

// The form's content stream (kind 'O') with the stream filters, bound to the device.
void BeginFormResource(PDFDevice* device);
// The form's resource, new or an equal one already made.
FormResource* EndFormResource(PDFDevice* device, const PSObject& formDict);
void AbortFormResource(PDFDevice* device);
// Slot 11: a use of the form on the current content, placed and clipped by the operands.
void PDFExecForm(PDFDevice* device, void* form, const PDFPaintOperands* paint);

void BeginPatternResource(PDFDevice* device, const PSObject& patternDict, const Matrix* patternMatrix);
PatternResource* EndPatternResource(PDFDevice* device);
void AbortPatternResource(PDFDevice* device);
int32_t PatternPaintType(const PatternResource* pattern);

// The form-use class procedures.
void EmitFormUseElement(ContentElement* e, PDFDevice* device, void* argument);
void ReleaseFormUseElement(ContentElement* e);

// The kinds' free procedures.
void FreeFormResource(PDFResource* r);
void FreePatternResource(PDFResource* r);
