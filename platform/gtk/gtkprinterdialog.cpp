// The printer dialog on GTK.
#include "platform/gtk/gtkprinterdialog.h"

#include "platform/gtk/gtkchooser.h"
#include "platform/gtk/gtkdialoghost.h"

// Hands GtkRunDialog and GtkChooseSaveFile to RunPrinterDialog along with the caller's arguments,
// and returns its answer unchanged.
bool GtkChoosePrinter(const std::vector<PrinterChoice>& printers, int32_t initial, const std::string& path,
                      PrinterPick* pick) {
  return RunPrinterDialog(GtkRunDialog, printers, initial, path, GtkChooseSaveFile, pick);
}
