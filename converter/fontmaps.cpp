// The font maps' file and the folder scans.
#include "converter/fontmaps.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "converter/shell.h"
#include "platform/cidfolders.h"
#include "platform/hostfs.h"
#include "platform/xdg.h"

namespace {

// Keeps one process-wide set of font paths and scans folders for files by extension. InitFontPaths
// fills the set from the program's paths as they stand at that call, and FontMapSettings then
// opens whatever maps file the set names. Both scans build on ListFolderFiles:
// CountAndChecksumFiles reduces its sorted list to two numbers, while ForEachFile hands each entry
// to a callback.
FontPathSet g_fontPaths;

// A tail longer than the name is turned away first, because stepping back from name.end() would
// otherwise pass the start. An empty tail matches every name.
bool EndsWithNoCase(const std::string& name, const std::string& tail) {
  if (name.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), name.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char a, char b) {
                      auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
                      return up(a) == up(b);
                    });
}

}  // namespace

FontPathSet& FontPaths() { return g_fontPaths; }

void InitFontPaths() {
  const ProgramPaths& p = Paths();
  FontPathSet& f = g_fontPaths;
  f.fontMapsFile = XdgCacheHome() + "/quorinth/fontmaps.conf";
  f.dataFile = p.configFolder + "/qtmdata.dat";
  f.resourceListFolder = p.dataFolder + "/fonts";
  f.cidFontFolders = DefaultCIDFontFolders(f.resourceListFolder);
  f.cmapFolders = DefaultCMapFolders(f.resourceListFolder);
  f.programFontFolder = p.dataFolder + "/fonts";
  f.defaultFontFolder = "/usr/share/fonts/X11/Type1";
  char folder[kHostPathSize];
  HostProgramFolder(folder);
  f.chooserFolder = folder;
}

SettingsFile& FontMapSettings() {
  static std::unique_ptr<SettingsFile> file;
  // A changed path replaces the object, so a reference returned before the change is dead
  // afterwards. Call again instead of keeping one.
  if (!file || file->Path() != g_fontPaths.fontMapsFile) file = std::make_unique<SettingsFile>(g_fontPaths.fontMapsFile);
  return *file;
}

int32_t NameChecksum(const std::string& text) {
  uint32_t sum = 0;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // Going through int8_t gives the same sum whether the platform's char is signed or not. The
    // unsigned total wraps where a signed one would overflow.
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  }
  return static_cast<int32_t>(sum);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// stat follows symbolic links, so a link to a regular file counts as one and a dangling link does
// not.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ListFolderFiles(const std::string& folder, const std::string& extension, std::vector<std::string>* names) {
  names->clear();
  DIR* d = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || !EndsWithNoCase(name, extension)) continue;
    if (IsRegularFile(JoinPath(folder, name))) names->push_back(name);
  }
  ::closedir(d);
  // readdir promises no order. Sorting by bytes puts "B.PFB" before "a.pfb".
  std::sort(names->begin(), names->end());
  return true;
}

void CountAndChecksumFiles(const std::string& folder, const std::string& extension, int32_t* count,
                           int32_t* checksum) {
  std::vector<std::string> names;
  ListFolderFiles(folder, extension, &names);
  uint32_t sum = 0;
  for (const auto& n : names) sum += static_cast<uint32_t>(NameChecksum(n));
  *count = static_cast<int32_t>(names.size());
  *checksum = static_cast<int32_t>(sum);
}

int32_t ForEachFile(const std::string& folder, const FolderFileProc& proc, const std::string& extension,
                    int32_t* count) {
  std::vector<std::string> names;
  // Cleared so that the test below sees only what opendir reported. An empty folder name never
  // reaches opendir, hence its own test there.
  errno = 0;
  if (!ListFolderFiles(folder, extension, &names)) {
    *count = errno == ENOENT || errno == ENOTDIR || folder.empty() ? 0 : -1;
    return *count;
  }
  *count = static_cast<int32_t>(names.size());
  // The folder is already closed and the list complete, so files that proc adds are not visited in
  // this pass.
  for (const auto& n : names) proc(JoinPath(folder, n), n);
  return *count;
}
