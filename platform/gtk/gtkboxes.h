// Message boxes with the caption "Vapriller".
#pragma once
#include <cstdint>
#include <string>

#include "platform/ui.h"

// The answer: kDialogOk, kDialogCancel, kBoxYes or kBoxNo. `defaultAnswer`
// is the button Enter presses. Closing a box answers Cancel, or No without one.
int32_t GtkMessageBox(const std::string& text, BoxButtons buttons, BoxIcon icon, int32_t defaultAnswer,
                      const std::string& caption = "Vapriller");
