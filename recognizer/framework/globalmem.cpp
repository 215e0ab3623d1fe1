// Global memory over the host's global blocks.
#include "recognizer/framework/globalmem.h"

GlobalHandle AllocGlobal(int32_t size) { return NewGlobalBlock(size); }
void* LockGlobal(GlobalHandle handle) { return GlobalBlockAddress(handle); }
void UnlockGlobal(GlobalHandle) {}
void FreeGlobal(GlobalHandle handle) { FreeGlobalBlock(handle); }
