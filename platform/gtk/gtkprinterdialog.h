// The printer dialog as a GTK dialog, its file asked through the save-file chooser.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/printerdialog.h"

// Runs the dialog over the innermost modal window (else the main one); true with the pick on OK.
bool GtkChoosePrinter(const std::vector<PrinterChoice>& printers, int32_t initial, const std::string& path,
                      PrinterPick* pick);
