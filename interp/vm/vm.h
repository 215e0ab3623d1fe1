// PostScript virtual memory: segments and pages, allocation, the allocation mode and the VM's life.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"

constexpr uint32_t kVMPageSize = 8192;
constexpr uint32_t kVMSegmentMinimum = 8192;
constexpr uint32_t kVMSpareSegmentSize = 2048;
constexpr int32_t kVMDefaultThreshold = 40000;
constexpr uint32_t kVMMaxSegmentBytes = 16u << 20;  // 24-bit offsets in the VM image

// The VM format constant derives from the layout version of VM records,
// so that an image written by another build is refused.
constexpr uint32_t kVMLayoutVersion = 1;
constexpr uint32_t kVMFormatConstant = 0x51560000u | kVMLayoutVersion;

// Save level of segments that come from the VM image.
constexpr uint8_t kPermanentLevel = 16;

// VMRecord flags.
constexpr uint32_t kVMGlobal = 0x1;
constexpr uint32_t kVMOnlyVM = 0x2;
constexpr uint32_t kVMMarkSense = 0x4;
constexpr uint32_t kVMCollectRequest = 0x8;

struct VMSegment {
  Ref next;        // newer segment
  Ref previous;    // older segment
  Ref start;       // object area
  Ref end;
  Ref top;         // next free byte
  Ref bitmap;      // one bit per 8 bytes of object area, set = in use; 0 when none
  Ref cursor;      // bitmap search cursor
  uint32_t sizeHint;  // in 8-byte units: requests this large do not fit the gaps
  Ref lowWater;    // top at the last collection
  uint32_t flags;  // low byte save level; bits 16-31 page count
};
static_assert(sizeof(VMSegment) == 40);

struct ScratchRegion {
  Ref start;
  Ref end;         // the allocation pointer while the region is live
  uint32_t count;  // scratch references on the stacks
  uint32_t locks;  // nested executions running: no reset
};
static_assert(sizeof(ScratchRegion) == 16);

struct VMStats {
  uint32_t segmentMinimum;
  uint32_t bytesBelow;       // object areas of the segments below the current one
  int32_t byteLimit;         // MaxLocalVM for a local VM
  int32_t allocated;         // bytes allocated since the last collection
  int32_t threshold;         // VMThreshold
  Ref gcState;               // the collector's state record
  Ref lastLookup;            // segment found by the last FindSegment
  Ref spare;                 // spare segment
};
static_assert(sizeof(VMStats) == 32);

struct VMRecord {
  uint32_t format;  // kVMFormatConstant
  uint32_t flags;
  Ref allocPtr;
  Ref allocEnd;     // end of the current segment's object area
  Ref first;
  Ref last;
  Ref current;
  Ref scratch;      // ScratchRegion
  Ref stats;        // VMStats
};
static_assert(sizeof(VMRecord) == 36);

// Format settings read from the VM image's trailer.
struct VMFormatSettings {
  uint8_t languageLevel;
  uint8_t byteOrder;
  uint8_t alignment;
};
extern VMFormatSettings g_vmFormat;

// The global VM, the current local VM, and the allocation mode.
extern VMRecord* g_globalVM;
extern VMRecord* g_localVM;
extern VMRecord* g_allocVM;
extern uint32_t g_allocStamp;     // save level of the allocation VM
extern PSObject g_templateNull;   // null object with the current stamp
extern int32_t g_vmReclaim;       // VMReclaim of the current context

inline bool AllocIsGlobal() { return g_allocVM && (g_allocVM->flags & kVMGlobal); }
inline VMSegment* SegmentOf(Ref r) { return RefTo<VMSegment>(r); }
inline ScratchRegion* ScratchOf(const VMRecord* vm) { return RefTo<ScratchRegion>(vm->scratch); }
inline VMStats* StatsOf(const VMRecord* vm) { return RefTo<VMStats>(vm->stats); }
inline uint8_t SegmentLevel(const VMSegment* s) { return static_cast<uint8_t>(s->flags & 0xFF); }
inline uint32_t SegmentArea(const VMSegment* s) { return s->end - s->start; }

// --- memory outside VM --------------------------------------------------------

// A cleared block of count * size bytes from the interpreter allocator, for VM
// bookkeeping; limitcheck when it cannot be had.
void* VMAllocOrLimit(uint32_t count, uint32_t size);
void VMFreeBlock(void* block);

// --- allocation ---------------------------------------------------------------

// Aligned to the VM alignment, from the allocation VM. Records allocated this
// way end the scratch region.
Ref VMAlloc(uint32_t size);
// Byte-aligned; cleared when asked.
Ref VMAllocBytes(uint32_t size, bool clear);
// From the chosen VM; the mode is restored afterwards, also when an error passes.
Ref VMAllocIn(uint32_t size, bool global);
// Reserves space at the top without taking it; VMCommit takes the bytes used.
Ref VMReserve(uint32_t size);
void VMCommit(Ref address, uint32_t size);
// Reuses free space found in the mark bitmaps; 0 when none.
Ref VMAllocGap(uint32_t size, bool global);

