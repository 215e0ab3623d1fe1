// The server's utilities for its contact with the platform.
#include "recognizer/app/w3util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include <strings.h>

#include "platform/eventloop.h"
#include "platform/fdwrite.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/xdg.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/serviceimpl.h"
#include "recognizer/framework/kwtimer.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/framework/messageargs.h"

namespace {

constexpr const char* kW3UtilSource = "UTIL/W3UTIL";
// Records the code with this source name and the line where the macro is used, and yields the
// status, so a function can fail with a single return.
#define W3Error(code) SetErrorStatus((code), kW3UtilSource, __LINE__)

// The default that tells a missing number.
constexpr int16_t kMissingNumber = 2989;
constexpr uint64_t kPumpIntervalMs = 500;

// The named cursors of the table; the program's own pictures are the
// platform's pointer and progress cursors.
const char* const kCursorNames[kAppCursors] = {
    "wait",     "default",  "text",     "crosshair", "nesw-resize", "ns-resize", "nwse-resize", "ew-resize", "pointer",
    "progress", "progress", "progress", "progress",  "progress",    "progress",  "progress",    "progress"};

// Passes the timer's ticks to the animation; ticks with another id are ignored.
class BusyTimerOwner final : public kwTimerOwner {
 public:
  void OnTimer(uint32_t id) override {
    if (id == kBusyTimerId) AnimateBusyCursor();
  }
};

// The state shared by the cursor, pump, folder and temporary name functions. It lives in a single
// static object that Utility() creates on first use.
struct UtilityState {
  CursorState cursors;
  // Holds a timer just while the animation runs; StartAnimation takes its presence to mean that
  // nothing is left to start.
  std::optional<kwTimer> busyTimer;
  BusyTimerOwner timerOwner;
  bool pumped = false;
  uint64_t lastPump = 0;
  char folderText[kHostPathChars] = {};  // GetPluginsFolder and GetLogFolder
  uint32_t randomState = 0;
};
UtilityState& Utility() {
  static UtilityState state;
  return state;
}

// The view knows only busy or not busy, so "wait" and "progress" look alike to it and the other
// names all turn the busy state off.
void ShowCursorOnView(const std::string& name) {
  if (ShellView* view = GetMainWindowHandle()) view->SetBusy(name == "wait" || name == "progress");
}

// Sets the cursor of the index when it is loaded; false when it is empty.
bool SetCursorOf(int32_t index) {
  CursorState& c = Utility().cursors;
  if (index < 0 || index >= kAppCursors || c.table[index].empty()) return false;
  c.current = index;
  ShowCursorOnView(c.table[index]);
  return true;
}

void StartAnimation() {
  UtilityState& u = Utility();
  // A second start keeps the running timer and the current frame.
  if (u.busyTimer) return;
  u.cursors.frame = 0;
  u.busyTimer.emplace(&u.timerOwner, kBusyTimerMs, kBusyTimerId);
  // A constructor cannot return a status, so the one it left behind is collected here; the result
  // is not used.
  TakeConstructionStatus();
  u.cursors.animating = true;
}

// Maps the one section whose stored spelling differs; other names pass unchanged and null becomes
// an empty name.
std::string Group(const char* section) {
  std::string g = section ? section : "";
  if (g == "Scrivserve") g = "ScrivServe";
  return g;
}

Status ProfileFailure() {
  std::string path = IniFilePath();
  SetErrorMessageArgs(path.c_str(), nullptr, nullptr);
  return W3Error(kStatusProfileFailed);
}

// Opens the settings anew on each call, so a change made on disk meanwhile is seen. A null or
// empty section or key counts as not found.
bool ReadSetting(const char* section, const char* key, std::string* value) {
  if (!section || !key || !*section || !*key) return false;
  SettingsFile file(IniFilePath());
  file.Refresh();
  return file.Get(Group(section), key, value);
}

bool WriteSetting(const char* section, const char* key, const std::string& value) {
  if (!section || !key || !*section || !*key) return false;
  std::string path = IniFilePath();
  size_t slash = path.rfind('/');
  // The folder must exist before Save can write the file; 0700 keeps a newly made one private to
  // the user.
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash), 0700)) return false;
  SettingsFile file(path);
  // The present content is read before Set, so the new value is laid over what the file holds now.
  file.Refresh();
  return file.Set(Group(section), key, value) && file.Save();
}

