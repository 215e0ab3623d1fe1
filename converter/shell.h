// The conversion program's shared state, its message texts and the small routines every part of it uses.
#pragma once
#include <cstdint>
#include <string>

#include "jobshell/pathfield.h"
#include "platform/settings.h"
#include "platform/ui.h"

// What the shell is doing; the timer handler does nothing unless idle.
enum ShellActivityValue : int32_t {
  kActivityIdle = 0,
  kActivityStarting = 1,
  kActivityRunningJobs = 2,
  kActivityScanning = 3,
  kActivityDropping = 4,
};

struct ShellState {
  int32_t activity = kActivityStarting;
  bool fileDialogOpen = false;
  bool quitting = false;
  bool jobRunning = false;
  bool jobStopped = false;
  bool quitWhenIdle = false;
  bool startingInterpreter = false;
  bool closePending = false;
  bool paused = false;
  bool pauseRequested = false;
  bool didWork = false;
  bool jobOptionsPending = false;
  bool logSuppressed = false;
  bool resident = false;  // --watch: a fatal error restarts by exec
};
ShellState& Shell();

struct Preferences {
  int32_t restartAfterError = 0;
  int32_t alertForWatchedFolders = 1;
  int32_t alertForVolumeFull = 1;
  int32_t truncateLog = 1;
  int32_t runForever = 0;
  int32_t lookForFontCDs = 1;
};
Preferences& Prefs();

// The program's folders and files.
struct ProgramPaths {
  std::string tempFolder;    // private, removed at exit
  std::string dataFolder;    // ps.vm and the other data files
  std::string stateFolder;   // messages.log
  std::string configFolder;  // quorvapr.conf, prologue.ps, epilogue.ps
  std::string messagesLog;
  std::string prologue;
  std::string epilogue;
  std::string settingsFile;
};
ProgramPaths& Paths();

// The view (headless unless replaced).
ShellView& View();
void SetView(ShellView* view);

// The message texts by number.
const char* ShellString(int32_t id);
// Texts of interpreter status codes 0 to 10 (the string number is 88 + code).
int32_t InterpreterStatusText(int32_t code);

// An information box; with a non-zero number string 74 "%s\nError: %d".
void ShowMessage(int32_t id, int32_t number = 0);
void ShowText(const std::string& text);

// Destination modes: 0 beside the input, 1 ask from OutPath, 2 ask from the input's folder.
int32_t DestinationMode(int32_t shift, int32_t ctrl, int32_t kind);

// The display form of a path: at most 30 characters are shown whole.
std::string AbbreviatePath(const std::string& path);

// Path parts: folder with its "/", name without extension, extension with its dot.
std::string PathFolder(const std::string& path);
std::string PathName(const std::string& path);
std::string PathExtension(const std::string& path);
// A path made absolute against the current folder (no resolving).
std::string AbsolutePath(const std::string& path);

// Settings values under one group of quorvapr.conf: integers "%d", reals
// "%1.1f", never the locale's form. Absent values leave *value as it was.
// The group "" holds the values under the root key.
SettingsFile& ShellSettings();
void ReadRegInt(const char* group, const char* name, int32_t* value);
void ReadRegFloat(const char* group, const char* name, double* value);
void ReadRegString(const char* group, const char* name, const std::string& fallback, std::string* value);
void WriteRegInt(const char* group, const char* name, int32_t value);
void WriteRegFloat(const char* group, const char* name, double value);
void WriteRegString(const char* group, const char* name, const std::string& value);
// A list of fixed-size slots in one value (the slots' texts joined by "|",
// converter/slotlist) with its count beside it. Reading answers the count and
// fills *slots; it also reads the padded form of earlier versions.
int32_t ReadRegList(const char* group, const char* listName, const char* countName, std::string* slots,
                    int32_t slotSize);
// count -1: the non-empty slots up to the first empty one, plus one.
void WriteRegList(const char* group, const char* listName, const char* countName, const std::string* slots,
                  int32_t count, int32_t slotSize);
// Reads and writes the Preferences group.
void ReadPreferences();
void WritePreferences();
