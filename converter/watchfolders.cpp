// Watched folders: settings, in and out folders, and the procedures the walks call per folder.
#include "converter/watchfolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "converter/host.h"
#include "converter/log.h"
#include "converter/queue.h"
#include "converter/shell.h"
#include "converter/slotlist.h"
#include "converter/summary.h"
#include "converter/watchtimer.h"

namespace {

WatchedFolderSettings g_settings;
int32_t g_recycled = 0;
std::set<std::string> g_passedOver;

void DefaultAlert() {
  ShowText("Some watched folders could not be watched\nbecause the folders were not found.");
}
void (*g_alert)() = DefaultAlert;

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The entries of a folder by name, without "." and "..".
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The subfolder named `name` in any case; the lower-case name when none is there.
std::string Subfolder(const std::string& folder, const char* name) {
  std::string exact = Join(folder, name);
  if (IsFolder(exact)) return exact;
  for (const auto& n : Entries(folder)) {
    if (::strcasecmp(n.c_str(), name) == 0 && IsFolder(Join(folder, n))) return Join(folder, n);
  }
  return exact;
}

bool HasPostScriptExtension(const std::string& name) {
  return name.size() > 3 && ::strcasecmp(name.c_str() + name.size() - 3, ".ps") == 0;
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t NowMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// An input stays where it is for the rest of the walk.
void PassOver(const std::string& input) {
  if (::access(input.c_str(), F_OK) == 0) g_passedOver.insert(input);
}

// The converted or refused input: deleted only when its PDF was written,
// otherwise moved to out beside its log with the time now.
void DisposeOfInput(const std::string& input, const std::string& outPath, bool pdfWritten) {
  if (pdfWritten && WatchedFolders().deletePostScript) {
    ::unlink(input.c_str());
    return;
  }
  MakeInAndOut(FolderOfSubfolder(outPath));
  std::string moved = Join(outPath, PathName(input) + PathExtension(input));
  int32_t e = ReportRelocateError(MoveFileByCopy(input, moved));
  if (e == 0) {
    ::utimensat(AT_FDCWD, moved.c_str(), nullptr, 0);
  } else {
    // Never lost: it stays in the in folder for a later scan.
    PassOver(input);
  }
}

void WriteMarker(const std::string& input, const std::string& outPath) {
  std::string path = FolderJobMarkerPath();
  std::string text = input + "\n" + outPath + "\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t n = ::write(fd, text.data(), text.size());
  (void)n;
  ::fsync(fd);
  ::close(fd);
}

void RemoveMarker() { ::unlink(FolderJobMarkerPath().c_str()); }

}  // namespace

WatchedFolderSettings& WatchedFolders() { return g_settings; }
int32_t& RecycledFiles() { return g_recycled; }
void ForgetPassedOverInputs() { g_passedOver.clear(); }
void SetWatchedFolderAlertProc(void (*alert)()) { g_alert = alert ? alert : DefaultAlert; }

std::vector<std::string> DecodeFolderSlots(const std::string& text, int32_t count) {
  std::vector<std::string> folders;
  for (auto& folder : DecodeSlotList(text, std::min(count, kMostWatchedFolders), kPathField)) {
    if (!folder.empty()) folders.push_back(std::move(folder));
  }
  return folders;
}

int32_t LoadWatchedFolders(WatchedFolderSettings* r, bool writeBack) {
  *r = WatchedFolderSettings{};
  ReadRegInt(kWatchedGroup, "WatchedFoldersInterval", &r->interval);
  ReadRegInt(kWatchedGroup, "DeletePSFiles", &r->deletePostScript);
  ReadRegInt(kWatchedGroup, "DeletePDFFiles", &r->purgeOut);
  ReadRegInt(kWatchedGroup, "DeletePDFInterval", &r->purgeAge);
  int32_t count = 0;
  ReadRegInt(kWatchedGroup, "WatchedFoldersListLength", &count);
  std::string text;
  if (count > 0) ShellSettings().Get(kWatchedGroup, "WatchedFoldersList", &text);
  r->folders = DecodeFolderSlots(text, count);
  // An empty list is written back only over a stored count (nothing stored reads as empty).
  if (r->folders.empty() && writeBack && count != 0)
    WriteRegList(kWatchedGroup, "WatchedFoldersList", "WatchedFoldersListLength", nullptr, 0, kPathField);
  StartWatchTimer(r->interval);
  bool missing = false;
  for (const auto& f : r->folders) missing = missing || !IsFolder(f);
  if (missing) {
    LogText(ShellString(53));
    if (Prefs().alertForWatchedFolders && !Prefs().restartAfterError) g_alert();
  }
  return 0;
}

void SaveWatchedFolders(const WatchedFolderSettings& record) {
  StopWatchTimer();
  if (&record != &g_settings) g_settings = record;
  const WatchedFolderSettings& r = g_settings;
  SettingsFile& s = ShellSettings();
  s.Set(kWatchedGroup, "WatchedFoldersInterval", std::to_string(r.interval));
  s.Set(kWatchedGroup, "DeletePSFiles", std::to_string(r.deletePostScript));
  s.Set(kWatchedGroup, "DeletePDFFiles", std::to_string(r.purgeOut));
  s.Set(kWatchedGroup, "DeletePDFInterval", std::to_string(r.purgeAge));
  std::string slots(static_cast<size_t>(r.Count()) * kPathField, '\0');
  for (size_t i = 0; i < r.folders.size(); ++i) {
    size_t n = std::min(r.folders[i].size(), static_cast<size_t>(kPathField - 1));
    slots.replace(i * kPathField, n, r.folders[i], 0, n);
  }
  WriteRegList(kWatchedGroup, "WatchedFoldersList", "WatchedFoldersListLength", r.folders.empty() ? nullptr : &slots,
               r.Count(), kPathField);
  StartWatchTimer(r.interval);
  PostTimerTick();
}

std::string FolderInPath(const std::string& folder) { return Subfolder(folder, "in"); }
std::string FolderOutPath(const std::string& folder) { return Subfolder(folder, "out"); }

std::string FolderOfSubfolder(const std::string& sub) {
  std::string s = sub;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  size_t slash = s.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : s.substr(0, slash);
}

bool MakeInAndOut(const std::string& folder) {
  bool ok = true;
  for (const char* name : {"in", "out"}) {
    std::string sub = Subfolder(folder, name);
    if (IsFolder(sub)) continue;
    if (::mkdir(sub.c_str(), 0755) != 0 && !(errno == EEXIST && IsFolder(sub))) ok = false;
  }
  return ok;
}

void SelectFolderOptions(const std::string& inPath) {
  std::string dprefs = Join(FolderOfSubfolder(inPath), "dprefs");
  SetFolderJobOptionsFile(IsRegular(dprefs) ? dprefs : "");
}

void SelectFolderPrologue(const std::string& inPath) {
  std::string folder = FolderOfSubfolder(inPath);
  auto pick = [&](const char* name, const std::string& program) -> std::string {
    std::string own = Join(folder, name);
    if (IsRegular(own)) return own;
    return IsRegular(program) ? program : "";
  };
  SetJobPrologue(pick("prologue.ps", Paths().prologue), pick("epilogue.ps", Paths().epilogue));
}

int32_t ProcessInFolder(const std::string& inPath, const std::string& outPath) {
  ShellState& s = Shell();
  int32_t handled = 0;
  for (const auto& name : Entries(inPath)) {
    std::string input = Join(inPath, name);
    if (g_passedOver.count(input)) continue;
    // Plain files only: folders, links, devices and read-only files stay.
    struct stat st;
    if (::lstat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & S_IWUSR) == 0 || ::access(input.c_str(), W_OK) != 0) continue;
    // A file still being written (modified less than 2 s ago) waits.
    int64_t modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    if (NowMs() - modified < kInputSettleSeconds * 1000) continue;

    s.didWork = true;
    s.activity = kActivityRunningJobs;
    std::string pdf = Join(outPath, PathName(input) + ".pdf");
    if (PathExtension(input) == ".pdf") MakeInAndOut(FolderOfSubfolder(inPath));
    if (RefusePDFInput(input, pdf)) {
      PassOver(input);
      ReportFinishedJob(input, pdf, "", kJobNoPDF, kPDFInputReason);
      handled = 1;
      break;
    }
    int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    int64_t size = 0;
    if (fd < 0 || !BeginJobDisplay(input, pdf, 19, &size)) {
      if (fd >= 0) ::close(fd);
      continue;
    }
    ::fcntl(fd, F_SETFL, 0);
    std::string log = Join(outPath, PathName(input) + ".log");
    MakeInAndOut(FolderOfSubfolder(outPath));
    std::string why;
    if (CheckOutputWritable(pdf, &log, false, &why) != 0) {
      LogText(ShellString(34));
      EndJobDisplay();
      ::close(fd);
      DisposeOfInput(input, outPath, false);
      ReportFinishedJob(input, pdf, log, kJobNoPDF, why);
      handled = 1;
      break;
    }
    SetJobDestinations(pdf, log);
    SelectFolderOptions(inPath);
    SelectFolderPrologue(inPath);
    WriteMarker(input, outPath);
    int32_t status = RunConversionJob(fd, size, input, true);
    ::close(fd);
    if (!s.quitting) EndJobDisplay();
    bool stopped = s.jobStopped || s.quitting;
    int32_t r = CopyJobResults(JobDestinationPDF(), JobDestinationLog());
    RemoveMarker();
    if ((r == 0 || r == ENOENT || r == ENOTDIR) && !s.quitting) {
      DisposeOfInput(input, outPath, status == 0 && r == 0 && !stopped);
    } else {
      PassOver(input);
    }
    JobOutcome outcome = stopped ? kJobCancelled : status != 0 ? kJobPostScriptError : r != 0 ? kJobNoPDF : kJobDone;
    bool relocation = r != 0 && r != ENOENT && r != ENOTDIR;
    ReportFinishedJob(input, JobDestinationPDF(), JobDestinationLog(), outcome,
                      relocation ? std::string(ShellString(73)) + " " + std::strerror(r) : "");
    handled = 1;
    break;
  }
  if (handled) {
    s.activity = kActivityScanning;
    if (!s.quitting) SetIdleStatus();
  }
  return handled;
}

