// Segment bitmaps: the units the collector marks in use, and the search for free gaps among them.
#include "interp/vm/bitmap.h"

#include <cstring>

#include "interp/base/messages.h"
#include "interp/fatalids.h"
#include "interp/vm/vm.h"

namespace {

// Indexed by a bitmap byte, where a set bit is a unit in use. FindSmallGap reads these tables, so
// they must be built before it runs; FindGap sees to that itself.
uint8_t g_leadFree[256];   // free bits from bit 0 up
uint8_t g_trailFree[256];  // free bits from bit 7 down
uint8_t g_innerRun[256];   // longest free run
uint8_t g_innerPos[256];   // its first bit
bool g_tablesReady = false;

// For 0x61 (bits 0, 5 and 6 in use) the lead is 0, the trail is 1 and the inner run is 4, starting
// at bit 1; for 0 all three lengths are 8.
void BuildBitTables() {
  for (int b = 0; b < 256; ++b) {
    int lead = 0;
    while (lead < 8 && !(b & (1 << lead))) ++lead;
    int trail = 0;
    while (trail < 8 && !(b & (0x80 >> trail))) ++trail;
    int best = 0, bestPos = 0, run = 0;
    for (int i = 0; i < 8; ++i) {
      if (b & (1 << i)) {
        run = 0;
      } else if (++run > best) {
        best = run;
        bestPos = i - run + 1;
      }
    }
    g_leadFree[b] = static_cast<uint8_t>(lead);
    g_trailFree[b] = static_cast<uint8_t>(trail);
    g_innerRun[b] = static_cast<uint8_t>(best);
    g_innerPos[b] = static_cast<uint8_t>(bestPos);
  }
  g_tablesReady = true;
}

// Sets bits without testing them first, so marking a unit twice or marking overlapping ranges does
// no harm.
void MarkUnits(VMSegment* s, uint32_t unit, uint32_t units) {
  uint8_t* bm = RefTo<uint8_t>(s->bitmap);
  for (uint32_t u = unit; u < unit + units; ++u) bm[u >> 3] |= static_cast<uint8_t>(1u << (u & 7));
}

// Units that may hold gaps: those below the low-water mark.
inline uint32_t GapUnits(const VMSegment* s) { return (s->lowWater - s->start) / 8; }

// First run of u free units at or after the cursor; -1 when none.
int64_t FindSmallGap(const VMSegment* s, uint32_t u) {
  const uint8_t* bm = RefTo<uint8_t>(s->bitmap);
  uint32_t limit = GapUnits(s);
  uint32_t firstByte = s->cursor - s->bitmap;
  uint32_t run = 0, runStart = 0;
  for (uint32_t i = firstByte; i * 8 < limit; ++i) {
    uint8_t b = bm[i];
    uint32_t base = i * 8;
    if (b == 0) {
      if (run == 0) runStart = base;
      run += 8;
    } else {
      if (run + g_leadFree[b] >= u) return runStart + u <= limit ? int64_t(run ? runStart : base) : -1;
      if (u <= 8 && g_innerRun[b] >= u) {
        uint32_t at = base + g_innerPos[b];
        return at + u <= limit ? int64_t(at) : -1;
      }
      // A used bit ends the run, but free top bits may start another that goes on in the next
      // byte: 0x0F at unit 8 leaves a run of 4 from unit 12, and one free low bit in the next byte
      // makes it 5.
      run = g_trailFree[b];
      runStart = base + 8 - run;
    }
    if (run >= u) return runStart + u <= limit ? int64_t(runStart) : -1;
  }
  return -1;
}

// First run of whole free bitmap bytes covering u units; -1 when none.
int64_t FindLargeGap(const VMSegment* s, uint32_t u) {
  const uint8_t* bm = RefTo<uint8_t>(s->bitmap);
  // A gap that fits only by using part of a byte is missed. 17 units need 3 bytes; when bytes 4 to
  // 6 are the first zero ones, the result is (6 + 1 - 3) * 8 = unit 32.
  uint32_t bytes = (u + 7) / 8;
  uint32_t limitBytes = GapUnits(s) / 8;
  uint32_t run = 0;
  for (uint32_t i = s->cursor - s->bitmap; i < limitBytes; ++i) {
    run = bm[i] == 0 ? run + 1 : 0;
    if (run >= bytes) return int64_t(i + 1 - bytes) * 8;
  }
  return -1;
}

}  // namespace

void InitSegmentBitmaps() {
  if (!g_tablesReady) BuildBitTables();
}

