// Small helpers shared by every dialog and host.
#include "platform/dialog.h"

// Fills in control descriptions and turns a request to close a dialog into a Cancel click or a
// direct end.
ControlSpec DialogControl(int32_t id, ControlType kind, const std::string& text, int32_t row, int32_t column,
                          int32_t span) {
  ControlSpec c;
  c.id = id;
  c.kind = kind;
  c.text = text;
  c.row = row;
  c.column = column;
  c.span = span;
  return c;
}

void RequestDialogClose(DialogProc& proc, DialogControls& controls, bool hasCancel) {
  if (proc.OnCloseRequest(controls)) return;
  // The procedure handles the click and decides whether the dialog ends.
  if (hasCancel)
    proc.OnEvent(controls, kDialogCancel, ControlEvent::kClicked);
  else
    controls.End(kDialogCancel);
}
