// The font-engine procedure table, the outline sink and the callbacks through which an engine reaches its client.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"

// Engine result codes.
constexpr int32_t kEngineDone = 0;
constexpr int32_t kEngineBadArgument = -1;
constexpr int32_t kEngineFault = -2;
constexpr int32_t kEngineTransformRefused = -3;
constexpr int32_t kEngineNoMemory = -4;
constexpr int32_t kEngineBitmapDone = -5;
constexpr int32_t kEngineBitmapGrowFailed = -6;
constexpr int32_t kEngineAccentFailed = -8;
constexpr int32_t kEngineTransformTooLarge = -10;
constexpr int32_t kEngineNoCharstring = -11;
constexpr int32_t kEngineTranslationOutOfRange = -12;
constexpr int32_t kEngineBusy = -13;
constexpr int32_t kEngineIdle = -14;
constexpr int32_t kEngineWrongState = -15;
constexpr int32_t kEngineInProgress = -16;

struct FontProgramCallbacks;

// A rasterizer work buffer (grown through the callbacks).
struct WorkBuffer {
  void* data;
  uint32_t size;
};

// Outlines leave an engine through six procedures (any may be null); points
// are 16.16 device coordinates.
struct OutlineSink {
  void (*begin)(void* client);
  void (*moveTo)(const FixedPoint* p, void* client);
  void (*lineTo)(const FixedPoint* p, void* client);
  void (*curveTo)(const FixedPoint* current, const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* end,
                  void* client);
  void (*closePath)(void* client);
  void (*end)(void* client);
};

// Sixteen slots and a version word (103 the Type 1 engine, 100 the TrueType scaler).
struct FontEngineProcs {
  int32_t (*createInstance)(const void* description, const Fixed* matrix, const Fixed* weights,
                            const int32_t* options, FontProgramCallbacks* callbacks, void** instance, void* client);
  int32_t (*destroyInstance)(void* instance, FontProgramCallbacks* callbacks, void* client);
  int32_t (*buildBitmapInBuffer)(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result,
                                 void* client);
  int32_t (*buildBitmapInto)(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result,
                             void* bitmap, void* client);
  int32_t (*buildOutline)(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result,
                          const OutlineSink* sink, int32_t flags, void* client);
  int32_t (*buildMetrics)(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result, void* client);
  int32_t (*getEngineLimits)(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e);
  int32_t (*setDesignWeights)(const Fixed* weights, int32_t count, void* instance);
  Fixed (*transformGlyphPoint)(void* instance, Fixed x, Fixed y, FixedPoint* out);
  int32_t (*releasePermanentMemory)();
  int32_t (*takeStatus)(void* instance);
  int32_t (*waitStatus)(void* instance);
  int32_t (*checkStatus)(void* instance);
  int32_t (*waitCheck)(void* instance);
  int32_t (*resetInstance)(void* instance);
  int32_t (*queryFeature)(int32_t feature);
  uint32_t version;
};

// Eight procedure slots and the unit word that an instance's creation writes.
struct FontProgramCallbacks {
  // Slot 0 doubles as the work-buffer size query of font technologies:
  // an engine that asks for buffers answers its five preferred sizes.
  int32_t (*otherSubrs)(int32_t n, void* operands, void* client);
  int32_t (*growBuffer)(void* descriptor, uint32_t bytes, int32_t keep);
  int32_t (*fault)();
  void* reserved;
  void* (*allocate)(uint32_t bytes, void* client);
  void* (*resize)(void* block, uint32_t bytes, void* client);
  void (*free)(void* block, void* client);
  const uint8_t* (*fetch)(int32_t kind, int32_t index, uint32_t* length, void* client);
  Fixed unit;
};

// The TrueType scaler's configuration: the allocation and free procedures
// and words that stay zero.
struct TrueTypeConfig {
  void* (*allocate)(uint32_t size);
  void (*free)(void* block);
  uint32_t words[7];
};
