// Path painting: the fill, rectangle-fill and stroke procedures of the PDF device, their display-list elements and the path writer.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/resources/pooledobjects.h"

struct PathRecord;
struct PDFDevice;
struct PDFPageContentState;
struct PDFPaintOperands;

constexpr int32_t kMaxMergedPaths = 200;

// Path element (kind 2): a fill, a stroke, or both.
struct PathElement {
  ContentElement head;
  int32_t pathCount;
  int32_t pathCapacity;  // in blocks of 8
  PathRecord** paths;
  int32_t evenOdd;
  int32_t ownMatrix;
  Matrix cmMatrix;
  Matrix pointMatrix;
  float flatness;
  int32_t visibility;
  ContentElement* clip;
  ContentElement* fillColor;
  ContentElement* lineState;
  ContentElement* extGState;
};

// Rectangle-fill element (kind 8): the device corners.
struct RectFillElement {
  ContentElement head;
  PDFCorners corners;
  int32_t visibility;
  ContentElement* clip;
  ContentElement* fillColor;
  ContentElement* extGState;
};

// Device slots 4, 5 and 6: what they paint is in the operands.
void PDFFill(PDFDevice* device, int32_t evenOdd, const PDFPaintOperands* paint);
void PDFRectFill(PDFDevice* device, float x, float y, float width, float height, const PDFPaintOperands* paint);
void PDFStroke(PDFDevice* device, const PDFPaintOperands* paint);

// Writes the paths and the painting operator (the closed one when the last
// entry is a closepath); false when no path had a segment (nothing written).
bool WritePDFPath(PDFDevice* device, int32_t count, PathRecord* const* paths, const char* openOperator,
                  const char* closedOperator, bool stroke, bool joinFreely, const Matrix* m);
// A closed four-point path through the device matrix.
void WritePDFQuad(PDFDevice* device, const PDFCorners& corners, const char* op);

// The class procedures of kinds 2 and 8.
void PathClassInit(ContentElementClass* c);
void EmitPathElement(ContentElement* e, PDFDevice* device, void* argument);
void ReleasePathElement(ContentElement* e);
void FinishPathElement(ContentElement* last, PDFDevice* device, PDFPageContentState* state);
int32_t MergePathElements(ContentElement* last, ContentElement* added, int32_t flag, PDFPageContentState* state);
void EmitRectFillElement(ContentElement* e, PDFDevice* device, void* argument);
void ReleaseRectFillElement(ContentElement* e);
