// Fuzz target: the input split at each control-D (the end of a job in a
// print stream) into jobs, run one after another in the one interpreter, as
// a resident job server runs them. Jobs after the first few seconds of an
// input are left out, so that inputs of many endless jobs stay short.
#include <chrono>
#include <string>

#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int kMostJobs = 64;
  constexpr auto kInputTime = std::chrono::seconds(3);
  const auto start = std::chrono::steady_clock::now();
  const char* text = reinterpret_cast<const char*>(data);
  size_t from = 0;
  for (int jobs = 0; from <= size && jobs < kMostJobs; ++jobs) {
    if (std::chrono::steady_clock::now() - start > kInputTime) break;
    size_t end = from;
    while (end < size && text[end] != '\x04') ++end;
    std::string job(text + from, end - from);
    RunFuzzJob(job);
    from = end + 1;
  }
  return 0;
}
