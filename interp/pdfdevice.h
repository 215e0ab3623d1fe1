// The PDF output's tables as the interpreter sees them: the 14 class operations, the 17 drawing procedures of a PDF device and the operand records the drawing procedures are handed; every call is null-checked.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"

struct ColorRecord;
struct DeviceRecord;
struct GlyphRef;
struct ImageRecord;
struct PathRecord;
struct StreamRecord;
struct StrokeParams;
struct TransferTables;
// The PDF output's device record; its first field is its PDFDeviceProcs.
struct PDFDevice;
using PDFFormRef = void*;
using PDFPatternRef = void*;

// The Type 3 glyph values the font cache hands over with BeginPDFType3Glyph.
struct PDFType3GlyphInfo {
  PSObject procedure;
  PSObject selector;
  const Matrix* savedMatrix;
  const float* metrics;  // 10 reals
  int32_t setCacheDevice2;
  const Matrix* matrix;
  int32_t charWidth;  // made by setcharwidth: a glyph of its own colours, its box unknown
};

// What a mark is painted with, read from the current graphics state by the
// slot's caller just before the call and valid for that call only. The
// pointers are the graphics state's own records: the state keeps them alive
// and reachable by the collector while the call runs; a writer that keeps
// a path or a clip beyond the call keeps a copy.
struct PDFPaintOperands {
  PathRecord* path;          // the path a fill or stroke paints; elsewhere the current path (a charpath's recording)
  const Matrix* ctm;
  PathRecord* clip;          // the clip path
  int32_t clipSerial;        // 0 after initclip
  float flatness;
  ColorRecord* color;        // the current colour, in its colour space
  const StrokeParams* line;  // strokes and stroked text; null otherwise
  int32_t inCharPath;
  // What an ExtGState of the mark holds.
  int32_t strokeAdjust;
  int32_t overprint;
  int32_t halftonePhase[2];
  int32_t halftoneId;                   // -1 without a halftone
  int32_t transferId;                   // of the rendered transfer; -1 without one
  const TransferTables* transferTables;  // of the rendered transfer; null without
};

// A glyph's operands: the mark's (no line state), and readers of what only
// a new text font object needs: its font's stroking and the line state to
// stroke it with. Reading the line costs, and tells a form being cached
// that it depends on it, so the writer asks only when it strokes text.
struct PDFGlyphOperands {
  const PDFPaintOperands* paint;
  // 2 and the StrokeWidth (0 when absent) for a PaintType 2 font; else 0
  // and the width untouched.
  int32_t (*fontStroking)(const GlyphRef* glyph, float* strokeWidth);
  void (*readLine)(StrokeParams* out);
  // 1 when nothing ran between the glyph's offer and its show (it came
  // from the glyph cache): the writer may show it as it took it.
  int32_t sameAsOffered;
};

// The PDF output's operations, in slot order; any slot may be null.
struct PDFDeviceClass {
  int32_t (*PDFDeviceIsActive)();                                                            // 0
  int32_t (*RegisterPDFFont)(const PSObject& key, const PSObject& font, int32_t fontType);     // 1
  void (*ClearCurrentPDFDevice)(DeviceRecord* device);                                        // 2
  void (*SelectPDFDevice)(DeviceRecord* device);                                              // 3
  PDFDevice* (*CreatePDFPageDevice)(DeviceRecord* device);                                    // 4
  PDFDevice* (*BeginPDFForm)(const PSObject& form, const Matrix* matrix);                     // 5
  PDFFormRef (*EndPDFForm)(PDFDevice* form, const PSObject& formDict);                        // 6
  void (*AbortPDFForm)(PDFDevice* form);                                                      // 7
  PDFDevice* (*BeginPDFPattern)(const PSObject& pattern, const Matrix* inverseDefault,
                                const Matrix* patternMatrix);                                 // 8
  PDFPatternRef (*EndPDFPattern)(PDFDevice* pattern, const PSObject& patternDict);            // 9
  void (*AbortPDFPattern)(PDFDevice* pattern);                                                // 10
  PDFDevice* (*BeginPDFType3Glyph)(DeviceRecord* cacheDevice, const PDFType3GlyphInfo* glyph); // 11
  void (*EndPDFType3Glyph)(PDFDevice* glyph);                                                 // 12
  void (*DestroyPDFDevice)(PDFDevice* device);                                                // 13
};
static_assert(sizeof(PDFDeviceClass) == 14 * sizeof(void*));

