// Fuzz target: binary object sequences, taken as tokens from a string and
// scanned from the job's file; the input's first byte picks the header.
#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(1, static_cast<char>(128 + (data[0] & 3)));
  bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  if (data[0] & 4)
    RunFuzzJob(HexString(b, bytes.size()) + " { token { pop } { exit } ifelse } loop");
  else
    RunFuzzJob("{ currentfile token { pop } { exit } ifelse } stopped pop " + bytes);
  return 0;
}
