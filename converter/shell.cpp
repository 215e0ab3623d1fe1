// Shell state, message texts, path display and the settings values.
#include "converter/shell.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "jobshell/slotlist.h"

namespace {

// Keeps the process-wide state of the shell and hands it out by reference through small accessors,
// so a change made through one caller is seen by the others. Messages are looked up by number and
// shown through the current view, which is the headless one until SetView replaces it. Settings go
// through one SettingsFile tied to the path in Paths(), so that path has to be set before the
// first read or write. The write routines save the file before they return.
ShellState g_shell;
Preferences g_prefs;
ProgramPaths g_paths;
HeadlessView g_headless;
ShellView* g_view = &g_headless;

const std::map<int32_t, const char*>& Strings() {
  static const std::map<int32_t, const char*> s = {
      {0, "Quorinth Vapriller 3.0 for Linux"},
      {1, " "},
      {2, "Quorinth Vapriller - Open PostScript File"},
      {3, "Quorinth Vapriller - Specify PDF File Name"},
      {4, "Could not locate help file"},
      {9, "Starting Vapriller..."},
      {10, "Ready"},
      {11, "Changing default job parameters..."},
      {12, "Purging \"Out\" folders..."},
      {13, "Vaprilling \"%s\""},
      {14, "Relocating files..."},
      {15, "Building font table..."},
      {16, "Paused"},
      {17, "Stopped"},
      {18, "User Selection"},
      {19, "Watched Folder"},
      {20, " "},
      {21, "Page: %d"},
      {22, "Pause"},
      {23, "Resume"},
      {28, "Vaprilling: %s\n"},
      {29, "User requested job termination...\n"},
      {30, "Source: "},
      {31, "Destination: "},
      {32, "Start Time: "},
      {33, "Vaprill Time: %d seconds (%02d:%02d:%02d)\n"},
      {34, "**** End of Job ****\n"},
      {35, "%%[ PostScript fatal error ]%%\n"},
      {37, "Job failed to vaprill due to a fatal PostScript interpreter error.\n"},
      {42, "Warning: Log file could not be created.\n"},
      {43, "Warning: Messages file could not be created.\n"},
      {44, "Error %d relocating files.\n"},
      {48, "Started: "},
      {49, "Ended: "},
      {50, "Restarting Vapriller...\n\n"},
      {51, "Redirecting Vapriller output.\n"},
      {52, "New destination: "},
      {53, "Warning: Some watched folders were not found.\n"},
      {54, "Warning: Vapriller's scratch volume is nearly full.\n"},
      {55, "Warning: Can not vaprill .PDF files\n"},
      {56, "Moving %s%s to %s.\n"},
      {57, "Leaving %s%s in %s.\n"},
      {58, "A file is being vaprilled. Are you sure you want to quit?"},
      {59, "There appears to be a \"Typhane\" on drive %s.\nAdd those font folders to the list of font locations?"},
      {60, "It will take a few minutes after confirming the Font Locations dialog to build the font list for the Quire."},
      {61, "The folder %s is already in the list."},
      {62, "Unable to create in or out folders in %s."},
      {63, "Folder %s does not exist."},
      {64, "There are already 250 files in the queue.  Please try again later."},
      {65, "Unable to create the temporary folder."},
      {67, "Not enough memory to start program."},
      {68, "Error initializing interpreter: "},
      {70, "The value for days is out-of-range; It will be replaced with the closest allowed value."},
      {71, "The value for seconds is out-of-range; It will be replaced with the closest allowed value."},
      {73, "Error relocating files."},
      {74, "%s\nError: %d"},
      {76, "Could not open file %s.  File may be in use."},
      {81, "You must install Quorinth Tallet or Quorinth Vistrel to access help."},
      {84, "%s\nCan not find this file.\n\nPlease verify that the correct path and filename are given."},
      {88, "RIDIV OK."},
      {89, "PostScript error."},
      {90, "Invalid number."},
      {91, "Invalid pointer."},
      {92, "Interpreter has quit."},
      {93, "File not found."},
      {94, "Not initialized."},
      {95, "Already initialized."},
      {96, "Out of memory."},
      {97, "Out of disk space."},
      {98, "Fatal error."},
      {99, "... (truncated)\n\n"},
      {194, "%d,%03d"},
      {196, " Bytes"},
  };
  return s;
}

}  // namespace

ShellState& Shell() { return g_shell; }
Preferences& Prefs() { return g_prefs; }
ProgramPaths& Paths() { return g_paths; }
ShellView& View() { return *g_view; }
// The view stays the caller's: nothing here deletes it. Whoever passes one in must call this with
// null before destroying it, which brings the headless view back.
void SetView(ShellView* view) { g_view = view ? view : &g_headless; }

