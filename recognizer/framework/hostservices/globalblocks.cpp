// Global blocks: a handle that holds a zeroed block of the asked size.
#include <cstring>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"

struct GlobalBlock {
  void* block;
  int32_t size;
};

// Both the handle and its block come from the default pool, and a negative size is refused before
// either is made.
GlobalBlock* NewGlobalBlock(int32_t size) {
  if (size < 0) return nullptr;
  GlobalBlock* h = static_cast<GlobalBlock*>(PoolAlloc(sizeof(GlobalBlock), 0, GetDefaultPool()));
  if (!h) return nullptr;
  h->block = PoolAlloc(static_cast<size_t>(size), 0, GetDefaultPool());
  if (!h->block) {
    // The handle goes back too, so a failure leaves nothing allocated.
    PoolFree(h);
    return nullptr;
  }
  std::memset(h->block, 0, static_cast<size_t>(size > 0 ? size : 1));
  h->size = size;
  return h;
}

void FreeGlobalBlock(GlobalBlock* handle) {
  if (!handle) return;
  PoolFree(handle->block);
  PoolFree(handle);
}

int32_t GlobalBlockSize(const GlobalBlock* handle) { return handle ? handle->size : 0; }

void* GlobalBlockAddress(const GlobalBlock* handle) { return handle ? handle->block : nullptr; }

// Makes a new block in the old block's own pool, copies the shorter of both sizes and only then
// frees the old one, so a failure leaves the handle as it was. Growing from 10 to 100 copies 10
// bytes and leaves 90 zero. Addresses taken before a successful resize are no longer valid.
void* ResizeGlobalBlock(GlobalBlock* handle, int32_t size) {
  if (!handle || size < 0) return nullptr;
  void* grown = PoolAlloc(static_cast<size_t>(size), 0, PoolOfBlock(handle->block));
  if (!grown) return nullptr;
  std::memset(grown, 0, static_cast<size_t>(size > 0 ? size : 1));
  std::memcpy(grown, handle->block, static_cast<size_t>(size < handle->size ? size : handle->size));
  PoolFree(handle->block);
  handle->block = grown;
  handle->size = size;
  return grown;
}
