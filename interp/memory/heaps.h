// Storage classes, their heaps and the byte allocators built on pages.
//
// Every storage class (0-9 and the default class 254) owns one heap that
// lives on pages of the page arbiter. Heap payloads and callback-allocator
// blocks are 8-byte aligned, so records that hold pointers or doubles can
// live there.
#pragma once
#include <cstdint>

#include "interp/memory/arbiter.h"

struct Allocator;

// The nine operations of a heap; every operation takes the heap first.
struct AllocatorOps {
  void* (*Alloc)(Allocator* a, uint32_t size);
  void* (*AllocOrFail)(Allocator* a, uint32_t size);
  void* (*AllocAgain)(Allocator* a, uint32_t size);
  void* (*AllocAligned)(Allocator* a, uint32_t alignment, uint32_t size);
  void* (*AllocZeroed)(Allocator* a, uint32_t count, uint32_t size);
  void* (*AllocZeroedOrFail)(Allocator* a, uint32_t count, uint32_t size);
  void* (*Resize)(Allocator* a, void* block, uint32_t size);
  void* (*Unused)(Allocator* a);
  void (*Free)(Allocator* a, void* block);
};

struct Allocator {
  const AllocatorOps* ops;
};

struct ByteAllocator;

// Query kinds.
enum : int32_t {
  kQueryAvailable = 0,
  kQueryUnit = 1,
  kQueryLimit = 4,
  kQuerySetLimit = 5,
};

struct ByteAllocatorOps {
  void* (*Alloc)(ByteAllocator* b, uint32_t size);
  void (*Free)(ByteAllocator* b, void* block);
  // 0 on success, -1 for a class's built-in allocators.
  int32_t (*Destroy)(ByteAllocator* b);
  // -1 for an unknown kind.
  int32_t (*Query)(ByteAllocator* b, int32_t kind, int32_t value);
};

struct ByteAllocator {
  const ByteAllocatorOps* ops;
};

// Called as proc(op, payload, bytes, new payload, user data); op 2 moves a
// block (the procedure copies the bytes and fixes its pointers), op 5 asks it
// to free the given excess bytes after the limit was lowered.
using CallbackAllocatorProc = int32_t (*)(int32_t op, void* payload, int32_t bytes, void* newPayload, void* userData);

// A byte allocator whose every block is a run of whole pages of its own
// memory client.
struct CallbackAllocator {
  ByteAllocator base;
  int32_t bytesInUse;
  int32_t limit;  // <= 0: none
  ClientHandle* client;
  CallbackAllocatorProc proc;
  void* userData;
};

// Bytes of a callback-allocator page run that the block's header takes.
constexpr int32_t kCallbackBlockHeader = 8;
// Payload bytes of a one-page callback block.
constexpr int32_t kCallbackPageBytes = kPageSize - kCallbackBlockHeader;

// What a class heap holds, counted by CheckClassHeap.
struct ClassHeapStats {
  int32_t areas;         // runs of pages
  int32_t pages;
  uint32_t blocksInUse;  // end markers not counted
  uint32_t bytesInUse;   // payload bytes of those blocks
  uint32_t freeBlocks;
  uint32_t freeBytes;    // free blocks, headers included
  uint32_t largestFree;  // the largest free block, header included
};

// Checks the chain, areas and free lists of a class heap (a fault is fatal,
// kFatalHeapChain) and counts what it holds (out may be null).
void CheckClassHeap(Allocator* a, ClassHeapStats* out);

// Resets the arbiter and every allocator, gives it the host's block and
// makes the heap of class 254 the default and system allocator.
Allocator* StartMemory(void* block, uint32_t bytes);
// How often StartMemory has run: records kept outside the arbiter's own
// bookkeeping compare it to know that their memory was dropped.
uint32_t MemoryStartCount();

// The host's grow-memory procedure: asked for *bytes more bytes, answers the
// base of a further block (and may lower *bytes), or null.
using GrowMemoryProc = void* (*)(uint32_t* bytes, void* userData);

// Installs the low-memory hook that, when a request has failed, asks the
// host for a block big enough for the request and adds it as a region.
void InstallGrowMemory(GrowMemoryProc proc, void* userData);

Allocator* DefaultAllocator();
Allocator* SystemAllocator();

// Zeroed bytes from the default heap; null when it has none to give.
void* DefaultAllocZeroed(uint32_t size);
// Gives a block back to the default heap; null is ignored.
void DefaultFree(void* block);

// Index of a storage class in the class tables (254 is 10); anything but
// 0-9 and 254 is fatal.
int32_t StorageClassIndex(uint8_t storageClass);

// Sets up the heap record of a class; a second time is fatal.
Allocator* InitClassHeap(PageArbiterOps* source, uint8_t storageClass);

// Fills the class table on the first call, then sets up the class of the
// given heap (254 when null).
void InitStorageClasses(Allocator* a);

ByteAllocator* GetStorageClassStrictAllocator(uint8_t storageClass);
ByteAllocator* GetStorageClassAllocator(uint8_t storageClass);
CallbackAllocator* GetStorageClassPool(uint8_t storageClass);

// The class whose heap a is; 255 for null.
uint8_t StorageClassOf(Allocator* a);

// A zeroed record of extra + 8 bytes from class 254, linked into the class
// of a; answers the object (after the link), whose first word is ops.
void* NewClassAllocator(const void* ops, uint32_t extra, Allocator* a);

void* AllocZeroed(ByteAllocator* b, uint32_t size);

CallbackAllocator* CreateCallbackAllocator(CallbackAllocatorProc proc, void* userData, uint16_t clientFlags,
                                           int16_t clientPriority, int32_t byteLimit, Allocator* a,
                                           const char* name);
CallbackAllocator* CreateCallbackAllocatorDefault(CallbackAllocatorProc proc, void* userData, int32_t byteLimit,
                                                  Allocator* a, const char* name);

// Class destruction: destroys the class's allocator objects, resets its
// table entry and empties its heap (class 254 is fatal).
void ReleaseClassAllocators(uint8_t storageClass);