// An unknown number gives an empty text and not null, so the result can go straight into a "%s".
const char* ShellString(int32_t id) {
  auto it = Strings().find(id);
  return it == Strings().end() ? "" : it->second;
}

// A code outside 0 to 10 is treated as 10: both -1 and 11 give 98, "Fatal error.".
int32_t InterpreterStatusText(int32_t code) {
  if (code < 0 || code > 10) code = 10;
  return 88 + code;
}

void ShowText(const std::string& text) { View().ShowInfo(text); }

// With number 0 the text is shown as it stands, without formatting. Otherwise ShowMessage(73, 13)
// shows "Error relocating files." and "Error: 13" on a second line; a text over 1023 bytes is cut
// by snprintf.
void ShowMessage(int32_t id, int32_t number) {
  if (number == 0) {
    ShowText(ShellString(id));
    return;
  }
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, ShellString(74), ShellString(id), number);
  ShowText(buffer);
}

// A negative state means the key is held, and shift is looked at first, so it wins when both are.
// Shift swaps the default of the kind: kind 0 goes from 0 to 1, another kind from 1 to 0. Ctrl
// gives 2 for either.
int32_t DestinationMode(int32_t shift, int32_t ctrl, int32_t kind) {
  if (shift < 0) return kind == 0 ? 1 : 0;
  if (ctrl < 0) return 2;
  return kind == 0 ? 0 : 1;
}

// The "/" stays on the folder, so folder, PathName and PathExtension joined together give the path
// back. A path without "/" has an empty folder.
std::string PathFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Only the last dot counts, and only within the last part of the path: "/a.d/b.c.ps" gives "b.c",
// and ".profile" gives an empty name.
std::string PathName(const std::string& path) {
  std::string base = path.substr(PathFolder(path).size());
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string PathExtension(const std::string& path) {
  std::string base = path.substr(PathFolder(path).size());
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? "" : base.substr(dot);
}

// Only leading "./" parts are taken off; "../" stays in the result. When the current folder cannot
// be read, or does not fit the buffer, the path comes back still relative.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[kPathField];
  if (!::getcwd(here, sizeof here)) return path;
  std::string p = path;
  while (p.rfind("./", 0) == 0) p = p.substr(2);
  return std::string(here) + "/" + p;
}

// The folder part is cut at a "/" and "../" marks the gap. For a 4-character tail such as "x.ps"
// the cut starts at 27 - 4 + 1 = 24 characters of folder, so the result has at most 24 + 3 + 4 =
// 31.
std::string AbbreviatePath(const std::string& path) {
  if (path.size() <= 30) return path;
  std::string folder = PathFolder(path);
  std::string tail = path.substr(folder.size());  // name and extension
  // Up to and with the position 27 - length(name and extension).
  int64_t cut = 27 - static_cast<int64_t>(tail.size()) + 1;
  // A tail of more than 28 characters makes the cut negative, which is why it is computed signed;
  // the folder is then dropped altogether.
  if (cut < 0) cut = 0;
  if (cut > static_cast<int64_t>(folder.size())) cut = static_cast<int64_t>(folder.size());
  // Back to a "/" at or before the position, or to the start.
  while (cut > 0 && folder[static_cast<size_t>(cut) - 1] != '/') --cut;
  return folder.substr(0, static_cast<size_t>(cut)) + "../" + tail;
}

// Values under the root key stand in the group "QuorVapr".
const char* Group(const char* group) { return group && *group ? group : "QuorVapr"; }

// The object is replaced when the settings path changes, which ends the life of the old one. Don't
// keep the returned reference across a change of Paths().settingsFile.
SettingsFile& ShellSettings() {
  static SettingsFile* file = nullptr;
  if (!file || file->Path() != g_paths.settingsFile) {
    delete file;
    file = new SettingsFile(g_paths.settingsFile);
  }
  return *file;
}

// from_chars takes no leading blanks, so they are skipped first, and it ignores what follows the
// digits: "12 pt" reads as 12. Text that is no number, or one too large for 32 bits, leaves *value
// alone.
void ReadRegInt(const char* group, const char* name, int32_t* value) {
  std::string text;
  if (!ShellSettings().Get(Group(group), name, &text)) return;
  int32_t v = 0;
  const char* b = text.c_str();
  while (*b == ' ') ++b;
  auto r = std::from_chars(b, text.c_str() + text.size(), v);
  if (r.ec == std::errc()) *value = v;
}

void ReadRegFloat(const char* group, const char* name, double* value) {
  std::string text;
  if (!ShellSettings().Get(Group(group), name, &text)) return;
  double v = 0;
  auto r = std::from_chars(text.c_str(), text.c_str() + text.size(), v);
  if (r.ec == std::errc()) *value = v;
}

