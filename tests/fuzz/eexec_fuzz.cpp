// Fuzz target: the input as eexec-encrypted text, binary and hexadecimal.
#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // Hexadecimal in a string, or binary right after the operator in the job's own file.
  if (data[0] & 1)
    RunFuzzJob("systemdict begin " + HexString(data + 1, size - 1) + " eexec");
  else
    RunFuzzJob("systemdict begin currentfile eexec " + bytes);
  return 0;
}
