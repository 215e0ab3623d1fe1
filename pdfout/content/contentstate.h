// Page content state: the per-device display list of pending marks, the shared graphics-state objects and what each "q" level has written.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/pdfdevice.h"
#include "pdfout/content/colorops.h"
#include "pdfout/content/tokens.h"
#include "pdfout/resources/pooledobjects.h"

struct PDFDevice;
struct StreamRecord;

// Kind bits of the fifteen classes.
enum : uint32_t {
  kElementImage = 0x1,
  kElementPath = 0x2,
  kElementText = 0x4,
  kElementRectFill = 0x8,
  kElementForm = 0x10,
  kElementPSXObject = 0x20,
  kElementCharPath = 0x40,
  kElementMarkedContent = 0x80,
  kObjectFillColor = 0x100,
  kObjectLineState = 0x200,
  kObjectExtGState = 0x400,
  kObjectTextLineState = 0x800,
  kObjectClip = 0x1000,
  kObjectTextFont = 0x2000,
  kObjectTextMatrix = 0x4000,
};
constexpr int32_t kContentClassCount = 15;

// What one "q" level has written; each object field holds one reference.
struct ContentLevel {
  ContentElement* fillColor;
  ContentElement* lineState;
  ContentElement* textFont;
  ContentElement* textMatrix;  // the level's own object; contents copied
  ContentElement* clip;
  ContentElement* extGState;
  float flatness;  // 0 when none was written
};

struct PDFPageContentState {
  ContentElement* head;
  ContentElement* tail;
  ContentElement* objectsHead;
  ContentElement* objectsTail;
  PDFDevice* device;
  ContentElement* textMatrices[3];
  // The current object of each kind (one reference each).
  ContentElement* fillColor;
  ContentElement* lineState;  // kinds 512 and 2048 share the slot
  ContentElement* textFont;
  ContentElement* clip;
  ContentElement* extGState;
  ContentLevel levels[3];
  int32_t openLevels;  // 0 to 2
  int32_t pendingQ;    // a path wrote "q" and "cm" that the next mark may close
  Matrix pendingMatrix;
  int32_t textOpen;
  int32_t pendingCount;
  int32_t elementCount;
  int32_t pendingLimit;  // 10, or -1 for a charpath recording
  int32_t directionMode;
  int32_t directionCounts[4];  // by rotation -1, 1, 0, 2
  uint32_t refCount;           // holders of a charpath recording
  void* flushHooks;            // null: no hooks yet
  // The state's operations.
  void (*AddContentElement)(PDFPageContentState* s, ContentElement* e);
  ContentElement* (*GetContentGState)(PDFPageContentState* s, const ContentElementClass* c, const void* argument);
  ContentElement* (*LastContentElement)(PDFPageContentState* s, const ContentElementClass* c);
  ContentElement* (*FindContentElementForward)(PDFPageContentState* s, ContentElement* from, uint32_t mask);
  void (*RemoveContentElement)(PDFPageContentState* s, ContentElement* e);
  void (*FlushContentElements)(PDFPageContentState* s, int32_t mode, int32_t closeLevels);
  void (*DestroyPageContentState)(PDFPageContentState* s, int32_t writeFirst);
};

// Fill colour object (kind 256).
struct FillColorObject {
  ContentElement head;
  PDFColorValue* color;  // null when colour is not allowed
  PDFColorKey key;       // what the colour was last found current for
};

// Line state object (kinds 512 and 2048).
struct LineStateObject {
  ContentElement head;
  PDFColorValue* color;
  PDFColorKey key;
  float lineWidth;  // device value
  float miterLimit;
  float dash[11];
  int32_t dashCount;
  float dashOffset;
  Matrix matrix;
  uint32_t flags;  // cap bits 0-1, join bits 2-3
  float dashScale;
};

// Text matrix object flags.
constexpr uint32_t kTextWriteTm = 0x1;
constexpr uint32_t kTextWriteTc = 0x2;
constexpr uint32_t kTextWriteTw = 0x4;
constexpr uint32_t kTextWriteTD = 0x8;
constexpr uint32_t kTextPositionSet = 0x10;

// The text matrix object (kind 16384): what a level's text object last wrote.
struct TextMatrixObject {
  ContentElement head;
  Matrix matrix;  // the four entries of the last "Tm"
  float charSpacing;
  float wordSpacing;
  float leading;
  int32_t renderMode;
  FloatPoint lineStart;
  uint32_t textFlags;
};

// The argument of the stroked-text line state (kind 2048).
struct TextLineArgument {
  const PDFPaintOperands* paint;  // its line set
  float lineWidth;                // the font's stroke width on the page
};

// The classes, in kind order.
extern ContentElementClass g_imageClass, g_pathClass, g_textClass, g_rectFillClass, g_formUseClass,
    g_psXObjectClass, g_charPathClass, g_markedContentClass, g_fillColorClass, g_lineStateClass,
    g_extGStateClass, g_textLineStateClass, g_clipClass, g_textFontClass, g_textMatrixClass;
// The table handed to the pooled-object kinds (kind order 1, 2, 8, 4 ...).
extern ContentElementClass* const g_contentClasses[kContentClassCount];

// A new state (pending limit 10), or null with nothing kept.
PDFPageContentState* CreatePageContentState(PDFDevice* device);

// The operations (also reached through the record). Elements are made with
// one reference, which AddContentElement takes over. GetContentGState's
// argument is the mark's PDFPaintOperands for the fill colour, line state
// (its line set), clip and ExtGState kinds, a TextLineArgument for the
// stroked-text line state and a GlyphMapRequest for the text font.
void AddContentElement(PDFPageContentState* s, ContentElement* e);
ContentElement* GetContentGState(PDFPageContentState* s, const ContentElementClass* c, const void* argument);
ContentElement* LastContentElement(PDFPageContentState* s, const ContentElementClass* c);
ContentElement* FindContentElementForward(PDFPageContentState* s, ContentElement* from, uint32_t mask);
void RemoveContentElement(PDFPageContentState* s, ContentElement* e);
void FlushContentElements(PDFPageContentState* s, int32_t mode, int32_t closeLevels);
void FlushHalfContentElements(PDFPageContentState* s);
void DestroyPageContentState(PDFPageContentState* s, int32_t writeFirst);
void PushContentGState(PDFPageContentState* s);
void PopContentGState(PDFPageContentState* s);

// The content stream of the state's device.
StreamRecord* ContentStreamOf(const PDFPageContentState* s);
// Emits a graphics-state object through its class (null passes).
void EmitContentObject(ContentElement* object, PDFDevice* device, void* argument);
// Swaps a level field to the object (references kept right).
void SetLevelObject(ContentElement** field, ContentElement* object);

// The device line width and dash scale of a user line width under the
// matrix times the device matrix.
void DeviceLineWidth(const PDFDevice* device, const Matrix* ctm, float userWidth, float* width, float* dashScale);