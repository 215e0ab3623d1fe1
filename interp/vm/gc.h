// The garbage collector: marking from registered roots, the bitmap sweep and collection requests.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"

struct VMRecord;
struct VMSegment;

// Collection kinds.
constexpr uint32_t kGCLocal = 0;          // a local collection
constexpr uint32_t kGCLocalInGlobal = 1;  // a local VM inside a global collection
constexpr uint32_t kGCGlobal = 2;         // the global VM

struct GCWalker;

// One per VM, made with it (16 bytes outside VM).
struct GCState {
  uint32_t kind;
  Ref vm;
  Ref stack;        // mark stack (top chunk) for objects of this VM
  Ref globalState;  // inside a global collection: the global VM's state
};
static_assert(sizeof(GCState) == 16);

// --- registered procedures ------------------------------------------------------

using GCProc = void (*)(void* data, GCState* state);
// Called for every context during the marking of its local VM.
void RegisterGCMarkProc(GCProc proc, void* data);
// Called once at the start of each global collection with the global state.
void RegisterGCRootProc(GCProc proc, void* data);
// Called at the end of every collection of a VM with that VM's state.
void RegisterGCEndProc(GCProc proc, void* data);

// Bytes a packed array occupies; with a state it also marks what the elements refer to.
using GCPackedSizeProc = uint32_t (*)(const PSObject& packed, GCState* state);
// Marks what a file object's stream keeps (filter and eexec sources).
using GCStreamMarkProc = void (*)(const PSObject& file, GCState* state);
// Marks what a graphics state record refers to.
using GCGStateMarkProc = void (*)(Ref record, GCState* state);
void SetGCPackedSizeProc(GCPackedSizeProc proc);
// Adds a stream marking procedure (once; a fifth is fatal): every one is
// called for each file node marked.
void AddGCStreamMarkProc(GCStreamMarkProc proc);
void SetGCGStateMarkProc(GCGStateMarkProc proc);

// The context package's hooks. A context is named by a 32-bit identifier;
// kGCNoContext ends an enumeration.
constexpr uint32_t kGCNoContext = 0xFFFFFFFFu;
struct GCContextHooks {
  void (*localPhase)(bool begins);
  void (*globalPhase)(bool begins);
  uint32_t (*currentContext)();
  void (*switchToContext)(uint32_t id);
  uint32_t (*nextContextOfVM)(VMRecord* vm, uint32_t after);  // after 0 starts
  VMRecord* (*nextVM)(VMRecord* after);                       // null starts and ends
};
void SetGCContextHooks(const GCContextHooks* hooks);
// Hooks for one context that owns the current local VM (before the context
// package exists: tests, the image generator, the developer tool).
void SetSingleContextGCHooks();

// --- marking ----------------------------------------------------------------------

// Pushes a composite object on the state's mark stack (global objects on the
// global stack); others are ignored, and global objects in a local collection.
void GCMarkObject(GCState* state, const PSObject& object);
// The same for an object stored in VM at an address other than a slot of an
// array or dictionary (a packed array's full-form element): the image writer
// learns where its value word lies.
void GCMarkObjectAt(GCState* state, const PSObject& object, Ref valueWord);
// Marks the bitmap units of a byte range of the state's VM.
void MarkBytes(GCState* state, Ref address, uint32_t length);
uint32_t GCCollectingGlobal(const GCState* state);
VMRecord* GCStateVM(const GCState* state);
// 1 when the object was not marked in this collection.
bool IsGarbage(const PSObject& object, const GCState* state);
bool IsNameUnmarked(Ref nameRecord, const GCState* state);
// packed set: the index is an operator's handler index, else a name identifier.
void MarkNameByIndex(uint32_t index, bool packed, GCState* state);

// --- collections ------------------------------------------------------------------

void CollectLocal(VMRecord* vm);
void CollectGlobal();

// The execution loop's collector procedure: a requested collection of the
// global VM, else of the local VM.
bool CollectionDue();
void RunDueCollections();
// Test mode: 0 off, 1 a local collection at every poll of the execution loop
// that follows an allocation, 2 a global one (the thresholds stay below 0).
void SetCollectAtEveryPoll(int32_t mode);
int32_t CollectAtEveryPoll();

// --- the image writer's walk ------------------------------------------------------

// Told of every word of the global VM that holds a VM address.
struct GCWalker {
  void (*pointer)(GCWalker* w, Ref location);
  // A value that no image may hold (a graphics state, a font, an open stream).
  void (*refuse)(GCWalker* w, const PSObject& object);
};
// A global collection whose marking also reports every pointer word it meets
// to the walker; it keeps every name of the table.
void CollectGlobalForImage(GCWalker* walker);

// Package initialisation (part of the VM package): reason 0 clears the lists
// and hooks and creates the mark-stack pool; reason 1 registers the VM
// package's mark and root procedures.
void InitGC(InitReason reason);
