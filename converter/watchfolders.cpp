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

#include "converter/foldermarker.h"
#include "converter/host.h"
#include "converter/inputsettle.h"
#include "converter/log.h"
#include "converter/outputnames.h"
#include "converter/partfiles.h"
#include "converter/queue.h"
#include "converter/shell.h"
#include "converter/summary.h"
#include "converter/watchtimer.h"
#include "platform/eventloop.h"
#include "platform/openfiles.h"

namespace {

// The settings summary every out folder holds.
constexpr const char* kSummaryName = "dtime.txt";

WatchedFolderSettings g_settings;
int32_t g_recycled = 0;
std::set<std::string> g_passedOver;

void DefaultAlert() {
  ShowText("Some watched folders could not be watched\nbecause the folders were not found.");
}
void (*g_alert)() = DefaultAlert;

bool IsWatchedFolder(const std::string& path) {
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
  if (IsWatchedFolder(exact)) return exact;
  for (const auto& n : Entries(folder)) {
    if (::strcasecmp(n.c_str(), name) == 0 && IsWatchedFolder(Join(folder, n))) return Join(folder, n);
  }
  return exact;
}

bool HasPostScriptExtension(const std::string& name) {
  return name.size() > 3 && ::strcasecmp(name.c_str() + name.size() - 3, ".ps") == 0;
}

int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// An input stays where it is for the rest of the walk.
void PassOver(const std::string& input) {
  if (::access(input.c_str(), F_OK) == 0) g_passedOver.insert(input);
}

// The file open on fd is no longer what the job read (`taken`): it was
// written since, or a process holds it open for writing now.
bool InputChangedSince(int fd, const struct stat& taken) {
  struct stat now;
  if (::fstat(fd, &now) != 0 || !SameFileContent(now, taken)) return true;
  return FilesOpenForWriting().count(IdentityOf(now)) > 0;
}

// The input changed under its job: it stays in in and is converted again
// once it has settled anew.
void ConvertAgainLater(const std::string& input, int fd) {
  struct stat now;
  if (::fstat(fd, &now) == 0) InputSeenChanging(input, now, EventLoopTick());
  InputsSettling() = true;
  PassOver(input);
  LogString(PathName(input) + PathExtension(input) +
            " changed while it was converted; it is converted again once it has settled.\n");
}

// Moves the input by renaming it, so that what a writer still adds reaches
// the moved file; a copy only across file systems.
int32_t MoveInput(const std::string& input, const std::string& moved) {
  if (::rename(input.c_str(), moved.c_str()) == 0) return 0;
  if (errno != EXDEV) return errno;
  return MoveFileByCopy(input, moved);
}

// The converted or refused input: deleted only when its PDF was written,
// otherwise moved to out beside its log with the time now. With the job's
// descriptor (fd, and the file as the job took it), an input that changed
// after the job read it stays, or comes back, in in to be converted again.
void DisposeOfInput(const std::string& input, const std::string& outPath, bool pdfWritten, int fd = -1,
                    const struct stat* taken = nullptr) {
  bool watchChange = fd >= 0 && taken;
  if (pdfWritten && WatchedFolders().deletePostScript) {
    if (watchChange && InputChangedSince(fd, *taken)) {
      ConvertAgainLater(input, fd);
      return;
    }
    ::unlink(input.c_str());
    return;
  }
  MakeInAndOut(FolderOfSubfolder(outPath));
  // Under a name no other output of the run holds (the summary's included).
  std::string moved;
  ReserveOutputName(Join(outPath, kSummaryName));
  if (!ClaimMovedInput(input, Join(outPath, PathName(input) + PathExtension(input)), &moved)) {
    PassOver(input);
    return;
  }
  int32_t e = ReportRelocateError(MoveInput(input, moved));
  if (e == 0) {
    // Written to between the last look and the move: back to in, unless a
    // new file of that name is there already (then it stays in out).
    if (watchChange && InputChangedSince(fd, *taken) && ::renameat2(AT_FDCWD, moved.c_str(), AT_FDCWD,
                                                                     input.c_str(), RENAME_NOREPLACE) == 0) {
      ConvertAgainLater(input, fd);
      return;
    }
    ::utimensat(AT_FDCWD, moved.c_str(), nullptr, 0);
  } else {
    // Never lost: it stays in the in folder for a later scan.
    PassOver(input);
  }
}

void RemoveMarker() { ::unlink(FolderJobMarkerPath().c_str()); }

// The marker's PDF destination, only ever in the input's out folder.
std::string MarkerPDF(const FolderJobMarker& m) {
  bool inOut = PathFolder(m.pdf) == Join(m.outPath, "") && !PathName(m.pdf).empty();
  return inOut ? m.pdf : Join(m.outPath, PathName(m.input) + ".pdf");
}

// The log of a job the program did not live to finish, beside its PDF's
// place: NAME.log, or NAME.failed.log when an earlier PDF of that name is
// kept there.
void WriteInterruptedLog(const FolderJobMarker& m) {
  std::string pdf = MarkerPDF(m);
  std::string stem = PathFolder(pdf) + PathName(pdf);
  std::string log = stem + (IsRegular(pdf) ? ".failed.log" : ".log");
  std::string name = PathName(m.input) + PathExtension(m.input);
  std::string text = std::string("Vaprilling: ") + name + "\n" +
                     "The conversion was interrupted: quorvapr ended while it converted this file (it was killed "
                     "or crashed), and no PDF was made.\n" +
                     "The file was moved to " + m.outPath + "/ so that it is not converted again by itself.\n" +
                     "To try again, move it back into " + PathFolder(m.input) + "\n" + ShellString(34);
  int32_t e = WriteFileWhole(log, text);
  if (e != 0) LogString(log + ": " + std::strerror(e) + "\n");
}

}  // namespace

