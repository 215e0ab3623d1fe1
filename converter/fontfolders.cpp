// The font folder table and the name maps of its folders.
#include "converter/fontfolders.h"

#include <cstdio>
#include <cstring>

#include "converter/cidresources.h"
#include "converter/fontmaps.h"
#include "converter/log.h"
#include "converter/shell.h"
#include "jobshell/slotlist.h"

namespace {

// Keeps the table of font folders and, for each folder, a map from font names to .pfb file stems,
// stored in a settings group named by the folder's path. LoadFontLocations fills the table from
// the saved list or the defaults and then has stale maps rebuilt from the font files.
// FindFontOutlineFile answers from the maps alone, so the table has to be set and the maps
// refreshed before a lookup.
FontFolderTable g_table;

constexpr const char* kGroup = "FontFolderOptions";
constexpr const char* kListValue = "FontFoldersList";
constexpr const char* kLengthValue = "FontFoldersListLength";
constexpr const char* kPfb = ".pfb";
constexpr size_t kMaxLine = 4095;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The name word of a "/FontName" line: from its 12th character on.
bool NameFromLine(const std::string& line, std::string* name) {
  // Skips "/FontName", a separator and the slash of the name: in "/FontName /Foo def" index 11 is
  // the F and the word ends at 14, giving "Foo".
  size_t i = 11;
  while (i < line.size() && IsBlank(line[i])) ++i;
  size_t end = i;
  while (end < line.size() && !IsBlank(line[end]) && end - i < static_cast<size_t>(kFileFontNameMax)) ++end;
  // A line shorter than 12 characters ends up here too, before substr could start beyond its end.
  if (end == i) return false;
  *name = line.substr(i, end - i);
  return true;
}

std::string Formatted(int32_t id, const std::string& path) {
  std::vector<char> buffer(path.size() + std::strlen(ShellString(id)) + 1);
  std::snprintf(buffer.data(), buffer.size(), ShellString(id), path.c_str());
  return buffer.data();
}

// The file of a map entry: the stem with ".pfb", or with the extension in the case it has on disk.
std::string PfbFileOf(const std::string& folder, const std::string& stem) {
  std::string path = JoinPath(folder, stem + kPfb);
  if (IsRegularFile(path)) return path;
  std::vector<std::string> names;
  ListFolderFiles(folder, kPfb, &names);
  for (const auto& n : names) {
    // With equal length and the same stem just the extension can differ: "a" matches "a.PFB" but
    // not "ab.pfb".
    if (n.size() == stem.size() + 4 && n.compare(0, stem.size(), stem) == 0) return JoinPath(folder, n);
  }
  // No file matched, so the path returned may not exist and opening it can fail.
  return path;
}

}  // namespace

FontFolderTable& FontFolders() { return g_table; }

// An empty path is refused without a message even when messages are wanted. The list is searched
// before the disk, so a listed folder that has since vanished is reported as a duplicate.
bool CheckFontFolder(bool withMessages, const std::string& path, const FontFolderList& list) {
  if (path.empty()) return false;
  for (const auto& p : list) {
    if (p == path) {
      if (withMessages) ShowText(Formatted(61, path));
      return false;
    }
  }
  if (!IsFolder(path)) {
    if (withMessages) ShowText(Formatted(63, path));
    return false;
  }
  return true;
}

bool ReadType1FontName(const std::string& path, std::string* name) {
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return false;
  char head[4096];
  size_t n = 0;
  // A .pfb starts with a six-byte segment header and then "%", so skipping seven bytes puts
  // "!PS-AdobeFont-1" at the start of head.
  if (std::fseek(f, 7, SEEK_SET) == 0) n = std::fread(head, 1, sizeof head, f);
  bool typeOne = (n >= 15 && std::memcmp(head, "!PS-AdobeFont-1", 15) == 0) ||
                 (n >= 10 && std::memcmp(head, "!FontType1", 10) == 0);
  bool found = false;
  if (typeOne) {
    std::rewind(f);
    std::string line;
    bool atEnd = false;
    while (!atEnd) {
      line.clear();
      int c;
      while ((c = std::getc(f)) != EOF && c != '\n' && c != '\r') {
        // The rest of an overlong line is read but dropped, which bounds the memory that binary
        // data without line ends can take.
        if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
      }
      if (c == '\r') {
        // CR, LF and CR LF each end one line; a character that is not the LF of a pair goes back
        // for the next line.
        int next = std::getc(f);
        if (next != '\n' && next != EOF) std::ungetc(next, f);
      }
      // The last line may have no line end, so it is still examined before the loop stops.
      atEnd = c == EOF;
      if (line.compare(0, 9, "/FontName") == 0) {
        found = NameFromLine(line, name);
        break;
      }
    }
  }
  std::fclose(f);
  return found;
}

void RebuildFolderFontMap(FontFolderEntry* entry) {
  const std::string folder = entry->path;
  SettingsFile& maps = FontMapSettings();
  bool storable = SettingsFile::ValidGroupName(folder);
  // Dropping the group first removes the names of files that are gone; setting the new ones alone
  // would leave those behind.
  if (storable) maps.RemoveGroup(folder);
  ForEachFile(
      folder,
      [&](const std::string& path, const std::string& file) {
        std::string name;
        // The stem is stored without its four-character extension, which PfbFileOf puts back at
        // lookup.
        if (storable && ReadType1FontName(path, &name)) maps.Set(folder, name, file.substr(0, file.size() - 4));
      },
      kPfb, &entry->fileCount);
  if (storable) maps.Save();
}

