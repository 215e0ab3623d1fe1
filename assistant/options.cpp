// Reading vaprwatch.conf and quorvapr.conf.
#include "assistant/options.h"

#include <charconv>
#include <memory>

#include "assistant/printfile.h"
#include "jobshell/folderslots.h"
#include "platform/settings.h"
#include "platform/xdg.h"

namespace {

// Loads the assistant's options from two settings files, each held in a cached SettingsFile that
// is refreshed at every read. ReadAssistantSettings fills the whole struct from the assistant's
// own file, then calls ReadAssistantWatchedFolders, which can also run alone to renew just the
// interval and the watched folders. Numbers that are missing or cannot be parsed leave the
// defaults in place.
constexpr const char* kGroup = "vaprwatch";

std::unique_ptr<SettingsFile> g_own, g_converter;

// A differing path replaces the cached object, so a moved XDG folder takes effect at the next
// read. The returned reference is valid only until that replacement or a reset.
SettingsFile& File(std::unique_ptr<SettingsFile>* f, const std::string& path) {
  if (!*f || (*f)->Path() != path) *f = std::make_unique<SettingsFile>(path);
  return **f;
}

// Writes *value only on success, so callers preload it with the default. Text after the digits is
// ignored: " 12abc" gives 12, while "abc" or a number beyond 32 bits is refused.
bool ReadInt(SettingsFile& f, const char* group, const char* key, int32_t* value) {
  std::string text;
  if (!f.Get(group, key, &text)) return false;
  const char* b = text.c_str();
  while (*b == ' ') ++b;
  int32_t v = 0;
  auto r = std::from_chars(b, text.c_str() + text.size(), v);
  if (r.ec != std::errc()) return false;
  *value = v;
  return true;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find('|', start);
    std::string item = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (!item.empty()) out.push_back(item);
    if (bar == std::string::npos) return out;
    start = bar + 1;
  }
}

}  // namespace

std::string AssistantSettingsPath() { return XdgConfigHome() + "/quorinth/vaprwatch.conf"; }
std::string ConverterSettingsPath() { return XdgConfigHome() + "/quorinth/quorvapr.conf"; }
std::string DefaultSpoolFolder() { return XdgDataHome() + "/quorinth/spool"; }

void ResetAssistantSettings() {
  g_own.reset();
  g_converter.reset();
}

void ReadAssistantWatchedFolders(AssistantOptions* o) {
  SettingsFile& f = File(&g_converter, ConverterSettingsPath());
  f.Refresh();
  int32_t interval = 10;
  // Keeps the low 16 bits before the clamp: 65536 becomes 0 and then 1, while -1 becomes 65535 and
  // then 1000.
  if (ReadInt(f, kWatchedGroup, "WatchedFoldersInterval", &interval)) interval = static_cast<uint16_t>(interval);
  o->interval = static_cast<uint16_t>(interval == 0 ? 1 : interval > 1000 ? 1000 : interval);
  // Cleared before the early returns, so a missing list or count leaves no folders from an earlier
  // read.
  o->watchedFolders.clear();
  int32_t count = 0;
  std::string text;
  if (!ReadInt(f, kWatchedGroup, "WatchedFoldersListLength", &count) || count <= 0) return;
  if (!f.Get(kWatchedGroup, "WatchedFoldersList", &text)) return;
  // The slots quorvapr writes, at most 100 of them.
  for (auto& folder : DecodeFolderSlots(text, count)) o->watchedFolders.push_back(MakeAbsolute(folder));
}

void ReadAssistantSettings(AssistantOptions* o) {
  SettingsFile& f = File(&g_own, AssistantSettingsPath());
  f.Refresh();
  AssistantOptions d;
  o->viewPDF = d.viewPDF;
  o->exitVapriller = d.exitVapriller;
  o->askForDest = d.askForDest;
  ReadInt(f, kGroup, "ViewPDF", &o->viewPDF);
  ReadInt(f, kGroup, "ExitVapriller", &o->exitVapriller);
  ReadInt(f, kGroup, "AskForDest", &o->askForDest);
  std::string text;
  o->viewer = f.Get(kGroup, "Viewer", &text) && !text.empty() ? text : d.viewer;
  o->spoolFolders.clear();
  if (f.Get(kGroup, "SpoolFolders", &text)) {
    for (auto& folder : SplitList(text)) {
      std::string p = MakeAbsolute(folder);
      while (p.size() > 1 && p.back() == '/') p.pop_back();
      o->spoolFolders.push_back(p);
    }
  }
  // Also reached when the key holds nothing but bars, since SplitList drops empty items.
  if (o->spoolFolders.empty()) o->spoolFolders.push_back(DefaultSpoolFolder());
  ReadAssistantWatchedFolders(o);
}
