// Font collection CDs among the mounted CD file systems.
#include "converter/fontcd.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "converter/fontmaps.h"
#include "converter/shell.h"

namespace {

// Finds mounted CDs in the mount table and offers the font folders of a collection CD.
// CDMountPoints picks the lines by file system type and undoes their escapes; FindFontCollectionCD
// looks for a telltale file on each, asks the user, and appends the accepted folders to the
// caller's list. The table is opened anew for each call, so a replaced path counts from the next
// call on.
std::string g_mountTable = "/proc/self/mounts";

// Fields of the mount table escape blanks and backslashes as "\ooo".
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The first digit ends at 3 so that the value fits a byte. "\040" gives 0 * 64 + 4 * 8 + 0 =
    // 32, a blank; a backslash without three such digits is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::string Question(const std::string& mount) {
  std::string text = std::string(ShellString(59)) + "\n\n" + ShellString(60);
  std::vector<char> buffer(text.size() + mount.size() + 1);
  std::snprintf(buffer.data(), buffer.size(), text.c_str(), mount.c_str());
  return buffer.data();
}

}  // namespace

void SetMountTableFile(const std::string& path) { g_mountTable = path; }

std::vector<std::string> CDMountPoints() {
  std::vector<std::string> points;
  std::ifstream in(g_mountTable);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    if (!(fields >> device >> point >> type)) continue;
    // Unescaping waits until the line is split, since a blank in the mount point would otherwise
    // cut the field in two.
    if (type == "iso9660" || type == "udf") points.push_back(Unescape(point));
  }
  return points;
}

bool FindFontCollectionCD(FontFolderList* list) {
  for (const std::string& mount : CDMountPoints()) {
    std::string alpha = JoinPath(mount, "alpha");
    if (::access(JoinPath(alpha, "_symbol_").c_str(), F_OK) != 0) continue;
    Prefs().lookForFontCDs = 0;
    WriteRegInt("Preferences", "LookForFontCDs", 0);
    // After a No the search goes on with the next CD, although the setting is already stored as 0.
    if (!View().Ask(Question(mount), false)) continue;
    std::vector<std::string> entries;
    if (DIR* d = ::opendir(alpha.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries.emplace_back(e->d_name);
      }
      ::closedir(d);
    }
    // readdir gives no fixed order; sorting makes the order of the list, and what the limit cuts
    // off, repeatable.
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) {
      // A full list still counts as an accepted CD.
      if (list->size() >= static_cast<size_t>(kMaxFontFolders)) return true;
      std::string folder = JoinPath(alpha, e);
      if (CheckFontFolder(true, folder, *list)) list->push_back(folder);
    }
    std::string dunmarsh = JoinPath(mount, "dunmarsh");
    if (list->size() < static_cast<size_t>(kMaxFontFolders) && IsFolder(dunmarsh) &&
        CheckFontFolder(true, dunmarsh, *list)) {
      list->push_back(dunmarsh);
    }
    return true;
  }
  return false;
}
