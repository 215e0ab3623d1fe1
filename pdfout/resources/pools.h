// Resource pools: the PDFResource records of every kind, their indices and object numbers, and the walks over all kinds.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/resources/chunkpool.h"
#include "pdfout/resources/namelists.h"

struct GCState;
struct PDFDevice;
struct VMEvent;
struct PDFResourcePool;

// Resource flags.
constexpr uint32_t kResourceInUse = 0x1;
constexpr uint32_t kResourceUsed = 0x2;      // used in the current file
constexpr uint32_t kResourceFinished = 0x8;  // its object has been written
constexpr uint32_t kResourceMadeInJob = 0x10;
constexpr uint32_t kResourceOwnBit = 0x20;   // cleared at allocation, for the kind's own use

// The common head of every resource record; the kind's own fields follow.
struct PDFResource {
  const PDFResourceKind* kind;
  uint32_t flags;
  int32_t index;          // 1, 2 ... in a job; -1, -2 ... made outside a job
  int32_t tempStream;     // owned temporary stream, -1 when none
  PDFNameList names;      // the resources this one uses
  uint32_t lastUseSerial; // the PDFDevice serial of the last content that used it
  int32_t resourcesObject;  // its own Resources dictionary (forms, patterns, Type 3 fonts)
};

// Marks an interpreter object a resource holds (only objects of the VM being collected).
using PDFMarkProc = void (*)(const PSObject& object, GCState* state);

// Scopes of the page-end passes.
constexpr int32_t kScopePageEnd = 0;
constexpr int32_t kScopeFormEnd = 2;

// A kind: one static table per kind; the walks follow g_pdfResourceKinds.
struct PDFResourceKind {
  PDFResourcePool* pool;
  uint32_t recordSize;
  const char* category;  // the Resources dictionary key, or null
  const char* prefix;    // resource names are prefix and index
  int32_t listed;        // appears in Resources dictionaries
  int32_t kindNumber;    // sort key of name lists, order of categories
  void (*restore)(PDFResource* r, const VMEvent* event);
  void (*collect)(PDFResource* r, PDFMarkProc mark, GCState* state);
  int32_t (*releaseAtPageEnd)(PDFResource* r, int32_t scope);
  void (*free)(PDFResource* r);
  int32_t (*writeAtPageEnd)(PDFResource* r, int32_t scope);
  void (*write)(PDFResource* r);
  void (*use)(PDFResource* r, PDFDevice* device);
};

// An index entry: the record and its PDF object number (0 until needed).
struct PDFIndexEntry {
  PDFResource* resource;
  int32_t objectNumber;
};
constexpr int32_t kIndexBlockEntries = 128;

struct PDFResourcePool {
  ChunkPool chunks;
  int32_t jobHighWater;          // the highest job-level index handed out
  int32_t jobBlockCount;
  PDFIndexEntry** jobBlocks;     // positive indices
  int32_t persistentCounter;     // the lowest (negative) index handed out; 0 while none
  int32_t persistentBlockCount;
  PDFIndexEntry** persistentBlocks;
};

// The kinds in walk order, null-terminated.
extern const PDFResourceKind* const g_pdfResourceKinds[];

// Sizes every kind's pool (memory is taken as records are made).
void InitResourceKinds();

// A record in use with its head set; null when memory runs out.
PDFResource* AllocPDFResource(const PDFResourceKind* kind);
// The same with the kind's own fields cleared.
PDFResource* AllocZeroedPDFResource(const PDFResourceKind* kind);
// The kind's free procedure, the name list, the record and its index entry
// (the object number stays); rangecheck when it is no record in use.
void FreePDFResource(PDFResource* r);
// The same; the job high-water drops when it was the highest job index.
void FreePDFResourceAndShrink(PDFResource* r);
// The pointer when it is an in-use record of the kind's pool, else null.
PDFResource* CheckPDFResource(const PDFResourceKind* kind, const void* pointer);
// The first in-use record that compare accepts (outside a job: persistent only).
using PDFResourceCompare = bool (*)(const PDFResource* r, const void* value);
PDFResource* FindPDFResource(const PDFResourceKind* kind, PDFResourceCompare compare, const void* value);
using PDFResourceProc = void (*)(PDFResource* r, void* value);
void ForEachPDFResource(const PDFResourceKind* kind, PDFResourceProc proc, void* value);
PDFResource* PDFResourceByIndex(const PDFResourceKind* kind, int32_t index);
// The object number of an index; handed out now when 0 and want is set.
int32_t PDFResourceObjectNumber(const PDFResourceKind* kind, int32_t index, bool want);
int32_t ResourceObjectNumber(const PDFResource* r, bool want);
void SetResourceObjectNumber(const PDFResource* r, int32_t number);
// Writes it once: the kind's write procedure, then its temporary stream removed.
void FinishPDFResource(PDFResource* r);

// Page end (scope 0) and form end (scope 2): the used records whose kind
// says so are written, then those it says are released.
void WritePageEndResources(int32_t scope);
void ReleasePageResources(int32_t scope);
// File end: every used record of every kind that writes, in kind order.
void WriteDocumentResources();
// Job end: job records freed; persistent ones kept, unused and unwritten,
// with their object numbers cleared for the next file.
void ResetResourcePools();
void RestoreResources(const VMEvent* event);
void MarkResources(PDFMarkProc mark, GCState* state);

// The pool of a kind (tests).
const PDFResourcePool* PoolOfKind(const PDFResourceKind* kind);

// The kinds by name (the table is kinds.cpp's).
extern const PDFResourceKind* const kFormKind;
extern const PDFResourceKind* const kPatternKind;
extern const PDFResourceKind* const kImageKind;
extern const PDFResourceKind* const kHalftoneKind;
extern const PDFResourceKind* const kExtGStateKind;
extern const PDFResourceKind* const kFunctionKind;
extern const PDFResourceKind* const kColorSpaceKind;
extern const PDFResourceKind* const kPropertiesKind;
extern const PDFResourceKind* const kFontKind;
extern const PDFResourceKind* const kBaseFontKind;
extern const PDFResourceKind* const kType4FontKind;
extern const PDFResourceKind* const kType1ProgramKind;
extern const PDFResourceKind* const kTrueTypeProgramKind;
extern const PDFResourceKind* const kType3FontKind;
extern const PDFResourceKind* const kType3ProgramKind;
extern const PDFResourceKind* const kSubstProgramKind;
extern const PDFResourceKind* const kCIDFontKind;
extern const PDFResourceKind* const kCIDProgramKind;
extern const PDFResourceKind* const kCMapKind;
extern const PDFResourceKind* const kEncodingKind;