// The drawing procedures of a PDF device, in slot order; any slot may be null.
struct PDFDeviceProcs {
  int32_t (*PDFOutputPage)(PDFDevice* pdf, DeviceRecord* device, int32_t copypage, int32_t copies);   // 0
  void (*PDFErasePage)(PDFDevice* pdf);                                                               // 1
  void (*PDFEnterBeginPage)(PDFDevice* pdf);                                                          // 2
  void (*PDFLeaveBeginPage)(PDFDevice* pdf);                                                          // 3
  void (*PDFFill)(PDFDevice* pdf, int32_t evenOdd, const PDFPaintOperands* paint);                    // 4
  // The rectangle is in the user space of paint->ctm.
  void (*PDFRectFill)(PDFDevice* pdf, float x, float y, float width, float height,
                      const PDFPaintOperands* paint);                                                 // 5
  void (*PDFStroke)(PDFDevice* pdf, const PDFPaintOperands* paint);                                   // 6
  // 0: the glyph is text (the glyph cache may serve it); 1: it is text and
  // must be built for the output to see its build; 2: it cannot be text,
  // its build draws it as paths.
  int32_t (*PDFGlyphAsText)(PDFDevice* pdf, const GlyphRef* glyph, int32_t first,
                            const PDFPaintOperands* paint);                                           // 7
  void (*PDFShowGlyph)(PDFDevice* pdf, const GlyphRef* glyph, float x, float y, int32_t first,
                       int32_t writingModeOffset, const PDFGlyphOperands* glyphOperands);             // 8
  void (*PDFShowNamedGlyph)(PDFDevice* pdf, const GlyphRef* glyph, const PSObject& font, int32_t code);  // 9
  void (*PDFImage)(PDFDevice* pdf, ImageRecord* image, int32_t unused, int32_t rowsDone,
                   const Matrix* imageMatrix, const PDFPaintOperands* paint);                         // 10
  void (*PDFExecForm)(PDFDevice* pdf, PDFFormRef form, const PDFPaintOperands* paint);                // 11
  PDFDevice* (*PDFSuppressMarks)(PDFDevice* pdf);                                                     // 12
  void (*PDFResumeMarks)(PDFDevice* pdf);                                                             // 13
  int32_t (*PDFDSCComment)(PDFDevice* pdf, StreamRecord* stream, int32_t secondByte);                // 14
  void (*PDFRecordCharPath)(PDFDevice* pdf, void** clientSlot);                                       // 15
  void (*PDFSetScreen)(PDFDevice* pdf, int32_t halftoneId, double frequency, double angle,
                       const PSObject& spot);                                                         // 16
};
static_assert(sizeof(PDFDeviceProcs) == 17 * sizeof(void*));

// Installed by the PDF output at start-up; null until then.
extern const PDFDeviceClass* g_pdfDeviceClass;
// The current PDF device, null when none.
extern PDFDevice* g_currentPDFDevice;

// The procedures a PDF device carries at its start.
inline const PDFDeviceProcs* PDFProcsOf(const PDFDevice* d) { return reinterpret_cast<const PDFDeviceProcs*>(d); }

// --- class operations: called only when the table and the slot are present ---------

inline int32_t PDFClassIsActive() {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && c->PDFDeviceIsActive ? c->PDFDeviceIsActive() : 0;
}
inline int32_t PDFClassRegisterFont(const PSObject& key, const PSObject& font, int32_t fontType) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && c->RegisterPDFFont ? c->RegisterPDFFont(key, font, fontType) : 0;
}
inline void PDFClassClearCurrent(DeviceRecord* device) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  if (c && c->ClearCurrentPDFDevice) c->ClearCurrentPDFDevice(device);
}
inline void PDFClassSelect(DeviceRecord* device) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  if (c && c->SelectPDFDevice) c->SelectPDFDevice(device);
}
inline PDFDevice* PDFClassCreatePageDevice(DeviceRecord* device) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && c->CreatePDFPageDevice ? c->CreatePDFPageDevice(device) : nullptr;
}
inline PDFDevice* PDFClassBeginForm(const PSObject& form, const Matrix* m) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && c->BeginPDFForm ? c->BeginPDFForm(form, m) : nullptr;
}
inline PDFFormRef PDFClassEndForm(PDFDevice* form, const PSObject& dict) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && form && c->EndPDFForm ? c->EndPDFForm(form, dict) : nullptr;
}
inline void PDFClassAbortForm(PDFDevice* form) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  if (c && form && c->AbortPDFForm) c->AbortPDFForm(form);
}
inline PDFDevice* PDFClassBeginPattern(const PSObject& pattern, const Matrix* inv, const Matrix* m) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && c->BeginPDFPattern ? c->BeginPDFPattern(pattern, inv, m) : nullptr;
}
inline PDFPatternRef PDFClassEndPattern(PDFDevice* pattern, const PSObject& dict) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && pattern && c->EndPDFPattern ? c->EndPDFPattern(pattern, dict) : nullptr;
}
inline void PDFClassAbortPattern(PDFDevice* pattern) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  if (c && pattern && c->AbortPDFPattern) c->AbortPDFPattern(pattern);
}
inline PDFDevice* PDFClassBeginType3Glyph(DeviceRecord* cacheDevice, const PDFType3GlyphInfo* glyph) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  return c && c->BeginPDFType3Glyph ? c->BeginPDFType3Glyph(cacheDevice, glyph) : nullptr;
}
inline void PDFClassEndType3Glyph(PDFDevice* glyph) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  if (c && glyph && c->EndPDFType3Glyph) c->EndPDFType3Glyph(glyph);
}
inline void PDFClassDestroy(PDFDevice* device) {
  const PDFDeviceClass* c = g_pdfDeviceClass;
  if (c && device && c->DestroyPDFDevice) c->DestroyPDFDevice(device);
}

