// The bootstrap VM built in-process: package inits in bootstrap mode, == and the start-up PostScript.
#pragma once
#include <cstdint>

#include "interp/objects.h"

struct StreamRecord;

// The start-up PostScript of the VM image (interp/ps/bootstrap.ps), embedded by the build.
extern const char kBootstrapPostScript[];
extern const uint32_t kBootstrapPostScriptLength;

// Builds memory, then the standard streams (openStreams, once memory
// exists), the global VM with every operator set, a local VM and a current
// context whose dictionary stack holds systemdict, globaldict and userdict;
// then runs the start-up PostScript. Answers 0, or 1 when the start failed.
int32_t StartBootstrapInterpreter(void (*openStreams)());

// Runs one job object as the job loop does: the object under stopped, and
// handleerror when it stopped with an error. Answers 0 when it ended without
// error, 1 with an error.
int32_t RunBootstrapJob(const PSObject& job);

// Defines == natively over the object text form (in the current dictionary).
void DefineObjectTextPrinter();
