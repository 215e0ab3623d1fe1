// The callbacks, the settings and the presence checks.
#include "linkmodule/callbacks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "linkmodule/binding.h"
#include "linkmodule/linkui.h"
#include "linkmodule/printerroute.h"
#include "linkmodule/serverroute.h"
#include "platform/dialog.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/xdg.h"

namespace quillet {
namespace {

using pax::Slot;

// Answers the host's callbacks for a link that turns items into PDF files, either through a server
// or by printing them. LinkInitCallback has to run first: it learns the settings file from the
// host, notes in g_link which products are present and gets a record from the host. The send and
// set-up callbacks rely on those notes. Settings are read from disk at each use, so a change made
// in the dialog counts at the next send. LinkTermCallback gives the record back and also cleans up
// after a failed start.
struct LinkState {
  Slot instance = 0;
  bool serverPresent = false;
  bool viewerPresent = false;
  std::string settingsFile;
  Slot* record = nullptr;
  std::string outputPath;
  std::string outputFile;
  char shared[70] = {};  // the strings the information callback hands out
};
LinkState g_link;

bool IsExecutable(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A program named bare is looked for on PATH.
bool ProgramExists(const std::string& name) {
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) return IsExecutable(name);
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= gives the text after the last colon its turn too. Empty entries are passed over and do
  // not mean the current folder.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && IsExecutable(dir + "/" + name)) return true;
    start = end + 1;
  }
  return false;
}

// The program an Exec line starts: its first word, quotes taken off.
std::string ExecProgram(const std::string& line) {
  std::string word;
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  // In quotes, spaces belong to the word and a backslash takes the next character literally:
  // "/opt/a b/s" --x gives /opt/a b/s. Without an end quote the word runs to the end of the line.
  if (i < line.size() && line[i] == '"') {
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      word += line[i];
    }
    return word;
  }
  while (i < line.size() && line[i] != ' ') word += line[i++];
  return word;
}

// The user's own folder comes first, so its service file is found before a system one. Entries of
// XDG_DATA_DIRS that are empty or relative are dropped, and an unset or empty variable gives the
// two standard folders.
std::vector<std::string> DataFolders() {
  std::vector<std::string> folders = {XdgDataHome()};
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start && list[start] == '/') folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// False, which makes the callers use their defaults, until LinkInitCallback has learned the
// settings file from the host.
bool SettingsValue(const char* key, std::string* value) {
  if (g_link.settingsFile.empty()) return false;
  SettingsFile file(g_link.settingsFile);
  file.Refresh();
  return file.Get(kSection, key, value);
}

// The number at the text's start as the profile reads it: a sign and
// digits; anything else gives 0.
int32_t LeadingNumber(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Holding v at INT32_MAX after each digit keeps v * 10 within 64 bits however long the text
    // is; 99999999999 gives 2147483647, and -99999999999 gives -2147483647.
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

bool StartsWithProduct() { return g_link.serverPresent || g_link.viewerPresent; }

}  // namespace

bool IsScrivanServerInstalled() {
  // The first service file that opens decides, even if its program is missing; later folders are
  // not tried.
  for (const std::string& folder : DataFolders()) {
    std::ifstream in(folder + "/dbus-1/services/" + kServerBusName + ".service");
    if (!in) continue;
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("Exec=", 0) == 0) return IsExecutable(ExecProgram(line.substr(5)));
    return false;
  }
  return false;
}

bool IsViewerInstalled() { return ProgramExists(ReadSettingText("Viewer", "xdg-open")); }

int32_t ReadSettingInt(const char* key, int32_t defaultValue) {
  std::string v;
  return SettingsValue(key, &v) ? LeadingNumber(v) : defaultValue;
}

std::string ReadSettingText(const char* key, const std::string& defaultValue) {
  std::string v;
  return SettingsValue(key, &v) ? v : defaultValue;
}

bool WriteSetting(const char* key, const std::string& value) {
  if (g_link.settingsFile.empty()) return false;
  SettingsFile file(g_link.settingsFile);
  file.Refresh();
  return file.Set(kSection, key, value) && file.Save();
}

