// The reasons a package's init procedure is called with, in the order of a start and an end.
#pragma once
#include <cstdint>

enum class InitReason : int32_t {
  ResetStatics = 0,       // new memory: forget what a last start left, register statics and hooks
  RegisterOperators = 1,  // the VM is there: register operator sets, parameters and control operators
  LateSetUp = 2,          // systemdict, globaldict and userdict are on the dictionary stack
  ShutDown = 3,           // the interpreter stops
};
