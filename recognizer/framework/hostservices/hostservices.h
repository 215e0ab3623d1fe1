// What the recognizer's classes take from the application: the program's
// folders, the view that owns message boxes, the sticky last status, file
// tests and copies, free disk space, the message pump and MulDivShort are
// the application's (recognizer/app), which registers them at start
// (InstallAppServices); here are the calls, the clock, global blocks and
// the file-kind table's fixed rows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "recognizer/framework/status.h"

class ShellView;
class kwDataStream;
class kwRect;

// What the document's and the job's font tables tell of one font.
struct kwFontFacts {
  int16_t index = -1;  // the font's own index (-1 the default font)
  int16_t pointSize = 0;
  int16_t flags = 0;
  int32_t style = 0;  // 0 regular, 1 bold, 2 italic, 3 bold italic
  uint8_t flagA = 0;  // 1 for a fixed-pitch font (0 for a new font)
  uint8_t quoteExempt = 0;  // 1: the font keeps straight quotes
  char faceName[64] = {};
};

// Path buffers hold this many bytes; longer paths are refused.
constexpr size_t kHostPathChars = 4096;

// The application's services. A call made while none is registered ends
// the process with a line that names it: a program or test that uses the
// recognizer installs the application's services first.
struct AppServiceTable {
  const char* (*moduleFolderText)();
  const char* (*pluginsFolder)(bool trailing);
  const char* (*workTempFolder)();
  const char* (*tempFolder)();
  ShellView* (*mainWindowHandle)();
  void (*setMainWindowHandle)(ShellView* view);
  Status (*setLastStatus)(Status code);
  Status (*getLastStatus)(bool reset);
  uint64_t (*diskFreeBytes)(const char* path);
  bool (*testFileExists)(const char* path);
  bool (*testFileReadable)(const char* path);
  bool (*testFileWritable)(const char* path);
  Status (*copyOneFile)(const char* newName, const char* existingName);
  bool (*isWin32Executable)(const char* path);
  int32_t (*mulDivShort)(int32_t a, int32_t b, int32_t c);
  void (*pumpMessages)(bool force);
  bool (*isWindowsNT)();
  bool (*isWin32s)();
  // The rows of the output formats (kind 3) that FillFileKindTable adds after the fixed ones.
  Status (*addOutputFormatRows)();
  // The font database's default face.
  const char* (*defaultFontFace)();
  // The application's font tables: the document's (jobTable false) or the job's.
  bool (*fontFacts)(bool jobTable, int32_t index, kwFontFacts* out);
  int16_t (*resolveFontIndex)(bool jobTable, int32_t index);
  uint8_t (*testFontFlag)(bool jobTable, int32_t index);
  Status (*saveFontTable)(bool jobTable, kwDataStream& stream);
  Status (*loadFontTable)(bool jobTable, kwDataStream& stream);
  Status (*findFontForHeight)(const kwRect& box, int16_t* index);
};
void RegisterAppServices(const AppServiceTable& table);
bool AppServicesRegistered();

struct HostState {
  int64_t (*clock)() = nullptr;                      // seconds since the epoch; null: the system's
  uint64_t (*diskFree)(const char* path) = nullptr;  // null: statvfs
};
HostState& HostGlobals();
// Forgets the hooks (the registered services stay).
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
// $XDG_STATE_HOME/quorinth[/sub], made 0700 when missing; false when it cannot be.
bool StateFolderPath(const char* sub, char* out, size_t size);

// The view that owns message boxes (none: boxes go to stderr and the log).
void SetRecognizerView(ShellView* view);
ShellView* GetMainWindowHandle();
bool IsWindowsNT();
bool IsWin32s();

// The sticky last status: SetLastStatus records any code but -100 and returns
// it; GetLastStatus reads it and, with reset, clears it.
Status SetLastStatus(Status code);
Status GetLastStatus(bool reset = true);

// Free bytes of the file system of an absolute path (64 bits); all bits set
// (-1) for a relative path or when unknown.
uint64_t GetDiskFreeBytes(const char* path);
// Replaces the file-system query (tests); null restores statvfs.
void SetDiskFreeQuery(uint64_t (*query)(const char* path));

bool TestFileExists(const char* path);
bool TestFileReadable(const char* path);
bool TestFileWritable(const char* path);
// Copies existingName to newName, replacing it: -100 at once when both
// names are the same; 9016 on failure.
Status CopyOneFile(const char* newName, const char* existingName);
// Whether the file is a program of this platform (an ELF file).
bool IsWin32Executable(const char* path);
// Pending events dispatched, at most every 500 ms.
void PumpMessages(bool force);

// a x b / c of 16-bit values, integer division; -1 when c is 0.
int32_t MulDivShort(int32_t a, int32_t b, int32_t c);

// A handle to a zeroed block of the given size; size and resize act on that block.
struct GlobalBlock;
GlobalBlock* NewGlobalBlock(int32_t size);
void FreeGlobalBlock(GlobalBlock* handle);
int32_t GlobalBlockSize(const GlobalBlock* handle);
// The block's address after the resize (new bytes zeroed); null when it cannot grow.
void* ResizeGlobalBlock(GlobalBlock* handle, int32_t size);
void* GlobalBlockAddress(const GlobalBlock* handle);

// The fixed rows of the file-kind tables, then the output formats' rows
// (kind 3), then the image-format rows (kinds 2, 13 and 1) when the image
// library registered them; the first failing status.
Status FillFileKindTable();
// The output formats' rows (kind 3), the application's.
Status AddOutputFormatRows();
// The face of the font database's default entry; empty without a database.
const char* DefaultFontFace();
// The font tables, the application's: the facts of the font an index gives
// (-1 the default font; false without a font), the index a font was merged
// into (or itself), the font's flag byte, and the stored form at the
// stream's position.
bool FontTableFacts(bool jobTable, int32_t index, kwFontFacts* out);
int16_t ResolveFontIndex(bool jobTable, int32_t index);
uint8_t TestFontFlag(bool jobTable, int32_t index);
Status SaveFontTable(bool jobTable, kwDataStream& stream);
Status LoadFontTable(bool jobTable, kwDataStream& stream);
// The document font of the box's x-height, made when there is none: its index, 9011.
Status FindFontForHeight(const kwRect& box, int16_t* index);
// The image library's rows of the file-kind tables (none: no such rows).
void SetFileKindFormatRows(Status (*addRows)());
