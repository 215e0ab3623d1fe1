// The bootstrap VM built in-process: package inits in bootstrap mode, stand-in operators and the start-up PostScript.
#pragma once
#include <cstdint>

#include "interp/objects.h"

struct StreamRecord;

// The start-up PostScript of the VM image (interp/ps/bootstrap.ps), embedded by the build.
extern const char kBootstrapPostScript[];
extern const uint32_t kBootstrapPostScriptLength;

// Builds memory, the global VM with every operator set, a local VM and a
// current context whose dictionary stack holds systemdict, globaldict and
// userdict, with out as the standard output stream; then runs the start-up
// PostScript. Answers 0, or 1 when the start failed (a message on standard
// error when one is set).
int32_t StartBootstrapInterpreter(StreamRecord* out);

// Runs one job object as the job loop does: the object under stopped, and
// handleerror when it stopped with an error. Answers 0 when it ended without
// error, 1 with an error.
int32_t RunBootstrapJob(const PSObject& job);

// Native stand-ins for the printing procedures while the operators they are
// written with are missing: = == =print and print, each defined only where
// no definition exists yet.
void DefineOutputStandIns();