Ref FindGap(VMRecord* vm, uint32_t size) {
  if (!g_tablesReady) BuildBitTables();
  VMSegment* cur = SegmentOf(vm->current);
  if (!cur || size == 0) return 0;
  uint32_t u = (size + 7) / 8;
  uint8_t level = SegmentLevel(cur);
  // A small request looks at a bounded number of segments. A threshold of -1 wraps the sum to
  // kVMPageSize - 2, which gives 0 + 1: the current segment alone.
  uint32_t maxLook = size < 80 ? (uint32_t(StatsOf(vm)->threshold) + kVMPageSize - 1) / kVMPageSize + 1 : 0xFFFFFFFF;
  uint32_t looked = 0;
  for (VMSegment* s = cur; s && SegmentLevel(s) == level && looked < maxLook; s = SegmentOf(s->previous), ++looked) {
    if (!s->bitmap || s->sizeHint <= u) continue;
    int64_t unit = size < 80 ? FindSmallGap(s, u) : FindLargeGap(s, u);
    if (unit >= 0) {
      MarkUnits(s, static_cast<uint32_t>(unit), u);
      return s->start + static_cast<uint32_t>(unit) * 8;
    }
    // The bits are only added to until VMBeginMarking clears them, so a size that failed would
    // fail again. Requests as large skip this segment until then.
    s->sizeHint = u;
  }
  return 0;
}

uint32_t FreeUnitsBelowLowWater(const VMSegment* s) {
  const uint8_t* bm = RefTo<uint8_t>(s->bitmap);
  uint32_t units = GapUnits(s);
  uint32_t freeUnits = 0;
  for (uint32_t k = 0; bm && k < units; ++k)
    if (!(bm[k >> 3] & (1u << (k & 7)))) ++freeUnits;
  return freeUnits;
}

Ref LastMarkedEnd(const VMSegment* s, Ref limit, Ref floor) {
  if (!s->bitmap) return limit;
  const uint8_t* bm = RefTo<uint8_t>(s->bitmap);
  uint32_t units = (limit - s->start + 7) / 8;
  Ref end = s->start;
  uint32_t u = units;
  while (u > 0) {
    uint32_t k = u - 1;
    uint8_t b = bm[k >> 3];
    if (b == 0) {
      // An empty byte is skipped whole by going down to its first unit.
      u = k & ~7u;
      continue;
    }
    if (b & (1u << (k & 7))) {
      end = s->start + u * 8;
      break;
    }
    u = k;
  }
  // Rounding limit up to a unit can put the end past it: a limit 100 bytes in gives 13 units, and
  // a marked unit 12 ends at 104, so 100 is returned.
  if (end > limit) end = limit;
  if (floor >= s->start && floor <= limit && end < floor) end = floor;
  return end;
}

void VMBeginMarking(VMRecord* vm) {
  for (VMSegment* s = SegmentOf(vm->first); s; s = SegmentOf(s->next)) {
    if (!s->bitmap) continue;
    // One bit stands for 8 bytes, so one bitmap byte covers 64 bytes of the segment.
    std::memset(RefToPtr(s->bitmap), 0, (SegmentArea(s) + 63) / 64);
    s->lowWater = PtrToRef(s) == vm->current ? vm->allocPtr : s->top;
    s->cursor = s->bitmap;
    s->sizeHint = 0xFFFFFFFF;
  }
}

void VMMarkBytes(VMRecord* vm, Ref address, uint32_t length) {
  if (length == 0) return;
  VMSegment* s = FindSegment(vm, address);
  if (!s) FatalSystemError(kFatalNoSegment);
  if (!s->bitmap) return;
  uint32_t first = (address - s->start) / 8;
  // A range takes each unit it touches: 8 bytes at offset 4 mark units 0 and 1.
  uint32_t last = (address + length - 1 - s->start) / 8;
  MarkUnits(s, first, last - first + 1);
}

bool VMBytesMarked(VMRecord* vm, Ref address, uint32_t length) {
  VMSegment* s = FindSegment(vm, address);
  if (!s) FatalSystemError(kFatalNoSegment);
  // Without a bitmap nothing can be shown to be free, so the range counts as marked.
  if (!s->bitmap || length == 0) return true;
  const uint8_t* bm = RefTo<uint8_t>(s->bitmap);
  for (uint32_t u = (address - s->start) / 8; u <= (address + length - 1 - s->start) / 8; ++u)
    if (!(bm[u >> 3] & (1u << (u & 7)))) return false;
  return true;
}
