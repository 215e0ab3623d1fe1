// A DialogSpec realized as a GTK dialog: modal, or shown without waiting.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/dialog.h"

// Runs the dialog until the procedure ends it; its result.
int32_t GtkRunDialog(const DialogSpec& spec, DialogProc& proc);

// A dialog shown without waiting; it closes when the handle goes.
class GtkShownDialog {
 public:
  virtual ~GtkShownDialog() = default;
};
std::unique_ptr<GtkShownDialog> GtkShowDialog(const DialogSpec& spec, DialogProc& proc);
