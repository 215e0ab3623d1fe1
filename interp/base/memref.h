// 32-bit references into the interpreter's address range.
//
// A reference is the offset of an address from the range's base; 0 is null.
// Every address stored in an object's value word, in a VM record or in the
// VM file is a reference.
#pragma once
#include <cassert>
#include <cstdint>

#include "platform/memrange.h"

using Ref = uint32_t;

extern uint8_t* g_memBase;

inline void* RefToPtr(Ref r) { return r ? g_memBase + r : nullptr; }

template <class T>
inline T* RefTo(Ref r) {
  return static_cast<T*>(RefToPtr(r));
}

// A reference that cannot be null (a non-empty array's elements, a name's
// record): converted without the null test.
template <class T>
inline T* NonNullRefTo(Ref r) {
  assert(r);
  return reinterpret_cast<T*>(g_memBase + r);
}

inline Ref PtrToRef(const void* p) {
  if (!p) return 0;
  const uint8_t* b = static_cast<const uint8_t*>(p);
  assert(g_memBase && b > g_memBase && uint64_t(b - g_memBase) < MemRangeSize());
  return static_cast<Ref>(b - g_memBase);
}

// True when the address lies inside the reserved range.
inline bool InMemRange(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return g_memBase && b >= g_memBase && uint64_t(b - g_memBase) < MemRangeSize();
}
