// Shared test helpers.
#pragma once
#include <cstdint>
#include <string>

// Thrown by the fatal hook that tests install, so that a fatal system error
// can be observed instead of ending the test program.
struct FatalCaught {
  uint32_t id;
};

// Installs a fatal hook that throws FatalCaught and clears the nesting count.
void InstallThrowingFatalHook();

// Runs fn and answers the fatal id it reported, or -1 when it returned.
template <class Fn>
int64_t FatalIdOf(Fn&& fn) {
  InstallThrowingFatalHook();
  try {
    fn();
  } catch (const FatalCaught& f) {
    return f.id;
  }
  return -1;
}

// An MD5 digest (16 bytes) as 32 lower-case hexadecimal digits.
std::string DigestHex(const uint8_t* digest);

// Folder of the build tree (set by CTest), for tests that use built files.
std::string BuildDir();
// Folder of the source tree.
std::string SourceDir();
// Folder of the sample print files of common producers (tests/corpus/ps).
std::string CorpusDir();
// Folder of the fonts-urw-base35 Type 1 files (a font folder of the test host).
std::string URWFontDir();
