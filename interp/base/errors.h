// Errors and handler frames: raised codes that unwind to the innermost frame.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// Index of each PostScript error name in the error name array.
enum class PSError : uint8_t {
  configurationerror = 0,
  dictfull = 1,
  dictstackoverflow = 2,
  dictstackunderflow = 3,
  execstackoverflow = 4,
  invalidaccess = 5,
  invalidcontext = 6,
  invalidexit = 7,
  invalidfileaccess = 8,
  invalidfont = 9,
  invalidid = 10,
  invalidrestore = 11,
  ioerror = 12,
  limitcheck = 13,
  nocurrentpoint = 14,
  rangecheck = 15,
  stackunderflow = 16,
  stackoverflow = 17,
  syntaxerror = 18,
  typecheck = 19,
  undefined = 20,
  undefinedfilename = 21,
  undefinedresult = 22,
  unmatchedmark = 23,
  unregistered = 24,
  VMerror = 25,
};
constexpr int kErrorNameCount = 26;

// The error name texts, in the order of PSError.
extern const char* const kErrorNameTexts[kErrorNameCount];

// Codes carried by RaiseError.
constexpr int32_t kRaisePSError = -2;       // error name in ErrorNameSlot
constexpr int32_t kRaiseStackOverflow = -3; // the context names the stack
constexpr int32_t kRaiseStop = -4;
constexpr int32_t kRaiseInterrupt = -5;
constexpr int32_t kRaiseExitNested = -6;    // exit met a nested execution's boundary
constexpr int32_t kRaiseNestedEnd = -7;     // a nested execution reached its end
constexpr int32_t kRaiseTerminate = -8;
constexpr int32_t kRaiseYield = -9;
constexpr int32_t kRaiseTimeout = -10;
constexpr int32_t kRaiseAbortJob = -11;
constexpr int32_t kRaiseStartJob1 = -12;
constexpr int32_t kRaiseStartJob2 = -13;
constexpr int32_t kRaiseStartJob3 = -14;

// Internal error codes, raised where no PostScript context is at hand.
constexpr int32_t kErrInvalidAccess = 512;
constexpr int32_t kErrInvalidFileAccess = 513;
constexpr int32_t kErrIOError = 514;
constexpr int32_t kErrLimitCheck = 515;
constexpr int32_t kErrRangeCheck = 516;
constexpr int32_t kErrUndefined = 517;
constexpr int32_t kErrUndefinedFilename = 518;
constexpr int32_t kErrUndefinedResult = 519;
constexpr int32_t kErrInvalidId = 520;
constexpr int32_t kErrConfigurationError = 521;
constexpr int32_t kErrTypeCheck = 522;

// The error name an internal code stands for (-1 when it is none).
int PSErrorOfCode(int32_t code);

// A frame of the handler chain. Frames are pushed by RunProtected; a raise
// unlinks the innermost frame, stores the code and message in it and unwinds
// to it.
struct HandlerFrame {
  HandlerFrame* previous = nullptr;
  intptr_t message = 0;
  int32_t code = 0;
};

// Address of the chain head.
extern HandlerFrame* g_handlerHead;
inline HandlerFrame** CurrentHandlerFrame() { return &g_handlerHead; }

// What RaiseError throws; only RunProtected catches it.
struct RaisedError {
  HandlerFrame* frame;
};

// Raises code with message to the innermost frame; with no frame at all this
// is a fatal system error (kFatalNoHandlerFrame). Never returns.
[[noreturn]] void RaiseError(int32_t code, intptr_t message = 0);

// Raises the error that arrived at a frame once more, to the next frame out.
[[noreturn]] inline void Reraise(const HandlerFrame& f) { RaiseError(f.code, f.message); }

// Runs work inside frame f. Answers true when the work ended normally (the
// frame is popped), false when an error arrived: the frame is then already
// unlinked and f.code and f.message hold what was raised.
template <class Work>
bool RunProtected(HandlerFrame& f, Work&& work) {
  HandlerFrame** head = CurrentHandlerFrame();
  f.previous = *head;
  f.code = 0;
  f.message = 0;
  *head = &f;
  try {
    work();
  } catch (const RaisedError& e) {
    if (e.frame == &f) return false;
    *head = f.previous;
    throw;
  } catch (...) {
    *head = f.previous;
    throw;
  }
  *head = f.previous;
  return true;
}

