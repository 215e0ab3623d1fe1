// Fuzz target: the input as one job of a long-lived interpreter.
#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  RunFuzzJob(text);
  return 0;
}
