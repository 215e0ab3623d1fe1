// Status codes of the recognizer, the construction status word and the record of the last failure.
#pragma once
#include <cstdint>

using Status = int16_t;

constexpr Status kStatusOk = -100;
constexpr Status kStatusNotFound = 9005;
constexpr Status kStatusGenericText = 9009;
constexpr Status kStatusNoMemory = 9011;
constexpr Status kStatusBadArgument = 9012;
constexpr Status kStatusTooLittleData = 9013;
constexpr Status kStatusBadFormat = 9014;
constexpr Status kStatusMissing = 9015;
constexpr Status kStatusFileFailed = 9016;
constexpr Status kStatusWrongObject = 9019;
constexpr Status kStatusLimit = 9020;
constexpr Status kStatusResourceFailed = 9022;
constexpr Status kStatusNoMainWindow = 9024;
constexpr Status kStatusUserStop = 9026;
constexpr Status kStatusNoText = 9030;
constexpr Status kStatusNoArchive = 9040;
constexpr Status kStatusDeleteFailed = 9057;
constexpr Status kStatusNoMember = 9065;

// The longest source path the failure record keeps.
constexpr int32_t kErrorPathChars = 254;

struct StatusState {
  Status constructionStatus = kStatusOk;
  char errorPath[kErrorPathChars + 1] = {};
  int32_t errorLine = -1;
  int32_t errorCode = 0;
};
StatusState& StatusGlobals();
void ResetStatusState();

// The word through which constructors report; whoever reads it resets it to -100.
inline Status& ConstructionStatus() { return StatusGlobals().constructionStatus; }
// Reads the construction status and resets it to -100.
Status TakeConstructionStatus();

// Records the failure (path cut to 254 characters, the line and the code) and
// returns the code; -100 clears the record (empty path, line -1, code 0).
Status SetErrorStatus(Status code, const char* sourcePath, int32_t line);
// SetErrorStatus with this file and line.
#define RecordError(code) SetErrorStatus((code), __FILE__, __LINE__)

// Appends "Failure [PATH-LINE (CODE)]" to the failure log of today:
// log/MMDDYY.log under the state folder. -100 when logging is off (no log
// kind in the file-kind tables) or nothing is recorded; 9016 when the file
// does not open or the line is not written whole.
Status WriteFailureLog();
