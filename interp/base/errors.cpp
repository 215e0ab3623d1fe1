// The raise routine, the handler chain and PostScript error recording.
#include "interp/base/errors.h"

#include "interp/base/fatalids.h"
#include "interp/base/messages.h"

// Turns an error into a code stored in the innermost handler frame and a C++ throw that unwinds to
// it. The PostScript raisers first record the error name, through the installed procedure or
// straight into the name slot, and then raise kRaisePSError. Internal codes are raised without a
// name and gain one when MapErrorCode translates them. The chain head, the last error index and
// the installed procedures are process-wide state.
const char* const kErrorNameTexts[kErrorNameCount] = {
    "configurationerror", "dictfull",      "dictstackoverflow", "dictstackunderflow", "execstackoverflow",
    "invalidaccess",      "invalidcontext", "invalidexit",      "invalidfileaccess",  "invalidfont",
    "invalidid",          "invalidrestore", "ioerror",          "limitcheck",         "nocurrentpoint",
    "rangecheck",         "stackunderflow", "stackoverflow",    "syntaxerror",        "typecheck",
    "undefined",          "undefinedfilename", "undefinedresult", "unmatchedmark",    "unregistered",
    "VMerror",
};

HandlerFrame* g_handlerHead = nullptr;

namespace {

PSObject g_errorNameSlot = {0, 0};
PSObject* g_errorNameSlotPtr = nullptr;
int g_lastError = -1;
ErrorNameProc g_errorNameProc = nullptr;
RecordErrorProc g_recordErrorProc = nullptr;
SuperExecQuery g_superExecQuery = nullptr;

// Indexed by code minus kErrInvalidAccess, so the order must follow the kErr constants: 515 - 512
// = 3 picks limitcheck.
constexpr PSError kInternalCodeNames[] = {
    PSError::invalidaccess,   PSError::invalidfileaccess, PSError::ioerror,
    PSError::limitcheck,      PSError::rangecheck,        PSError::undefined,
    PSError::undefinedfilename, PSError::undefinedresult, PSError::invalidid,
    PSError::configurationerror, PSError::typecheck,
};

}  // namespace

int PSErrorOfCode(int32_t code) {
  if (code < kErrInvalidAccess || code > kErrTypeCheck) return -1;
  return static_cast<int>(kInternalCodeNames[code - kErrInvalidAccess]);
}


void RaiseError(int32_t code, intptr_t message) {
  HandlerFrame* f = g_handlerHead;
  if (!f) {
    FatalSystemError(kFatalNoHandlerFrame);
  }
  f->code = code;
  f->message = message;
  // Unlinked before the throw, so an error raised while this one is being handled goes to the next
  // frame out.
  g_handlerHead = f->previous;
  throw RaisedError{f};
}

PSObject* ErrorNameSlot() { return g_errorNameSlotPtr ? g_errorNameSlotPtr : &g_errorNameSlot; }

PSObject** ErrorNameSlotVariable() { return &g_errorNameSlotPtr; }

int LastPSError() { return g_lastError; }

void SetErrorNameProc(ErrorNameProc proc) { g_errorNameProc = proc; }

PSObject ErrorNameObject(PSError e) { return g_errorNameProc ? g_errorNameProc(e) : MakeNull(); }

void SetRecordErrorProc(RecordErrorProc proc) { g_recordErrorProc = proc; }

void RecordError(PSObject name, const PSObject* a, const PSObject* b) {
  if (g_recordErrorProc) {
    g_recordErrorProc(name, a, b);
  } else {
    *ErrorNameSlot() = name;
  }
}

void RaisePSError(PSObject name) {
  g_lastError = -1;
  RecordError(name, nullptr, nullptr);
  RaiseError(kRaisePSError);
}

void RaisePSErrorWithArgs(PSObject name, PSObject a, PSObject b) {
  g_lastError = -1;
  RecordError(name, &a, &b);
  RaiseError(kRaisePSError);
}

void RaisePSErrorCode(PSError e) {
  RecordError(ErrorNameObject(e), nullptr, nullptr);
  // Set after the recording, so an error raised and caught inside the record procedure cannot
  // leave its own index here.
  g_lastError = static_cast<int>(e);
  RaiseError(kRaisePSError);
}

int32_t MapErrorCode(int32_t code, PSObject* slot) {
  int e = PSErrorOfCode(code);
  // Codes outside the table leave both the slot and the last error index as they were.
  if (e < 0) return code;
  *slot = ErrorNameObject(static_cast<PSError>(e));
  g_lastError = e;
  return kRaisePSError;
}

void SetSuperExecQuery(SuperExecQuery q) { g_superExecQuery = q; }

void CheckSuperExecAccess() {
  // With no query installed the access is refused.
  if (g_superExecQuery && g_superExecQuery()) return;
  RaiseInvalidAccess();
}