WatchedFolderSettings& WatchedFolders() { return g_settings; }
int32_t& RecycledFiles() { return g_recycled; }
void ForgetPassedOverInputs() { g_passedOver.clear(); }
void SetWatchedFolderAlertProc(void (*alert)()) { g_alert = alert ? alert : DefaultAlert; }

namespace {

// The stored values the current settings were read from or saved as, and
// the settings file that holds them; empty until they were.
std::string g_stored;
std::string g_storedIn;

std::string StoredWatchValues() {
  g_storedIn = ShellSettings().Path();
  std::string all;
  for (const char* key : {"WatchedFoldersInterval", "DeletePSFiles", "DeletePDFFiles", "DeletePDFInterval",
                          "WatchedFoldersListLength", "WatchedFoldersList"}) {
    std::string v;
    all += ShellSettings().Get(kWatchedGroup, key, &v) ? std::to_string(v.size()) + ":" + v : "-";
    all += "\n";
  }
  return all;
}

// Defaults first, then the stored values; at most 100 folders.
void ReadWatchedSettings(WatchedFolderSettings* r, int32_t* storedCount) {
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
  *storedCount = count;
}

bool AnyFolderMissing(const WatchedFolderSettings& r) {
  for (const auto& f : r.folders) {
    if (!IsWatchedFolder(f)) return true;
  }
  return false;
}

}  // namespace

int32_t LoadWatchedFolders(WatchedFolderSettings* r, bool writeBack) {
  int32_t count = 0;
  ReadWatchedSettings(r, &count);
  // An empty list is written back only over a stored count (nothing stored reads as empty).
  if (r->folders.empty() && writeBack && count != 0)
    WriteRegList(kWatchedGroup, "WatchedFoldersList", "WatchedFoldersListLength", nullptr, 0, kPathField);
  g_stored = StoredWatchValues();
  StartWatchTimer(r->interval);
  if (AnyFolderMissing(*r)) {
    LogText(ShellString(53));
    if (Prefs().alertForWatchedFolders && !Prefs().restartAfterError) g_alert();
  }
  return 0;
}

