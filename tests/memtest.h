// Test helpers for code that needs the interpreter's memory.
#pragma once
#include <cstdint>

#include "interp/memory/heaps.h"

// The block the shell gives the interpreter.
constexpr uint32_t kTestMemoryBytes = 5767168;

// Forgets the whole address range and starts memory on a fresh block.
Allocator* StartTestMemory(uint32_t bytes = kTestMemoryBytes);

// What the test grow procedure was asked and gave.
struct TestGrowLog {
  int32_t calls = 0;
  uint32_t lastAsked = 0;
  bool refuse = false;
};

// Installs a grow procedure that takes blocks from the range (or refuses,
// when the log says so) and records each call in the returned log.
TestGrowLog* InstallTestGrow();
