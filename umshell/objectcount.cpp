// The object count, changed only atomically: the shell may call from several threads.
#include "umshell/objectcount.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_objects{0};
}

void ObjectCountUp() { g_objects.fetch_add(1); }
void ObjectCountDown() { g_objects.fetch_sub(1); }
uint32_t ObjectCount() { return g_objects.load(); }