// Unlike the number readers this one replaces *value when the name is absent, so an earlier
// content does not survive.
void ReadRegString(const char* group, const char* name, const std::string& fallback, std::string* value) {
  if (!ShellSettings().Get(Group(group), name, value)) *value = fallback;
}

void WriteRegInt(const char* group, const char* name, int32_t value) {
  ShellSettings().Set(Group(group), name, std::to_string(value));
  ShellSettings().Save();
}

void WriteRegFloat(const char* group, const char* name, double value) {
  char buffer[64];
  // to_chars with one fixed decimal ignores the locale, so the point stays a point. 1200.25 is
  // exact in binary and the tie goes to the even digit, giving "1200.2".
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  ShellSettings().Set(Group(group), name, std::string(buffer, r.ptr));
  ShellSettings().Save();
}

void WriteRegString(const char* group, const char* name, const std::string& value) {
  ShellSettings().Set(Group(group), name, value);
  ShellSettings().Save();
}

// Slot i starts at byte i * slotSize of one zero-filled block. A stored count of 0 or less gives
// an empty block and 0.
int32_t ReadRegList(const char* group, const char* listName, const char* countName, std::string* slots,
                    int32_t slotSize) {
  int32_t count = 0;
  ReadRegInt(group, countName, &count);
  if (count <= 0 || slotSize <= 0) {
    slots->clear();
    return count < 0 ? 0 : count;
  }
  std::string text;
  ShellSettings().Get(Group(group), listName, &text);
  // The count is only a hint: never more slots than the stored text fills, so an
  // edited count cannot size a huge block.
  std::vector<std::string> held = DecodeSlotList(text, count, slotSize);
  count = static_cast<int32_t>(held.size());
  slots->assign(static_cast<size_t>(count) * static_cast<size_t>(slotSize), '\0');
  // Each replace puts in as many bytes as it takes out, so later slots keep their offsets and the
  // rest of the slot stays zero.
  for (size_t i = 0; i < held.size(); ++i) slots->replace(i * static_cast<size_t>(slotSize), held[i].size(), held[i]);
  return count;
}

void WriteRegList(const char* group, const char* listName, const char* countName, const std::string* slots,
                  int32_t count, int32_t slotSize) {
  // Without slots only the count is set to 0. The stored list text stays, but ReadRegList returns
  // before looking at it.
  if (!slots || slotSize <= 0) {
    WriteRegInt(group, countName, 0);
    return;
  }
  int32_t available = static_cast<int32_t>(slots->size() / static_cast<size_t>(slotSize));
  // A negative count is worked out from the block: with three slots of which two are filled the
  // loop stops at 2, and the empty slot is added to make 3. A completely filled block gets no
  // extra one.
  if (count < 0) {
    count = 0;
    while (count < available && (*slots)[static_cast<size_t>(count) * slotSize] != '\0') ++count;
    if (count < available) ++count;
  }
  if (count > available) count = available;
  std::vector<std::string> texts;
  // Each text is read up to its first zero byte, so a slot needs one within its own bytes.
  for (int32_t i = 0; i < count; ++i) texts.emplace_back(slots->c_str() + static_cast<size_t>(i) * slotSize);
  // The slots' texts without their unused bytes.
  ShellSettings().Set(Group(group), listName, EncodeSlotList(texts, slotSize));
  // List and count are both set before the one Save, so they reach the file together.
  ShellSettings().Set(Group(group), countName, std::to_string(count));
  ShellSettings().Save();
}

// A value missing from the file keeps what Prefs() already holds, so the defaults of the struct
// survive a first start.
void ReadPreferences() {
  Preferences& p = g_prefs;
  ReadRegInt("Preferences", "RestartAfterError", &p.restartAfterError);
  ReadRegInt("Preferences", "AlertForWatchedFolders", &p.alertForWatchedFolders);
  ReadRegInt("Preferences", "AlertForVolumeFull", &p.alertForVolumeFull);
  ReadRegInt("Preferences", "TruncateLog", &p.truncateLog);
  ReadRegInt("Preferences", "RunForever", &p.runForever);
  ReadRegInt("Preferences", "LookForFontCDs", &p.lookForFontCDs);
}

// Writes three of the six values that ReadPreferences reads; TruncateLog, RunForever and
// LookForFontCDs are not written here.
void WritePreferences() {
  const Preferences& p = g_prefs;
  SettingsFile& s = ShellSettings();
  s.Set("Preferences", "RestartAfterError", std::to_string(p.restartAfterError));
  s.Set("Preferences", "AlertForWatchedFolders", std::to_string(p.alertForWatchedFolders));
  s.Set("Preferences", "AlertForVolumeFull", std::to_string(p.alertForVolumeFull));
  s.Save();
}