int32_t PurgeOutFolder(const std::string&, const std::string& outPath) {
  Panel().status = ShellString(12);
  int64_t age = static_cast<int64_t>(WatchedFolders().purgeAge) * 86400;
  int64_t now = Now();
  for (const auto& name : Entries(outPath)) {
    if (!HasPostScriptExtension(name)) continue;
    std::string path = Join(outPath, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - static_cast<int64_t>(st.st_mtim.tv_sec) > age) ::unlink(path.c_str());
  }
  SetIdleStatus();
  return 0;
}

int32_t RecycleOutFolder(const std::string& inPath, const std::string& outPath) {
  for (const auto& name : Entries(outPath)) {
    if (!HasPostScriptExtension(name)) continue;
    std::string path = Join(outPath, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (MoveFileByCopy(path, Join(inPath, name)) == 0) ++g_recycled;
    Shell().didWork = true;
  }
  return 0;
}

int32_t WriteWatchedSettingsFile(const std::string& inPath, const std::string& outPath) {
  std::string folder = FolderOfSubfolder(outPath);
  if (!IsFolder(folder)) return 0;
  MakeInAndOut(folder);
  if (!IsFolder(outPath)) return 0;
  FolderSummarySettings f;
  f.interval = g_settings.interval;
  f.deletePostScript = g_settings.deletePostScript;
  f.purgeOut = g_settings.purgeOut;
  f.purgeAge = g_settings.purgeAge;
  return WriteFolderSettingsFile(inPath, outPath, f);
}

std::string FolderJobMarkerPath() { return Paths().stateFolder + "/folderjob"; }

void SettleFolderJobMarker() {
  std::string text;
  int fd = ::open(FolderJobMarkerPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  char block[2 * kPathField + 4];
  ssize_t n = ::read(fd, block, sizeof block);
  ::close(fd);
  RemoveMarker();
  if (n <= 0) return;
  text.assign(block, static_cast<size_t>(n));
  size_t lf = text.find('\n');
  if (lf == std::string::npos) return;
  std::string input = text.substr(0, lf);
  std::string rest = text.substr(lf + 1);
  std::string outPath = rest.substr(0, rest.find('\n'));
  // Only an input of a folder watched now moves, and only to that folder's out.
  bool known = false;
  for (const auto& f : g_settings.folders) {
    known = known || (FolderOfSubfolder(PathFolder(input)) == f && FolderOfSubfolder(outPath) == f);
  }
  if (!known || !IsRegular(input)) return;
  char buffer[3 * kPathField];
  std::snprintf(buffer, sizeof buffer, ShellString(56), PathName(input).c_str(), PathExtension(input).c_str(),
                (outPath + "/").c_str());
  LogText(buffer);
  DisposeOfInput(input, outPath, false);
}
