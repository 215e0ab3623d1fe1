// The server's utilities for its contact with the platform: the cursors and
// the busy animation, version tests, file tests, the server's settings,
// the file classes, installed faces, numbers in texts, folders, the message
// pump, the reviewer, file moves and copies, the help, program files and
// temporary file names. The calls the recognizer's libraries also make
// (file tests, copies, the pump, the plug-ins folder) are in hostservices.h.
#pragma once
#include <cstdint>
#include <string>

#include "platform/devicecontext.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/filename.h"

// --- cursors ---
constexpr int32_t kAppCursors = 17;
constexpr int32_t kCursorWait = 0;
constexpr int32_t kCursorArrow = 1;
constexpr int32_t kCursorFirstFrame = 9;
constexpr uint32_t kBusyTimerId = 20;
constexpr uint32_t kBusyTimerMs = 500;

struct CursorState {
  // The cursor of each index by name; empty when it could not be loaded.
  std::string table[kAppCursors];
  bool locked = false;
  int32_t frame = 0;
  bool animating = false;
  bool shown = false;
  int32_t current = -1;  // the index set last
};
const CursorState& GetCursorState();

// Clears the lock and loads the table; 9019 (recorded) without a program instance.
Status LoadAppCursors();
Status DestroyAppCursors();
void SetAppCursor(int32_t index);
// kind 0 the wait cursor, 1 the animated one.
void StartBusyCursor(int32_t kind);
void LockAppCursor(int32_t index);
// The next frame while the pointer is over a window of the program.
void AnimateBusyCursor();
void EndBusyCursor();

// --- versions: on the value GetVersion gives (major in the low byte, minor
// in the next, the top bit on the platforms other than NT) ---
constexpr uint32_t kPlatformVersion = 0x00000004;  // NT 4.0
bool VersionIsWindowsNT(uint32_t version);
bool VersionIsWin32s(uint32_t version);
bool VersionIsWindows95(uint32_t version);
bool IsWindows95();

// --- the server's settings: the groups of scrivserve.conf in the
// configuration folder (the section "Scrivserve" is the group ScrivServe) ---
Status WriteIniString(const char* section, const char* key, const char* text);
// The number's low 16 bits as signed decimal text.
Status WriteIniInt(const char* section, const char* key, int32_t number);
// -100 with the stored number (its low 16 bits), else 9027 and 2989.
Status ReadIniInt(const char* section, const char* key, int16_t* out);
// 9027 when the value is missing or empty; the buffer gets at most size - 1 bytes.
Status ReadIniString(const char* section, const char* key, char* buffer, int32_t size);
// The number stored under the key, else the default (the platform's GetProfileInt).
int32_t GetProfileIntValue(const char* section, const char* key, int32_t otherwise);
// The settings file.
std::string IniFilePath();

// --- file classes: classes.conf in the configuration folder, a group per
// key with its default value under "Default" ---
bool RegKeyExists(const char* subkey);
bool SetRegKeyValue(const char* subkey, const char* text);
std::string ClassesFilePath();
// The program that opens documents of the file's extension: the command of
// its class ("CLASS\shell\open\command"), else xdg-open.
std::string FindExecutable(const char* path);

// Whether the device context gives that very face (the current drawing
// context when none is given; false without one).
bool IsFontAvailable(const char* face, dc::DeviceContext* context = nullptr);
// Whether the made font is that face, without regard to case: as the font
// holds its request and as the context names it once selected.
bool FontGivesFace(dc::DeviceContext* context, dc::FontHandle font, const char* face);
// Up to 4 characters of text id as a number; 9022 when the text is missing.
Status ReadStringNumber(int32_t id, int16_t* out);

// The folder of the daily logs, $XDG_STATE_HOME/quorinth/log, with a final
// "/" when trailing is set; the same static buffer as GetPluginsFolder.
const char* GetLogFolder(bool trailing);

// -100; 9012 (message 9040 of kind 4 naming the file) when the document
// does not exist; 9028 when its program does not start.
Status StartReviewerProgram(kwFileSpec& document);
// 9016 (recorded) when the file cannot be moved.
Status MoveOneFile(const char* newName, const char* existingName);
void ErrorBeep();
// The keyword of a help topic; none for topics without one.
const char* HelpTopicKeyword(int32_t topic);
// The help file: the data folder's help/help_scv.hlp, or help_rvw.hlp when
// the program's name is not "scrivan".
std::string HelpFilePath();
void ShowHelpTopic(int32_t topic);
// A new empty file PPPXXXXXX.tmp (0600) in folder, else the work folder,
// with the first three characters of prefix, else three random lower-case
// letters; 9022 when none can be made.
Status MakeTempFileName(kwFileSpec* out, const char* folder, const char* prefix);
int32_t ColorHookProc(void* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
