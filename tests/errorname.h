// Test helper: the PostScript error name that a piece of work raised.
#pragma once
#include <string>

#include "interp/base/errors.h"

// "" when fn returned; the error's name for an internal code or a named
// PostScript error; "code N" for anything else.
template <class Fn>
std::string ErrorNameOf(Fn&& fn) {
  HandlerFrame f;
  if (RunProtected(f, fn)) return "";
  int e = f.code == kRaisePSError ? LastPSError() : PSErrorOfCode(f.code);
  if (e >= 0) return kErrorNameTexts[e];
  return "code " + std::to_string(f.code);
}
