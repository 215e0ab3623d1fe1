// Clip state records: the pooled object that describes one interpreter clip for the content writer.
#pragma once
#include <cstdint>

#include "pdfout/device/writerutil.h"
#include "pdfout/resources/pooledobjects.h"

struct PathRecord;
struct PDFDevice;
struct PDFPageContentState;
struct PDFPaintOperands;

// The clip object (content kind 4096), after the pooled-object head.
struct ClipStateRecord {
  ContentElement head;
  uint32_t clipSerial;  // 0 after initclip
  PathRecord* clipPath; // a copy of the interpreter's clip path
  float flatness;
  const PDFBox* rectangle;  // non-null when the clip is one rectangle (then it is the box)
  PDFBox box;
};

// Fills the record from the mark's clip and flatness.
void InitClipState(ClipStateRecord* record, const PDFPaintOperands* paint);
// The path copy freed and the record returned to its pool.
void FreeClipState(ClipStateRecord* record);
// Brings the content stream's clip to the record's (null: none); the
// visibility word is 1 (or null) for a mark crossing the clip, 2 inside it.
void EmitClipState(ClipStateRecord* record, PDFDevice* device, const int32_t* visibility);
// Same clip serial and flatness.
bool SameClipState(const ClipStateRecord* a, const ClipStateRecord* b);
// The state's current clip object has the mark's clip serial and flatness.
bool IsClipCurrent(const PDFPageContentState* state, const PDFPaintOperands* paint);
// With a clip emitted: the object's comparison with it; without: no object.
bool CompareWithEmittedClip(const ContentElement* object, const PDFPageContentState* state);

// The mark's visibility against the clip object; a visible mark of a Type 3
// glyph device grows the device's mark box.
int32_t MarkVisibility(PDFDevice* device, ContentElement* clip, const PDFCorners* corners);

// The class procedures of kind 4096.
// The argument is the mark's PDFPaintOperands. In a Type 3 glyph device the
// clip the glyph starts with (its cache box, serial 0) bounds no mark.
void InitClipStateObject(ContentElement* e, PDFDevice* device, const void* argument);
void EmitClipStateObject(ContentElement* e, PDFDevice* device, void* visibility);
void FreeClipStateObject(ContentElement* e);
int32_t ClipStatesEqual(const ContentElement* a, const ContentElement* b);
