// The maps of CIDFont and CMap resources: built from the type manager's list and the resource folders.
#pragma once
#include <cstdint>
#include <string>

enum class CIDResourceKind : int32_t { Neither = 0, CIDFont = 1, CMap = 2 };

// Longest resource name kept in the maps.
constexpr int32_t kCIDNameMax = 41;

// What the file is, from its first 1023 bytes; a name found there (up to
// its delimiter) replaces *name.
CIDResourceKind IdentifyCIDResource(std::string* name, const std::string& path);

// True when nothing needs rebuilding (also without a resource list).
bool CIDResourceMapIsCurrent();
// 0 when done, -1 when the data file cannot be read.
int32_t RebuildCIDResourceMap();

// The file of a resource from its map, or "".
std::string FindCIDResourceFile(const std::string& name, CIDResourceKind kind);

// The resource list and the two resource folders below its folder.
std::string ResourceListFile();
std::string CIDFontFolder();
std::string CMapFolder();