// The leading decimal number of a text, as the profile reads numbers (0 when none).
int32_t LeadingNumber(const std::string& text) {
  const char* s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  // The bound of 2^40 stops the loop long before 64 bits could overflow. Reading ends at the first
  // character that is no digit, so " -12ab" gives -12.
  int64_t v = 0;
  while (*s >= '0' && *s <= '9' && v < (int64_t{1} << 40)) v = v * 10 + (*s++ - '0');
  // Keeps the low 32 bits: "4294967301", which is 2^32 + 5, comes out as 5.
  return static_cast<int32_t>(static_cast<uint32_t>(negative ? -v : v));
}

char RandomLetter() {
  UtilityState& u = Utility();
  // Zero means not yet seeded. The final "| 1" keeps the seed from being zero, a value the shifts
  // below would never leave; from any other start the state stays nonzero.
  if (u.randomState == 0)
    u.randomState = (static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(getpid()) << 16) | 1;
  u.randomState ^= u.randomState << 13;
  u.randomState ^= u.randomState >> 17;
  u.randomState ^= u.randomState << 5;
  return static_cast<char>('a' + u.randomState % 26);
}

// A class key is a group of the file and its value is stored under "Default"; a missing one gives
// an empty text.
std::string ClassValue(const std::string& key) {
  SettingsFile file(ClassesFilePath());
  file.Refresh();
  std::string value;
  return file.Get(key, "Default", &value) ? value : std::string();
}

}  // namespace

namespace appimpl {

// Stops the animation timer and puts cursors, pump and folder text back to their start. The random
// state is kept, so the letters go on from where they were.
void ResetUtilityState() {
  UtilityState& u = Utility();
  u.busyTimer.reset();
  u.cursors = CursorState();
  u.pumped = false;
  u.lastPump = 0;
  u.folderText[0] = 0;
}

// The text stays valid only until the next call of this function or GetLogFolder, as both write
// into one buffer. A caller that needs it longer must copy it.
const char* PluginsFolder(bool trailing) {
  UtilityState& u = Utility();
  std::snprintf(u.folderText, sizeof u.folderText, "%s/plugins%s", GetModuleFolderText(), trailing ? "/" : "");
  return u.folderText;
}

// Folders count as existing too. stat follows symbolic links, so a link whose target is gone
// counts as missing.
bool TestFileExists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0;
}

bool TestFileReadable(const char* path) { return TestFileExists(path) && access(path, R_OK) == 0; }

bool TestFileWritable(const char* path) { return TestFileExists(path) && access(path, W_OK) == 0; }

// Copies into a temporary file beside the target and renames it at the end, so newName holds
// either its old content or the complete copy. Two equal names succeed without any work; they are
// compared as text only.
Status CopyOneFile(const char* newName, const char* existingName) {
  if (!newName || !existingName) return kStatusFileFailed;
  if (std::strcmp(newName, existingName) == 0) return kStatusOk;
  char temp[kHostPathChars + 16];
  // Being in the target's folder, the temporary file is on the same file system, which the final
  // rename needs.
  int n = std::snprintf(temp, sizeof temp, "%s.XXXXXX", newName);
  if (n < 0 || n >= static_cast<int>(sizeof temp)) return kStatusFileFailed;
  int in = open(existingName, O_RDONLY | O_CLOEXEC);
  if (in < 0) return kStatusFileFailed;
  struct stat st;
  // Only a regular file is copied; a folder, a device or a failed fstat leaves out at -1 and ends
  // in the failure below.
  int out = fstat(in, &st) == 0 && S_ISREG(st.st_mode) ? mkstemp(temp) : -1;
  if (out < 0) {
    close(in);
    return kStatusFileFailed;
  }
  bool ok = CopyAllTo(in, out) == 0;
  close(in);
  // mkstemp makes the file for the owner alone, so the source's permission bits are set here,
  // without the set-user-id, set-group-id and sticky bits.
  if (ok) ok = fchmod(out, st.st_mode & 0777) == 0;
  // A write error may show only at close, so its result counts before the rename replaces the
  // target.
  if (close(out) != 0) ok = false;
  if (ok) ok = rename(temp, newName) == 0;
  if (!ok) unlink(temp);
  return ok ? kStatusOk : kStatusFileFailed;
}

