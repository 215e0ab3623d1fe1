// The installed printers: printers.conf in the configuration folder, or the one PDF printer when it is missing.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/devicecontext.h"

namespace pdfprinter {

constexpr const char* kDefaultPrinterName = "Quorinth Scribex PDF";
constexpr const char* kDriverName = "Quorinth Scribex";
constexpr const char* kDefaultPort = "FILE:";

struct PrinterEntry {
  std::string name;    // the printer (device) name
  std::string driver;  // the driver's name
  std::string port;
};

// The file: $XDG_CONFIG_HOME/quorinth/printers.conf.
std::string PrintersFile();
// The printers in file order. The file holds a group per printer,
//   [Quorinth Scribex PDF]
//   Driver=Quorinth Scribex
//   Port=FILE:
// (lines starting with # or ; are comments; a group without Driver is
// passed over). A missing file lists the default printer; a file that
// cannot be read, none.
std::vector<PrinterEntry> ListPrinters();
std::vector<PrinterEntry> ParsePrinters(const std::string& text);

// A device context of the printer named device with driver: the PDF
// printer when the driver is ours (its name begins with kDriverName) and
// the printer is listed with it; null otherwise.
std::unique_ptr<dc::DeviceContext> CreateDC(const std::string& driver, const std::string& device,
                                            const std::string& port, const dc::DevMode* mode);

}  // namespace pdfprinter
