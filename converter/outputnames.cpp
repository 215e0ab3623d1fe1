// The run's output names per folder.
#include "converter/outputnames.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "converter/shell.h"

namespace {

constexpr int32_t kMostNumbers = 9999;
constexpr size_t kLongestName = 255;

// Folder -> name with ASCII letters folded -> who holds it, and the path as given.
struct Held {
  std::string holder;
  std::string path;
};
std::map<std::string, std::map<std::string, Held>> g_names;
// A resident copy runs for ever: past this many names, those of files that
// are not there (and no reserved name) are let go before the next claim.
constexpr size_t kFewestToLetGo = 4096;
size_t g_held = 0;
size_t g_letGoAt = kFewestToLetGo;

const char kReserved[] = "reserved:";

std::string Folded(const std::string& name) {
  std::string f = name;
  for (char& c : f) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return f;
}

std::string FileName(const std::string& path) { return path.substr(PathFolder(path).size()); }

bool SameFile(const std::string& a, const std::string& b) {
  return PathFolder(a) == PathFolder(b) && Folded(FileName(a)) == Folded(FileName(b));
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether `holder` may take the path: it holds it already (`own` is another
// name of the same holder), or nobody does and, for a numbered name (fresh),
// no file has it yet.
bool Free(const std::string& path, const std::string& holder, const std::string& own, bool fresh) {
  if (FileName(path).empty() || FileName(path).size() > kLongestName || path.size() >= kPathField) return false;
  auto folder = g_names.find(PathFolder(path));
  if (folder != g_names.end()) {
    auto held = folder->second.find(Folded(FileName(path)));
    if (held != folder->second.end()) return held->second.holder == holder || held->second.holder == own;
  }
  return !fresh || !Exists(path);
}

void Hold(const std::string& path, const std::string& holder) {
  if (g_names[PathFolder(path)].insert_or_assign(Folded(FileName(path)), Held{holder, path}).second) ++g_held;
}

// Lets go of the names of files that are not there once many are held: the
// outputs of finished jobs that made none, and inputs that have gone.
void LetGoOfMissingNames() {
  if (g_held < g_letGoAt) return;
  const std::string reserved = kReserved;
  for (auto folder = g_names.begin(); folder != g_names.end();) {
    auto& names = folder->second;
    for (auto n = names.begin(); n != names.end();) {
      if (n->second.holder.compare(0, reserved.size(), reserved) != 0 && !Exists(n->second.path)) {
        n = names.erase(n);
        --g_held;
      } else {
        ++n;
      }
    }
    folder = names.empty() ? g_names.erase(folder) : std::next(folder);
  }
  g_letGoAt = std::max(kFewestToLetGo, 2 * g_held);
}

// NAME.EXT, then NAME-2.EXT, NAME-3.EXT...
std::string Numbered(const std::string& path, int32_t n) {
  if (n == 1) return path;
  return PathFolder(path) + PathName(path) + "-" + std::to_string(n) + PathExtension(path);
}

}  // namespace

std::string LogPathFor(const std::string& pdf) { return PathFolder(pdf) + PathName(pdf) + ".log"; }

std::string FailedLogPathFor(const std::string& log) { return PathFolder(log) + PathName(log) + ".failed.log"; }

bool ClaimJobOutputs(const std::string& input, const std::string& pdf, bool pdfMayBeInput, JobOutputNames* out) {
  LetGoOfMissingNames();
  const std::string holder = "job:" + input;
  for (int32_t n = 1; n <= kMostNumbers; ++n) {
    JobOutputNames names;
    names.pdf = Numbered(pdf, n);
    names.log = LogPathFor(names.pdf);
    names.failedLog = FailedLogPathFor(names.log);
    bool free = true;
    for (const std::string* p : {&names.pdf, &names.log, &names.failedLog}) {
      bool ownInput = SameFile(*p, input) && !(p == &names.pdf && pdfMayBeInput);
      // The input's own hold is checked as the input just above.
      free = free && !ownInput && Free(*p, holder, "input:" + input, n > 1);
    }
    if (!free) continue;
    for (const std::string* p : {&names.pdf, &names.log, &names.failedLog}) Hold(*p, holder);
    *out = names;
    return true;
  }
  return false;
}

bool ClaimMovedInput(const std::string& input, const std::string& destination, std::string* out) {
  LetGoOfMissingNames();
  const std::string holder = "moved:" + input;
  for (int32_t n = 1; n <= kMostNumbers; ++n) {
    std::string path = Numbered(destination, n);
    if (!Free(path, holder, holder, n > 1)) continue;
    Hold(path, holder);
    *out = path;
    return true;
  }
  return false;
}

void ReserveOutputName(const std::string& path) { Hold(path, kReserved + path); }

void HoldInputName(const std::string& input) {
  // An input that is already an output of the run keeps that holder.
  auto folder = g_names.find(PathFolder(input));
  if (folder != g_names.end() && folder->second.count(Folded(FileName(input)))) return;
  Hold(input, "input:" + input);
}

void ForgetOutputNames() {
  g_names.clear();
  g_held = 0;
  g_letGoAt = kFewestToLetGo;
}

size_t HeldOutputNames() { return g_held; }
