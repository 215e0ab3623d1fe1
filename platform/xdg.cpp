// The user's folders from the XDG variables.
#include "platform/xdg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Only an absolute value is taken, as it stands; an unset, empty or relative one falls back to
// HOME, and the root stands in when HOME is unset or empty.
std::string FromVariable(const char* name, const char* underHome) {
  const char* v = std::getenv(name);
  if (v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/") + "/" + underHome;
}

}  // namespace

std::string XdgConfigHome() { return FromVariable("XDG_CONFIG_HOME", ".config"); }
std::string XdgStateHome() { return FromVariable("XDG_STATE_HOME", ".local/state"); }
std::string XdgCacheHome() { return FromVariable("XDG_CACHE_HOME", ".cache"); }
std::string XdgDataHome() { return FromVariable("XDG_DATA_HOME", ".local/share"); }

std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  return t && t[0] == '/' ? t : "/tmp";
}

bool MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  // mkdir makes one level at a time, so parents come first: "/a/b" makes "/a", then "/a/b".
  // Starting at 1 keeps a leading slash from giving an empty part.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // EEXIST also comes back for a plain file, so this last look decides whether a folder really
  // stands there.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string XdgRuntimeFolder(std::string* why) {
  const char* r = std::getenv("XDG_RUNTIME_DIR");
  std::string folder =
      r && r[0] == '/' ? std::string(r) + "/quorinth" : TempRoot() + "/quorinth-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat st;
  // lstat does not follow a symbolic link, so a link under this name is refused even when it leads
  // to a folder. A failed mkdir ends up here too.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (why) *why = folder + " is not a folder";
    return "";
  }
  // mkdir leaves an existing folder's owner and mode as they were, so both are checked.
  if (st.st_uid != ::getuid() || (st.st_mode & 0777) != 0700) {
    if (why) *why = folder + " is not private to this user";
    return "";
  }
  return folder;
}
