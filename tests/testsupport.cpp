// Shared test helpers.
#include "tests/testsupport.h"

#include <cstdio>
#include <cstdlib>

#include "interp/base/messages.h"

namespace {
void ThrowingFatalHook(uint32_t id) { throw FatalCaught{id}; }
}  // namespace

void InstallThrowingFatalHook() {
  // The hook leaves by throwing, so the state of an earlier fatal error is cleared before the next
  // one is observed.
  ResetFatalErrorState();
  SetFatalErrorHook(ThrowingFatalHook);
}

std::string DigestHex(const uint8_t* digest) {
  std::string s;
  char two[3];
  for (int i = 0; i < 16; ++i) {
    // Two digits and the closing NUL fill `two`.
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    s += two;
  }
  return s;
}

std::string BuildDir() {
  const char* d = std::getenv("QUOR_BUILD_DIR");
  // The fallback is relative to the working directory.
  return d ? d : "build";
}

std::string SourceDir() {
#ifdef QUOR_SOURCE_DIR
  return QUOR_SOURCE_DIR;
#else
  return ".";
#endif
}

std::string CorpusDir() { return SourceDir() + "/tests/corpus/ps"; }

// The build must define this macro; there is no fallback.
std::string URWFontDir() { return QUOR_URW_FONT_DIR; }
