#include "platform/ocrengine/enginethreads.h"

#include <cstdlib>
#include <unistd.h>

void LimitEngineThreads(char** argv) {
  if (std::getenv("OMP_THREAD_LIMIT") != nullptr) return;
  if (setenv("OMP_THREAD_LIMIT", "1", 0) != 0) return;
  execv("/proc/self/exe", argv);
  // Not started again: the limit is set for any child, this process keeps
  // the engine's default.
}
