// The programs' modules: parts built as loadable libraries of their own
// (the toolkit's windows, the outside character reader, the scanner
// input), which a program loads only when a command needs them, so that a
// command that needs none of them starts without their libraries. A module
// is looked for only beside the running program (its library folder as the
// install puts it, then the build tree's lib/quorinth), never in the
// current folder nor where the loader would search a bare name.
#pragma once
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Where the module FILE is looked for, in order, from the program's own
// folder (absolute): the install's library folder (as far from the program
// folder as the install puts them), then the build tree's lib/quorinth.
std::vector<std::string> ProgramModuleCandidates(const std::string& programFolder, const char* file);

// The entry (an exported function) ENTRY of the first candidate that is a
// file, loaded for good. Null, with why in *why ("the WHAT module FILE
// cannot be loaded: REASON"), when none exists, it cannot be loaded or it
// has no such entry.
void* LoadProgramModuleEntry(const std::vector<std::string>& candidates, const char* what, const char* entry,
                             std::string* why);
// The same for the module FILE beside this process's own program.
void* LoadProgramModuleEntry(const char* file, const char* what, const char* entry, std::string* why);

// A module's table of calls, loaded once for the process: the entry ENTRY of
// the module FILE beside the program is called and the table it gives kept
// when it is this interface's, of this build (version) and complete(table)
// finds every call set. Null, with why in *why, otherwise; later calls give
// the same answer. Table has the fields interface and version.
template <typename Table>
const Table* LoadProgramModuleTable(const char* file, const char* what, const char* entry, uint32_t interface,
                                    const char* version, bool (*complete)(const Table&), std::string* why) {
  static const Table* table = nullptr;
  static std::string failed;
  static std::once_flag once;
  std::call_once(once, [&] {
    void* found = LoadProgramModuleEntry(file, what, entry, &failed);
    if (!found) return;
    const Table* t = reinterpret_cast<const Table* (*)()>(found)();
    if (t && t->interface == interface && t->version && std::strcmp(t->version, version) == 0 && complete(*t))
      table = t;
    else
      failed = std::string("the ") + what + " module " + file + " cannot be loaded: it belongs to another build";
  });
  if (!table && why) *why = failed;
  return table;
}
