// The application's services: clock, folders, view and last status.
#include "recognizer/framework/hostservices/hostservices.h"

#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/datafolder.h"
#include "platform/xdg.h"
#include "recognizer/framework/resstring.h"

HostState& HostGlobals() {
  static HostState state;
  return state;
}

namespace {

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  return type == FTW_DP ? rmdir(path) : unlink(path);
}

bool RemoveTree(const char* path) { return nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0; }

void RemoveWorkFolderAtExit() {
  if (HostGlobals().workFolder[0]) RemoveTree(HostGlobals().workFolder);
}

bool Copy(char* out, size_t size, const std::string& text) {
  if (text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

void ResetHostState() {
  HostState& g = HostGlobals();
  if (g.workFolder[0]) RemoveTree(g.workFolder);
  g = HostState();
}

void SetRecognizerClock(int64_t (*secondsSinceEpoch)()) { HostGlobals().clock = secondsSinceEpoch; }

int64_t RecognizerNow() {
  if (HostGlobals().clock) return HostGlobals().clock();
  return static_cast<int64_t>(std::time(nullptr));
}

std::tm RecognizerLocalTime() {
  std::time_t t = static_cast<std::time_t>(RecognizerNow());
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

const char* GetModuleFolderText() {
  HostState& g = HostGlobals();
  if (!g.moduleFolder[0]) {
    DataFolderSearch search = FindDataFolder();
    std::string chosen;
    for (const std::string& folder : search.tried) {
      if (access((folder + "/scrivserve.lng").c_str(), R_OK) == 0) {
        chosen = folder;
        break;
      }
    }
    if (chosen.empty() && !search.tried.empty()) chosen = search.tried.back();
    if (!Copy(g.moduleFolder, sizeof g.moduleFolder, chosen)) g.moduleFolder[0] = 0;
  }
  return g.moduleFolder;
}

const char* GetPluginsFolder(bool trailing) {
  HostState& g = HostGlobals();
  std::snprintf(g.pluginsFolder, sizeof g.pluginsFolder, "%s/plugins%s", GetModuleFolderText(), trailing ? "/" : "");
  return g.pluginsFolder;
}

const char* GetTempFolder() {
  HostState& g = HostGlobals();
  if (!g.tempFolder[0] && !Copy(g.tempFolder, sizeof g.tempFolder, TempRoot())) g.tempFolder[0] = 0;
  return g.tempFolder;
}

int32_t SweepDeadWorkFolders(const char* root) {
  kwResString name;
  if (name.Load(kTextProgramName) != kStatusOk) return 0;
  std::string prefix = std::string(name.GetText()) + "-";
  DIR* dir = opendir(root);
  if (!dir) return 0;
  int32_t removed = 0;
  while (dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(e->d_name + prefix.size(), &end, 10);
    if (pid <= 0 || !end || *end != '-') continue;
    if (pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::string path = std::string(root) + "/" + e->d_name;
    struct stat st;
    // Only our own real folders: no links followed, nobody else's removed.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
    if (RemoveTree(path.c_str())) ++removed;
  }
  closedir(dir);
  return removed;
}

const char* GetWorkTempFolder() {
  HostState& g = HostGlobals();
  if (g.workFolder[0] || g.workFolderTried) return g.workFolder;
  g.workFolderTried = true;
  kwResString name;
  if (name.Load(kTextProgramName) != kStatusOk) return g.workFolder;
  const char* root = GetTempFolder();
  SweepDeadWorkFolders(root);
  char pattern[kHostPathChars];
  int n = std::snprintf(pattern, sizeof pattern, "%s/%s-%d-XXXXXX", root, name.GetText(), static_cast<int>(getpid()));
  if (n < 0 || n >= static_cast<int>(sizeof pattern)) return g.workFolder;
  if (!mkdtemp(pattern)) return g.workFolder;
  std::memcpy(g.workFolder, pattern, static_cast<size_t>(n) + 1);
  static bool atExit = false;
  if (!atExit) atExit = std::atexit(RemoveWorkFolderAtExit) == 0;
  return g.workFolder;
}

bool StateFolderPath(const char* sub, char* out, size_t size) {
  std::string path = XdgStateHome() + "/quorinth";
  if (sub && *sub) path += std::string("/") + sub;
  if (!MakeFolders(path, 0700)) return false;
  return Copy(out, size, path);
}

void SetRecognizerView(ShellView* view) { HostGlobals().view = view; }
ShellView* GetMainWindowHandle() { return HostGlobals().view; }

Status SetLastStatus(Status code) {
  if (code != kStatusOk) HostGlobals().lastStatus = code;
  return code;
}

Status GetLastStatus() {
  Status s = HostGlobals().lastStatus;
  HostGlobals().lastStatus = kStatusOk;
  return s;
}

int32_t MulDivShort(int32_t a, int32_t b, int32_t c) {
  int64_t x = static_cast<int16_t>(a), y = static_cast<int16_t>(b), z = static_cast<int16_t>(c);
  if (z == 0) return -1;
  int64_t product = x * y;
  bool negative = (product < 0) != (z < 0);
  int64_t p = product < 0 ? -product : product, d = z < 0 ? -z : z;
  int64_t q = (p + d / 2) / d;
  return static_cast<int32_t>(negative ? -q : q);
}
