// Moveable global memory: zero-filled blocks reached by handle.
#pragma once
#include <cstdint>

#include "recognizer/framework/hostservices/hostservices.h"

using GlobalHandle = GlobalBlock*;
GlobalHandle AllocGlobal(int32_t size);
void* LockGlobal(GlobalHandle handle);
void UnlockGlobal(GlobalHandle handle);
void FreeGlobal(GlobalHandle handle);
