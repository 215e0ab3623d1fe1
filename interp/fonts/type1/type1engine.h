// The Type 1 engine's procedure table: instances, outline and metrics builds, status machine.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/engine.h"

struct OutlineBlock;

constexpr uint32_t kType1EngineVersion = 103;

// Fills the table; 0.
int32_t RegisterType1Rasterizer(FontEngineProcs* table);

// The engine options word (mode flags of every build).
int32_t Type1EngineOptions();

// The answer is kEngineDone or the reason for the refusal. A created instance is given back with
// DestroyInstance, using the same callbacks and client.
int32_t CreateInstance(const void* description, const Fixed* matrix, const Fixed* weights, const int32_t* options,
                       FontProgramCallbacks* callbacks, void** instance, void* client);
int32_t DestroyInstance(void* instance, FontProgramCallbacks* callbacks, void* client);
// kEngineBusy is the answer of a build that worked; other answers are failures and leave the
// instance idle, except that kEngineWrongState leaves the state as it was.
int32_t BuildOutline(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result,
                     const OutlineSink* sink, int32_t flags, void* client);
int32_t BuildMetrics(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result, void* client);
int32_t GetEngineLimits(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e);
int32_t SetDesignWeights(const Fixed* weights, int32_t count, void* instance);
// Returns the x that is also stored in out.
Fixed TransformGlyphPoint(void* instance, Fixed x, Fixed y, FixedPoint* out);
// The status calls return a finished instance to idle, so one of them belongs between two builds.
int32_t TakeStatus(void* instance);
int32_t WaitStatus(void* instance);
int32_t CheckStatus(void* instance);
int32_t WaitCheck(void* instance);
int32_t ResetInstance(void* instance);
int32_t QueryFeature(int32_t feature);