// Despite the name, this tests for the four bytes that open an ELF file. A null, unreadable or
// shorter file gives false.
bool IsWin32Executable(const char* path) {
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return false;
  unsigned char magic[4];
  // The literal is split because "E" is a hexadecimal digit and would otherwise be read as part of
  // the \x7f escape.
  bool ok = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
  std::fclose(f);
  return ok;
}

void PumpMessages(bool force) {
  (void)force;  // no system yields here
  UtilityState& u = Utility();
  uint64_t now = EventLoopTick();
  // After a pump at tick 1000 a call at 1499 returns at once and one at 1500 pumps again. The
  // first call always pumps, whatever the tick.
  if (u.pumped && now - u.lastPump < kPumpIntervalMs) return;
  u.pumped = true;
  // Set before the events run, so a handler that calls back here within the interval does not pump
  // again.
  u.lastPump = now;
  EventLoopPumpPending();
}

bool IsWindowsNT() { return VersionIsWindowsNT(kPlatformVersion); }
bool IsWin32s() { return VersionIsWin32s(kPlatformVersion); }

}  // namespace appimpl

// --- cursors ---

const CursorState& GetCursorState() { return Utility().cursors; }

Status LoadAppCursors() {
  CursorState& c = Utility().cursors;
  // Unlocked ahead of the instance test, so a failed load also ends the lock but leaves the table
  // as it was.
  c.locked = false;
  if (!GetAppInstance()) return W3Error(kStatusWrongObject);
  for (int32_t i = 0; i < kAppCursors; ++i) c.table[i] = kCursorNames[i];
  return kStatusOk;
}

Status DestroyAppCursors() {
  CursorState& c = Utility().cursors;
  // Empties "pointer" at index 8 and the eight animation frames, 9 to 16. The entries 0 to 7 stay
  // usable, and SetCursorOf refuses the emptied ones.
  for (int32_t i = 8; i < kAppCursors; ++i) c.table[i].clear();
  return kStatusOk;
}

void SetAppCursor(int32_t index) {
  // While a cursor is locked, ordinary changes are dropped, not kept for later.
  if (Utility().cursors.locked || index < 0 || index >= kAppCursors) return;
  SetCursorOf(index);
}

// Works on a locked cursor as well and replaces it. Locks do not nest: a single EndBusyCursor
// releases them however often this was called.
void LockAppCursor(int32_t index) {
  if (index < 0 || index >= kAppCursors) return;
  if (index == kCursorFirstFrame) StartAnimation();
  CursorState& c = Utility().cursors;
  if (!SetCursorOf(index)) return;  // an empty entry changes nothing
  c.locked = true;
  c.shown = true;
}

void StartBusyCursor(int32_t kind) { LockAppCursor(kind == 1 ? kCursorFirstFrame : kCursorWait); }

void AnimateBusyCursor() {
  CursorState& c = Utility().cursors;
  ShellView* view = GetMainWindowHandle();
  if (!view || !view->HasWindow()) return;
  // Frames run from 0 to 7 and then start again, which gives the table indices 9 to 16. The count
  // goes on without a lock, but the cursor is then left alone.
  c.frame = (c.frame + 1) % 8;
  if (c.locked) SetCursorOf(kCursorFirstFrame + c.frame);
}

