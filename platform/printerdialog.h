// The printer dialog: the installed printers in a list, OK and Cancel, and
// the PDF file to write when the chosen printer writes one. The procedure
// runs on any dialog host (the GTK one, or MemoryDialog in tests); the file
// chooser it opens for Browse is the host's.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog.h"

constexpr int32_t kPrinterList = 401;
constexpr int32_t kPrinterFileLabel = 402;
constexpr int32_t kPrinterFile = 403;
constexpr int32_t kPrinterBrowse = 404;

struct PrinterChoice {
  std::string name;
  bool wantsFile = false;  // the printer writes a file the user names
};

// What the user picked: the printer's index in the list and, for a printer
// that writes a file, its path.
struct PrinterPick {
  int32_t printer = -1;
  std::string path;
};

// A save-file chooser starting in folder with name; false when cancelled.
using SaveFileChooser = std::function<bool(const std::string& folder, const std::string& name, std::string* path)>;

DialogSpec PrinterDialogSpec();

class PrinterDialogProc final : public DialogProc {
 public:
  // `initial` is the printer chosen at the start (-1 or out of range: the
  // first); `path` the file suggested.
  PrinterDialogProc(std::vector<PrinterChoice> printers, int32_t initial, std::string path, SaveFileChooser chooser);
  void OnInit(DialogControls& controls) override;
  void OnEvent(DialogControls& controls, int32_t id, ControlEvent event) override;
  // Valid after the dialog ended with kDialogOk.
  const PrinterPick& Pick() const { return pick_; }

 private:
  // The file controls follow the chosen printer; OK needs a printer.
  void Follow(DialogControls& controls);
  // Asks the chooser for the file; false when it was cancelled.
  bool Browse(DialogControls& controls);
  void Accept(DialogControls& controls);

  std::vector<PrinterChoice> printers_;
  int32_t initial_;
  std::string path_;
  SaveFileChooser chooser_;
  PrinterPick pick_;
};

// Runs the dialog with `run` (a host's RunDialog); true with the pick on OK.
bool RunPrinterDialog(const std::function<int32_t(const DialogSpec&, DialogProc&)>& run,
                      const std::vector<PrinterChoice>& printers, int32_t initial, const std::string& path,
                      SaveFileChooser chooser, PrinterPick* pick);
