// The memory procedures the bitmap display hands to the image-rendering
// library behind the views: blocks of the bitmap pool.
#pragma once
#include <cstddef>

// A block of the bitmap pool of the size, or null.
void* DisplayMemoryAlloc(size_t size);
// Gives a block back to its pool; null is ignored.
void DisplayMemoryFree(void* block);
