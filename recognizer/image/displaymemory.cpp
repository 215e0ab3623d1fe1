/*
 * Serves display blocks from bmpPool, and keeps null away from PoolFree.
 */
#include "recognizer/image/displaymemory.h"

#include "recognizer/framework/pools.h"

void* DisplayMemoryAlloc(size_t size) { return PoolAlloc(size, 0, PoolGlobals().bmpPool); }

void DisplayMemoryFree(void* block) {
  if (block) PoolFree(block);
}
