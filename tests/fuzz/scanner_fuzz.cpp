// Fuzz target: the scanner on the input's bytes, tokens taken and not run.
#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  RunFuzzJob(HexString(reinterpret_cast<const uint8_t*>(text.data()), text.size()) +
             " { token { pop } { exit } ifelse } loop");
  return 0;
}