// Objects in the allocation VM, stamped with the current level.
void NewString(uint32_t length, PSObject* out);
void NewArray(uint32_t length, PSObject* out);
// A typed record whose header word holds kind, level, inverted mark sense and size.
void NewVMRecord(uint8_t kind, uint32_t size, PSObject* out);
// Header word of a typed record.
constexpr uint32_t kRecordMarkBit = 0x1000;
inline uint8_t RecordKind(uint32_t header) { return static_cast<uint8_t>(header & 0xFF); }
inline uint32_t RecordLevel(uint32_t header) { return (header >> 8) & 0xF; }
inline uint32_t RecordSize(uint32_t header) { return header >> 16; }
// A zeroed 12-byte file node in the allocation VM.
void NewFileRecord(PSObject* out);
constexpr uint32_t kFileNodeSize = 12;

// The scanner's path: bytes at the allocation point inside the scratch region
// of the allocation VM; 0 when they do not fit in the current segment.
Ref ScratchAllocBytes(uint32_t length);

// --- allocation mode ----------------------------------------------------------

void SelectAllocationVM(bool global);
// The allocation mode for a scope: the mode found at its start is selected
// again when the scope ends, also when an error passes through it.
class AllocationModeScope {
 public:
  explicit AllocationModeScope(bool global) : was_(AllocIsGlobal()) { SelectAllocationVM(global); }
  ~AllocationModeScope() { SelectAllocationVM(was_); }
  AllocationModeScope(const AllocationModeScope&) = delete;
  AllocationModeScope& operator=(const AllocationModeScope&) = delete;

 private:
  bool was_;
};
// The setglobal core: ignored for an only VM; records a restore action.
void SetGlobalAllocation(bool global);

// --- VM life ------------------------------------------------------------------

VMRecord* CreateVM(bool global, bool installFirstSegment);
void DestroyVM(VMRecord* vm);
// Appends a segment able to hold `size` bytes and makes it current (the loader).
VMSegment* GrowVM(VMRecord* vm, uint32_t size);
void SelectLocalVM(VMRecord* vm);
VMSegment* FindSegment(VMRecord* vm, Ref address);
bool IsInPermanentSegment(const PSObject& o);
void VMUsage(VMRecord* vm, uint32_t* used, uint32_t* total);
// Gives every segment of the VM the permanent level (the image generator) and
// starts a new current segment for what is made afterwards.
void MakeVMPermanent(VMRecord* vm);
// Stamps the current segment with a save level (save).
void SetCurrentSegmentLevel(VMRecord* vm, uint8_t level);

// Requests a collection of the VM when VMReclaim allows it.
void RequestCollection(VMRecord* vm);
// Requests it whatever VMReclaim says (vmreclaim 1 and 2).
void ForceCollectionRequest(VMRecord* vm);
// The execution loop's poll request (installed by the context package).
using PollRequestProc = void (*)();
void SetPollRequestProc(PollRequestProc proc);

// True when the segment has a bitmap (the image's segments may have none).
inline bool SegmentHasBitmap(const VMSegment* s) { return s->bitmap != 0; }

// --- save points and collections (save/restore and the collector) -------------

// Restore: the segment that holds the save's allocation pointer becomes current
// with the given level and the pointer drops back to it; the counter of bytes
// allocated since the last collection loses what was allocated after the save.
void VMDropToSavePoint(VMRecord* vm, Ref savePoint, uint8_t level);
// Points the bitmap search cursor of the segment holding the save point at it
// (a null save point points every cursor of the current level at its start).
void VMResetSearchCursors(VMRecord* vm, Ref savePoint);
// Lowers the tops of the current segment and the older ones of its level to
// their last marked unit, never below a floor (the save points lying in the
// segment, as floorOf answers); empty older segments are given back.
using SegmentFloorProc = Ref (*)(VMSegment* s);
void VMShrinkAfterMarking(VMRecord* vm, SegmentFloorProc floorOf);
// The loader: makes the segment current with the allocation pointer at p.
void VMSelectCurrentSegment(VMRecord* vm, VMSegment* s, Ref p);
// The spare segment: given back before a collection, made again after it.
void VMReleaseSpare(VMRecord* vm);
void VMKeepSpare(VMRecord* vm);

// --- for the VM's own modules (scratch region, bitmaps) -------------------------

// Counts bytes allocated since the last collection; past the threshold a
// collection is requested.
void VMCountAllocation(VMRecord* vm, uint32_t size);
// Free space of size bytes in the bitmaps of the current level's segments,
// else at the top of an older segment of that level; 0 when none. The bytes
// are not counted.
Ref VMTakeGap(VMRecord* vm, uint32_t size);

// Package initialisation of the VM segments (reason 0 creates the pools and
// the memory client; reason 3 releases them).
void InitVMPages(InitReason reason);
