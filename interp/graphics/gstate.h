// The graphics state record, the per-context chain bookkeeping, the accessors other subsystems read it through, and the current-matrix functions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/regions.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/showcontext.h"

struct ColorRecord;
struct ColorRenderingRecord;
struct DeviceRecord;
struct FormDependencyRecord;
struct HalftoneRecord;
struct TransferRecord;
struct TransferTables;

// Bits of GState::flags.
constexpr uint32_t kGSCharPath = 0x1;
constexpr uint32_t kGSCacheDevice = 0x2;
constexpr uint32_t kGSSaveMarked = 0x4;
constexpr uint32_t kGSStrokeAdjust = 0x8;
constexpr uint32_t kGSArcAdjust = 0x10;
constexpr uint32_t kGSOverprint = 0x20;
constexpr uint32_t kGSLineCapShift = 6;
constexpr uint32_t kGSLineJoinShift = 8;
constexpr uint32_t kGSLineCapMask = 0x3u << kGSLineCapShift;
constexpr uint32_t kGSLineJoinMask = 0x3u << kGSLineJoinShift;

// The graphics state. Plain data: copies share the sub-records by count.
struct GState {
  uint32_t vmHeader;  // the VM record header when this is a gstate object's body
  Matrix ctm;
  Matrix defaultMatrix;
  MadeFont* madeFont;
  ReadyFont* readyFont;
  PSObject font;
  PSObject rootFont;
  PathRecord path;
  PathRecord clipPath;
  int32_t clipSerial;
  // In a Type 3 glyph the PDF output records (PDFGlyphKeepsOwnClip), the
  // clip its procedure made, which the cache box that bounds clipPath does
  // not cut; clipSerial 0 there means no clip at all.
  PathRecord glyphClip;
  FloatPoint currentPoint;  // device space
  float lineWidth;
  float miterLimit;
  uint32_t strokeCache;  // the stroker's; cleared when the width or matrix changes, not by rotation
  PSObject dashArray;
  float dashOffset;
  ColorRecord* color;
  HalftoneRecord* halftone;
  TransferRecord* transfer;
  TransferRecord* renderedTransfer;
  ColorRenderingRecord* colorRendering;
  float flatness;
  int32_t halftonePhaseX;
  int32_t halftonePhaseY;
  DeviceRecord* device;
  uint32_t flags;
  float strokeReserved;
  GState* next;
  uint32_t hostWord;  // the graphics-state hook's
};
static_assert(offsetof(GState, vmHeader) == 0, "a gstate object's record header is the state's first word");

// The graphics package's per-context statics block.
struct GStateChain {
  uint16_t saveMarks;  // marked states pushed by save that are still on the chain
  int32_t depth;       // states in the chain, at most kMaxGStateDepth
  GState* current;
  GState* savedState;  // while the context is switched out
  FormDependencyRecord* savedDependency;
  DeviceRecord* beginPageDevice;  // the device whose BeginPage ran last
  int32_t pageCount;
  int32_t inBeginPage;  // BeginPage or EndPage is running
  int32_t maxUPathItem; // the user parameter of the user-path cache
  int32_t collecting;   // the region collector's switch
  RegionList* collectedHead;
  RegionList* collectedTail;
  void* charPathRecording;
  int32_t restoreChangedDevice;  // the last step of a restore changed the device
  int32_t maxScreenItem;         // the user parameters of halftones
  int32_t accurateScreens;
  int32_t maxFormItem;           // the user parameters of the form and pattern caches
  int32_t maxPatternItem;
};

constexpr int32_t kMaxGStateDepth = 32;

// The current state and the current context's chain.
extern GState* g_gstate;
extern GStateChain* g_gstateChain;

// The optional hook that owns the host word: called with its address and
// +1 (a copy), -1 (a release) or 0 (initgraphics).
using GStateHook = void (*)(uint32_t* hostWord, int32_t delta);
void SetGStateHook(GStateHook hook);
void CallGStateHook(GState* state, int32_t delta);

// --- accessors (the current state) -------------------------------------------------------------

