// The printer driver's private escapes as the server sends them: every one
// through ExtEscape (or the escape thunk on the platforms that need it),
// and the 4-byte switches for hidden text (4314) and font priming (4315).
#pragma once
#include <cstdint>

#include "platform/devicecontext.h"
#include "recognizer/framework/status.h"

constexpr int32_t kEscapeDriverBlock = 4313;
constexpr int32_t kEscapeHiddenText = 4314;
constexpr int32_t kEscapeFontPriming = 4315;

struct EscapeThunkState {
  int32_t calls = 0;
  char name[64] = {};
  bool loaded = false;
  int32_t (*escape16)(dc::DeviceContext*, int32_t, int32_t, const void*, void*) = nullptr;
};
EscapeThunkState& EscapeThunkGlobals();
void ResetEscapeThunkState();

// The escape's answer as ExtEscape gives it.
int32_t SendPrivateEscape(dc::DeviceContext* context, int32_t escape, int32_t inSize, const void* in);
// 1 when escapes can be sent: this platform needs no thunk, so the first
// call loads nothing; later calls answer 1 too.
int32_t LoadEscapeThunk();
// The thunk library's name as loaded (empty: none).
const char* GetEscapeThunkName();
// The thunk's escape; -1 (and the debug line "utEscape NULL") without it.
int32_t CallEscape16(dc::DeviceContext* context, int32_t escape, int32_t inSize, const void* in, void* out);
// 4314 with 0 before hidden text, 1 after it: 9076 when the driver answers below 0.
Status SendHiddenTextSwitch(dc::DeviceContext* context, int32_t value);
// 4315 with 1 (on) or 0 (off); the answer is not used.
void SendFontPrimingSwitch(dc::DeviceContext* context, int32_t value);
