// The maps of CIDFont and CMap resources: built from the type manager's list and the resource folders.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class CIDResourceKind : int32_t { Neither = 0, CIDFont = 1, CMap = 2 };

// Longest resource name kept in the maps.
constexpr int32_t kCIDNameMax = 41;

// What the file is, from its first 1023 bytes; a name found there (up to
// its delimiter) replaces *name.
CIDResourceKind IdentifyCIDResource(std::string* name, const std::string& path);

// True when nothing needs rebuilding (also without a resource list).
bool CIDResourceMapIsCurrent();
// The maps from the data file, when there is one, and the resource
// folders; 0 when done, -1 when the maps cannot be saved.
int32_t RebuildCIDResourceMap();

// The file of a resource from its map, or "".
std::string FindCIDResourceFile(const std::string& name, CIDResourceKind kind);

// The resource list; the folders of CIDFont and of CMap resources, each
// searched with its subfolders one level down (FontPaths).
std::string ResourceListFile();
const std::vector<std::string>& CIDFontFolders();
const std::vector<std::string>& CMapFolders();
