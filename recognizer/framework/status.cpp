// The construction status, the failure record and the dated failure log.
#include "recognizer/framework/status.h"

#include <cstdio>
#include <cstring>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/kwstring.h"

StatusState& StatusGlobals() {
  static StatusState state;
  return state;
}

void ResetStatusState() { StatusGlobals() = StatusState(); }

Status TakeConstructionStatus() {
  Status s = StatusGlobals().constructionStatus;
  // Without this reset the next object constructed would seem to have failed too.
  StatusGlobals().constructionStatus = kStatusOk;
  return s;
}

Status SetErrorStatus(Status code, const char* sourcePath, int32_t line) {
  StatusState& g = StatusGlobals();
  if (code == kStatusOk) {
    g.errorPath[0] = 0;
    g.errorLine = -1;
    g.errorCode = 0;
    return code;
  }
  // snprintf cuts the path to 254 characters and ends it with a zero. A null path is stored as
  // empty, which WriteFailureLog takes as no failure.
  std::snprintf(g.errorPath, sizeof g.errorPath, "%s", sourcePath ? sourcePath : "");
  g.errorLine = line;
  g.errorCode = code;
  return code;
}

// Leaves the record in place, so a second call appends the same failure again.
Status WriteFailureLog() {
  const StatusState& g = StatusGlobals();
  if (GetFileTableCount(kFileKindLog) == 0) return kStatusOk;
  if (g.errorPath[0] == 0 || g.errorLine == -1) return kStatusOk;
  // The 64 extra characters are enough: the fixed text takes 15 and two 32-bit numbers at most 11
  // each, 37 in all.
  char line[kErrorPathChars + 64];
  int32_t n = std::snprintf(line, sizeof line, "Failure [%s-%d (%d)]\n", g.errorPath, g.errorLine, g.errorCode);
  if (n < 0 || n >= static_cast<int32_t>(sizeof line)) return kStatusFileFailed;

  kwString stem;
  stem.SetTimeStamp("", true, false);
  const char* ext = GetFileTableText(kFileKindLog, 0);
  char folder[kHostPathChars];
  if (!StateFolderPath("log", folder, sizeof folder)) return kStatusFileFailed;
  char path[kHostPathChars + 64];
  std::snprintf(path, sizeof path, "%s/%s.%s", folder, stem.GetText(), ext ? ext : "log");
  // Append mode keeps the earlier failures of the same day.
  std::FILE* f = std::fopen(path, "a");
  if (!f) return kStatusFileFailed;
  size_t wrote = std::fwrite(line, 1, static_cast<size_t>(n), f);
  // The write is buffered and may fail as late as the close, so both results count. The file is
  // closed even after a short write.
  bool closed = std::fclose(f) == 0;
  return wrote == static_cast<size_t>(n) && closed ? kStatusOk : kStatusFileFailed;
}
