// The start-up PostScript of the VM image, embedded by the build.
#pragma once
#include <cstdint>

// interp/ps/bootstrap.ps
extern const char kBootstrapPostScript[];
extern const uint32_t kBootstrapPostScriptLength;
