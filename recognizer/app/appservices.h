// The process-wide services of the server: the program's handles and
// command line, the sticky last status, the program, temporary, work and
// help folders, the removal of leftover files, the making of folder paths,
// free space, available memory, the automation texts and the name of the
// speller's custom dictionary. InstallAppServices registers them (and the
// utilities of w3util.h) as the services the recognizer's libraries take.
#pragma once
#include <cstdint>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/image/filename.h"

class kwWindow;

// Registers the application's services; every program and test of the
// recognizer calls it before anything else (again: nothing changes).
void InstallAppServices();

// The longest automation text, its terminator not counted.
constexpr int32_t kAutomationTextChars = 1999;

// The program instance: on this platform the program's own file.
using AppInstance = const char*;

struct AppServiceState {
  AppInstance instance = nullptr;
  ShellView* mainView = nullptr;
  kwWindow* mainWindow = nullptr;
  bool languageLoaded = false;
  char commandLine[kHostPathChars] = {};
  Status lastStatus = kStatusOk;
  char moduleFolder[kHostPathChars] = {};
  char tempFolder[kHostPathChars] = {};
  char workFolder[kHostPathChars] = {};
  bool workFolderTried = false;
  char ownWorkFolder[kHostPathChars] = {};  // the one made here, removed at exit
  char jobOutputFolder[kHostPathChars] = {};
  char helpFolder[kHostPathChars] = {};
  // The conversion buffers, one per direction.
  char narrowText[kAutomationTextChars + 1] = {};
  char wideText[kAutomationTextChars * 4 + 1] = {};
};
AppServiceState& AppServiceGlobals();
// Removes the work folder made here and forgets every value.
void ResetAppServiceState();

void SetAppInstance(AppInstance instance);
AppInstance GetAppInstance();
void SetMainWindowHandle(ShellView* view);
// The main window object; none before the start-up has made it.
void SetMainWindow(kwWindow* window);
kwWindow* GetMainWindow();
// Whether the language library is loaded (the start-up loads it).
void SetLanguageLibraryLoaded(bool loaded);
bool GetLanguageLibraryLoaded();
void SetCommandLine(const char* text);
const char* GetCommandLine();

// The data folder as a string.
kwString GetModuleFolder();
// The work folder: with a path that names an existing folder its leftover
// "*.qsd", "*.qsi" and "AKW*.tmp" files are deleted (when it may be
// cleaned, see DeleteMatchingFiles), else the folder path is made; on
// success it is the work folder. 9019 (the work folder unchanged) when it
// cannot be made or the path is longer than 4,095 bytes.
Status SetWorkTempFolder(const char* folder);
// The data folder's "help".
const char* GetHelpFolder();
// The folder of the running job's output, which DeleteMatchingFiles may clean.
void SetJobOutputFolder(const char* folder);

// Deletes the files of folder that match pattern (without regard to case;
// subfolders stay). Only the work folder, the job's output folder and the
// work folders of processes that are gone are cleaned: another folder, "/"
// or an empty one is refused with message 9098 (kind 4) and 9098. 9019
// when nothing matches.
Status DeleteMatchingFiles(const char* folder, const char* pattern);
// Makes the folders of path that are missing. A component that exists under
// another case only, a relative path without an existing component, a
// failed creation: 9019.
Status CreateFolderPath(const char* path);
// Bytes of memory available to the process (MemAvailable of /proc/meminfo).
uint64_t GetAvailableVirtualMemory();

// UTF-8 automation text to the server's cp1252, in the narrow buffer (valid
// until the next conversion this way); characters cp1252 lacks become '?'.
// None for text that is not UTF-8 or longer than 1,999 characters.
const char* AutomationTextToCp1252(const char* utf8);
// cp1252 to UTF-8 in the wide buffer; none for more than 1,999 characters.
const char* Cp1252ToAutomationText(const char* cp1252);

// Ends the event loop.
void QuitMessageLoop();
// The speller's custom dictionary: custdict.spl in $XDG_DATA_HOME/quorinth
// (the data folder is read-only).
kwFileSpec GetCustomDictionaryName();

// The work folders of processes that are no longer running, removed from a
// temporary root; the number removed.
int32_t SweepDeadWorkFolders(const char* root);
