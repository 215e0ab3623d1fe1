// Fuzz target: the input as a print file whose comments the PDF output's DSC
// parser reads; errors of the PostScript between them do not end the job.
#include "tests/fuzz/fuzzhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser sees comment lines only: the text before the input is none.
  std::string text(reinterpret_cast<const char*>(data), size);
  RunFuzzJob(kKeepGoingText + text);
  return 0;
}
