// What the module shows: its strings, its one dialog's description and its
// boxes. Boxes go to the view the host lends the module (none: written to
// stderr) and are always appended to $XDG_STATE_HOME/quorinth/quillet.log
// as "Box CAPTION|TEXT".
#pragma once
#include <cstdint>
#include <string>

#include "platform/dialog.h"
#include "platform/ui.h"

namespace quillet {

// The module's string table; empty for an id it lacks.
std::string LinkString(int32_t id);
// A box with an error sign; OK only.
void ErrorBox(const std::string& caption, const std::string& text);
// Module string id as the text, string 3 as the caption.
void ShowLinkError(int32_t id);
// The wait cursor while the module works.
void SetWaitCursor(bool busy);

// Dialog 131 "Setup Quillet".
constexpr int32_t kSetupDialogId = 131;
const DialogSpec& SetupDialogSpec();

void UseView(ShellView* view);

}  // namespace quillet

// What a host of ours asks of the module's resources besides the entry
// points: the dialog by its id (null for another), and the view to show
// the module's boxes in (null: none).
extern "C" {
const DialogSpec* LinkModuleDialog(int32_t id);
void LinkModuleUseView(ShellView* view);
}
