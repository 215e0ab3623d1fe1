// The watched folders: their settings, the in and out folders, and the per-folder procedures of the walks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "jobshell/folderslots.h"

struct WatchedFolderSettings {
  int32_t interval = 10;         // seconds between scans of the in folders; 1 to 10000
  int32_t deletePostScript = 0;  // 1: a converted input is deleted, else moved to out
  int32_t purgeOut = 0;          // 1: old PostScript files in out are deleted
  int32_t purgeAge = 10;         // days; 1 to 365
  std::vector<std::string> folders;  // without a trailing "/"
  int32_t Count() const { return static_cast<int32_t>(folders.size()); }
};
WatchedFolderSettings& WatchedFolders();

// Reads the settings (defaults first, at most 100 folders); with writeBack an
// empty list is written back. Logs and alerts missing folders. 0, or 1 when
// the settings cannot be read.
int32_t LoadWatchedFolders(WatchedFolderSettings* record, bool writeBack);
// Writes the settings, makes them current and restarts the timer.
void SaveWatchedFolders(const WatchedFolderSettings& record);
// Once the settings were loaded: when their stored values changed since
// (the settings file edited meanwhile), reads them again into the current
// record, sets the timer to a new interval and logs missing folders. True
// when they were read again.
bool RereadWatchedFoldersWhenChanged();
// What runs when folders are missing at start (a view shows the alert).
void SetWatchedFolderAlertProc(void (*alert)());

// The folder's "in" and "out" as found on disk in any case, else lower-case.
std::string FolderInPath(const std::string& folder);
std::string FolderOutPath(const std::string& folder);
// The folder of an in or out path (its parent).
std::string FolderOfSubfolder(const std::string& sub);
// Makes "in" and "out" unless they are there in some case; false when one cannot be made.
bool MakeInAndOut(const std::string& folder);

// The folder's job-options file and prologue and epilogue for the next job.
void SelectFolderOptions(const std::string& inPath);
void SelectFolderPrologue(const std::string& inPath);

// Per-folder procedures of the walks: 1 when a file was handled.
int32_t ProcessInFolder(const std::string& inPath, const std::string& outPath);
int32_t PurgeOutFolder(const std::string& inPath, const std::string& outPath);
int32_t RecycleOutFolder(const std::string& inPath, const std::string& outPath);
int32_t WriteWatchedSettingsFile(const std::string& inPath, const std::string& outPath);
// Files moved back by RecycleOutFolder since the counter was cleared.
int32_t& RecycledFiles();
// Inputs left in their in folder during the current walk are passed over until it ends.
void ForgetPassedOverInputs();

// The marker of the folder job running now: a fatal error or a kill leaves
// it, and the next start moves that input to its out folder with a log that
// says so, instead of running it again (an input whose PDF was already in
// place is disposed of as converted).
std::string FolderJobMarkerPath();
void SettleFolderJobMarker();
// At start: removes the part files that killed programs left in the watched
// folders' in and out folders and in the state folder (those written before
// startedNs, real-time nanoseconds, that no process holds open for writing).
void SweepStaleFolderFiles(int64_t startedNs);