// --- procedures of the current device: called only when the device and the
// slot are present ----------------------------------------------------------------

inline const PDFDeviceProcs* CurrentPDFProcs() {
  return g_currentPDFDevice ? PDFProcsOf(g_currentPDFDevice) : nullptr;
}
inline int32_t PDFOutputPage(DeviceRecord* device, int32_t copypage, int32_t copies) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  return p && p->PDFOutputPage ? p->PDFOutputPage(g_currentPDFDevice, device, copypage, copies) : 0;
}
inline void PDFErasePage() {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFErasePage) p->PDFErasePage(g_currentPDFDevice);
}
inline void PDFEnterBeginPage() {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFEnterBeginPage) p->PDFEnterBeginPage(g_currentPDFDevice);
}
inline void PDFLeaveBeginPage() {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFLeaveBeginPage) p->PDFLeaveBeginPage(g_currentPDFDevice);
}
inline void PDFFill(int32_t evenOdd, const PDFPaintOperands* paint) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFFill) p->PDFFill(g_currentPDFDevice, evenOdd, paint);
}
inline void PDFRectFill(float x, float y, float width, float height, const PDFPaintOperands* paint) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFRectFill) p->PDFRectFill(g_currentPDFDevice, x, y, width, height, paint);
}
inline void PDFStroke(const PDFPaintOperands* paint) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFStroke) p->PDFStroke(g_currentPDFDevice, paint);
}
inline int32_t PDFGlyphAsText(const GlyphRef* glyph, int32_t first, const PDFPaintOperands* paint) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  return p && p->PDFGlyphAsText ? p->PDFGlyphAsText(g_currentPDFDevice, glyph, first, paint) : 0;
}
inline void PDFShowGlyph(const GlyphRef* glyph, float x, float y, int32_t first, int32_t writingModeOffset,
                         const PDFGlyphOperands* glyphOperands) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFShowGlyph) p->PDFShowGlyph(g_currentPDFDevice, glyph, x, y, first, writingModeOffset, glyphOperands);
}
inline void PDFShowNamedGlyph(const GlyphRef* glyph, const PSObject& font, int32_t code) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFShowNamedGlyph) p->PDFShowNamedGlyph(g_currentPDFDevice, glyph, font, code);
}
inline void PDFImage(ImageRecord* image, int32_t unused, int32_t rowsDone, const Matrix* imageMatrix,
                     const PDFPaintOperands* paint) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFImage) p->PDFImage(g_currentPDFDevice, image, unused, rowsDone, imageMatrix, paint);
}
inline void PDFExecForm(PDFFormRef form, const PDFPaintOperands* paint) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFExecForm) p->PDFExecForm(g_currentPDFDevice, form, paint);
}
// Answers the device given (unchanged when the slot is empty).
inline PDFDevice* PDFSuppressMarks() {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  return p && p->PDFSuppressMarks ? p->PDFSuppressMarks(g_currentPDFDevice) : g_currentPDFDevice;
}
inline void PDFResumeMarks() {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFResumeMarks) p->PDFResumeMarks(g_currentPDFDevice);
}
// Answers nonzero when the device consumed the comment.
inline int32_t PDFDSCComment(StreamRecord* stream, int32_t secondByte) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  return p && p->PDFDSCComment ? p->PDFDSCComment(g_currentPDFDevice, stream, secondByte) : 0;
}
// The scanner offers comments only while DSC processing is on.
inline bool PDFWantsDSCComments() {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  return p && p->PDFDSCComment;
}
inline void PDFRecordCharPath(void** clientSlot) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFRecordCharPath) p->PDFRecordCharPath(g_currentPDFDevice, clientSlot);
}
inline void PDFSetScreen(int32_t halftoneId, double frequency, double angle, const PSObject& spot) {
  const PDFDeviceProcs* p = CurrentPDFProcs();
  if (p && p->PDFSetScreen) p->PDFSetScreen(g_currentPDFDevice, halftoneId, frequency, angle, spot);
}
