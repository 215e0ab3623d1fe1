// The names a run's outputs take in their folders: each PDF, log and moved input has a name no other output of the run holds.
#pragma once
#include <cstddef>
#include <string>

// A job's outputs: the PDF, its log, and the log of a failed job that left
// an older PDF in place (NAME.failed.log beside NAME.pdf, so that the older
// PDF keeps its own NAME.log).
struct JobOutputNames {
  std::string pdf;
  std::string log;
  std::string failedLog;
};

// NAME.log for a PDF NAME.EXT, and NAME.failed.log for a log NAME.log.
std::string LogPathFor(const std::string& pdf);
std::string FailedLogPathFor(const std::string& log);

// Names are held per folder for the rest of the run, compared without regard
// to the case of ASCII letters (dup.ps and dup.eps, Case.ps and Case.PS would
// give one PDF). A job of the same input takes its earlier names again: its
// outputs are the successors of the earlier ones. Any other holder, the job's
// own input, or a name reserved for the folder makes the names "NAME-2",
// "NAME-3"... (the extension kept), the first of which no other output of the
// run holds and no file has yet. False when no such name is left.
//
// pdfMayBeInput: a PDF given as input that is left where it is names itself
// as its output.
bool ClaimJobOutputs(const std::string& input, const std::string& pdf, bool pdfMayBeInput, JobOutputNames* out);
// The name an input takes when it is moved to `destination`.
bool ClaimMovedInput(const std::string& input, const std::string& destination, std::string* out);
// A name no output of the run may take (a watched out folder's summary).
void ReserveOutputName(const std::string& path);
// Holds input files still to be run, so that no earlier job's output replaces them.
void HoldInputName(const std::string& input);
// A new run: every name free again.
void ForgetOutputNames();
// How many names are held. Once there are thousands, a claim first lets go
// of the names of files that are not there (none reserved), so that a
// resident copy holds about as many names as its folders have files.
size_t HeldOutputNames();
