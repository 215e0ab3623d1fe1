// The compatibility prompt of the first start: which viewer generation the output suits by default.
#pragma once
#include "pdfout/device/compatibility.h"
#include "platform/dialog.h"

constexpr int32_t kCompat21 = 1;
constexpr int32_t kCompat30 = 1210;

DialogSpec CompatPromptSpec();

// Button 1 and Escape choose 2.1, button 1210 chooses 3.0.
class CompatPromptDlgProc : public DialogProc {
 public:
  void OnInit(DialogControls& c) override;
  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override;
  bool OnCloseRequest(DialogControls& c) override;
};

// The level a dialog result stands for.
PDFCompatibility CompatLevelOf(int32_t result);
// Asks through the view's window: 2.1 or 3.0.
PDFCompatibility RunCompatPrompt();
