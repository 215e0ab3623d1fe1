// The compatibility prompt.
#include "converter/compatprompt.h"

#include "converter/shell.h"

// Asks which of two PDF levels output should have by default. RunCompatPrompt shows this dialog
// with a proc that ends it with the id of the pressed button, and CompatLevelOf turns that id into
// a level. Closing the window counts as the 2.1 button, so a level comes back in that case too.
DialogSpec CompatPromptSpec() {
  DialogSpec s;
  s.caption = "Select Compatibility Option";
  s.controls = {
      {0, ControlType::kLabel,
       "Quorinth Vapriller 3.0 has new compression capabilities which may produce PDF files not compatible with "
       "previous versions of Quorinth",
       0, 0, 2},
      {0, ControlType::kLabel,
       "Tallet and Vistrel. To maintain compatibility, choose Quorinth 2.1; to take advantage of the", 1, 0, 2},
      {0, ControlType::kLabel,
       "new capabilities for smaller file sizes, choose Quorinth 3.0. This setting may be changed later", 2, 0, 2},
      {0, ControlType::kLabel, "in the Vapriller > Job Options dialog.  Please choose your default setting now.", 3,
       0, 2},
      {kCompat21, ControlType::kDefaultButton, "Quorinth 2.1 Compatible", 4, 0},
      {kCompat30, ControlType::kButton, "Quorinth 3.0 Compatible", 4, 1},
  };
  return s;
}

void CompatPromptDlgProc::OnInit(DialogControls& c) { c.Focus(kCompat21); }

void CompatPromptDlgProc::OnEvent(DialogControls& c, int32_t id, ControlEvent event) {
  if (event != ControlEvent::kClicked) return;
  // The labels have id 0, so only the two buttons can end the dialog.
  if (id == kCompat21 || id == kCompat30) c.End(id);
}

bool CompatPromptDlgProc::OnCloseRequest(DialogControls& c) {
  c.End(kCompat21);
  return true;
}

PDFCompatibility CompatLevelOf(int32_t result) {
  // Any result other than 1210, even an unexpected one, falls back to the older level.
  return result == kCompat30 ? PDFCompatibility::PDF12 : PDFCompatibility::PDF11;
}

PDFCompatibility RunCompatPrompt() {
  CompatPromptDlgProc proc;
  return CompatLevelOf(View().RunDialog(CompatPromptSpec(), proc));
}
