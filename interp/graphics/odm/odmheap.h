// The output device manager's relocatable heap: objects reached through 24-bit handles in pages of 43 slots.
#pragma once
#include <cstdint>

#include "interp/memory/heaps.h"

// Bits 0-7 slot (0-42), 8-15 object class, 16-23 handle page; 0 is null.
using ODMHandle = uint32_t;
constexpr ODMHandle kODMNullHandle = 0;
constexpr int32_t kODMSlotsPerPage = 43;
// The page index has 8 bits: more pages would alias handles.
constexpr int32_t kODMMaxPages = 256;

// Object classes of handles (9 and 10 only ever appear in block headers).
enum class ODMClass : uint8_t {
  AtomText = 1,
  StringText = 2,
  Dict = 3,
  Array = 4,
  Iterator = 5,
  Pair = 6,
  Kind = 7,
  AtomTable = 8,
  HandlePage = 9,
  PageTable = 10,
};

inline ODMClass ODMHandleClass(ODMHandle h) { return static_cast<ODMClass>((h >> 8) & 0xFF); }

// Starts the heap, the page table and the atom table on first use (and
// again once the interpreter's memory has been started anew). Raises
// limitcheck when they cannot be had.
void StartODMHeap();

// A new object of count * size bytes (a product of 0 or less, or no memory,
// or no handle page left: the null handle). Any allocation may move every
// block: no pointer into the heap is held over one.
ODMHandle ODMAllocObject(ODMClass cls, int32_t count, int32_t size);
// The object's bytes; a bad or stale handle is fatal.
void* ODMDeref(ODMHandle h);
// The same, fatal unless the handle is of the class.
void* ODMDerefAs(ODMHandle h, ODMClass cls);
// Frees the object; the page table shrinks while its last page is empty.
void ODMFreeObject(ODMHandle h);
// Whether h names a live object (for checks that must not be fatal).
bool ODMHandleLive(ODMHandle h);

// Diagnostics for tests and benchmarks.
struct ODMHeapStats {
  int32_t bytesInUse;
  int32_t segmentBytes;
  int32_t peakBytesInUse;
  int32_t peakSegmentBytes;
  int32_t pageCount;  // handle pages
  uint32_t moves;     // blocks the heap or the arbiter moved
};
void GetODMHeapStats(ODMHeapStats* out);
void ResetODMHeapPeaks();

// Statics of an ODM module that belong to one start of memory: they read as
// zero-initialised again once memory has been started anew.
template <class T>
class ODMStatics {
 public:
  T& operator*() { return Get(); }
  T* operator->() { return &Get(); }
  T& Get() {
    uint32_t n = MemoryStartCount();
    if (n != start_) {
      value_ = T{};
      start_ = n;
    }
    return value_;
  }

 private:
  T value_{};
  uint32_t start_ = 0;
};
