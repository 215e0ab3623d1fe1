// Finding the data folder: the variable, an install, the build tree.
#include "platform/datafolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/hostfs.h"

namespace {

// "/a/b/../c/." becomes "/a/c"; the program folder has no symbolic links left
// in it (it comes from /proc/self/exe), so ".." may be taken away by the text.
std::string Tidy(const std::string& path) {
  // Keeps a stack of the parts seen: for "/a/b/../c/." it holds a, then a and b, then a again,
  // then a and c, and the final "." adds nothing. Empty parts from doubled slashes are dropped.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") {
      // At the root there is nothing to take away, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return Tidy(path);
  char here[kHostPathSize];
  // Without a current folder the path is returned as given, still relative.
  if (!::getcwd(here, sizeof here)) return path;
  return Tidy(std::string(here) + "/" + path);
}

// Only a regular file counts; a folder called ps.vm does not.
bool HoldsImage(const std::string& folder) {
  struct stat st;
  return ::stat((folder + "/ps.vm").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

DataFolderSearch FindDataFolderFrom(const std::string& programFolder, const char* dataVariable) {
  DataFolderSearch s;
  // A variable that is set but empty is treated as unset. One with a value is the only candidate,
  // so a wrong one finds nothing and doesn't fall back to the install.
  if (dataVariable && *dataVariable) {
    s.tried.push_back(Absolute(dataVariable));
  } else {
    s.tried.push_back(Absolute(programFolder + "/../share/quorinth"));
    s.tried.push_back(Absolute(programFolder + "/.."));
  }
  for (const auto& folder : s.tried) {
    // The search stops at the first hit, but tried already holds all candidates, including those
    // after it.
    if (HoldsImage(folder)) {
      s.folder = folder;
      break;
    }
  }
  return s;
}

DataFolderSearch FindDataFolder() {
  char folder[kHostPathSize];
  HostProgramFolder(folder);
  return FindDataFolderFrom(folder, std::getenv("QUORINTH_DATA"));
}

std::string DataFolderMissingText(const std::string& program, const DataFolderSearch& search) {
  std::string text = program + ": cannot find ps.vm; looked in: ";
  for (size_t i = 0; i < search.tried.size(); ++i) text += (i ? ", " : "") + search.tried[i];
  return text;
}
