// Glyph references and show contexts: the record of one show, its glyph buffer, the context stack and its clean-up.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"
#include "interp/packed.h"

struct DeviceRecord;
struct GlyphRecord;
struct MadeFont;
struct ReadyFont;

// A glyph to be shown: its font, ready font, character code and key.
struct GlyphRef {
  MadeFont* font;
  ReadyFont* readyFont;
  int32_t code;  // -1 a substitute chosen by name, -2 a glyph of glyphshow
  uint32_t key;  // bits 8-31 the selector (name index + 0x10000, or a CID); bits 0-7 the byte count
};

constexpr int32_t kGlyphCodeSubstitute = -1;
constexpr int32_t kGlyphCodeDirect = -2;
constexpr uint32_t kKeyByName = 0x10000;
inline uint32_t GlyphSelector(const GlyphRef* g) { return g->key >> 8; }
inline bool SelectsByName(uint32_t key) { return (key >> 8) >= kKeyByName; }

// A base font's buffer entry: the root's fonts are implied.
struct BaseGlyphEntry {
  int32_t code;
  uint32_t key;
};

constexpr uint32_t kCompositeGlyphs = 66;
constexpr uint32_t kBaseGlyphs = 132;
constexpr uint32_t kFontLevels = 6;

// Flags of a show context.
constexpr uint32_t kShowWidthCharMask = 0xFFFF;
constexpr uint32_t kShowMetricsOnly = 1u << 16;
constexpr uint32_t kShowWidth = 1u << 17;
constexpr uint32_t kShowLetter = 1u << 18;
constexpr uint32_t kShowKShow = 1u << 19;
constexpr uint32_t kShowXNumbers = 1u << 20;
constexpr uint32_t kShowYNumbers = 1u << 21;
constexpr uint32_t kShowCShow = 1u << 22;
constexpr uint32_t kShowReals = 1u << 23;
constexpr uint32_t kShowInProcedure = 1u << 24;
constexpr uint32_t kShowStaticFree = 1u << 25;
constexpr uint32_t kShowGlyphOffset = 1u << 26;
constexpr uint32_t kShowCompositeBuffer = 1u << 27;
constexpr uint32_t kShowRedecode = 1u << 28;
constexpr uint32_t kShowCMap = 1u << 29;
constexpr uint32_t kShowHoldsBuildFonts = 1u << 30;
constexpr uint32_t kShowNameLock = 1u << 31;

constexpr uint32_t kNoEscapeByte = 300;

// What the PDF output makes of the glyph being built (the show context's
// pdfGlyph): not offered (no PDF output, metrics only); text from the
// glyph cache or a build; text whose build the output must see (a Type 3
// procedure it records); not text at all: the build draws it as paths.
constexpr int32_t kPDFGlyphNotOffered = -1;
constexpr int32_t kPDFGlyphText = 0;
constexpr int32_t kPDFGlyphRecord = 1;
constexpr int32_t kPDFGlyphPaths = 2;

struct ShowContext;
using PerGlyphProc = int32_t (*)(ShowContext* s);

struct ShowContext {
  ShowContext* enclosing;
  PSObject source;
  PSObject procedure;
  FloatPoint widthDelta;
  FloatPoint letterDelta;
  FixedPoint widthDeltaFixed;
  FixedPoint letterDeltaFixed;
  uint32_t flags;
  NumberSequenceCursor numbers;
  int32_t writingModeOffset;  // 0 horizontal, 16 vertical
  Fixed numberBound;
  Fixed numberMatrix[4];
  DeviceRecord* patternDevice;
  const uint8_t* stringCursor;
  uint32_t glyphCursor;  // index of the next buffer entry to show
  MadeFont* fontStack[kFontLevels];
  ReadyFont* readyStack[kFontLevels];
  uint32_t bytesLeft;
  uint32_t capacity;
  uint32_t glyphCount;
  int32_t pendingCode;
  int32_t pendingFont;
  uint32_t escapeByte;
  uint32_t secondEscapeByte;
  uint32_t depth;
  uint32_t baseLevel;
  int32_t levelOffset[kFontLevels];
  int32_t pendingState;  // 0 none, 1 after an escape selection, 2 after a mapping step
  uint32_t pendingBytes;  // bytes of the mapping step of the pending code
  uint32_t pendingResume; // the next code is the pending code, at the pushed level
  FloatPoint point;
  FixedPoint pointFixed;
  PerGlyphProc perGlyph;
  const Matrix* type3Matrix;
  PSObject type3Selector;
  PSObject type3Procedure;
  uint32_t deviceByte;
  int32_t firstGlyph;
  int32_t pdfGlyph;  // kPDFGlyph..., for the glyph being built
  int32_t cacheCandidate;  // set by the device when the glyph is to be cached
  int32_t glyphBuilt;
  Fixed horizontal[4];  // w0, then the cache origin
  Fixed vertical[4];    // w1, then v
  FloatPoint advance;
  FloatPoint glyphOffset;
  DeviceRecord* glyphCacheDevice;
  void* buildRecord;
  GlyphRef* glyphInProcedure;
  union {
    GlyphRef refs[kCompositeGlyphs];
    BaseGlyphEntry base[kBaseGlyphs];
  } buffer;
};

// The current show context (null when no show runs).
ShowContext* CurrentShowContext();
// Takes a free context (the static one, else a pool record), zeroes its
// fields, copies the device byte, sets the first-glyph value and pushes it.
ShowContext* PushShowContext();
// Pops the top context and gives it back.
void PopShowContext(ShowContext* s);
// Runs work in a fresh context: popped on success, AbortShow and raised
// again on error.
template <class Work>
void RunShow(Work&& work);

void ReleaseShowFonts(ShowContext* s);
void AbortShow(ShowContext* s);
// Gives back the pattern cell device a show holds.
void ReleaseShowPatternDevice(ShowContext* s);
// The glyph of buffer entry i of a context.
GlyphRef BufferGlyph(ShowContext* s, uint32_t i);
// Pool records in use (the static context not counted).
uint32_t ShowContextsInUse();
bool StaticShowContextFree();

void GetGlyphKeyObject(const GlyphRef* g, PSObject* out);
void GetGlyphFontObject(const GlyphRef* g, PSObject* out);
// The glyph's font matrix times its ready font's matrix; answers 1 when
// the rounded translation of that product is not zero.
int32_t GetGlyphSpaceMatrix(const GlyphRef* g, Matrix* out);

// The glyphs-in-use record the glyph cache reads during a flush: the ready
// font of the running show's root.
struct GlyphsInUse {
  uint32_t count;
  ReadyFont* ready;
};
GlyphsInUse* ShowGlyphsInUse();

void InitShowStatics(InitReason reason);
void InitShowContexts(InitReason reason);

#include "interp/base/errors.h"

template <class Work>
void RunShow(Work&& work) {
  ShowContext* s = PushShowContext();
  HandlerFrame f;
  if (!RunProtected(f, [&] { work(s); })) {
    AbortShow(s);
    Reraise(f);
  }
  PopShowContext(s);
}