bool RereadWatchedFoldersWhenChanged() {
  if (g_stored.empty() || g_storedIn != ShellSettings().Path()) return false;
  std::string now = StoredWatchValues();
  if (now == g_stored) return false;
  g_stored = now;
  int32_t count = 0;
  WatchedFolderSettings r;
  ReadWatchedSettings(&r, &count);
  bool newPeriod = r.interval != g_settings.interval;
  g_settings = std::move(r);
  if (newPeriod) StartWatchTimer(g_settings.interval);
  // The summaries show these settings, and new folders have none yet.
  ResetSettingsFileClock();
  if (AnyFolderMissing(g_settings)) LogText(ShellString(53));
  return true;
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
  g_stored = StoredWatchValues();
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
    if (IsWatchedFolder(sub)) continue;
    if (::mkdir(sub.c_str(), 0755) != 0 && !(errno == EEXIST && IsWatchedFolder(sub))) ok = false;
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
  std::vector<std::string> names = Entries(inPath);
  ForgetInputsMissingFrom(inPath, names);
  uint64_t now = EventLoopTick();
  std::set<FileIdentity> writers;
  bool writersRead = false;
  for (const auto& name : names) {
    std::string input = Join(inPath, name);
    if (g_passedOver.count(input)) continue;
    // Plain files only: folders, links, devices and read-only files stay.
    struct stat st;
    if (::lstat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & S_IWUSR) == 0 || ::access(input.c_str(), W_OK) != 0) continue;
    // A file still being written waits: it must look the same over two
    // whole intervals, and no process may hold it open for writing.
    if (!InputHasSettled(input, st, WatchedFolders().interval, now)) {
      InputsSettling() = true;
      continue;
    }
    if (!writersRead) {
      writers = FilesOpenForWriting();
      writersRead = true;
    }
    if (writers.count(IdentityOf(st))) {
      InputsSettling() = true;
      continue;
    }

    s.didWork = true;
    s.activity = kActivityRunningJobs;
    ReserveOutputName(Join(outPath, kSummaryName));
    std::string pdf = Join(outPath, PathName(input) + ".pdf");
    if (PathExtension(input) == ".pdf") {
      MakeInAndOut(FolderOfSubfolder(inPath));
      // A PDF is moved to out under a name of its own.
      if (!ClaimMovedInput(input, pdf, &pdf)) {
        PassOver(input);
        continue;
      }
    }
    if (RefusePDFInput(input, pdf)) {
      PassOver(input);
      ReportFinishedJob(input, pdf, "", kJobNoPDF, kPDFInputReason);
      handled = 1;
      break;
    }
    int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    // The job reads this descriptor: what it holds must be the settled file.
    struct stat taken;
    if (fd >= 0 && (::fstat(fd, &taken) != 0 || !SameFileContent(taken, st))) {
      ::close(fd);
      if (::lstat(input.c_str(), &taken) == 0) InputSeenChanging(input, taken, now);
      InputsSettling() = true;
      continue;
    }
    int64_t size = 0;
    if (fd < 0 || !BeginJobDisplay(input, pdf, 19, &size)) {
      if (fd >= 0) ::close(fd);
      continue;
    }
    ::fcntl(fd, F_SETFL, 0);
    MakeInAndOut(FolderOfSubfolder(outPath));
    std::string why;
    // The PDF and log under names no other output of the run holds.
    JobOutputNames names;
    bool named = ClaimJobOutputs(input, pdf, false, &names);
    if (!named) {
      why = "No free name for " + pdf;
      LogString(why + "\n");
    }
    if (!named || CheckOutputWritable(names.pdf, &names.log, false, &why) != 0) {
      LogText(ShellString(34));
      EndJobDisplay();
      ::close(fd);
      DisposeOfInput(input, outPath, false);
      ReportFinishedJob(input, named ? names.pdf : pdf, "", kJobNoPDF, why);
      handled = 1;
      break;
    }
    pdf = names.pdf;
    std::string log = names.log;
    SetJobDestinations(pdf, log);
    SelectFolderOptions(inPath);
    SelectFolderPrologue(inPath);
    FolderJobMarker marker;
    marker.input = input;
    marker.outPath = outPath;
    marker.pdf = pdf;
    marker.startedNs = RealTimeNs();
    WriteFolderJobMarker(FolderJobMarkerPath(), marker);
    int32_t status = RunConversionJob(fd, size, input, true);
    if (!s.quitting) EndJobDisplay();
    bool stopped = s.jobStopped || s.quitting;
    if (!s.quitting && InputChangedSince(fd, taken)) {
      // A PDF of part of the file is no result: the whole file is converted again.
      ::unlink(TempPDFPath().c_str());
      ::unlink(TempLogPath().c_str());
      RemoveMarker();
      ConvertAgainLater(input, fd);
      ::close(fd);
      handled = 1;
      break;
    }
    marker.phase = FolderJobPhase::Placing;
    WriteFolderJobMarker(FolderJobMarkerPath(), marker);
    PlacedNames(input, &names);
    std::string logWritten;
    int32_t r = CopyJobResults(names.pdf, names.log, &logWritten);
    if ((r == 0 || r == ENOENT || r == ENOTDIR) && !s.quitting) {
      DisposeOfInput(input, outPath, status == 0 && r == 0 && !stopped, fd, &taken);
    } else {
      PassOver(input);
    }
    RemoveMarker();
    ::close(fd);
    JobOutcome outcome = stopped ? kJobCancelled : status != 0 ? kJobPostScriptError : r != 0 ? kJobNoPDF : kJobDone;
    bool relocation = r != 0 && r != ENOENT && r != ENOTDIR;
    ReportFinishedJob(input, names.pdf, logWritten, outcome,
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
  int64_t now = NowSeconds();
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
    // A file of that name waiting in in is not replaced: this one stays.
    if (::lstat(Join(inPath, name).c_str(), &st) == 0) continue;
    if (MoveFileByCopy(path, Join(inPath, name)) == 0) ++g_recycled;
    Shell().didWork = true;
  }
  return 0;
}

