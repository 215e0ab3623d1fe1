// The VM file: loading a global VM image with its relocation table, and writing one.
#include "interp/vm/vmfile.h"

#include <algorithm>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/fatalids.h"
#include "interp/names.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

// An image holds these records as they are; a change to one of them is a new
// layout, and kVMLayoutVersion (thus the format constant) must change with it.
static_assert(sizeof(VMRecord) == 36 && sizeof(VMSegment) == 40 && sizeof(VMRootRecord) == 152 &&
                  sizeof(DictRecord) == 24 && sizeof(NameRecord) == 28 && sizeof(SaveRecord) == 24 &&
                  sizeof(PSObject) == 8 && kVMLayoutVersion == 1,
              "a changed VM record layout needs a new kVMLayoutVersion");

namespace {

// A relocatable word packs the segment index above the offset bits. With 24 offset bits,
// 0x02000010 means offset 0x10 in segment 2.
constexpr uint32_t kOffsetMask = (1u << kVMFileOffsetBits) - 1;

// While this is null, the load messages go to the standard error stream.
StreamRecord* g_messageStream = nullptr;
// Set while the relocation table is read and applied; a load that reaches its table in that time
// is fatal.
bool g_loading = false;

// Assembles the bytes lowest first whatever the host's order: 78 56 34 12 gives 0x12345678.
// PutWord is its inverse.
inline uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutWord(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// A zero count succeeds without touching the stream, which lets empty segments and empty tables
// pass. ReadBlock takes a signed count, so anything above 0x7FFFFFFF is refused before the cast.
bool ReadAll(StreamRecord* s, void* buffer, uint32_t n) {
  if (n == 0) return true;
  if (n > 0x7FFFFFFF) return false;
  return s->procs->ReadBlock(buffer, 1, static_cast<int32_t>(n), s) == static_cast<int32_t>(n);
}

bool WriteAll(StreamRecord* s, const void* buffer, uint32_t n) {
  if (n == 0) return true;
  return s->procs->WriteBlock(buffer, 1, static_cast<int32_t>(n), s) == static_cast<int32_t>(n);
}

// A null stream is accepted and drops the text.
void Say(StreamRecord* s, const char* text) {
  if (s) StreamPutString(text, s);
  if (s) s->procs->Flush(s);
}

// Three parallel arrays indexed by the segment's position in the file. LoadBody owns them and
// frees them on success and on failure alike.
struct Loaded {
  uint32_t count = 0;
  Ref* starts = nullptr;  // new start of each segment, in file order
  uint32_t* used = nullptr;
  uint32_t* area = nullptr;
};

// The address that a relocatable word stands for in the new VM.
Ref Resolve(const Loaded& m, uint32_t word, uint32_t size, bool inUsedBytes) {
  // A bad index or offset is fatal and not a return value, so callers can use the result
  // unchecked.
  uint32_t index = word >> kVMFileOffsetBits;
  uint32_t offset = word & kOffsetMask;
  if (index >= m.count) FatalSystemError(kFatalRelocIndex);
  // Words to be patched must lie in the bytes read from the file, but a target may be anywhere in
  // the object area. With size 0 the end itself is allowed, as an allocation pointer in a full
  // segment needs.
  uint64_t limit = inUsedBytes ? m.used[index] : m.area[index];
  // The sum is taken in 64 bits so that it cannot wrap.
  if (uint64_t(offset) + size > limit) FatalSystemError(kFatalRelocOffset);
  return m.starts[index] + offset;
}

// The body of a load after the header; false on a short read.
bool LoadBody(StreamRecord* stream, const uint8_t* header, bool* trailerRead) {
  // Created without a first segment, because the segments come from the file in its order and
  // relocation words refer to them by that order.
  VMRecord* vm = CreateVM(true, false);
  g_globalVM = vm;
  // The mark sense must match the one the records were written with, since their headers carry
  // mark bits relative to it.
  vm->flags = (vm->flags & ~kVMMarkSense) | (Word(header + 4) & kVMMarkSense);
  uint8_t rec[kVMFileSegmentSize];
  Loaded m;
  uint32_t capacity = 0;
  bool ok = true;
  uint32_t pairs = 0;
  uint8_t* table = nullptr;
  HandlerFrame f;
  // Errors raised while growing the VM or allocating tables stop here, so that the blocks can be
  // freed before the error goes on. Short reads leave through ok instead.
  bool ran = RunProtected(f, [&] {
    for (;;) {
      if (!ReadAll(stream, rec, sizeof rec)) {
        ok = false;
        return;
      }
      // These are addresses from the VM that wrote the image, so just their differences count.
      // Start 0x1000, top 0x1800 and end 0x3000 give 2048 used bytes in an area of 8192.
      uint32_t start = Word(rec + 8), end = Word(rec + 12), top = Word(rec + 16);
      // The order tests come before the subtraction, which would wrap if end were below start.
      if (end < start || top < start || top > end || end - start > kVMMaxSegmentBytes) {
        ok = false;
        return;
      }
      VMSegment* s = GrowVM(vm, end - start);
      uint32_t used = top - start;
      if (!ReadAll(stream, RefToPtr(s->start), used)) {
        ok = false;
        return;
      }
      s->top = s->start + used;
      vm->allocPtr = s->top;
      // The low byte takes the save level from the file; the page count above it belongs to the
      // new segment and stays.
      s->flags = (s->flags & 0xFFFFFF00u) | rec[36];
      // Capacity goes 8, 16, 32 and so on; the old entries are copied before their blocks are
      // freed.
      if (m.count == capacity) {
        uint32_t bigger = capacity ? capacity * 2 : 8;
        auto* starts = static_cast<Ref*>(VMAllocOrLimit(bigger, 4));
        auto* useds = static_cast<uint32_t*>(VMAllocOrLimit(bigger, 4));
        auto* areas = static_cast<uint32_t*>(VMAllocOrLimit(bigger, 4));
        if (m.count) {
          std::memcpy(starts, m.starts, 4 * m.count);
          std::memcpy(useds, m.used, 4 * m.count);
          std::memcpy(areas, m.area, 4 * m.count);
          VMFreeBlock(m.starts);
          VMFreeBlock(m.used);
          VMFreeBlock(m.area);
        }
        m.starts = starts;
        m.used = useds;
        m.area = areas;
        capacity = bigger;
      }
      m.starts[m.count] = s->start;
      m.used[m.count] = used;
      m.area[m.count] = end - start;
      ++m.count;
      // A zero first word marks the last segment record.
      if (Word(rec) == 0) break;
    }
    // This is still the packed word from the header; it becomes an address further down, once the
    // relocation pairs have been applied.
    vm->allocPtr = Word(header + 8);
    uint8_t n[4];
    if (!ReadAll(stream, n, 4)) {
      ok = false;
      return;
    }
    pairs = Word(n);
    if (g_loading) FatalSystemError(kFatalSecondLoad);
    // Each pair takes 8 bytes: the location to patch, then its target.
    table = static_cast<uint8_t*>(VMAllocOrLimit(pairs, 8));
    g_loading = true;
    if (!ReadAll(stream, table, pairs * 8)) {
      ok = false;
      return;
    }
    uint8_t trailer[kVMFileTrailerSize];
    *trailerRead = ReadAll(stream, trailer, sizeof trailer);
    // The settings change only when the whole trailer arrived. Without it relocation still runs,
    // but the caller reports the load as failed.
    if (*trailerRead) {
      g_vmFormat.languageLevel = trailer[3];
      g_vmFormat.byteOrder = trailer[4];
      g_vmFormat.alignment = trailer[5];
    }
    for (uint32_t i = 0; i < pairs; ++i) {
      // The pair 0x00000020, 0x01000100 stores the address of offset 0x100 in segment 1 at offset
      // 0x20 of segment 0. The copy is bytewise because a location need not be aligned.
      Ref at = Resolve(m, Word(table + 8 * i), 4, true);
      Ref to = Resolve(m, Word(table + 8 * i + 4), 0, false);
      std::memcpy(RefToPtr(at), &to, 4);
    }
    // A zero word stays null and is not read as offset 0 of segment 0.
    if (vm->allocPtr) vm->allocPtr = Resolve(m, vm->allocPtr, 0, false);
    // The root record has to be the first thing in the first segment; nothing in the file points
    // to it.
    g_globalRoot = RefTo<VMRootRecord>(m.starts[0]);
    Ref p = vm->allocPtr;
    for (VMSegment* s = SegmentOf(vm->first); s; s = SegmentOf(s->next)) {
      // The end is included, since a full segment's allocation pointer equals it.
      if (p >= s->start && p <= s->end) {
        uint8_t level = SegmentLevel(s);
        VMSelectCurrentSegment(vm, s, p);
        // The level is put back after the selection so that the one read from the file stands.
        s->flags = (s->flags & 0xFFFFFF00u) | level;
        break;
      }
    }
  });
  if (table) VMFreeBlock(table);
  g_loading = false;
  VMFreeBlock(m.starts);
  VMFreeBlock(m.used);
  VMFreeBlock(m.area);
  // The error is passed on after the blocks are freed, since nothing below this point would run.
  if (!ran) Reraise(f);
  return ok;
}

// --- the writer ---------------------------------------------------------------------

struct Locations {
  // Must stay the first member: the callbacks receive a pointer to the walker and cast it back to
  // Locations.
  GCWalker walker;
  Ref* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  bool failed = false;
  const char* refused = nullptr;
};

// Records the address of a word that holds a pointer, not the pointer itself. A failed allocation
// is caught and noted in the failed flag, so no error is raised through the collector that is
// calling; later locations are then dropped.
void AddLocation(GCWalker* w, Ref at) {
  auto* l = reinterpret_cast<Locations*>(w);
  if (l->failed) return;
  if (l->count == l->capacity) {
    uint32_t bigger = l->capacity ? l->capacity * 2 : 1024;
    Ref* items = nullptr;
    HandlerFrame f;
    if (!RunProtected(f, [&] { items = static_cast<Ref*>(VMAllocOrLimit(bigger, 4)); })) {
      l->failed = true;
      return;
    }
    if (l->count) std::memcpy(items, l->items, 4 * l->count);
    VMFreeBlock(l->items);
    l->items = items;
    l->capacity = bigger;
  }
  l->items[l->count++] = at;
}

// Keeps the first reason found; the walk goes on, and WriteVMImage checks the reason afterwards.
void Refuse(GCWalker* w, const PSObject& o) {
  auto* l = reinterpret_cast<Locations*>(w);
  if (l->refused) return;
  if (ObjType(o) == PSObjectType::File) l->refused = "an open file";
  else if (ObjType(o) == PSObjectType::FontId) l->refused = "a font";
  else if (IsExtended(o, ExtSubtype::GState)) l->refused = "a graphics state";
  else l->refused = "a record with native state";
}

struct SegmentInfo {
  VMSegment* s;
  uint32_t used;
};

// Segment index and offset of an address; false when no written segment holds it.
bool Relocatable(const SegmentInfo* segs, uint32_t n, Ref a, uint32_t size, bool inUsedBytes, uint32_t* out) {
  for (uint32_t i = 0; i < n; ++i) {
    VMSegment* s = segs[i].s;
    // The limit follows the same rule as Resolve, so what is accepted here can be resolved by the
    // loader.
    uint64_t limit = inUsedBytes ? segs[i].used : s->end - s->start;
    if (a >= s->start && uint64_t(a - s->start) + size <= limit) {
      uint32_t off = a - s->start;
      // An offset above the mask or an index above 255 has no room in the packed word.
      if (off > kOffsetMask || i > 0xFF) return false;
      *out = (i << kVMFileOffsetBits) | off;
      return true;
    }
  }
  return false;
}

bool WriteImage(StreamRecord* out, Locations& l, const char** why) {
  VMRecord* vm = g_globalVM;
  uint32_t n = 0;
  for (VMSegment* s = SegmentOf(vm->first); s; s = SegmentOf(s->next)) ++n;
  auto* segs = static_cast<SegmentInfo*>(VMAllocOrLimit(n, sizeof(SegmentInfo)));
  bool afterCurrent = false;
  uint32_t i = 0;
  for (VMSegment* s = SegmentOf(vm->first); s; s = SegmentOf(s->next), ++i) {
    Ref top = PtrToRef(s) == vm->current ? vm->allocPtr : s->top;
    // The current segment's top is the allocation pointer. Segments after it are written with no
    // used bytes but keep their place, so the indexes stay in step with the list.
    segs[i] = {s, afterCurrent ? 0 : top - s->start};
    if (PtrToRef(s) == vm->current) afterCurrent = true;
  }
  bool ok = true;
  uint8_t header[kVMFileHeaderSize] = {};
  PutWord(header, kVMFormatConstant);
  PutWord(header + 4, vm->flags);
  uint32_t alloc = 0;
  if (!Relocatable(segs, n, vm->allocPtr, 0, false, &alloc)) {
    *why = "an allocation pointer outside its segments";
    ok = false;
  }
  PutWord(header + 8, alloc);
  ok = ok && WriteAll(out, header, sizeof header);
  for (i = 0; ok && i < n; ++i) {
    VMSegment* s = segs[i].s;
    uint8_t rec[kVMFileSegmentSize] = {};
    // A nonzero first word tells the loader that another segment record follows.
    PutWord(rec, i + 1 < n ? 1 : 0);
    PutWord(rec + 8, s->start);
    PutWord(rec + 12, s->end);
    PutWord(rec + 16, s->start + segs[i].used);
    rec[36] = SegmentLevel(s);
    ok = WriteAll(out, rec, sizeof rec) && WriteAll(out, RefToPtr(s->start), segs[i].used);
  }
  // Sorting brings duplicates together, so comparing with the previous item is enough to skip
  // them.
  std::sort(l.items, l.items + l.count);
  uint32_t pairs = 0;
  // The pair count goes before the table, so this pass must skip exactly what the writing pass
  // skips. Locations 0x10, 0x10 and 0x18, with a null word at 0x18, count as one pair.
  for (uint32_t k = 0; k < l.count; ++k) {
    if (k > 0 && l.items[k] == l.items[k - 1]) continue;
    Ref target;  // pointer words inside packed data may lie at any byte
    std::memcpy(&target, RefToPtr(l.items[k]), 4);
    if (target) ++pairs;
  }
  uint8_t word[8];
  PutWord(word, pairs);
  ok = ok && WriteAll(out, word, 4);
  for (uint32_t k = 0; ok && k < l.count; ++k) {
    if (k > 0 && l.items[k] == l.items[k - 1]) continue;
    Ref target;
    std::memcpy(&target, RefToPtr(l.items[k]), 4);
    if (!target) continue;
    uint32_t at = 0, to = 0;
    // The whole 4-byte location must be among the written bytes; its target need only lie within a
    // segment's area.
    if (!Relocatable(segs, n, l.items[k], 4, true, &at) || !Relocatable(segs, n, target, 0, false, &to)) {
      *why = "an address outside the global VM";
      ok = false;
      break;
    }
    PutWord(word, at);
    PutWord(word + 4, to);
    ok = WriteAll(out, word, 8);
  }
  // The bytes at 3 to 5 are the ones LoadBody reads back; the others stay zero.
  uint8_t trailer[kVMFileTrailerSize] = {};
  trailer[3] = g_vmFormat.languageLevel;
  trailer[4] = g_vmFormat.byteOrder;
  trailer[5] = g_vmFormat.alignment;
  ok = ok && WriteAll(out, trailer, sizeof trailer);
  if (ok) out->procs->Flush(out);  // memory streams have nothing to flush
  VMFreeBlock(segs);
  return ok;
}

}  // namespace

void SetVMFileMessageStream(StreamRecord* s) { g_messageStream = s; }

// Answers 1 on success and 0 for an ordinary failure. Errors raised in the body pass through to
// the caller, and corrupt relocation words are fatal.
int32_t LoadVMImage(StreamRecord* stream) {
  if (!stream) return 0;
  StreamRecord* err = StandardErrorStream();
  StreamRecord* msg = g_messageStream ? g_messageStream : err;
  uint8_t header[kVMFileHeaderSize];
  if (!ReadAll(stream, header, sizeof header)) {
    Say(err, "Failed to read shared VM header\n");
    Say(msg, "File error while attempting to read VM!");
    return 0;
  }
  // Checked before a VM is created, so an image with another record layout is refused without
  // touching g_globalVM.
  if (Word(header) != kVMFormatConstant) {
    Say(err, "Invalid password in VM file.\n");
    Say(msg, "File error while attempting to read VM!");
    return 0;
  }
  bool trailer = false;
  if (!LoadBody(stream, header, &trailer) || !trailer) {
    Say(msg, "File error while attempting to read VM!");
    return 0;
  }
  SelectAllocationVM(true);
  return 1;
}

int32_t WriteVMImage(StreamRecord* stream) {
  StreamRecord* err = StandardErrorStream();
  const char* why = nullptr;
  if (!g_globalVM || !g_globalRoot || !stream) return 0;
  // Refused with a save open in either root, before the name caches are reset or a collection is
  // run.
  if (g_globalRoot->newestSave || g_globalRoot->globalSave || (g_localRoot && g_localRoot->globalSave)) {
    Say(err, "VM image refused: a save level is open\n");
    return 0;
  }
  Locations l;
  l.walker = {AddLocation, Refuse};
  // Binding caches may point into local VM; the image starts without them.
  ResetNameCaches(1);
  bool ok = true;
  HandlerFrame f;
  // An error raised by the collection or the writer is turned into a failed result, so the
  // location list is still freed below.
  if (!RunProtected(f, [&] {
        CollectGlobalForImage(&l.walker);
        // The tracked list as the collection left it.
        Ref link = PtrToRef(&g_globalRoot->trackedList);
        // Walks the links by the address of each link word, because those words need relocating.
        // For every record on the list, the link leading to it and the word at its offset 8 are
        // added.
        while (*RefTo<Ref>(link)) {
          Ref t = *RefTo<Ref>(link);
          AddLocation(&l.walker, link);
          AddLocation(&l.walker, t + 8);
          link = t;
        }
        // Nothing is written when a location was lost or an object refused, as the image would be
        // incomplete.
        ok = !l.failed && !l.refused && WriteImage(stream, l, &why);
      }))
    ok = false;
  // A specific reason comes before the general message; running out of memory for locations ends
  // in the last one.
  if (l.refused) {
    Say(err, "VM image refused: it holds ");
    Say(err, l.refused);
    Say(err, "\n");
  } else if (why) {
    Say(err, "VM image refused: it holds ");
    Say(err, why);
    Say(err, "\n");
  } else if (!ok) {
    Say(err, "VM image could not be written\n");
  }
  VMFreeBlock(l.items);
  return ok ? 1 : 0;
}

void InitVMFile(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_messageStream = nullptr;
    g_loading = false;
  }
}
