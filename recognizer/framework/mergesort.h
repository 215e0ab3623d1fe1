// The one sort of the recognizer: a stable bottom-up merge sort that stays
// inside the array whatever the comparison answers. Equal items keep their order.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "recognizer/framework/pools.h"

namespace mergesort_detail {

template <class T, class Less>
void InsertionSort(T* items, int32_t count, Less& less) {
  for (int32_t i = 1; i < count; ++i) {
    T item = items[i];
    int32_t j = i;
    while (j > 0 && less(item, items[j - 1])) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = item;
  }
}

}  // namespace mergesort_detail

// Sorts items[0..count) so that less(a, b) items come first; with no room
// for the merge buffer it sorts in place by insertion (still stable).
template <class T, class Less>
void StableMergeSort(T* items, int32_t count, Less less) {
  static_assert(std::is_trivially_copyable_v<T>, "the sort moves items as bytes");
  if (!items || count < 2) return;
  constexpr int32_t kRun = 16;
  for (int32_t at = 0; at < count; at += kRun)
    mergesort_detail::InsertionSort(items + at, count - at < kRun ? count - at : kRun, less);
  if (count <= kRun) return;
  T* buffer = static_cast<T*>(PoolAlloc(sizeof(T) * static_cast<size_t>(count), 0, GetDefaultPool()));
  if (!buffer) {
    mergesort_detail::InsertionSort(items, count, less);
    return;
  }
  T* from = items;
  T* to = buffer;
  for (int32_t width = kRun; width < count; width *= 2) {
    for (int32_t lo = 0; lo < count; lo += 2 * width) {
      int32_t mid = lo + width < count ? lo + width : count;
      int32_t hi = lo + 2 * width < count ? lo + 2 * width : count;
      int32_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = less(from[j], from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    T* swap = from;
    from = to;
    to = swap;
  }
  if (from != items) std::memcpy(static_cast<void*>(items), from, sizeof(T) * static_cast<size_t>(count));
  PoolFree(buffer);
}
