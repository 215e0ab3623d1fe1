// The default CID resource folders and the files in them and one level below.
#include "platform/cidfolders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

const char* const kSystemCMapFolder = "/usr/share/poppler/cMap";

namespace {

// A trailing slash isn't doubled: "/d/fonts/" and "CMap" give "/d/fonts/CMap".
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Also drops the "." and ".." entries of a directory listing, which would otherwise count as
// subfolders.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// stat follows symbolic links, so a link to a regular file counts as one; a path that is missing
// gives false.
bool IsRegular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder's regular files and its subfolders, each list sorted.
void ReadFolder(const std::string& folder, std::vector<std::string>* files, std::vector<std::string>* folders) {
  // A folder that can't be opened leaves both lists as they were, so the callers just go on to the
  // next one.
  DIR* d = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (!IsPlainName(name)) continue;
    std::string path = Join(folder, name);
    // Without a folders list, subfolders are passed over; that is how the search ends one level
    // down.
    if (IsRegular(path)) files->push_back(name);
    else if (folders && IsDirectory(path)) folders->push_back(name);
  }
  ::closedir(d);
  // readdir promises no order, so sorting is what makes the result, and the file that wins for a
  // name, repeatable.
  std::sort(files->begin(), files->end());
  if (folders) std::sort(folders->begin(), folders->end());
}

}  // namespace

std::vector<std::string> DefaultCIDFontFolders(const std::string& fontFolder) { return {Join(fontFolder, "CIDFont")}; }

std::vector<std::string> DefaultCMapFolders(const std::string& fontFolder) {
  return {Join(fontFolder, "CMap"), kSystemCMapFolder};
}

// A name found in several places is listed each time. The order is the one FindResourceFolderFile
// searches in, so the first entry of a name is the file it returns; a change to one order must be
// made in both.
std::vector<ResourceFolderFile> ResourceFolderFiles(const std::vector<std::string>& folders) {
  std::vector<ResourceFolderFile> out;
  for (const auto& folder : folders) {
    std::vector<std::string> files, subfolders;
    ReadFolder(folder, &files, &subfolders);
    for (const auto& f : files) out.push_back({f, Join(folder, f)});
    for (const auto& sub : subfolders) {
      std::string inner = Join(folder, sub);
      std::vector<std::string> innerFiles;
      ReadFolder(inner, &innerFiles, nullptr);
      for (const auto& f : innerFiles) out.push_back({f, Join(inner, f)});
    }
  }
  return out;
}

std::string FindResourceFolderFile(const std::vector<std::string>& folders, const std::string& name) {
  if (!IsPlainName(name)) return "";
  for (const auto& folder : folders) {
    std::string direct = Join(folder, name);
    // A file directly in the folder is found without reading the directory; the subfolders are
    // listed only when it isn't there. A match in a subfolder of the first folder still goes
    // before a direct one in the second.
    if (IsRegular(direct)) return direct;
    std::vector<std::string> files, subfolders;
    ReadFolder(folder, &files, &subfolders);
    for (const auto& sub : subfolders) {
      std::string inner = Join(Join(folder, sub), name);
      if (IsRegular(inner)) return inner;
    }
  }
  return "";
}
