// Font technologies by FontType, the rasterizers' five work buffers and the default outline sink.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/fonts/engine.h"
#include "interp/initreason.h"

struct FontTechnology;
struct GlyphRef;

using CheckFontProc = int32_t (*)(FontTechnology* t, const PSObject& dict, int32_t key);
using BuildGlyphProc = void (*)(FontTechnology* t, GlyphRef* glyph);
using TechnologyProc = void (*)(FontTechnology* t, void* record);

struct FontTechnology {
  int32_t key;  // FontType; -1 for the default technology
  CheckFontProc checkFont;
  BuildGlyphProc buildGlyph;
  TechnologyProc describeFont;
  TechnologyProc releaseDescription;
  TechnologyProc spare;
  TechnologyProc prepareBuild;
  TechnologyProc finishBuild;
  FontEngineProcs* engine;
  FontProgramCallbacks* callbacks;
  float unitScale;
  uint32_t buildRecordSize;
  FontTechnology* next;
  // private bytes follow
  void* Private() { return this + 1; }
};

constexpr uint32_t kTechnologyBuckets = 7;
constexpr uint32_t kWorkBuffers = 5;

FontTechnology* NewFontTechnology(int32_t key, uint32_t privateBytes);
FontTechnology* FindFontTechnology(int32_t key);
void ForEachFontTechnology(void (*proc)(FontTechnology* t, void* data), void* data);
FontTechnology* NewDefaultTechnology();

// The five descriptors the engines use during one build.
WorkBuffer* WorkingBuffers();
const WorkBuffer* StartUpBuffers();
int32_t BorrowedBufferIndex();  // -1 when none borrows the scan buffer
void SetUpWorkBuffers();
void AcquireWorkBuffers();
void ReleaseWorkBuffers();
int32_t GrowWorkBuffer(WorkBuffer* descriptor, uint32_t bytes, int32_t keep);
int32_t EngineFault();

// The outline sink that appends to the current path; client: an outline
// matrix or null.
extern const OutlineSink kPathOutlineSink;
// The glyph offset amount (16.16 pixels).
Fixed OutlineOffsetAmount();
uint32_t GlyphBuildRecordSize();
// A zeroed glyph-build record from the pool (limitcheck when none).
void* NewGlyphBuildRecord();
void FreeGlyphBuildRecord(void* record);

// 0 clears the technology table and makes the growth heap; 1 sets up the
// work buffers and the default technology; 2 makes every FontType a
// resource and the build-record pool.
void InitGlyphBuild(InitReason reason);
