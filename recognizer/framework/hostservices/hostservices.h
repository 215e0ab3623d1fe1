// What the recognizer's classes take from the application: the clock, the
// program's folders, the view that owns message boxes, the sticky last
// status, file tests and copies, free disk space, global blocks, MulDivShort
// and the file-kind table's fixed rows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "recognizer/framework/status.h"

class ShellView;

// Path buffers hold this many bytes; longer paths are refused.
constexpr size_t kHostPathChars = 4096;

struct HostState {
  int64_t (*clock)() = nullptr;      // seconds since the epoch; null: the system's
  uint64_t (*diskFree)(const char* path) = nullptr;  // null: statvfs
  ShellView* view = nullptr;
  Status lastStatus = kStatusOk;
  char moduleFolder[kHostPathChars] = {};
  char pluginsFolder[kHostPathChars] = {};
  char workFolder[kHostPathChars] = {};
  bool workFolderTried = false;
  char tempFolder[kHostPathChars] = {};
};
HostState& HostGlobals();
// Removes this process's work folder and forgets every folder and hook.
void ResetHostState();

// The clock (injectable) and the local date and time it gives.
void SetRecognizerClock(int64_t (*secondsSinceEpoch)());
int64_t RecognizerNow();
std::tm RecognizerLocalTime();

// The read-only data folder, the program folder of the recognizer: where
// scrivserve.lng is, looked for as ps.vm is ($QUORINTH_DATA, the installed
// share/quorinth, the build tree).
const char* GetModuleFolderText();
// The data folder's "plugins", with a final "/" when trailing is set.
const char* GetPluginsFolder(bool trailing);
// The work folder: a private folder "scrivserve-PID-XXXXXX" under $TMPDIR,
// made on the first call (after the work folders of processes that are gone
// were removed) and removed at exit; empty when it cannot be made.
const char* GetWorkTempFolder();
// $TMPDIR, else /tmp.
const char* GetTempFolder();
// Work folders of processes that are no longer running, removed from a
// temporary root; the number removed.
int32_t SweepDeadWorkFolders(const char* root);
// $XDG_STATE_HOME/quorinth[/sub], made 0700 when missing; false when it cannot be.
bool StateFolderPath(const char* sub, char* out, size_t size);

// The view that owns message boxes (none: boxes go to stderr and the log).
void SetRecognizerView(ShellView* view);
ShellView* GetMainWindowHandle();
inline bool IsWindowsNT() { return true; }
inline bool IsWin32s() { return false; }

// The sticky last status: SetLastStatus records any code but -100 and returns
// it; GetLastStatus reads and clears it.
Status SetLastStatus(Status code);
Status GetLastStatus();

// Free bytes of the file system of path (64 bits); all bits set when unknown.
uint64_t GetDiskFreeBytes(const char* path);
void SetDiskFreeQuery(uint64_t (*query)(const char* path));

bool TestFileExists(const char* path);
bool TestFileReadable(const char* path);
bool TestFileWritable(const char* path);
// Copies existingName to newName, replacing it (written under a temporary
// name, then renamed): -100 at once when the names are equal ignoring case; 9016 on failure.
Status CopyOneFile(const char* newName, const char* existingName);
// The file opens and the four bytes at the offset stored at byte 60 are "PE\0\0".
bool IsWin32Executable(const char* path);

// a x b / c of 16-bit values, rounded as MulDiv rounds; -1 when c is 0.
int32_t MulDivShort(int32_t a, int32_t b, int32_t c);

// A handle to a zeroed block of the given size; size and resize act on that block.
struct GlobalBlock;
GlobalBlock* NewGlobalBlock(int32_t size);
void FreeGlobalBlock(GlobalBlock* handle);
int32_t GlobalBlockSize(const GlobalBlock* handle);
// The block's address after the resize (new bytes zeroed); null when it cannot grow.
void* ResizeGlobalBlock(GlobalBlock* handle, int32_t size);
void* GlobalBlockAddress(const GlobalBlock* handle);

// The fixed rows of the file-kind tables, then the image-format rows (kinds
// 2, 13 and 1) when the image library registered them; the first failing status.
Status FillFileKindTable();
// The image library's rows of the file-kind tables (none: no such rows).
void SetFileKindFormatRows(Status (*addRows)());