int32_t WriteWatchedSettingsFile(const std::string& inPath, const std::string& outPath) {
  std::string folder = FolderOfSubfolder(outPath);
  if (!IsWatchedFolder(folder)) return 0;
  MakeInAndOut(folder);
  if (!IsWatchedFolder(outPath)) return 0;
  ReserveOutputName(Join(outPath, kSummaryName));
  FolderSummarySettings f;
  f.interval = g_settings.interval;
  f.deletePostScript = g_settings.deletePostScript;
  f.purgeOut = g_settings.purgeOut;
  f.purgeAge = g_settings.purgeAge;
  return WriteFolderSettingsFile(inPath, outPath, f);
}

std::string FolderJobMarkerPath() { return Paths().stateFolder + "/folderjob"; }

void SettleFolderJobMarker() {
  FolderJobMarker m;
  bool read = ReadFolderJobMarker(FolderJobMarkerPath(), &m);
  RemoveMarker();
  if (!read) return;
  const std::string& input = m.input;
  const std::string& outPath = m.outPath;
  // Only an input of a folder watched now moves, and only to that folder's out.
  bool known = false;
  for (const auto& f : g_settings.folders) {
    known = known || (FolderOfSubfolder(PathFolder(input)) == f && FolderOfSubfolder(outPath) == f);
  }
  if (!known || !IsRegular(input)) return;
  // Ended while its outputs were put in place, and its PDF is there: the
  // conversion was done; only the input was left to dispose of.
  struct stat pdf;
  bool finished = m.phase == FolderJobPhase::Placing && ::lstat(MarkerPDF(m).c_str(), &pdf) == 0 &&
                  S_ISREG(pdf.st_mode) &&
                  static_cast<int64_t>(pdf.st_mtim.tv_sec) * 1000000000 + pdf.st_mtim.tv_nsec >= m.startedNs;
  if (!finished) {
    MakeInAndOut(FolderOfSubfolder(outPath));
    WriteInterruptedLog(m);
  }
  std::string line = ShellString(56);
  std::string buffer(line.size() + 2 * input.size() + outPath.size() + 16, '\0');
  int n = std::snprintf(buffer.data(), buffer.size(), ShellString(56), PathName(input).c_str(),
                        PathExtension(input).c_str(), (outPath + "/").c_str());
  buffer.resize(n > 0 ? std::min(static_cast<size_t>(n), buffer.size() - 1) : 0);
  LogString(buffer);
  DisposeOfInput(input, outPath, finished);
}

void SweepStaleFolderFiles(int64_t startedNs) {
  std::set<FileIdentity> writers = FilesOpenForWriting();
  RemoveStalePartFiles(Paths().stateFolder, startedNs, writers);
  for (const auto& f : g_settings.folders) {
    RemoveStalePartFiles(FolderInPath(f), startedNs, writers);
    RemoveStalePartFiles(FolderOutPath(f), startedNs, writers);
  }
}
