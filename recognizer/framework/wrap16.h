// The one 16-bit wrap: where the recognizer computes in 16 bits with wrap-around.
#pragma once
#include <cstdint>

inline int16_t Wrap16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value))); }

// The 8-bit counterpart, for signed byte fields that wrap.
inline int8_t Wrap8(int32_t value) { return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(value))); }

// The 32-bit counterpart, for int32 arithmetic that wraps.
inline int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }
