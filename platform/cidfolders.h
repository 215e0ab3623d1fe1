// The folders of CIDFont and CMap resource files that quorvapr and psrun search by default, and the files they hold.
#pragma once
#include <string>
#include <vector>

// The CMaps of Debian's poppler-data: Identity-H and Identity-V at the top,
// one folder per character collection (Adobe-Japan1, Adobe-GB1...) below.
extern const char* const kSystemCMapFolder;

// CIDFont resources: <font folder>/CIDFont.
std::vector<std::string> DefaultCIDFontFolders(const std::string& fontFolder);
// CMap resources: <font folder>/CMap, then the system's CMaps.
std::vector<std::string> DefaultCMapFolders(const std::string& fontFolder);

struct ResourceFolderFile {
  std::string name;  // the file's name, which is the resource's name
  std::string path;  // folder + "/" + name, or folder + "/" + subfolder + "/" + name
};
// The regular files of each folder and of its subfolders one level down:
// the folders in list order, in each folder its own files before those of
// its subfolders, names sorted. Folders that cannot be read give nothing.
std::vector<ResourceFolderFile> ResourceFolderFiles(const std::vector<std::string>& folders);
// The first of those files called name, or "" (also for a name that is not
// one plain file name: empty, ".", ".." or holding "/").
std::string FindResourceFolderFile(const std::vector<std::string>& folders, const std::string& name);
