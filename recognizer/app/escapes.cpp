// The printer driver's private escapes.
#include "recognizer/app/escapes.h"

#include "recognizer/app/appstatus.h"
#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/hostservices/hostservices.h"

namespace {
constexpr const char* kEscapesSource = "APP/ESCAPE";
}

EscapeThunkState& EscapeThunkGlobals() {
  static EscapeThunkState state;
  return state;
}

// Also clears the thunk's function pointer and the call count.
void ResetEscapeThunkState() { EscapeThunkGlobals() = EscapeThunkState(); }

int32_t SendPrivateEscape(dc::DeviceContext* context, int32_t escape, int32_t inSize, const void* in) {
  // Under Win32s the context goes to the thunk unchecked; elsewhere a null context answers -1,
  // which callers read as a failure. No output buffer is passed on either way.
  if (IsWin32s()) return CallEscape16(context, escape, inSize, in, nullptr);
  if (!context) return -1;
  return context->ExtEscape(escape, inSize, in, 0, nullptr);
}

int32_t LoadEscapeThunk() {
  EscapeThunkState& g = EscapeThunkGlobals();
  // The counter lets only the first call go on to the debug lines.
  if (g.calls++ > 0) return 1;
  WriteDebugLog(kEscapesSource, __LINE__, "Connect", 0);
  if (!IsWin32s()) return 1;
  WriteDebugLog(kEscapesSource, __LINE__, "ESC initialization", 0);
  // No thunk library exists on this platform.
  WriteDebugLog(kEscapesSource, __LINE__, "ESC load failure", 0);
  return 0;
}

const char* GetEscapeThunkName() { return EscapeThunkGlobals().name; }

int32_t CallEscape16(dc::DeviceContext* context, int32_t escape, int32_t inSize, const void* in, void* out) {
  EscapeThunkState& g = EscapeThunkGlobals();
  // The pointer is null until something sets it, so the call must be guarded here.
  if (!g.escape16) {
    WriteDebugLog(kEscapesSource, __LINE__, "utEscape NULL", 0);
    return -1;
  }
  return g.escape16(context, escape, inSize, in, out);
}

Status SendHiddenTextSwitch(dc::DeviceContext* context, int32_t value) {
  int32_t v = value;
  // The driver gets the address of a local copy, 4 bytes long, valid only during the call. Only an
  // answer below 0 is a failure.
  return SendPrivateEscape(context, kEscapeHiddenText, 4, &v) < 0 ? kStatusPrintFailed : kStatusOk;
}

void SendFontPrimingSwitch(dc::DeviceContext* context, int32_t value) {
  int32_t v = value;
  SendPrivateEscape(context, kEscapeFontPriming, 4, &v);
}
