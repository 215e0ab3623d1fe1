// The integer-only memory formatter that message texts are made with.
#pragma once
#include <cstdarg>
#include <cstdint>

// Integer-only formatter into memory: flags " ", "+", "-", "#", "0"; width
// and precision as digits or "*"; "h" reads int16_t / uint16_t, "l" (and
// "D", "O", "U") int64_t / uint64_t, otherwise int32_t / uint32_t.
// d i D u U o O x X p c s n. Stores at most size - 1 characters and a zero;
// answers the characters stored.
int32_t SimpleVSPrintf(char* buffer, int32_t size, const char* format, va_list args);
int32_t SimpleSPrintf(char* buffer, int32_t size, const char* format, ...);