inline PathRecord* GetGStatePath() { return &g_gstate->path; }
inline PathRecord* GetGStateClip() { return &g_gstate->clipPath; }
inline int32_t GetClipSerial() { return g_gstate->clipSerial; }
inline int32_t InCharPath() { return (g_gstate->flags & kGSCharPath) ? 1 : 0; }
inline const Matrix* GetCTMRef() { return &g_gstate->ctm; }
inline void GetCTM(Matrix* out) { *out = g_gstate->ctm; }
inline void GetFlatness(float* out) { *out = g_gstate->flatness; }
inline int32_t GetOverprint() { return (g_gstate->flags & kGSOverprint) ? 1 : 0; }
inline int32_t GetStrokeAdjust() { return (g_gstate->flags & kGSStrokeAdjust) ? 1 : 0; }
inline ColorRecord* GetCurrentColor() { return g_gstate->color; }
inline DeviceRecord* GetGStateDevice() { return g_gstate->device; }
TransferRecord* GetRenderedTransfer();
int32_t GetRenderedTransferID();
TransferTables* GetRenderedTransferTables();
int32_t GetTransferAtOne();
void DeviceDefaultMatrix(DeviceRecord* device, Matrix* out);
void DeviceInitialClip(DeviceRecord* device, int32_t box[4]);
// The identifier word of the current halftone record (-1 when none).
int32_t GetHalftoneID();
// Runs currenthalftone, pops the dictionary it pushed (typecheck otherwise)
// and answers the halftone record's dictionary object.
const PSObject* GetHalftoneDict();
// The dictionary of the colour-rendering record; null when none was set.
const PSObject* GetColorRenderingDict();
// Red, green, blue and gray of the operators' transfer record; the default
// procedure four times without one.
void GetColorTransferProcs(PSObject* red, PSObject* green, PSObject* blue, PSObject* gray);
void GetBlackGeneration(PSObject* out);
void GetUndercolorRemoval(PSObject* out);
void GetHalftonePhase(int32_t* x, int32_t* y);
// The empty executable procedure the transfer accessors answer.
PSObject DefaultProcedure();

// The procedure with the inputs pushed, run to completion; its error is
// raised again; the results popped as numbers.
void EvalProcOneToOne(const PSObject& proc, float x, float* out);
void EvalProcTwoToOne(const PSObject& proc, float x, float y, float* out);
void EvalProcOneToN(const PSObject& proc, float x, int32_t n, float* out);

// --- the current matrix --------------------------------------------------------------------------

// Each drops the ReadyFont; SetCTM, ConcatCTM and ScaleCTM clear the stroke
// cache word, RotateCTM keeps it, TranslateCTM touches neither.
void SetCTM(const Matrix* m);
void ConcatCTM(const Matrix* m);  // ctm := m x ctm
void TranslateCTM(float tx, float ty);
void ScaleCTM(float sx, float sy);
void RotateCTM(float degrees);
void SetDefaultMatrix(const Matrix* m);
// initmatrix (also its operator handler).
void InitMatrixOperator();
void UserToDevice(float x, float y, FloatPoint* out);
void UserToDeviceDelta(float dx, float dy, FloatPoint* out);
// undefinedresult for a singular matrix.
void DeviceToUser(float x, float y, FloatPoint* out);
void DeviceToUserDelta(float dx, float dy, FloatPoint* out);
void DTransformAndOffset(float dx, float dy, const Matrix* m, const FloatPoint* offset, FloatPoint* out);

// --- the clip -------------------------------------------------------------------------------------

RegionList* GetClipRegion();
PathRecord* GetClipBBox();
// 0 for an empty clip, else whether it is one axis-parallel rectangle.
int32_t IsClipRectangular();
inline bool IsPathReference(const PathRecord* p) { return PathKind(p) == kPathKindReference; }
PathRecord* GetReferencedPath(PathRecord* p);

// --- glyphs and fonts -------------------------------------------------------------------------------

inline int32_t GetGlyphCharCode(const GlyphRef* g) { return g->code; }
inline uint32_t GetGlyphKeyFlags(const GlyphRef* g) { return g->key & 0xFF; }
// 2 and the StrokeWidth (0 when absent) for a PaintType 2 font; else 0 and
// the destination untouched.
int32_t GetFontStrokeInfo(const PSObject& font, float* strokeWidth);

// --- operators --------------------------------------------------------------------------------------

void CurrentMatrixOperator();
void DefaultMatrixOperator();
void SetMatrixOperator();
void ConcatOperator();
void CurrentPointOperator();

// Module initialisation: reason 1 builds the default procedure.
void InitGStateAccessors(InitReason reason);