void RebuildAllFolderFontMaps() {
  for (int32_t i = 0; i < g_table.count; ++i) RebuildFolderFontMap(&g_table.entries[static_cast<size_t>(i)]);
}

int32_t RefreshFolderFontMaps() {
  SettingsFile& maps = FontMapSettings();
  for (int32_t i = 0; i < g_table.count; ++i) {
    FontFolderEntry& e = g_table.entries[static_cast<size_t>(i)];
    // A folder whose path cannot name a group keeps no map.
    if (!SettingsFile::ValidGroupName(e.path)) continue;
    int32_t files = 0, fileSum = 0;
    CountAndChecksumFiles(e.path, kPfb, &files, &fileSum);
    int32_t values = 0;
    // Unsigned, because the sum may wrap, and signed overflow would be undefined.
    uint32_t valueSum = 0;
    for (const auto& key : maps.Keys(e.path)) {
      std::string stem;
      maps.Get(e.path, key, &stem);
      if (stem.size() > 513) stem.resize(513);
      valueSum += static_cast<uint32_t>(NameChecksum(stem + kPfb));
      ++values;
    }
    // The count shows added or removed files, and the sum shows renamed ones: replacing a.pfb by
    // b.pfb keeps the count at 1 but normally changes the sum. An empty map is rebuilt in any
    // case.
    if (values == 0 || values != files || static_cast<int32_t>(valueSum) != fileSum) RebuildFolderFontMap(&e);
  }
  return 0;
}

// Folders are searched in table order, so the first one that has the name wins. An empty result
// means no folder's map has it.
std::string FindFontOutlineFile(const std::string& name) {
  SettingsFile& maps = FontMapSettings();
  for (int32_t i = 0; i < g_table.count; ++i) {
    const std::string& folder = g_table.entries[static_cast<size_t>(i)].path;
    std::string stem;
    if (maps.Get(folder, name, &stem) && !stem.empty()) return PfbFileOf(folder, stem);
  }
  return "";
}

FontFolderList ReadFontFolderList() {
  // Read here rather than by slots: a count beyond the table never sizes a block.
  int32_t count = 0;
  ReadRegInt(kGroup, kLengthValue, &count);
  if (count > kMaxFontFolders) count = kMaxFontFolders;
  FontFolderList list;
  std::string text;
  if (count <= 0 || !ShellSettings().Get(kGroup, kListValue, &text)) return list;
  return DecodeSlotList(text, count, kPathField);
}

void SaveFontFolderList(const FontFolderList& list) {
  size_t count = list.size() < static_cast<size_t>(kMaxFontFolders) ? list.size() : kMaxFontFolders;
  std::string slots(count * kPathField, '\0');
  for (size_t i = 0; i < count; ++i) {
    // Each path has a zero-filled slot of kPathField bytes; copying at most one byte less keeps a
    // closing zero, and longer paths are cut.
    size_t n = list[i].size() < static_cast<size_t>(kPathField - 1) ? list[i].size() : kPathField - 1;
    slots.replace(i * kPathField, n, list[i], 0, n);
  }
  WriteRegList(kGroup, kListValue, kLengthValue, &slots, static_cast<int32_t>(count), kPathField);
}

void SetFontFolderTable(const FontFolderList& list) {
  // A new table also clears the file counts of the old entries.
  g_table = FontFolderTable{};
  for (const auto& path : list) {
    // Empty paths are left out; later ones move up.
    if (path.empty() || g_table.count >= kMaxFontFolders) continue;
    g_table.entries[static_cast<size_t>(g_table.count++)].path = path;
  }
}

FontFolderList FontFolderTableList() {
  FontFolderList list;
  for (int32_t i = 0; i < g_table.count; ++i) list.push_back(g_table.entries[static_cast<size_t>(i)].path);
  return list;
}

void ShowFontTableStatus() { Panel().status = ShellString(15); }

void RestoreFontTableStatus() {
  // During startup the starting text comes back instead of the idle status.
  if (Shell().activity == kActivityStarting)
    Panel().status = ShellString(9);
  else
    SetIdleStatus();
}

void LoadFontLocations() {
  FontFolderList list = ReadFontFolderList();
  if (list.empty()) {
    // The default list stands until the Font Locations dialog stores one.
    list.push_back(FontPaths().programFontFolder);
    // The program's folder goes in unchecked, the default folder only if it exists and is a
    // different path.
    if (CheckFontFolder(false, FontPaths().defaultFontFolder, list)) list.push_back(FontPaths().defaultFontFolder);
  }
  SetFontFolderTable(list);
  // The status goes up before the folders are read, which can take a while, and is restored once
  // the CID map is current as well.
  ShowFontTableStatus();
  if (RefreshFolderFontMaps() != 0) RebuildAllFolderFontMaps();
  if (!CIDResourceMapIsCurrent()) RebuildCIDResourceMap();
  RestoreFontTableStatus();
}
