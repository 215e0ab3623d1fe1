// Sorting the layout routines' fixed tables, whose entries hold rectangles
// and so cannot be moved as bytes: the bounded merge sort orders their
// indexes, and the entries are then copied into that order.
#pragma once
#include <cstdint>

#include "recognizer/framework/mergesort.h"

template <class T, int32_t Capacity, class Less>
void SortTable(T (&table)[Capacity], int32_t count, Less less) {
  if (count < 2) return;
  if (count > Capacity) count = Capacity;
  int16_t order[Capacity];
  for (int32_t i = 0; i < count; ++i) order[i] = static_cast<int16_t>(i);
  StableMergeSort(order, count, [&](int16_t a, int16_t b) { return less(table[a], table[b]); });
  T copy[Capacity];
  for (int32_t i = 0; i < count; ++i) copy[i] = table[order[i]];
  for (int32_t i = 0; i < count; ++i) table[i] = copy[i];
}
