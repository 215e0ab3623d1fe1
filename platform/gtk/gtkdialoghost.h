// A DialogSpec realized as a modal GTK dialog.
#pragma once
#include <cstdint>

#include "platform/dialog.h"

// Runs the dialog until the procedure ends it; its result.
int32_t GtkRunDialog(const DialogSpec& spec, DialogProc& proc);
