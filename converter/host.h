// The interpreter's host: its start-up record, the run of one job, the read procedure, the queries and the fatal error.
#pragma once
#include <cstdint>
#include <string>

#include "interp/base/hostconfig.h"

// 0, or 1 when the memory block could not be had.
int32_t FillInterpreterConfig(InterpreterConfig* config);
void FreeInterpreterConfig();
// 0 when the interpreter runs; otherwise the message was shown and 1.
int32_t StartPSInterpreter();

// The job's temporary PDF and log in the private folder.
std::string TempPDFPath();
std::string TempLogPath();
void SetTempOutputNames();
// Where the job's PDF and log go (a query may move them inside their folder).
void SetJobDestinations(const std::string& pdf, const std::string& log);
const std::string& JobDestinationPDF();
const std::string& JobDestinationLog();
// The prologue and epilogue beside the settings, each when it exists and
// the default job options run them.
void UseProgramPrologue();
// A watched folder's job: its prologue and epilogue (each run when the
// default options ask for them; empty for none) and its job-options file,
// delivered first. UseProgramPrologue clears the file again.
void SetJobPrologue(const std::string& prologue, const std::string& epilogue);
void SetFolderJobOptionsFile(const std::string& path);
// The job-options text delivered ahead of every job (--options).
void SetJobOptionsText(const std::string& text);

// Runs the job whose input is open on fd: 0 without error, else 1. The job
// reads its input's folder, or with inputFileOnly (a watched folder's job)
// its input file alone.
int32_t RunConversionJob(int fd, int64_t size, const std::string& input, bool inputFileOnly = false);
void CancelConversionJob(bool withLogLine);
// At most every 32 ms: dispatches pending events unless logging is suppressed.
void PumpShellMessages(bool advanceCursor);

// The host procedures (the interpreter calls them; tests too).
bool HostQuery(const char* key, int32_t keyLength, char* answer, int32_t* answerLength, void* data);
void HostStdoutText(const uint8_t* text, int32_t length, void* data);
void HostReportError(int32_t code, const char* text, int32_t length, void* data);
[[noreturn]] void HostFatalError(uint32_t code, void* data);

// What a fatal error does after its log lines: restart or end (never returns).
void SetFatalExitProc(void (*proc)());
// The lines of a failed job go to stderr (without -v).
void SetFailedLinesToStderr(bool on);
void JobFailedLines();

// The DOS EPS read of one job file, for tests: every block delivered.
std::string ReadJobFileForTest(const std::string& path);
