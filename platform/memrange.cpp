// Reservation and commitment of the interpreter's address range.
#include "platform/memrange.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

// Null until the first reservation; MemRangeReset leaves it set, so later blocks come from the
// same addresses.
uint8_t* g_memBase = nullptr;

namespace {

// At most 4 GiB, so that every offset fits 32 bits.
constexpr uint64_t kRangeSize = 0xFFFFF000ull;
constexpr uint64_t kFirstPage = 8192;

uint64_t g_used = 0;

}  // namespace

bool MemRangeReserve() {
  if (g_memBase) return true;
  void* p = mmap(nullptr, kRangeSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  g_memBase = static_cast<uint8_t*>(p);
  g_used = kFirstPage;
  return true;
}

uint8_t* MemRangeBase() {
  if (!MemRangeReserve()) {
    std::fputs("cannot reserve the interpreter's address range\n", stderr);
    std::abort();
  }
  return g_memBase;
}

uint64_t MemRangeSize() { return kRangeSize; }

uint64_t MemRangeUsed() { return g_used; }

void* MemRangeTakeBlock(uint64_t bytes, uint32_t align) {
  if (!MemRangeReserve() || bytes == 0) return nullptr;
  if (align < 8 || (align & (align - 1)) != 0) align = 8;
  // Rounds up to the alignment: with 8292 used and align 8, start becomes 8296.
  uint64_t start = (g_used + align - 1) & ~uint64_t(align - 1);
  // Subtracting, instead of adding start and bytes, keeps a huge request from wrapping past the
  // check.
  if (start > kRangeSize || bytes > kRangeSize - start) return nullptr;
  // mprotect works on system pages: commit the covering pages.
  const uint64_t sys = 4096;
  uint64_t lo = start & ~(sys - 1);
  // 100 bytes at offset 8192 give hi 12288, one page; a page shared with the previous block keeps
  // its contents.
  uint64_t hi = (start + bytes + sys - 1) & ~(sys - 1);
  if (mprotect(g_memBase + lo, hi - lo, PROT_READ | PROT_WRITE) != 0) return nullptr;
  // Advanced only after the commit succeeds, so a failed request takes nothing.
  g_used = start + bytes;
  return g_memBase + start;
}

void* MemRangeGrow(uint32_t* bytes, void*) {
  return MemRangeTakeBlock(*bytes, 8);
}

void MemRangeReset() {
  if (!g_memBase) return;
  uint64_t hi = (g_used + 4095) & ~uint64_t(4095);
  // Dropped anonymous pages read as zero when they are committed again.
  madvise(g_memBase, hi, MADV_DONTNEED);
  mprotect(g_memBase, hi, PROT_NONE);
  g_used = kFirstPage;
}
