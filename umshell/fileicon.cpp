// A document's own icon, and the folder's icon file for documents without one.
#include "umshell/fileicon.h"

#include <dirent.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

// Tells an icon resource by its first six bytes, and finds a folder's first .ufi file by name.
// What cannot be opened gives false or an empty string.
bool FileHasOwnIcon(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[6] = {};
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // A shorter file fails by its length; the image count is two bytes, of which either may be set.
  return n == sizeof head && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0 &&
         (head[4] | head[5]) != 0;
}

std::string FirstUfiFileIn(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string best;
  while (dirent* d = readdir(dir)) {
    size_t len = std::strlen(d->d_name);
    if (len < 4 || strcasecmp(d->d_name + len - 4, ".ufi") != 0) continue;
    if (best.empty() || std::strcmp(d->d_name, best.c_str()) < 0) best = d->d_name;
  }
  closedir(dir);
  return best;
}
