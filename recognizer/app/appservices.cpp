// The process-wide services of the server.
#include "recognizer/app/appservices.h"

#include <dirent.h>
#include <fnmatch.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "platform/datafolder.h"
#include "platform/eventloop.h"
#include "platform/xdg.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/escapes.h"
#include "recognizer/app/fontdb.h"
#include "recognizer/app/pdfexporter.h"
#include "recognizer/app/serviceimpl.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/app/devicetext.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/app/pagedraw.h"
#include "recognizer/app/namedbmp.h"
#include "recognizer/app/statusbar.h"
#include "recognizer/app/statuswindow.h"
#include "recognizer/app/window.h"

namespace {

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  // The walk is depth first, so a folder arrives as FTW_DP after its contents and is empty by
  // then. Anything else, links included, is unlinked.
  return type == FTW_DP ? rmdir(path) : unlink(path);
}

// FTW_PHYS keeps the walk from following links out of the tree. A failed removal returns nonzero
// from RemoveEntry, which stops the walk and makes the result false.
bool RemoveTree(const char* path) { return nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0; }

void RemoveWorkFolderAtExit() {
  if (AppServiceGlobals().ownWorkFolder[0]) RemoveTree(AppServiceGlobals().ownWorkFolder);
}

// Copies the whole text or nothing: a text that leaves no room for the terminator is refused and
// out stays as it was.
bool Copy(char* out, size_t size, const std::string& text) {
  if (text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// The folder without its final "/" (but "/" itself stays).
std::string WithoutTrailingSlash(const char* folder) {
  std::string f = folder ? folder : "";
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

// The path as the file system resolves it, or the text when it cannot.
std::string Resolved(const std::string& path) {
  char out[PATH_MAX];
  if (!path.empty() && realpath(path.c_str(), out)) return out;
  return path;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ProgramName(std::string* out) {
  kwResString name;
  if (name.Load(kTextProgramName) != kStatusOk) return false;
  *out = name.GetText();
  return true;
}

// "NAME-PID-XXXXXX" of a process that is gone (not this one).
bool IsDeadWorkFolderName(const char* entry, const std::string& prefix) {
  // With the prefix "scrivserve-", the entry "scrivserve-1234-abcdef" gives pid 1234, then the
  // dash, then six characters, the length of mkdtemp's random part.
  if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
  char* end = nullptr;
  long pid = std::strtol(entry + prefix.size(), &end, 10);
  if (pid <= 0 || !end || *end != '-' || std::strlen(end + 1) != 6) return false;
  if (pid == getpid()) return false;
  // Signal 0 delivers nothing and only asks whether the process exists. A process of another user
  // fails with EPERM and so counts as alive; ESRCH alone means it is gone.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Whether the files of folder may be deleted.
bool MayClean(const std::string& folder) {
  AppServiceState& g = AppServiceGlobals();
  // Both sides of the comparisons below are resolved, so a link or another spelling of the same
  // folder is recognized as that folder.
  std::string real = Resolved(folder);
  if (real.empty() || real == "/") return false;
  if (g.workFolder[0] && real == Resolved(g.workFolder)) return true;
  if (g.jobOutputFolder[0] && real == Resolved(WithoutTrailingSlash(g.jobOutputFolder))) return true;
  std::string name;
  size_t slash = real.rfind('/');
  if (slash == std::string::npos || !ProgramName(&name)) return false;
  // A dead process's folder qualifies only directly under the temporary folder. For a path such as
  // "/name" the last slash is at 0, and the parent is then "/" rather than an empty text.
  return Resolved(appimpl::TempFolder()) == (slash == 0 ? "/" : real.substr(0, slash)) &&
         IsDeadWorkFolderName(real.c_str() + slash + 1, name + "-");
}

// Cleans an existing folder of leftovers, or makes it; true when it is there.
// A folder that is not the server's own (a client's folder named as the
// work folder) keeps its files: that is no fault to report to anyone.
bool CleanOrMake(const std::string& folder) {
  if (IsFolder(folder)) {
    // SetWorkTempFolder calls this before it stores the new path. A foreign folder therefore keeps
    // its files when first named, and is cleaned when it is named again as the current work
    // folder.
    if (MayClean(folder))
      for (const char* pattern : {"*.qsd", "*.qsi", "AKW*.tmp"}) DeleteMatchingFiles(folder.c_str(), pattern);
    return true;
  }
  return CreateFolderPath(folder.c_str()) == kStatusOk;
}

// The entry of the folder whose name equals name without regard to case:
// 1 the very name, 2 only under another case, 0 none.
int FindEntry(const std::string& folder, const std::string& name, bool* isFolder) {
  // An empty folder text stands for the root, which is what the prefix of no components gives for
  // an absolute path.
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir) return 0;
  int found = 0;
  while (dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    std::string path = (folder.empty() ? "" : folder) + "/" + e->d_name;
    bool dirEntry = IsFolder(path);
    if (std::strcmp(e->d_name, name.c_str()) == 0) {
      found = 1;
      *isFolder = dirEntry;
      break;
    }
    // The search goes on after a match in another case, because the exact name may still follow
    // and takes precedence. A plain file under another case is not counted.
    if (dirEntry) found = 2;
  }
  closedir(dir);
  return found;
}

// The entries are filled in by position, so their order must follow the members of
// AppServiceTable.
const AppServiceTable kServices = {
    appimpl::ModuleFolderText, appimpl::PluginsFolder,       appimpl::WorkTempFolder,   appimpl::TempFolder,
    appimpl::MainWindowHandle, appimpl::SetMainWindowHandle, appimpl::SetLastStatus,    appimpl::GetLastStatus,
    appimpl::DiskFreeBytes,    appimpl::TestFileExists,      appimpl::TestFileReadable, appimpl::TestFileWritable,
    appimpl::CopyOneFile,      appimpl::IsWin32Executable,   appimpl::MulDivShort,      appimpl::PumpMessages,
    appimpl::IsWindowsNT,      appimpl::IsWin32s,            appimpl::AddOutputFormatRows,
    GetDefaultFontFace,        FontTableFactsOf,             ResolveFontIndexOf,        TestFontFlagOf,
    SaveFontTableOf,           LoadFontTableOf,              FindDocumentFontForHeight,
};

void ResetAll() {
  ResetStatusWindowState();
  ResetStatusBarState();
  ResetWindowFrameworkState();
  ResetBitmapState();
  ResetPDFExporterState();
  // Registered again here because a reset does not run InstallAppServices, which registered it the
  // first time.
  RegisterPDFPageDrawing();
  ResetEscapeThunkState();
  ResetDrawingState();
  ResetDeviceTextState();
  appimpl::ResetUtilityState();
  ResetAppServiceState();
}

}  // namespace

void InstallAppServices() {
  RegisterAppServices(kServices);
  RegisterStateReset(ResetAll);
  RegisterPDFPageDrawing();
}

AppServiceState& AppServiceGlobals() {
  static AppServiceState state;
  return state;
}

void ResetAppServiceState() {
  AppServiceState& g = AppServiceGlobals();
  // The folder must go before the state is cleared, since its path is held only in that state.
  if (g.ownWorkFolder[0]) RemoveTree(g.ownWorkFolder);
  g = AppServiceState();
}

void SetAppInstance(AppInstance instance) { AppServiceGlobals().instance = instance; }
AppInstance GetAppInstance() { return AppServiceGlobals().instance; }
void SetMainWindow(kwWindow* window) { AppServiceGlobals().mainWindow = window; }
kwWindow* GetMainWindow() { return AppServiceGlobals().mainWindow; }
void SetLanguageLibraryLoaded(bool loaded) { AppServiceGlobals().languageLoaded = loaded; }
bool GetLanguageLibraryLoaded() { return AppServiceGlobals().languageLoaded; }
void SetCommandLine(const char* text) {
  AppServiceState& g = AppServiceGlobals();
  std::snprintf(g.commandLine, sizeof g.commandLine, "%s", text ? text : "");
}
const char* GetCommandLine() { return AppServiceGlobals().commandLine; }
void SetMainWindowHandle(ShellView* view) { AppServiceGlobals().mainView = view; }

namespace appimpl {

ShellView* MainWindowHandle() { return AppServiceGlobals().mainView; }
void SetMainWindowHandle(ShellView* view) { ::SetMainWindowHandle(view); }

Status SetLastStatus(Status code) {
  // An ok status is passed through without being stored, so an earlier failure stays until
  // GetLastStatus is asked to reset it or a later failure replaces it.
  if (code != kStatusOk) AppServiceGlobals().lastStatus = code;
  return code;
}

Status GetLastStatus(bool reset) {
  Status s = AppServiceGlobals().lastStatus;
  if (reset) AppServiceGlobals().lastStatus = kStatusOk;
  return s;
}

const char* ModuleFolderText() {
  AppServiceState& g = AppServiceGlobals();
  if (!g.moduleFolder[0]) {
    DataFolderSearch search = FindDataFolder();
    std::string chosen;
    // The first folder with a readable language file wins; if there is none, the last one tried is
    // taken. A result that is empty or too long leaves the text empty, and the search runs again
    // at the next call.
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

const char* TempFolder() {
  AppServiceState& g = AppServiceGlobals();
  if (!g.tempFolder[0] && !Copy(g.tempFolder, sizeof g.tempFolder, TempRoot())) g.tempFolder[0] = 0;
  return g.tempFolder;
}

const char* WorkTempFolder() {
  AppServiceState& g = AppServiceGlobals();
  // The flag makes a failed attempt final until the state is reset: later calls return the empty
  // text without trying again.
  if (g.workFolder[0] || g.workFolderTried) return g.workFolder;
  g.workFolderTried = true;
  std::string name;
  if (!ProgramName(&name)) return g.workFolder;
  const char* root = TempFolder();
  // Leftovers of ended processes are removed before this process adds its own folder.
  SweepDeadWorkFolders(root);
  char pattern[kHostPathChars];
  // The pid in the name is what lets a later process tell whether this folder's owner is still
  // running.
  int n = std::snprintf(pattern, sizeof pattern, "%s/%s-%d-XXXXXX", root, name.c_str(), static_cast<int>(getpid()));
  if (n < 0 || n >= static_cast<int>(sizeof pattern)) return g.workFolder;
  if (!mkdtemp(pattern)) return g.workFolder;
  // mkdtemp replaces the X characters in place, so the length n still holds and n + 1 bytes
  // include the terminator. The second copy marks the folder as made here and therefore to be
  // removed.
  std::memcpy(g.workFolder, pattern, static_cast<size_t>(n) + 1);
  std::memcpy(g.ownWorkFolder, pattern, static_cast<size_t>(n) + 1);
  static bool atExit = false;
  // The flag is static and survives a state reset, so the handler is registered once even when
  // several work folders are made in turn. It reads the path when it runs, not now.
  if (!atExit) atExit = std::atexit(RemoveWorkFolderAtExit) == 0;
  return g.workFolder;
}

uint64_t DiskFreeBytes(const char* path) {
  // The largest value means the space is unknown. A caller that only checks for enough room
  // therefore goes ahead.
  if (!path || path[0] != '/') return UINT64_MAX;
  if (HostGlobals().diskFree) return HostGlobals().diskFree(path);
  struct statvfs fs;
  if (statvfs(path, &fs) != 0) return UINT64_MAX;
  // Both factors are widened before the multiplication, so a large disk does not overflow a
  // narrower type. 1,000 free blocks of 4,096 bytes give 4,096,000.
  return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

}  // namespace appimpl

kwString GetModuleFolder() { return kwString(GetModuleFolderText()); }

Status SetWorkTempFolder(const char* folder) {
  std::string f = WithoutTrailingSlash(folder);
  if (f.empty() || f.size() >= kHostPathChars) return RecordError(kStatusWrongObject);
  // A relative folder is fixed to the current one now, so a later change of the current folder
  // does not move it. The length is tested again because the joined path is longer.
  if (f[0] != '/') {
    char here[kHostPathChars];
    if (!getcwd(here, sizeof here)) return RecordError(kStatusWrongObject);
    f = std::string(here) + "/" + f;
    if (f.size() >= kHostPathChars) return RecordError(kStatusWrongObject);
  }
  if (!CleanOrMake(f)) return RecordError(kStatusWrongObject);
  AppServiceState& g = AppServiceGlobals();
  // ownWorkFolder is left alone: a folder made here earlier is still removed at reset or exit,
  // while the one named by the caller stays.
  Copy(g.workFolder, sizeof g.workFolder, f);
  g.workFolderTried = true;
  return kStatusOk;
}

const char* GetHelpFolder() {
  AppServiceState& g = AppServiceGlobals();
  if (!g.helpFolder[0]) std::snprintf(g.helpFolder, sizeof g.helpFolder, "%s/help", GetModuleFolderText());
  return g.helpFolder;
}

void SetJobOutputFolder(const char* folder) {
  AppServiceState& g = AppServiceGlobals();
  // A path that is too long clears the folder, so the previous job's folder does not stay open to
  // cleaning.
  if (!Copy(g.jobOutputFolder, sizeof g.jobOutputFolder, folder ? folder : "")) g.jobOutputFolder[0] = 0;
}

Status DeleteMatchingFiles(const char* folder, const char* pattern) {
  std::string f = WithoutTrailingSlash(folder);
  // MayClean has the final say over what is deleted. A relative path is refused even when it would
  // lead to an allowed folder.
  if (f.empty() || f == "/" || f[0] != '/' || !MayClean(f)) {
    ReportMessage(kStatusRootFolder, 4, f.c_str());
    return kStatusRootFolder;
  }
  DIR* dir = opendir(f.c_str());
  if (!dir) return kStatusWrongObject;
  bool matched = false;
  while (dirent* e = readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    if (fnmatch(pattern ? pattern : "", e->d_name, FNM_CASEFOLD) != 0) continue;
    std::string path = f + "/" + e->d_name;
    struct stat st;
    // lstat looks at the entry itself: a link to a folder is not a folder here, so the link is
    // removed and its target stays.
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    matched = true;
    unlink(path.c_str());  // a failed delete is not reported
  }
  closedir(dir);
  return matched ? kStatusOk : kStatusWrongObject;
}

// Finds the deepest component that exists, then makes the rest from there down. For
// "/one/two/three" with only "/one" present, existing is 1 and the loop makes "/one/two" and then
// "/one/two/three".
Status CreateFolderPath(const char* path) {
  std::string p = WithoutTrailingSlash(path);
  if (p.empty() || p.size() >= kHostPathChars) return kStatusWrongObject;
  // The components, and how many of them exist from the start.
  std::vector<std::string> parts;
  bool absolute = p[0] == '/';
  for (size_t at = 0; at <= p.size();) {
    size_t slash = p.find('/', at);
    if (slash == std::string::npos) slash = p.size();
    std::string part = p.substr(at, slash - at);
    // Empty parts and "." are dropped, so "//a/./b" becomes a and b. A ".." is refused because the
    // prefixes are built by joining names and could not step back.
    if (!part.empty() && part != ".") {
      if (part == "..") return kStatusWrongObject;
      parts.push_back(part);
    }
    at = slash + 1;
  }
  auto prefix = [&](size_t n) {
    std::string s = absolute ? "" : ".";
    for (size_t i = 0; i < n; ++i) s += "/" + parts[i];
    return s;
  };
  size_t existing = 0;
  // Walks from the deepest component upward and stops at the first that is there, so the folders
  // above it need not be listed.
  for (size_t n = parts.size(); n > 0; --n) {
    bool isFolder = false;
    int found = FindEntry(prefix(n - 1), parts[n - 1], &isFolder);
    if (found == 2) return kStatusWrongObject;  // there under another case only
    if (found == 1) {
      if (!isFolder) return kStatusWrongObject;
      existing = n;
      break;
    }
  }
  // An absolute path can start from the root even when none of its components exist; "/" itself
  // has no components and succeeds with nothing to make.
  if (existing == 0 && !absolute) return kStatusWrongObject;
  for (size_t n = existing + 1; n <= parts.size(); ++n) {
    std::string made = prefix(n);
    // The process's umask still narrows these rights. Folders made before a failure stay in place.
    if (mkdir(made.c_str(), 0777) != 0) return kStatusWrongObject;
    bool isFolder = false;
    // The new folder is looked up again by listing its parent, which shows whether the file system
    // kept the exact name. If it did not, the folder is taken away again.
    if (FindEntry(prefix(n - 1), parts[n - 1], &isFolder) != 1 || !isFolder) {
      rmdir(made.c_str());
      return kStatusWrongObject;
    }
  }
  return kStatusOk;
}

uint64_t GetAvailableVirtualMemory() {
  // The kernel's estimate of what can be had without swapping (page cache
  // included), else the free memory and swap.
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kilobytes = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
    std::fclose(f);
    // The file counts in units of 1,024 bytes, so 2,000 kB gives 2,048,000.
    if (found) return static_cast<uint64_t>(kilobytes) * 1024;
  }
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  // The counts are in units of mem_unit bytes, so the sum has to be scaled.
  return (static_cast<uint64_t>(info.freeram) + info.bufferram + info.freeswap) * info.mem_unit;
}

namespace {

// cp1252's characters 0x80-0x9F (0: none).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The next code point of UTF-8 text; false for a malformed sequence.
bool NextCodePoint(const unsigned char*& s, uint32_t* cp) {
  // The lead byte tells how many bytes follow and gives the top bits; each later byte adds six. E2
  // 82 AC gives 2, then 0x82, then 0x20AC.
  unsigned char c = *s++;
  int more = 0;
  if (c < 0x80) {
    *cp = c;
    return true;
  } else if ((c & 0xE0) == 0xC0) {
    *cp = c & 0x1F;
    more = 1;
  } else if ((c & 0xF0) == 0xE0) {
    *cp = c & 0x0F;
    more = 2;
  } else if ((c & 0xF8) == 0xF0) {
    *cp = c & 0x07;
    more = 3;
  } else {
    return false;
  }
  for (int i = 0; i < more; ++i) {
    // The terminator is no continuation byte, so a sequence cut off by the end of the text stops
    // here and nothing beyond it is read.
    if ((*s & 0xC0) != 0x80) return false;
    *cp = *cp << 6 | (*s++ & 0x3F);
  }
  // The smallest value each length may carry, indexed by the number of following bytes. C0 AF
  // decodes to 0x2F, which is below 0x80 and is refused as overlong.
  static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
  return *cp >= kLeast[more] && *cp <= 0x10FFFF && !(*cp >= 0xD800 && *cp <= 0xDFFF);
}

uint8_t ToCp1252(uint32_t cp) {
  // Outside 0x80-0x9F the two sets share their numbers. The rest is looked up by position: 0x20AC
  // is at index 0 and becomes 0x80.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<uint8_t>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] && kCp1252High[i] == cp) return static_cast<uint8_t>(0x80 + i);
  return '?';
}

}  // namespace

const char* AutomationTextToCp1252(const char* utf8) {
  AppServiceState& g = AppServiceGlobals();
  if (!utf8) utf8 = "";
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
  int32_t n = 0;
  while (*s) {
    uint32_t cp = 0;
    // The limit is tested before the write, so n never exceeds 1,999 and the terminator fits. A
    // refusal can come after part of the buffer was overwritten, so an earlier result is lost
    // either way.
    if (!NextCodePoint(s, &cp) || n >= kAutomationTextChars) return nullptr;
    g.narrowText[n++] = static_cast<char>(ToCp1252(cp));
  }
  g.narrowText[n] = 0;
  return g.narrowText;
}

const char* Cp1252ToAutomationText(const char* cp1252) {
  AppServiceState& g = AppServiceGlobals();
  if (!cp1252) cp1252 = "";
  if (std::strlen(cp1252) > static_cast<size_t>(kAutomationTextChars)) return nullptr;
  char* out = g.wideText;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(cp1252); *s; ++s) {
    uint32_t cp = *s;
    // Unassigned bytes become the replacement character. No value here exceeds 0xFFFF, so three
    // bytes are enough: 0x80 becomes 0x20AC and is written as E2 82 AC.
    if (cp >= 0x80 && cp < 0xA0) cp = kCp1252High[cp - 0x80] ? kCp1252High[cp - 0x80] : 0xFFFD;
    if (cp < 0x80) {
      *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out++ = static_cast<char>(0xC0 | cp >> 6);
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out++ = static_cast<char>(0xE0 | cp >> 12);
      *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  *out = 0;
  return g.wideText;
}

void QuitMessageLoop() { EventLoopQuit(); }

kwFileSpec GetCustomDictionaryName() {
  std::string folder = XdgDataHome() + "/quorinth";
  return kwFileSpec("custdict", 5, 0, folder.c_str());
}

int32_t SweepDeadWorkFolders(const char* root) {
  std::string name;
  if (!root || !ProgramName(&name)) return 0;
  std::string prefix = name + "-";
  DIR* dir = opendir(root);
  if (!dir) return 0;
  int32_t removed = 0;
  while (dirent* e = readdir(dir)) {
    if (!IsDeadWorkFolderName(e->d_name, prefix)) continue;
    std::string path = std::string(root) + "/" + e->d_name;
    struct stat st;
    // Only our own real folders: no links followed, nobody else's removed.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
    // A tree that could be removed only in part is not counted.
    if (RemoveTree(path.c_str())) ++removed;
  }
  closedir(dir);
  return removed;
}
