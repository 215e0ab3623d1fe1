// Font descriptors and font instances: what an engine read from a font program, and that font prepared for one transformation.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"

struct FontTechnology;
struct MadeFont;
struct ReadyFont;

struct FontDescKey {
  uint32_t fid;
  uint32_t words[2];
};

struct FontDescriptor {
  FontDescKey key;
  MadeFont* made;
  PSObject dict;
  uint32_t instances;
  uint32_t uses;
  PSObject root;
  FontTechnology* technology;
  // Filled by the technology's describe procedure.
  void* engineData;
  uint32_t dataSize;  // the size the technology reports, for the cost
  const Fixed* weights;
  uint32_t weightCount;
  uint32_t buildFlags;   // kDesc... below
  float emLength;
  float strokeWidth;
  const Matrix* matrix;  // null: the engine transforms points itself
};

// Flags of a descriptor that steer a glyph build.
constexpr uint32_t kDescHasMetrics = 0x1;
constexpr uint32_t kDescHasCDevProc = 0x2;
constexpr uint32_t kDescDefaultVMetrics = 0x4;
constexpr uint32_t kDescStroked = 0x8;

struct FontInstanceKey {
  uint32_t fid;
  uint32_t words[2];  // the slot index; the UniqueID or the dictionary's value word
  float matrix[6];
  int32_t deviceKind;
};

constexpr uint32_t kInstanceFallback = 0x1;
constexpr uint32_t kInstanceRetried = 0x2;
constexpr uint32_t kInstanceScaledOutlines = 0x4;

struct FontInstance {
  FontInstanceKey key;
  FontDescriptor* descriptor;
  void* engineInstance;
  ReadyFont* ready;
  int32_t matrixClass;
  uint32_t flags;
  Fixed fallbackScale;
  uint32_t uses;
  const void* creationData;
};

// Null when it cannot be had and need not exist (limitcheck when it must).
FontDescriptor* FindFontDesc(MadeFont* made, uint32_t a, uint32_t b, const PSObject& dict, const void* data,
                             int32_t mustExist);
// The instance of the ready font's slot index for dict, made when missing;
// a use is added to it and to its descriptor.
FontInstance* FindFontInstance(MadeFont* made, ReadyFont* ready, uint32_t index, const PSObject& dict,
                               const void* data);
void ReleaseFontInstance(FontInstance* instance);
// Drops the unused descriptors (and first their unused instances).
void PurgeFontDescriptors();
// Calls visit with every cached descriptor of one font identity.
void ForEachFontDescriptorOf(uint32_t fid, void (*visit)(FontDescriptor* descriptor, void* data), void* data);
// Entries of the two caches.
uint32_t FontDescriptorCount();
uint32_t FontInstanceCount();

// The engines' memory through their callbacks; allocations count towards
// the instance being set up.
void* EngineAlloc(uint32_t bytes, void* client);
void* EngineResize(void* block, uint32_t bytes, void* client);
void EngineFree(void* block, void* client);

// An instance the cache drops leaves its ready font's slot.
void DetachFontInstance(FontInstance* instance);
// A ready font going away: its slots no longer hold instances.
void DetachReadyFontInstances(ReadyFont* r);

void InitFontDescCaches(InitReason reason);
