// fontmaps.conf, the places the font code reads, and the folder scans that tell when a map is stale.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/settings.h"

struct FontPathSet {
  std::string fontMapsFile;        // the maps: $XDG_CACHE_HOME/quorinth/fontmaps.conf
  std::string dataFile;            // the type manager's list: qtmdata.dat in the config folder
  std::string resourceListFolder;  // the folder of the interpreter's psres.upr
  std::vector<std::string> cidFontFolders;  // its CIDFont folder
  std::vector<std::string> cmapFolders;     // its CMap folder, the system's CMaps
  std::string programFontFolder;   // first folder of the default list
  std::string defaultFontFolder;   // second folder of the default list, when it passes the checks
  std::string chooserFolder;       // where the folder chooser starts
};
FontPathSet& FontPaths();
// From the program's paths and the XDG folders.
void InitFontPaths();

// The maps, read again only when the file changed.
SettingsFile& FontMapSettings();

// Sum of the upper-cased text's characters taken as signed 8-bit values.
int32_t NameChecksum(const std::string& text);

// Regular files of a folder whose names end in `extension` (any case; all
// files for ""), sorted by name. False when the folder cannot be read.
bool ListFolderFiles(const std::string& folder, const std::string& extension, std::vector<std::string>* names);

// The number of such files and the sum of their names' checksums; 0 and 0
// for a folder that cannot be read.
void CountAndChecksumFiles(const std::string& folder, const std::string& extension, int32_t* count,
                           int32_t* checksum);

// Calls proc(full path, name) once per file; stores the count (0 for none or
// a missing folder, -1 on another error) and returns it.
using FolderFileProc = std::function<void(const std::string& path, const std::string& name)>;
int32_t ForEachFile(const std::string& folder, const FolderFileProc& proc, const std::string& extension,
                    int32_t* count);

// Joins a folder and a name with one "/".
std::string JoinPath(const std::string& folder, const std::string& name);
bool IsFolder(const std::string& path);
bool IsRegularFile(const std::string& path);
