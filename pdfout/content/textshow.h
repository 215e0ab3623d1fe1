// Text showing: glyphs shown while a PDF device is current become text elements, written as BT, Tf, Tm, Tc, Tw, TD or T*, Tj or TJ and ET.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "pdfout/resources/pooledobjects.h"

struct ClientRecord;
struct GlyphRef;
struct PDFDevice;
struct PDFGlyphOperands;
struct PDFPageContentState;
struct PDFPaintOperands;
struct PDFResource;
struct PDFResourceKind;

constexpr int32_t kTextCodeBytes = 128;

// Run flags.
constexpr uint32_t kRunAdjusted = 0x1;
constexpr uint32_t kRunCoveredByTc = 0x2;
constexpr uint32_t kRunGapCovered = 0x4;
constexpr uint32_t kRunEndsInSpace = 0x8;
constexpr uint32_t kRunNoGap = 0x10;

struct TextRun {
  FloatPoint start;  // text space
  FloatPoint last;
  uint16_t count;
  int32_t adjustment;  // thousandths, between its glyphs
  int32_t gap;         // before its first glyph
  uint32_t flags;
};

// Text element (kind 4).
struct TextElement {
  ContentElement head;
  uint8_t* codes;  // kTextCodeBytes, high byte first for two-byte codes
  int32_t length;
  int32_t codeMode;  // 0 one byte, 1 CJK double-byte sets, 2 other two-byte codes
  TextRun* runs;
  int32_t runCount;
  int32_t runCapacity;
  int32_t longRuns;
  int32_t longMin;
  int32_t longMax;
  FloatPoint start;  // device position of the first glyph
  FloatPoint pen;    // text space
  FloatPoint lastPosition;      // of the last two glyphs, text space
  FloatPoint previousPosition;
  int32_t charPathCopy;
  int32_t newFont;
  int32_t visibility;
  ContentElement* lineState;
  ContentElement* fillColor;
  ContentElement* extGState;
  ContentElement* textFont;
  ContentElement* clip;
};

// Text font object (kind 8192).
struct TextFontObject {
  ContentElement head;
  const PDFResourceKind* resourceKind;
  int32_t resourceIndex;
  PDFResource* resource;
  float matrix[4];          // text space to the page at size 1
  Matrix inverse;           // of those four entries
  FloatPoint translation;   // device translation of the glyph-space matrix
  float deviceMatrix[4];    // text space to device space
  Matrix glyphMatrix;
  Matrix advanceMatrix;
  int32_t renderMode;
  float strokeWidth;        // a stroked font's StrokeWidth, glyph space
  float deviceStrokeWidth;  // on the page; 0 when filled
};

// Charpath element (kind 64): a charpath recording of several text elements
// painted, stroked or both through one mark, with the mark's objects.
struct CharPathElement {
  ContentElement head;
  ClientRecord* recording;  // one reference
  int32_t visibility;
  ContentElement* clip;
  ContentElement* fillColor;
  ContentElement* lineState;
  ContentElement* extGState;
};

// Device slots 7 and 8: the glyph is shown with the state in the operands.
int32_t PDFGlyphAsText(PDFDevice* device, const GlyphRef* glyph, int32_t open, const PDFPaintOperands* paint);
void PDFShowGlyph(PDFDevice* device, const GlyphRef* glyph, float x, float y, int32_t newFont, int32_t vertical,
                  const PDFGlyphOperands* glyphOperands);

// A copy of a recorded text element with its own references (charpath painting).
TextElement* CopyTextElement(const TextElement* from);

// Element procedures of kinds 4 and 8192.
void EmitTextElement(ContentElement* e, PDFDevice* device, void* argument);
void ReleaseTextElement(ContentElement* e);
void FinishTextElement(ContentElement* last, PDFDevice* device, PDFPageContentState* state);
int32_t MergeTextElements(ContentElement* last, ContentElement* added, int32_t flag, PDFPageContentState* state);
void InitTextFontObject(ContentElement* e, PDFDevice* device, const void* argument);
void EmitTextFontObject(ContentElement* e, PDFDevice* device, void* argument);
int32_t TextFontObjectsEqual(const ContentElement* a, const ContentElement* b);
bool TextFontStillCurrent(const ContentElement* current, const void* request);
// Kind 64: every recorded text element written with the element's objects.
void EmitCharPathElement(ContentElement* e, PDFDevice* device, void* argument);
void ReleaseCharPathElement(ContentElement* e);
void CharPathClassInit(ContentElementClass* c);
// A clip part made by charpath: its recorded text written in render mode 7;
// false when the recording holds no text.
bool EmitCharPathClip(ClientRecord* recording, PDFDevice* device);
