#include "platform/ocrengine/enginethreads.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Whether GCC's OpenMP runtime is in the process already. RTLD_NOLOAD only
// looks among what is loaded: nothing is searched for or loaded.
bool RuntimeLoaded() {
  void* runtime = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (!runtime) return false;
  ::dlclose(runtime);
  return true;
}

}  // namespace

void LimitEngineThreads(char** argv) {
  if (std::getenv("OMP_THREAD_LIMIT") != nullptr) return;
  if (setenv("OMP_THREAD_LIMIT", "1", 0) != 0) return;
  // The runtime not loaded yet reads the limit when the engine's module loads it.
  if (!RuntimeLoaded()) return;
  execv("/proc/self/exe", argv);
  // Not started again: the limit is set for any child, this process keeps
  // the engine's default.
}
