// The printer dialog's procedure.
#include "platform/printerdialog.h"

#include <utility>

namespace {

// The folder and the name of a path; a path without a slash is a name.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  // The last slash divides the path: "/srv/out/page.pdf" gives "/srv/out" and "page.pdf". For
  // "/a.pdf" the slash is at 0 and the folder stays "/" instead of becoming empty. A path that
  // ends in a slash leaves the name empty.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder->clear();
    *name = path;
  } else {
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

}  // namespace

DialogSpec PrinterDialogSpec() {
  DialogSpec spec;
  spec.caption = "Print";
  spec.controls = {
      {0, ControlType::kLabel, "&Printer:", 0, 0, 3},
      {kPrinterList, ControlType::kList, "", 1, 0, 3, 0, 320, 120},
      {kPrinterFileLabel, ControlType::kLabel, "PDF &file:", 2, 0},
      {kPrinterFile, ControlType::kEdit, "", 2, 1, 1, 4095, 240},
      {kPrinterBrowse, ControlType::kButton, "&Browse...", 2, 2},
      {kDialogOk, ControlType::kDefaultButton, "OK", 3, 1},
      {kDialogCancel, ControlType::kButton, "Cancel", 3, 2},
  };
  return spec;
}

PrinterDialogProc::PrinterDialogProc(std::vector<PrinterChoice> printers, int32_t initial, std::string path,
                                     SaveFileChooser chooser)
    : printers_(std::move(printers)), initial_(initial), path_(std::move(path)), chooser_(std::move(chooser)) {}

void PrinterDialogProc::OnInit(DialogControls& controls) {
  std::vector<std::string> names;
  for (const PrinterChoice& p : printers_) names.push_back(p.name);
  controls.SetItems(kPrinterList, names);
  // Row 0 stands in for an initial index outside the list. With no printers there is no row to
  // choose, and Follow then keeps OK disabled.
  if (!printers_.empty())
    controls.Choose(kPrinterList, initial_ >= 0 && initial_ < static_cast<int32_t>(printers_.size()) ? initial_ : 0);
  controls.SetText(kPrinterFile, path_);
  // Follow reads the chosen row back from the list, so it has to come after Choose.
  Follow(controls);
  controls.Focus(kPrinterList);
}

void PrinterDialogProc::Follow(DialogControls& controls) {
  int32_t chosen = controls.Chosen(kPrinterList);
  // The range check comes before printers_ is indexed, so a list without a choice disables the
  // file controls and OK alike.
  bool valid = chosen >= 0 && chosen < static_cast<int32_t>(printers_.size());
  bool file = valid && printers_[chosen].wantsFile;
  controls.Enable(kPrinterFileLabel, file);
  controls.Enable(kPrinterFile, file);
  controls.Enable(kPrinterBrowse, file);
  controls.Enable(kDialogOk, valid);
}

bool PrinterDialogProc::Browse(DialogControls& controls) {
  // Without a chooser, Browse answers as if the user had cancelled.
  if (!chooser_) return false;
  std::string folder, name, chosen;
  SplitPath(controls.Text(kPrinterFile), &folder, &name);
  if (name.empty()) name = "print.pdf";
  // An empty path counts as cancelled even when the chooser returns true. In both cases the text
  // in the file field stays as it was.
  if (!chooser_(folder, name, &chosen) || chosen.empty()) return false;
  controls.SetText(kPrinterFile, chosen);
  return true;
}

// Both OK and a double click on a row end here, so the chosen row is checked again instead of
// relying on the state of the OK button.
void PrinterDialogProc::Accept(DialogControls& controls) {
  int32_t chosen = controls.Chosen(kPrinterList);
  if (chosen < 0 || chosen >= static_cast<int32_t>(printers_.size())) return;
  PrinterPick pick;
  pick.printer = chosen;
  if (printers_[chosen].wantsFile) {
    // A printer that writes a file does not start without one: the chooser
    // asks for it, and a cancelled chooser leaves the dialog open.
    if (controls.Text(kPrinterFile).empty() && !Browse(controls)) {
      controls.Focus(kPrinterFile);
      return;
    }
    // The field is read only now because Browse may just have filled it.
    pick.path = controls.Text(kPrinterFile);
  }
  // The pick is stored only once it is complete. Until then pick_ keeps its printer of -1, also
  // after a refused OK or a Cancel.
  pick_ = pick;
  controls.End(kDialogOk);
}

void PrinterDialogProc::OnEvent(DialogControls& controls, int32_t id, ControlEvent event) {
  switch (id) {
    case kPrinterList:
      if (event == ControlEvent::kChanged) Follow(controls);
      if (event == ControlEvent::kDoubleClicked) Accept(controls);
      break;
    case kPrinterBrowse:
      if (event == ControlEvent::kClicked) Browse(controls);
      break;
    case kDialogOk:
      if (event == ControlEvent::kClicked) Accept(controls);
      break;
    case kDialogCancel:
      if (event == ControlEvent::kClicked) controls.End(kDialogCancel);
      break;
    default:
      break;
  }
}

bool RunPrinterDialog(const std::function<int32_t(const DialogSpec&, DialogProc&)>& run,
                      const std::vector<PrinterChoice>& printers, int32_t initial, const std::string& path,
                      SaveFileChooser chooser, PrinterPick* pick) {
  // An empty list returns before the host's dialog is run.
  if (!run || printers.empty()) return false;
  PrinterDialogProc proc(printers, initial, path, std::move(chooser));
  if (run(PrinterDialogSpec(), proc) != kDialogOk) return false;
  // *pick is written only after OK; on the false returns the caller's value is left alone.
  if (pick) *pick = proc.Pick();
  return true;
}