std::string ReadOutputPath() { return ReadSettingText("Output_Path", TempRoot()).substr(0, 4095); }

void SetOutputFileEntry(const std::string& name) {
  WriteSetting("Output_File", name);
  g_link.outputFile = name;
  g_link.outputPath = ReadOutputPath();
}
const std::string& OutputPathBuffer() { return g_link.outputPath; }
const std::string& OutputFileBuffer() { return g_link.outputFile; }
void SetOutputPathBuffer(const std::string& path) { g_link.outputPath = path; }

std::string SafeFileTitle(const std::string& title) {
  std::string safe;
  // The unsigned char matters: the bytes of UTF-8 letters, 0x80 and up, would be negative as a
  // signed char and count as below 0x20.
  for (unsigned char c : title) safe += (c == '/' || c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
  // Pairs of dots are replaced wherever they stand, so a...b becomes a__.b; a single dot stays.
  for (size_t at = safe.find(".."); at != std::string::npos; at = safe.find("..", at)) safe.replace(at, 2, "__");
  return safe;
}

int32_t LinkInitCallback(Slot instance) {
  g_link.instance = instance;
  g_link.serverPresent = IsScrivanServerInstalled();
  const char* settings = nullptr;
  // The viewer's key lives in the settings file: find it first.
  bool ok = HostService3C(8192) != 0 && HostService50(11) != 0 && (settings = HostServiceAC()) != nullptr;
  if (ok) g_link.settingsFile = settings;
  g_link.viewerPresent = ok && IsViewerInstalled();
  // The order matters: the host is asked for a record only when its services answered and a
  // product is there. Whichever test fails, LinkTermCallback returns what was obtained so far.
  if (!ok || !StartsWithProduct() || !(g_link.record = HostServiceC4(pax::kInstanceRecordBytes))) {
    LinkTermCallback();
    return 2;
  }
  // The host's help message is a window message: nothing to register here.
  g_link.record[pax::kRecDisplayIcon] = ReadSettingInt("DisplayIcon", 1);
  g_link.record[pax::kRecHandle] = HostService40(g_link.record);
  // Zero means that the host gave no handle; the record then goes back without a call to
  // HostService44.
  if (g_link.record[pax::kRecHandle] == 0) {
    LinkTermCallback();
    return 2;
  }
  HostServiceDC(g_link.record[pax::kRecHandle], 1);
  return 0;
}

void LinkTermCallback() {
  HostService90();
  if (g_link.record) {
    // The handle is kept in the record, so it has to be released before the record is.
    if (g_link.record[pax::kRecHandle] != 0) HostService44(g_link.record[pax::kRecHandle]);
    HostServiceCC(g_link.record);
    g_link.record = nullptr;
  }
}

int32_t LinkInfoCallback(Slot, Slot* record, int32_t type, Slot* answer) {
  // The two answers differ only in the bit worth 32: 383 - 32 = 351. A null record counts as
  // DisplayIcon off.
  int32_t caps = record && record[pax::kRecDisplayIcon] != 0 ? 383 : 351;
  if (!answer) return caps;
  auto text = [&](int32_t id) {
    std::string s = LinkString(id);
    if (s.empty()) return;
    // The text goes to a static buffer since the caller gets only a pointer; it is cut at 69 bytes
    // and holds until the next text answer.
    std::snprintf(g_link.shared, sizeof g_link.shared, "%s", s.c_str());
    *answer = reinterpret_cast<Slot>(g_link.shared);
  };
  switch (type) {
    case 2: text(2); break;
    case 4: text(1); break;
    case 8: *answer = 129; break;
    case 16: *answer = 130; break;
    case 256: *answer = kSetupDialogId; break;
    case 2048: *answer = 134; break;
    case 4096: *answer = 133; break;
    default: break;
  }
  return caps;
}

int32_t LinkSendCallback(Slot a, Slot b, const pax::Item* items, int32_t count, Slot e) {
  if (!StartsWithProduct()) {
    ErrorBox("No Quorinth products found!", "Quorinth Quillet - 32");
    return 2;
  }
  int32_t format = ReadSettingInt("Output_Format", 0);
  int32_t result = 2;
  if (format == 1 || format == 2) {
    result = SendItemsToServer(a, b, items, count, e, format);
  } else if (format == 0) {
    // Format 0 is printed here when a viewer is present and ImageOnly_Mode is 0; otherwise it goes
    // to the server.
    if (!g_link.viewerPresent || ReadSettingInt("ImageOnly_Mode", 0) != 0)
      result = SendItemsToServer(a, b, items, count, e, 0);
    else
      result = PrintItemsToPDF(a, b, items, count, e, 0);
  } else {
    // No route makes this format: nothing is sent.
    ShowLinkError(4);
  }
  if (result != 0) return 2;
  if (g_link.viewerPresent) {
    std::string folder = g_link.outputPath;
    // With /out or /out/ as the folder and scan as the file this gives /out/scan.pdf.
    std::string file = (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + g_link.outputFile + ".pdf";
    SpawnDetached({ReadSettingText("Viewer", "xdg-open"), file});
  }
  return 0;
}

int32_t LinkSetupDlgProc(Slot, Slot* record, Slot window, int32_t message, Slot param) {
  auto* controls = reinterpret_cast<DialogControls*>(window);
  if (!controls) return 0;
  const std::string kScrivand = "PDF Image Only (Scrivand)";
  if (message == pax::kWmInitDialog) {
    controls->SetChecked(1004, record && record[pax::kRecDisplayIcon] != 0);
    controls->SetChecked(1007, ReadSettingInt("Rotation_Mode", 1) != 0);
    bool imageOnly = ReadSettingInt("ImageOnly_Mode", 0) != 0;
    controls->SetChecked(1009, imageOnly);
    controls->SetText(1000, imageOnly ? kScrivand : "PDF Image Only");
    controls->SetText(1003, ReadOutputPath());
    if (g_link.serverPresent) {
      int32_t format = ReadSettingInt("Output_Format", 0);
      // The radio buttons 1000 to 1002 stand for formats 0 to 2; a number outside that range
      // selects 1000.
      controls->SetChecked(1000 + (format >= 0 && format <= 2 ? format : 0), true);
      if (!g_link.viewerPresent) {
        // Without a viewer LinkSendCallback takes format 0 to the server whatever ImageOnly_Mode
        // says, so the box shows checked.
        controls->SetChecked(1009, true);
        controls->SetText(1000, kScrivand);
      }
    } else {
      for (int32_t id : {1001, 1002, 1008, 1007, 1009}) controls->Enable(id, false);
      if (g_link.viewerPresent) controls->SetChecked(1000, true);
    }
    return 1;
  }
  if (message == pax::kWmCommand && param == pax::kIdOk) {
    SetWaitCursor(true);
    std::string folder = controls->Text(1003).substr(0, 259);
    // Tested before anything is written, so a refused folder leaves the settings as they were.
    // Returning 0 keeps the dialog open for another try.
    if (!IsFolder(folder)) {
      SetWaitCursor(false);
      ErrorBox("Quorinth Quillet - 32", "Directory does not exist.");
      controls->Focus(1003);
      return 0;
    }
    WriteSetting("Output_Path", folder);
    int32_t icon = controls->Checked(1004) ? 1 : 0;
    // The live record changes with the setting, so LinkInfoCallback gives the new answer without a
    // restart.
    if (record) record[pax::kRecDisplayIcon] = icon;
    WriteSetting("DisplayIcon", std::to_string(icon));
    WriteSetting("Rotation_Mode", controls->Checked(1007) ? "1" : "0");
    WriteSetting("ImageOnly_Mode", controls->Checked(1009) ? "1" : "0");
    const char* format = controls->Checked(1002) ? "2" : controls->Checked(1001) ? "1" : "0";
    WriteSetting("Output_Format", format);
    SetWaitCursor(false);
    return 1;
  }
  return 0;
}

}  // namespace quillet
