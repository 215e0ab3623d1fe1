// Test helpers for code that needs the interpreter's memory.
#include "tests/memtest.h"

#include "interp/memory/caches.h"
#include "interp/memory/params.h"
#include "platform/memrange.h"

namespace {

TestGrowLog g_log;

void* TestGrow(uint32_t* bytes, void*) {
  ++g_log.calls;
  g_log.lastAsked = *bytes;
  if (g_log.refuse) return nullptr;
  return MemRangeGrow(bytes, nullptr);
}

}  // namespace

Allocator* StartTestMemory(uint32_t bytes) {
  // The named caches and parameter sets live in the memory being dropped.
  ResetNamedCaches();
  ResetParamSets();
  MemRangeReset();
  return StartMemory(MemRangeTakeBlock(bytes), bytes);
}

TestGrowLog* InstallTestGrow() {
  g_log = TestGrowLog{};
  InstallGrowMemory(TestGrow, nullptr);
  return &g_log;
}
