// The installed printers.
#include "pdfprinter/printers.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "pdfprinter/printercontext.h"
#include "platform/xdg.h"

namespace pdfprinter {
namespace {

// Reads the installed printers from a text file and makes device contexts for them. CreateDC first
// tests the driver's prefix, then asks ListPrinters, which loads the file and hands its text to
// ParsePrinters. Nothing is cached between calls, so an edit to the file takes effect at the next
// one.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string PrintersFile() { return XdgConfigHome() + "/quorinth/printers.conf"; }

std::vector<PrinterEntry> ParsePrinters(const std::string& text) {
  std::vector<PrinterEntry> found;
  PrinterEntry current;
  bool inGroup = false;
  // Runs at the next header and once more after the loop, because the last group has no header
  // behind it.
  auto close = [&] {
    if (inGroup && !current.driver.empty()) found.push_back(current);
  };
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      close();
      current = PrinterEntry{Trim(line.substr(1, line.size() - 2)), {}, {}};
      // A blank name, as in [], leaves inGroup false, so the keys below it are skipped until a
      // named header comes.
      inGroup = !current.name.empty();
      continue;
    }
    size_t eq = line.find('=');
    if (!inGroup || eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (key == "Driver") current.driver = value;
    else if (key == "Port") current.port = value;
  }
  close();
  return found;
}

std::vector<PrinterEntry> ListPrinters() {
  const std::string path = PrintersFile();
  struct stat st;
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT)
    return {PrinterEntry{kDefaultPrinterName, kDriverName, kDefaultPort}};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParsePrinters(text.str());
}

std::unique_ptr<dc::DeviceContext> CreateDC(const std::string& driver, const std::string& device,
                                            const std::string& port, const dc::DevMode* mode) {
  const std::string ours = kDriverName;
  // Compares only the leading characters, so "Quorinth Scribex v2" passes; the loop then needs the
  // whole driver string to equal the entry's.
  if (driver.compare(0, ours.size(), ours) != 0) return nullptr;
  for (const PrinterEntry& p : ListPrinters()) {
    if (p.name == device && p.driver == driver) {
      auto context = std::make_unique<PrinterContext>(p.name);
      // A mode that ResetDC turns down yields null instead of a context with other settings.
      if (mode && !context->ResetDC(*mode)) return nullptr;
      return context;
    }
  }
  return nullptr;
}

}  // namespace pdfprinter
