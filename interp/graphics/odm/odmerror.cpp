// The ODM's error report: the failing key and value go into the caller's error array, then the error is raised.
#include "interp/graphics/odm/odmerror.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/trace.h"

namespace {

struct ErrorStatics {
  ODMHandle errorArray;
};
ODMStatics<ErrorStatics> g_error;
// Static because RaiseError passes on its address, which has to outlive the frames being unwound.
// It holds 255 characters and the terminator.
char g_keyText[256];

}  // namespace

void SetODMErrorArray(ODMHandle array) { g_error->errorArray = array; }

void ErrorRaised(ODMHandle key, const ODMValue* value, int32_t code, const char* message) {
  ODMHandle array = g_error->errorArray;
  if (array) {
    HandlerFrame f;
    // Copying the value can itself raise an error, which must not replace the one being reported.
    // In that case both elements are set to null and the original code is still raised.
    if (!RunProtected(f, [&] {
          ODMArrayReplace(array, 0, key ? ODMAtomValue(key) : ODMNullValue());
          ODMValue copy = ODMNullValue();
          // The array takes over what it is given, so it gets a copy and the caller keeps its own
          // value.
          if (value) CopyODMValue(value, &copy);
          ODMArrayReplace(array, 1, copy);
        })) {
      ODMArrayReplace(array, 0, ODMNullValue());
      ODMArrayReplace(array, 1, ODMNullValue());
    }
  }
  if (!key) {
    std::strcpy(g_keyText, "NULL key");
  } else {
    int32_t n = ODMAtomLength(key);
    if (n > 255) {
      std::strcpy(g_keyText, "print name too long");
    } else {
      ODMAtomText(key, g_keyText);
      g_keyText[n] = 0;
    }
  }
  ODMTrace(kODMTraceAlways, "\n***Error Raised for ");
  ODMTrace(kODMTraceAlways, "%s :%s\n", g_keyText, message ? message : "");
  RaiseError(code, reinterpret_cast<intptr_t>(g_keyText));
}

int32_t GetOpdName(ODMValue value, char* buffer) {
  if (value.kind != kODMAtom && value.kind != kODMString) return -1;
  int32_t n = ODMAtomLength(value.payload);
  // The longest accepted name has 63 characters, leaving one byte for the terminator.
  if (n > kOpdNameSize - 1) ErrorRaised(OutputDeviceAtom(), nullptr, kErrLimitCheck, "GetOpdName: print name too long!");
  if (n > 0) ODMAtomText(value.payload, buffer);
  buffer[n > 0 ? n : 0] = 0;
  return n;
}

int32_t ODMErrorCode(const HandlerFrame& frame) {
  if (frame.code != kRaisePSError) return frame.code;
  int e = LastPSError();
  // Searches backwards from the PostScript error to an internal code; the first match wins, and
  // without one the frame's code is returned.
  for (int32_t c = kErrInvalidAccess; c <= kErrTypeCheck; ++c) {
    if (e >= 0 && PSErrorOfCode(c) == e) return c;
  }
  return frame.code;
}
