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

// The DSC comment parser's list scanners stop on a control byte (but a tab)
// or a byte from 0x7F in a comment's value without moving past it, and loop
// for ever, where no poll comes. Until they move on, the targets whose input
// is PostScript text replace such bytes with '?' from each '%' that a
// non-blank follows to the end of its line: the parser reads such a comment
// at a line's start and also right after a token ("x%%Pages: 1").
void MaskDSCStopBytes(std::string* text);

// The bytes as a PostScript hexadecimal string, "<...>".
std::string HexString(const uint8_t* data, size_t size);

// Job text that makes every error but interrupt and timeout return to the
// code after the failing operator, so that the rest of the job still runs.
extern const char* const kKeepGoingText;