void EndBusyCursor() {
  UtilityState& u = Utility();
  // Without a lock there is nothing to end, so an extra call leaves a cursor set by SetAppCursor
  // in place.
  if (!u.cursors.locked) return;
  u.cursors.locked = false;
  u.busyTimer.reset();
  u.cursors.animating = false;
  u.cursors.shown = false;
  // The arrow's entry is empty until the table is loaded; the view's busy state is then turned off
  // directly.
  if (!SetCursorOf(kCursorArrow))
    if (ShellView* view = GetMainWindowHandle()) view->SetBusy(false);
}

// --- versions ---

bool VersionIsWindowsNT(uint32_t version) { return (version & 0x80000000u) == 0; }
// For 0x80000A03 the top bit is set, the major is 3 and the minor 10, so this is true. From minor
// 95 on, VersionIsWindows95 takes over.
bool VersionIsWin32s(uint32_t version) {
  uint32_t major = version & 0xFF, minor = version >> 8 & 0xFF;
  return (version & 0x80000000u) != 0 && major == 3 && minor < 95;
}
// 0x80005F03 is version 3.95 and counts, as does any major above 3 with the top bit set.
bool VersionIsWindows95(uint32_t version) {
  uint32_t major = version & 0xFF, minor = version >> 8 & 0xFF;
  return (version & 0x80000000u) != 0 && (major > 3 || (major == 3 && minor > 94));
}
bool IsWindows95() { return VersionIsWindows95(kPlatformVersion); }

// --- settings ---

std::string IniFilePath() {
  // The program's name gives the file its stem; the fixed name steps in when the text cannot be
  // loaded.
  kwResString name;
  std::string stem = name.Load(kTextProgramName) == kStatusOk ? name.GetText() : "scrivserve";
  return XdgConfigHome() + "/quorinth/" + stem + ".conf";
}

Status WriteIniString(const char* section, const char* key, const char* text) {
  // A null text is stored as an empty value, which ReadIniString later reports as a failure.
  return WriteSetting(section, key, text ? text : "") ? kStatusOk : ProfileFailure();
}

Status WriteIniInt(const char* section, const char* key, int32_t number) {
  // 70000 is stored as 4464 and 40000 as -25536.
  return WriteSetting(section, key, std::to_string(Wrap16(number))) ? kStatusOk : ProfileFailure();
}

Status ReadIniInt(const char* section, const char* key, int16_t* out) {
  std::string value;
  // The number 2989 may also be a stored value, so only the status tells the two cases apart.
  if (!ReadSetting(section, key, &value)) {
    *out = kMissingNumber;
    return ProfileFailure();
  }
  *out = Wrap16(LeadingNumber(value));
  return kStatusOk;
}

Status ReadIniString(const char* section, const char* key, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return ProfileFailure();
  // Set first, so a failed read leaves an empty text in the buffer.
  buffer[0] = 0;
  std::string value;
  if (!ReadSetting(section, key, &value) || value.empty()) return ProfileFailure();
  // One byte is kept for the final zero: with size 4 the value "letter" becomes "let". The cut is
  // not reported.
  size_t n = value.size() < static_cast<size_t>(size - 1) ? value.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = 0;
  return kStatusOk;
}

int32_t GetProfileIntValue(const char* section, const char* key, int32_t otherwise) {
  std::string value;
  // The default stands in for a missing or empty value only; a text without a leading number gives
  // 0.
  if (!ReadSetting(section, key, &value) || value.empty()) return otherwise;
  return LeadingNumber(value);
}

// --- file classes ---

std::string ClassesFilePath() { return XdgConfigHome() + "/quorinth/classes.conf"; }

bool RegKeyExists(const char* subkey) {
  if (!subkey || !*subkey || !SettingsFile::ValidGroupName(subkey)) return false;
  SettingsFile file(ClassesFilePath());
  file.Refresh();
  // A group without keys counts as missing. The name is checked first, so one that cannot be a
  // group is refused without opening the file.
  return !file.Keys(subkey).empty();
}

