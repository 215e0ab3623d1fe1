// The fuzz targets' host: one interpreter for the whole run, one job per input,
// each job writing its PDF as the shell's jobs do.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Runs the text as one job of the long-lived interpreter (started at the
// first call) with the PDF output attached, as psrun --pdf runs it: the page
// device is made first, the PDF goes to the host's private folder, whose
// files are removed after each job. A job still running after two seconds is
// interrupted. A fatal error of the interpreter aborts the process, so that
// the fuzzer reports it.
void RunFuzzJob(const std::string& text);

// The bytes as a PostScript hexadecimal string, "<...>".
std::string HexString(const uint8_t* data, size_t size);

// Job text that makes every error but interrupt and timeout return to the
// code after the failing operator, so that the rest of the job still runs.
extern const char* const kKeepGoingText;
