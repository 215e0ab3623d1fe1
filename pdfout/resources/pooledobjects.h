// Pooled reference-counted objects: the display-list elements and graphics-state objects of the content writer.
#pragma once
#include <cstdint>

#include "pdfout/resources/chunkpool.h"

struct ContentElement;
struct ContentElementClass;
struct PDFDevice;
struct PDFPageContentState;

// A link of a class's absorb-handler chain.
struct ContentAbsorbLink {
  ContentAbsorbLink* next;
  int32_t (*handler)(ContentElement* last, ContentElement* added, PDFPageContentState* state);
};

// The kind of a pooled object: one static record per kind (the content
// writer's fifteen classes), in this order.
struct ContentElementClass {
  ChunkPool* pool;
  uint32_t objectSize;  // at least the head
  uint32_t kindBit;     // one of 1, 2, 4 ... 0x4000
  ContentAbsorbLink* absorb;
  void (*init)(ContentElement* e, PDFDevice* device, const void* argument);
  void (*emit)(ContentElement* e, PDFDevice* device, void* argument);
  void (*release)(ContentElement* e);  // when the count drops to zero
  void (*finish)(ContentElement* last, PDFDevice* device, PDFPageContentState* state);
  int32_t (*merge)(ContentElement* last, ContentElement* added, int32_t flag, PDFPageContentState* state);
  int32_t (*equal)(const ContentElement* a, const ContentElement* b);
  void (*classInit)(ContentElementClass* c);
};

// The head of every pooled object; the kind's own fields follow.
struct ContentElement {
  const ContentElementClass* kind;
  uint32_t flags;  // bit 0 in use
  ContentElement* next;
  ContentElement* previous;
  uint32_t refCount;
};
static_assert(sizeof(ContentElement) >= 36, "the pooled-object head holds the kind's first fields");

// The table of kinds the pools are made for (the content writer's classes).
void SetPooledObjectKinds(ContentElementClass* const* kinds, int32_t count);
// Start-up: a pool for each kind (a size below the head is fatal), then its class init.
void InitPooledObjectKinds();
// A record of the kind, in use, count 0; null when memory runs out.
ContentElement* AllocPooledObject(const ContentElementClass* kind);
// rangecheck when it is no in-use record of its kind's pool.
void FreePooledObject(ContentElement* object);
// A null object passes.
void RetainPooledObject(ContentElement* object);
// At zero the kind's release procedure runs.
void ReleasePooledObject(ContentElement* object);
// Job end: the chunks with nothing in use are freed, except for kinds that
// are allocating a chunk.
void ResetPooledObjects();
