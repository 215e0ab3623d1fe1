// The TrueType engine: the FontEngineProcs of version 100 over the scaler, its instances and its records.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/engine.h"

constexpr uint32_t kTrueTypeEngineVersion = 100;

// The data slot's operations (the slot gets a request as its client).
constexpr int32_t kSfntGetBytes = 3;
constexpr int32_t kSfntReleaseBytes = 4;
// What the data slot is asked: length 0 asks for the glyph whose index is
// offset and is answered with its length. The engine's client rides along.
struct SfntRequest {
  uint32_t offset;
  uint32_t length;
  const uint8_t* data;
  void* client;
};

// Glyph selector: kind 0 a character code, kind 1 a glyph index.
struct TrueTypeSelector {
  int32_t kind;
  int32_t value;
};

// A buffer the caller lends and grows through the callbacks' growBuffer.
struct TrueTypeBuffer {
  void* data;
  uint32_t size;
};

// The caller's bitmap: grown through the callbacks' resize slot when too small.
struct TrueTypeBitmap {
  uint8_t* data;
  uint32_t capacity;
  int32_t rowBytes;
  int32_t originX, originY;  // whole pixels
  int32_t width, height;
};

// The caller's glyph result record (16.16 values).
struct TrueTypeGlyphResult {
  TrueTypeBuffer* buffers;  // glyph work, bitmap, crossings, dropout crossings
  FixedPoint sideBearing;   // character space
  FixedPoint advance;
  int32_t metricsKind;  // 0 the font's; 1, 2, 4 the caller's (see ApplyGlyphMetrics)
  FixedPoint deviceSideBearing;
  FixedPoint deviceAdvance;
  FixedPoint originShift;
  Fixed box[4];  // outline builds: x min, y min, x max, y max of every point passed;
                 // bitmap builds: left, top, right, bottom
  int32_t unhinted;  // set by a build whose glyph program failed: the glyph was loaded without grid fitting
};

struct TrueTypeInstance {
  uint32_t id;
  Fixed matrix[9];  // rows (a, -b, tx), (c, -d, -ty), (0, 0, 1.0 in 2.30)
  uint8_t* directory;
  int32_t directoryLength;
  int32_t transformPending;
  int32_t fitRefused;  // the transformation step failed: glyphs load without grid fitting
  int16_t deviceFactorX, deviceFactorY;
  Fixed nominalPointSize;
  Fixed meanDeviceFactor;
  uint32_t glyphWorkSize;
  int16_t status;
  void* fontWork;
  uint32_t fontWorkSize;
  void* dataClient;  // the client given at creation: every data request carries it
};

// Fills the table and allocates the scaler's permanent blocks: 0, -4 when
// an allocation fails, -2 when the scaler refuses to start.
int32_t RegisterTrueTypeRasterizer(FontEngineProcs* table, const TrueTypeConfig* config, int32_t zero);

int32_t CreateTrueTypeInstance(const void* description, const Fixed* matrix, const Fixed* weights,
                               const int32_t* options, FontProgramCallbacks* callbacks, void** instance, void* client);
int32_t DestroyTrueTypeInstance(void* instance, FontProgramCallbacks* callbacks, void* client);
int32_t GetTrueTypeMetrics(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result, void* client);
int32_t BuildTrueTypeBitmap(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result, void* bitmap,
                            void* client);
int32_t BuildTrueTypeOutline(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result,
                             const OutlineSink* sink, int32_t flags, void* client);
int32_t GetTrueTypeLimits(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e);
Fixed TransformTrueTypePoint(void* instance, Fixed x, Fixed y, FixedPoint* out);
int32_t ReleaseTrueTypeEngine();
int32_t TakeTrueTypeStatus(void* instance);
int32_t WaitTrueTypeStatus(void* instance);
int32_t CheckTrueTypeStatus(void* instance);
int32_t WaitTrueTypeCheck(void* instance);
int32_t ResetTrueTypeInstance(void* instance);
int32_t QueryTrueTypeFeature(int32_t feature);

// The identifier of the instance whose font the scaler holds (0: none).
uint32_t CurrentTrueTypeInstance();
// Loads of a font into the scaler since start-up.
uint32_t TrueTypeFontLoads();

// Start-up without the table: the permanent blocks through config.
int32_t StartTrueTypeEngine(const TrueTypeConfig* config);
