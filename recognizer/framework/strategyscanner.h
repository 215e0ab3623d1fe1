// The scanner of strategy files: tokens of the .kwx language read from a
// file through a 100-character token buffer, with the line count.
#pragma once
#include <cstdint>
#include <cstdio>

#include "recognizer/framework/status.h"

// Token codes (the parser declares the same numbers).
enum kwStrategyToken : int32_t {
  kTokEnd = 0,
  kTokNumber = 258,
  kTokScope,
  kTokAction,
  kTokColour,
  kTokProcedure,
  kTokParameters,
  kTokThresholds,
  kTokGeneric,
  kTokIfNotSolved,
  kTokIfSolved,
  kTokIfNoResult,
  kTokIfHasResult,
  kTokUnsolved,
  kTokNumericForm,
  kTokNumProcedure,
  kTokNumParameter,
  kTokNumThreshold,
  kTokBBOType,
  kTokKSName,
  kTokParamName,
  kTokGenericName,
  kTokIdent,
};

constexpr int32_t kStrategyTokenBuffer = 100;

class kwStrategyScanner {
 public:
  // Over an open file; the buffer comes from the blackboard pool.
  explicit kwStrategyScanner(FILE* file);
  virtual ~kwStrategyScanner();
  kwStrategyScanner(const kwStrategyScanner&) = delete;
  kwStrategyScanner& operator=(const kwStrategyScanner&) = delete;

  // 9011 when the buffer could not be had.
  Status InitStatus() const { return buffer_ ? kStatusOk : kStatusNoMemory; }
  // The next token and its value; kTokEnd at the end of the input or after a
  // failure (then Failure() tells which).
  int32_t Next(int32_t* value);
  int32_t Line() const { return line_; }
  // -100, 9014 after a token buffer overflow, 9011 when a name found no room.
  Status Failure() const { return failure_; }
  const char* TokenText() const { return buffer_ ? buffer_ : ""; }

  // The overridable operations: one character (EOF at the end), the wrap-up
  // at the end (1: no further input), an error report, the echo of a
  // character that starts no token, a fatal error, and text output.
  virtual int ReadChar();
  virtual int WrapUp() { return 1; }
  virtual void ReportError(const char* message);
  virtual void Echo(int) {}
  virtual void Fatal(const char* message);
  virtual void Write(const char* text);

 private:
  int Get();
  void Unget(int c);
  bool Put(int32_t* length, int c);
  bool MatchWords(const char* rest);
  int32_t Identifier(int32_t* value);

  FILE* file_;
  char* buffer_;
  int pushed_[kStrategyTokenBuffer];
  int32_t pushedCount_ = 0;
  int32_t line_ = 1;
  bool ended_ = false;
  Status failure_ = kStatusOk;
};

// Where the strategy diagnostics (syntax errors, buffer overflows) go:
// standard error unless a test or tool sets a sink.
using StrategyDiagnosticSink = void (*)(const char* text);
void SetStrategyDiagnosticSink(StrategyDiagnosticSink sink);
void WriteStrategyDiagnostic(const char* text);
