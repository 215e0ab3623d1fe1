// kwtool classes: the built-in table of recognizer classes.
//   classes       every class, one line each
//   classes N     class N's alternatives (-1 to 318)
// A line is "N: SHAPES TEXT, ...": an alternative's shape classes joined by
// + and the characters they read as (UTF-8).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "recognizer/app/appservices.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/classtable.h"
#include "tools/kwtool/kwtool.h"

namespace {

constexpr const char* kClassesGroup = "classes";

// The cp1252 code of a shape class: its row's, or the code the map gives 319-403.
int32_t CodeOfShape(int32_t shape) {
  if (const kwClassRow* row = GetClassRow(shape)) return row->code;
  for (int32_t code = 1; code < 256; ++code)
    if (CharToClassIndex(code) == shape) return code;
  return '?';
}

void PrintClass(const kwCharClassTable& table, int32_t index) {
  std::string line = std::to_string(index) + ":";
  const kwCharClassEntry& entry = table.GetEntry(index);
  for (int16_t a = 0; a < entry.GetCount(); ++a) {
    const kwNumberTuple& alt = entry.GetCodes()[a];
    std::string shapes;
    std::string text;
    for (int16_t v = 0; v < alt.GetCount(); ++v) {
      if (v > 0) shapes += '+';
      shapes += std::to_string(alt.GetValues()[v]);
      text += static_cast<char>(CodeOfShape(alt.GetValues()[v]));
    }
    const char* utf8 = Cp1252ToAutomationText(text.c_str());
    line += (a > 0 ? ", " : " ") + shapes + " " + (utf8 ? utf8 : "?");
  }
  std::printf("%s\n", line.c_str());
}

}  // namespace

int ClassesCommand(int argc, char** argv) {
  if (argc > 2) return UsageError(kClassesGroup, "classes takes at most one class number");
  int32_t only = 0;
  bool one = argc == 2;
  if (one) {
    char* end = nullptr;
    long n = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || n < -1 || n >= kRecClassCount)
      return UsageError(kClassesGroup, "not a class number from -1 to 318: ", argv[1]);
    only = static_cast<int32_t>(n);
  }
  StartRecognizer();
  kwCharClassTable* table = new (PoolGlobals().utilPool) kwCharClassTable();
  Status status = table ? TakeConstructionStatus() : kStatusNoMemory;
  if (status == kStatusOk) {
    if (one) PrintClass(*table, only);
    else
      for (int32_t i = 0; i < kRecClassCount; ++i) PrintClass(*table, i);
    if (std::fflush(stdout) != 0) status = kStatusFileFailed;
  }
  delete table;
  int code = ReportStatus(status, "classes");
  StopRecognizer();
  return code;
}
