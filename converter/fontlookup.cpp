// Font file lookup and enumeration from the maps, and the job-readable font folders.
#include "converter/fontlookup.h"

#include <cstring>
#include <string>
#include <vector>

#include "converter/cidresources.h"
#include "converter/fontfolders.h"
#include "converter/fontmaps.h"
#include "converter/shell.h"
#include "interp/stream/devices.h"

namespace {

// Answers the interpreter's requests for font, CIDFont and CMap files from the stored maps, and
// tells it which folders jobs may read. InstallFontFileHooks keeps the resource folders, registers
// the lookup and the enumerator and sets the readable folders; SetFontAccessFolders can then be
// called again whenever the table or maps change. Lookups share this one buffer, so a returned
// path lasts only until the next successful lookup.
char g_path[kPathField];
// Kept from the install so that each later call can build the full folder list anew.
std::vector<std::string> g_resourceFolders;

// Longest name handed to the enumeration's callback.
constexpr size_t kEnumeratedNameMax = 41;

int32_t VisitNames(const std::vector<std::string>& names, const char* prefix, ResourceNameVisitProc visit,
                   void* data) {
  for (const auto& n : names) {
    // A longer name is left out, not cut, since a cut name would match no map entry.
    if (n.size() > kEnumeratedNameMax) continue;
    std::string full = std::string(prefix ? prefix : "") + n;
    // A nonzero result stops the listing and goes back up to the enumerator's caller.
    if (int32_t r = visit(full.c_str(), data)) return r;
  }
  return 0;
}

}  // namespace

char* FontFileLookup(const char* name, const char* category, int32_t* owned) {
  *owned = 0;
  if (!name || !category) return nullptr;
  std::string path;
  if (std::strcmp(category, "FontOutline") == 0)
    path = FindFontOutlineFile(name);
  else if (std::strcmp(category, "CIDFont") == 0)
    path = FindCIDResourceFile(name, CIDResourceKind::CIDFont);
  else if (std::strcmp(category, "CMap") == 0)
    path = FindCIDResourceFile(name, CIDResourceKind::CMap);
  // A map entry whose file went away gives no file: the interpreter searches on.
  if (path.empty() || path.size() >= sizeof g_path || !IsRegularFile(path)) return nullptr;
  // The size check above leaves room for the closing zero, which the + 1 copies.
  std::memcpy(g_path, path.c_str(), path.size() + 1);
  return g_path;
}

int32_t FontFileEnumerator(const char* pattern, const char* category, const char* devicePrefix,
                           const char* reportedPrefix, ResourceNameVisitProc visit, void* data) {
  if (!pattern || !category || !devicePrefix || !visit) return 0;
  // Only the pattern "*" is answered; others list nothing and return 0, as a completed listing
  // does.
  if (std::strcmp(devicePrefix, "%genericresource%") != 0 || std::strcmp(pattern, "*") != 0) return 0;
  SettingsFile& maps = FontMapSettings();
  if (std::strcmp(category, "FontOutline") == 0 || std::strcmp(category, "Font") == 0) {
    const FontFolderTable& t = FontFolders();
    for (int32_t i = 0; i < t.count; ++i) {
      const std::string& folder = t.entries[static_cast<size_t>(i)].path;
      if (!SettingsFile::ValidGroupName(folder)) break;
      if (int32_t r = VisitNames(maps.Keys(folder), reportedPrefix, visit, data)) return r;
    }
  } else if (std::strcmp(category, "CIDFont") == 0) {
    return VisitNames(maps.Keys("CIDFonts"), reportedPrefix, visit, data);
  } else if (std::strcmp(category, "CMap") == 0) {
    return VisitNames(maps.Keys("CMaps"), reportedPrefix, visit, data);
  }
  return 0;
}

void SetFontAccessFolders() {
  std::vector<std::string> folders = g_resourceFolders;
  // Skips empty and known folders, so many CMaps in one folder add it once.
  auto add = [&](const std::string& f) {
    if (f.empty()) return;
    for (const auto& known : folders) {
      if (known == f) return;
    }
    folders.push_back(f);
  };
  for (const auto& f : FontFolderTableList()) add(f);
  SettingsFile& maps = FontMapSettings();
  for (const char* group : {"CIDFonts", "CMaps"}) {
    for (const auto& key : maps.Keys(group)) {
      std::string path;
      if (maps.Get(group, key, &path)) add(PathFolder(path));
    }
  }
  std::vector<const char*> texts;
  // The pointers lead into the strings of folders, so nothing may be added to it from here on.
  for (const auto& f : folders) texts.push_back(f.c_str());
  DirectoryList list{static_cast<int32_t>(texts.size()), texts.data()};
  SetFileAccessFolders(FileAccessFolders::Fonts, &list);
}

void InstallFontFileHooks(const DirectoryList* resourceFolders) {
  g_resourceFolders.clear();
  // A null list counts as empty, and null texts in it are skipped.
  for (int32_t i = 0; resourceFolders && i < resourceFolders->count; ++i) {
    if (resourceFolders->texts && resourceFolders->texts[i]) g_resourceFolders.emplace_back(resourceFolders->texts[i]);
  }
  SetFontFileLookup(FontFileLookup);
  SetFontFileEnumerator(FontFileEnumerator);
  SetFontAccessFolders();
}