// Runs work inside a frame; on an error runs cleanup and raises it again.
template <class Work, class Cleanup>
void RunGuarded(Work&& work, Cleanup&& cleanup) {
  HandlerFrame f;
  if (!RunProtected(f, work)) {
    cleanup();
    Reraise(f);
  }
}

// --- PostScript errors --------------------------------------------------------

// The per-context slot that holds the name of the error being raised.
PSObject* ErrorNameSlot();
// The pointer variable behind ErrorNameSlot, registered as a per-context
// statics block; while it is null a process-wide slot stands in.
PSObject** ErrorNameSlotVariable();

// The error raised last by RaisePSErrorCode or mapped by MapErrorCode, as a
// PSError index (-1 when the last PostScript error was raised by name only).
int LastPSError();

// Installed by the language package once the error names exist in VM:
// the name object of an error (a null object until then).
using ErrorNameProc = PSObject (*)(PSError e);
void SetErrorNameProc(ErrorNameProc proc);
PSObject ErrorNameObject(PSError e);

// Installed by the language package: records the error in $error (the full
// RecordError). Without it only the slot is written.
using RecordErrorProc = void (*)(PSObject name, const PSObject* a, const PSObject* b);
void SetRecordErrorProc(RecordErrorProc proc);
void RecordError(PSObject name, const PSObject* a, const PSObject* b);

[[noreturn]] void RaisePSError(PSObject name);
[[noreturn]] void RaisePSErrorWithArgs(PSObject name, PSObject a, PSObject b);
[[noreturn]] void RaisePSErrorCode(PSError e);

// For 512-522 stores the error name into slot and answers -2; every other
// code is answered unchanged.
int32_t MapErrorCode(int32_t code, PSObject* slot);

[[noreturn]] inline void RaiseConfigurationError() { RaisePSErrorCode(PSError::configurationerror); }
[[noreturn]] inline void RaiseDictFull() { RaisePSErrorCode(PSError::dictfull); }
[[noreturn]] inline void RaiseDictStackUnderflow() { RaisePSErrorCode(PSError::dictstackunderflow); }
[[noreturn]] inline void RaiseInvalidAccess() { RaisePSErrorCode(PSError::invalidaccess); }
[[noreturn]] inline void RaiseInvalidExit() { RaisePSErrorCode(PSError::invalidexit); }
[[noreturn]] inline void RaiseInvalidFont() { RaisePSErrorCode(PSError::invalidfont); }
[[noreturn]] inline void RaiseLimitCheck() { RaisePSErrorCode(PSError::limitcheck); }
[[noreturn]] inline void RaiseNoCurrentPoint() { RaisePSErrorCode(PSError::nocurrentpoint); }
[[noreturn]] inline void RaiseRangeCheck() { RaisePSErrorCode(PSError::rangecheck); }
[[noreturn]] inline void RaiseStackUnderflow() { RaisePSErrorCode(PSError::stackunderflow); }
[[noreturn]] inline void RaiseSyntaxError() { RaisePSErrorCode(PSError::syntaxerror); }
[[noreturn]] inline void RaiseTypeCheck() { RaisePSErrorCode(PSError::typecheck); }
[[noreturn]] inline void RaiseUndefined() { RaisePSErrorCode(PSError::undefined); }
[[noreturn]] inline void RaiseUndefinedFilename() { RaisePSErrorCode(PSError::undefinedfilename); }
[[noreturn]] inline void RaiseUndefinedResult() { RaisePSErrorCode(PSError::undefinedresult); }
[[noreturn]] inline void RaiseUnmatchedMark() { RaisePSErrorCode(PSError::unmatchedmark); }
[[noreturn]] inline void RaiseUnregistered() { RaisePSErrorCode(PSError::unregistered); }
[[noreturn]] inline void RaiseVMError() { RaisePSErrorCode(PSError::VMerror); }

// Superexec lifts the access checks. The context package installs the query.
using SuperExecQuery = bool (*)();
void SetSuperExecQuery(SuperExecQuery q);
// Returns when the current context runs in superexec mode, else raises
// invalidaccess.
void CheckSuperExecAccess();
// Strings, files, arrays: read access, or else superexec mode.
inline void RequireReadAccess(const PSObject& o) {
  if (!HasReadAccess(o)) CheckSuperExecAccess();
}

// Synchronisation hooks of this single-threaded build: they do nothing.
inline void BeginCriticalSection() {}
inline void EndCriticalSection() {}
inline void EnterStorageLock(int) {}
inline void LeaveStorageLock(int) {}
inline int32_t CurrentTaskId() { return 0; }
