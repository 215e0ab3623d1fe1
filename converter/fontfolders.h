// The font folder table, its list in the settings, and the per-folder maps from font name to .pfb file.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kMaxFontFolders = 100;
// Longest font name kept from a font file.
constexpr int32_t kFileFontNameMax = 40;

struct FontFolderEntry {
  std::string path;
  int32_t fileCount = -1;  // .pfb files, -1 until counted
};
struct FontFolderTable {
  int32_t count = 0;
  std::array<FontFolderEntry, kMaxFontFolders> entries;
};
FontFolderTable& FontFolders();

using FontFolderList = std::vector<std::string>;

// Builds the table at start and brings the maps up to date (the CID maps too).
void LoadFontLocations();

// True when the path is not empty, not yet in the list and a folder; with
// messages, a refusal is explained (strings 61 and 63).
bool CheckFontFolder(bool withMessages, const std::string& path, const FontFolderList& list);

// The PostScript name of a .pfb font program (at most 40 characters).
bool ReadType1FontName(const std::string& path, std::string* name);

// Rebuilds the map of every folder whose files no longer match it; nonzero
// when a folder's map cannot be kept.
int32_t RefreshFolderFontMaps();
void RebuildFolderFontMap(FontFolderEntry* entry);
void RebuildAllFolderFontMaps();

// The .pfb file of a font name from the first folder that maps it, or "".
std::string FindFontOutlineFile(const std::string& name);

// The list as stored in FontFolderOptions, and the table from a list.
FontFolderList ReadFontFolderList();
void SaveFontFolderList(const FontFolderList& list);
void SetFontFolderTable(const FontFolderList& list);
FontFolderList FontFolderTableList();

// "Building font table..." and back to the start or idle text.
void ShowFontTableStatus();
void RestoreFontTableStatus();
