// The fuzz targets' host: one interpreter for the whole run, one job per input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Runs the text as one job of the long-lived interpreter (started at the
// first call); a job still running after two seconds is interrupted. A fatal
// error of the interpreter aborts the process, so that the fuzzer reports it.
void RunFuzzJob(const std::string& text);

// The bytes as a PostScript hexadecimal string, "<...>".
std::string HexString(const uint8_t* data, size_t size);
