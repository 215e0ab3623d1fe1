// The error log kwlog.txt and the debug log scrivserve-debug.log, both in
// $XDG_STATE_HOME/quorinth/.
#pragma once
#include <cstdint>
#include <ostream>

struct ErrorLogState {
  std::ostream* stream = nullptr;  // kwlog.txt, open once used
  bool debugRead = false;
  int32_t debugLog = 0;
  int32_t debugLevel = 0;
};
ErrorLogState& ErrorLogGlobals();
// Closes the error log and forgets the debug-log settings.
void ResetErrorLogState();

// Appends "(PATH, LINE) TEXT" and a line end to kwlog.txt and flushes it.
void WriteErrorLogLine(const char* text, int32_t line, const char* sourcePath);
// The error log's stream, opened for appending when needed; none when it cannot be.
std::ostream* GetErrorLogStream();
void FlushLogStream(std::ostream* stream);
// With setting Log (group Tessaly) not 0 and LogLevel at least level, appends
// "FILE,LINE          {HH:MM:SS, MM/DD/YY}    MESSAGE" to the debug log.
void WriteDebugLog(const char* sourcePath, int32_t line, const char* message, int32_t level);
// The head of a debug-log line: "FILE,LINE" padded with blanks to 17 characters at least.
void FormatDebugHead(const char* sourcePath, int32_t line, char* out, size_t size);