bool SetRegKeyValue(const char* subkey, const char* text) {
  if (!subkey || !*subkey) return false;
  std::string path = ClassesFilePath();
  if (!MakeFolders(path.substr(0, path.rfind('/')), 0700)) return false;
  SettingsFile file(path);
  file.Refresh();
  // A null text is stored as an empty value; the key then exists, but ClassValue gives nothing for
  // it.
  return file.Set(subkey, "Default", text ? text : "") && file.Save();
}

std::string FindExecutable(const char* path) {
  std::string p = path ? path : "";
  size_t dot = p.rfind('.'), slash = p.rfind('/');
  // The dot must come after the last slash: in "/a.b/readme" it belongs to a folder, so the file
  // has no extension and xdg-open is the answer.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    // Two lookups: the extension with its dot names the class, and the class's open key holds the
    // command. If either is empty, the default below applies.
    std::string cls = ClassValue(p.substr(dot));
    if (!cls.empty()) {
      std::string command = ClassValue(cls + "\\shell\\open\\command");
      if (!command.empty()) return command;
    }
  }
  return "xdg-open";
}

// --- faces and numbers ---

bool IsFontAvailable(const char* face, dc::DeviceContext* context) {
  if (!context) context = GetDrawingDC();
  if (!context || !face) return false;
  dc::LogFont request;
  request.height = -72;
  request.weight = 400;
  request.charSet = 1;
  request.face = face;
  dc::FontHandle font = context->CreateFontIndirect(request);
  if (!font) return false;
  // A font may be made with a substitute face, so a valid handle proves nothing until the face is
  // compared.
  const bool found = FontGivesFace(context, font, face);
  context->DeleteFont(font);
  return found;
}

// The context must not be null. The stored request is compared first, as that needs no change to
// the context.
bool FontGivesFace(dc::DeviceContext* context, dc::FontHandle font, const char* face) {
  dc::LogFont back;
  if (!context->GetFontRequest(font, &back) || strcasecmp(back.face.c_str(), face) != 0) return false;
  dc::FontHandle old = context->SelectFont(font);
  std::string given = context->GetTextFace().substr(0, 254);
  // Restores the former font, so the context is left as found and the caller may delete the tested
  // one.
  context->SelectFont(old);
  return strcasecmp(given.c_str(), face) == 0;
}

Status ReadStringNumber(int32_t id, int16_t* out) {
  kwResString text;
  if (text.Load(id) != kStatusOk) return W3Error(kStatusResourceFailed);
  // The fifth byte stays zero and ends the text, since strncpy adds no zero after four characters:
  // "12345" reads as 1234.
  char digits[5] = {};
  std::strncpy(digits, text.GetText(), 4);
  *out = Wrap16(LeadingNumber(digits));
  return kStatusOk;
}

// --- folders ---

const char* GetLogFolder(bool trailing) {
  UtilityState& u = Utility();
  std::snprintf(u.folderText, sizeof u.folderText, "%s/quorinth/log%s", XdgStateHome().c_str(), trailing ? "/" : "");
  return u.folderText;
}

// --- programs and files ---

Status StartReviewerProgram(kwFileSpec& document) {
  if (!document.Exists()) {
    ReportMessage(kStatusNoArchive, 4, document.GetNameExt());
    return kStatusBadArgument;
  }
  std::string path = document.GetPath();
  std::string program = FindExecutable(path.c_str());
  ReportMessage(2604, 1, program.c_str(), document.GetNameExt());
  // No reviewer window exists here: a document of the server's own kind goes
  // to its program, any other is opened as the desktop opens it.
  std::vector<std::string> argv;
  if (document.GetKind() == 4)
    argv = {program, path};
  else
    argv = {"xdg-open", path};
  Status s = SpawnDetached(argv) ? kStatusOk : kStatusStartFailed;
  if (s == kStatusStartFailed) ReportMessage(kStatusStartFailed, 4, program.c_str());
  // Called whether or not the program started, but not when the document was missing.
  if (kwMessageCallback cb = MessageArgGlobals().callback) cb(-1, nullptr);
  return s;
}

