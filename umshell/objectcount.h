// The library-wide count of live class factories and handler objects, which
// decides whether the library may be unloaded.
#pragma once
#include <cstdint>

void ObjectCountUp();
void ObjectCountDown();
uint32_t ObjectCount();
