// The error log and the debug log.
#include "recognizer/framework/errorlog.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/kwstring.h"

ErrorLogState& ErrorLogGlobals() {
  static ErrorLogState state;
  return state;
}

void ResetErrorLogState() {
  ErrorLogState& g = ErrorLogGlobals();
  // The cast holds because GetErrorLogStream stores nothing but an ofstream here.
  if (g.stream) PoolDelete(static_cast<std::ofstream*>(g.stream));
  // A fresh state also clears debugRead, so the next debug message reads the settings again.
  g = ErrorLogState();
}

std::ostream* GetErrorLogStream() {
  ErrorLogState& g = ErrorLogGlobals();
  if (g.stream) return g.stream;
  char folder[kHostPathChars];
  // Nothing is stored on failure, so the next call tries again.
  if (!StateFolderPath(nullptr, folder, sizeof folder)) return nullptr;
  char path[kHostPathChars + 16];
  std::snprintf(path, sizeof path, "%s/kwlog.txt", folder);
  std::ofstream* out = new (GetDefaultPool()) std::ofstream(path, std::ios::app | std::ios::binary);
  if (!out) return nullptr;
  // The object exists even when the file did not open, so it is deleted rather than kept as a dead
  // stream.
  if (!*out) {
    PoolDelete(out);
    return nullptr;
  }
  // With the classic locale, line numbers get no digit grouping: 1234567 stays 1234567 whatever
  // the global locale is.
  out->imbue(std::locale::classic());
  g.stream = out;
  return out;
}

void FlushLogStream(std::ostream* stream) {
  if (stream) stream->flush();
}

void WriteErrorLogLine(const char* text, int32_t line, const char* sourcePath) {
  std::ostream* out = GetErrorLogStream();
  if (!out) return;
  *out << "(" << (sourcePath ? sourcePath : "") << ", " << line << ") " << (text ? text : "") << "\n";
  out->flush();
}

void FormatDebugHead(const char* sourcePath, int32_t line, char* out, size_t size) {
  const char* path = sourcePath ? sourcePath : "";
  const char* slash = std::strrchr(path, '/');
  int n = std::snprintf(out, size, "%s,%d", slash ? slash + 1 : path, line);
  if (n < 0) return;
  // snprintf returns the length the whole text needs, even when it was cut, so the position is
  // held to the last byte of the buffer. For "abcd.cpp,12" it is 11, and six blanks follow.
  size_t at = static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
  while (at < 17 && at + 1 < size) out[at++] = ' ';
  out[at] = 0;
}

void WriteDebugLog(const char* sourcePath, int32_t line, const char* message, int32_t level) {
  ErrorLogState& g = ErrorLogGlobals();
  if (!g.debugRead) {
    g.debugRead = true;
    kwString value;
    // A setting that cannot be read keeps its default of 0, which leaves the debug log off.
    if (value.ReadProfile("Tessaly", "Log") == kStatusOk) g.debugLog = value.ToNumber();
    if (value.ReadProfile("Tessaly", "LogLevel") == kStatusOk) g.debugLevel = value.ToNumber();
    // The status is taken and dropped, since this function has no way to report it.
    TakeConstructionStatus();
  }
  if (g.debugLog == 0 || g.debugLevel < level) return;
  char folder[kHostPathChars];
  if (!StateFolderPath(nullptr, folder, sizeof folder)) return;
  char path[kHostPathChars + 32];
  std::snprintf(path, sizeof path, "%s/scrivserve-debug.log", folder);
  // Unlike the error log, this file is opened and closed for each message, so no handle is kept in
  // the state.
  std::FILE* f = std::fopen(path, "a");
  if (!f) return;
  char head[kHostPathChars + 32];
  FormatDebugHead(sourcePath, line, head, sizeof head);
  std::tm t = RecognizerLocalTime();
  // tm_mon counts from 0 and tm_year from 1900: a tm_year of 126 gives 2026, printed as 26.
  std::fprintf(f, "%s {%02d:%02d:%02d, %02d/%02d/%02d}    %s\n", head, t.tm_hour, t.tm_min, t.tm_sec, t.tm_mon + 1,
               t.tm_mday, (t.tm_year + 1900) % 100, message ? message : "");
  std::fclose(f);
}