Status MoveOneFile(const char* newName, const char* existingName) {
  if (!newName || !existingName) return W3Error(kStatusFileFailed);
  if (rename(existingName, newName) == 0) return kStatusOk;
  // EXDEV means the two names lie on different file systems, where rename cannot work; the file is
  // copied and the original removed. If the removal fails, both files remain and the move reports
  // failure.
  if (errno == EXDEV && appimpl::CopyOneFile(newName, existingName) == kStatusOk && unlink(existingName) == 0)
    return kStatusOk;
  return W3Error(kStatusFileFailed);
}

void ErrorBeep() {
  // The bell character goes to a terminal only, so redirected error output does not collect it.
  if (isatty(STDERR_FILENO)) std::fputs("\a", stderr);
}

const char* HelpTopicKeyword(int32_t topic) {
  switch (topic) {
    case 0: return "Scrivan - Preferences";
    case 1:
    case 2: return "Setup Scanning Device";
    case 3:
    case 4: return "Input Folder Setup";
    case 5:
    case 6: return "Output Folder Setup";
    case 7:
    case 17: return "Edit Custom Dictionary";
    case 9: return "Scan and Process Images";
    case 11: return "Setup Processing Options";
    case 12:
    case 22: return "Setup Suspect-Word Options";
    case 13: return "Scrivan-Processing Stopped";
    case 14: return "The Scrivan Daily Log File";
    case 16: return "Reviewer - Preferences";
    case 19: return "Insert Symbol";
    case 20: return "Reviewer - View Options";
    case 23: return "Select Object Type";
    default: return nullptr;
  }
}

std::string HelpFilePath() {
  kwResString name;
  // The name is compared with regard to case; if it cannot be loaded, the help_rvw file is chosen.
  bool server = name.Load(kTextProgramName) == kStatusOk && std::strcmp(name.GetText(), "scrivan") == 0;
  return std::string(GetModuleFolderText()) + "/help/" + (server ? "help_scv" : "help_rvw") + ".hlp";
}

void ShowHelpTopic(int32_t topic) {
  // Topics without a keyword are ignored silently; the keyword itself is not passed to the help
  // program.
  if (!HelpTopicKeyword(topic)) return;
  std::string file = HelpFilePath();
  // An unreadable help file and a program that does not start both lead to the message below.
  if (access(file.c_str(), R_OK) == 0 && SpawnDetached({"xdg-open", file})) return;
  kwMessage* message = new (GetDefaultPool()) MakeMessageSev4(kStatusHelpFailed);
  TakeConstructionStatus();
  if (!message) return;
  HandleMessage(message);
  // The message still belongs to this function after HandleMessage, so it is released here.
  delete message;
}

Status MakeTempFileName(kwFileSpec* out, const char* folder, const char* prefix) {
  std::string f = folder && *folder ? folder : GetWorkTempFolder();
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f.empty()) return W3Error(kStatusResourceFailed);
  // Three characters and a final zero; a shorter prefix gives a shorter stem.
  char stem[4] = {};
  if (prefix && *prefix)
    std::strncpy(stem, prefix, 3);
  else
    for (int i = 0; i < 3; ++i) stem[i] = RandomLetter();
  std::string pattern = f + "/" + stem + "XXXXXX.tmp";
  if (pattern.size() >= kHostPathChars) return W3Error(kStatusResourceFailed);
  // Replaces the six X in place, so pattern then holds the real name; 4 is the length of ".tmp",
  // which stays as it is.
  int fd = mkstemps(pattern.data(), 4);
  if (fd < 0) return W3Error(kStatusResourceFailed);
  // Only the descriptor is closed. The empty file stays on disk and keeps the name taken until the
  // caller uses it.
  close(fd);
  if (out->SetFromPath(pattern.c_str(), 8) != kStatusOk) {
    // The caller gets no name for the file in this case, so it is removed here.
    unlink(pattern.c_str());
    return W3Error(kStatusResourceFailed);
  }
  return kStatusOk;
}

int32_t ColorHookProc(void*, uint32_t, uintptr_t, intptr_t) { return 0; }

#undef W3Error
