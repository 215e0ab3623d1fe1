// The fixed rows of the file-kind tables, then the application's output formats.
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"

namespace {

// Set once by the image library when it is linked; not process state.
Status (*formatRows)() = nullptr;

}  // namespace

void SetFileKindFormatRows(Status (*addRows)()) { formatRows = addRows; }

Status FillFileKindTable() {
  static const struct {
    int16_t kind;
    const char* pattern;
    const char* description;
  } kRows[] = {
      {14, "*.log", ""}, {6, "*.fdb", ""}, {7, "*.fxt", ""}, {10, "*.sft", ""},
      {11, "*.drv", ""}, {8, "*.tmp", ""}, {8, "*.bak", ""}, {4, "*.qsd", "Scrivan (*.qsd)"},
      {9, "*.kwx", ""},  {5, "*.spl", ""}, {5, "*.ndx", ""}, {0, "*.qsi;", ""},
  };
  for (const auto& row : kRows) {
    Status s = AddFileTableEntry(row.kind, row.pattern, row.description, -1);
    if (s != kStatusOk) return s;
  }
  Status s = AddOutputFormatRows();
  if (s != kStatusOk) return s;
  return formatRows ? formatRows() : kStatusOk;
}
