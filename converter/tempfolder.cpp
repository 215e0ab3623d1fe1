// Temporary folders named by their program's pid and locked by it.
#include "converter/tempfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kPrefix[] = "quorvapr-";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

// The pid of a name "quorvapr-PID-XXXXXX", or 0.
pid_t PidOfName(const std::string& name) {
  if (name.compare(0, kPrefixLength, kPrefix) != 0) return 0;
  size_t dash = name.find('-', kPrefixLength);
  if (dash == std::string::npos || dash == kPrefixLength || name.size() != dash + 1 + 6) return 0;
  pid_t pid = 0;
  for (size_t i = kPrefixLength; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9' || pid > 1000000000 / 10) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  for (size_t i = dash + 1; i < name.size(); ++i) {
    char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return 0;
  }
  return pid;
}

// Removes the folder's contents and the folder, never following a link.
void RemoveTreeAt(int parentFd, const char* name) {
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* d = ::fdopendir(fd)) {
      while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
          RemoveTreeAt(fd, e->d_name);
        else
          ::unlinkat(fd, e->d_name, 0);
      }
      ::closedir(d);
    } else {
      ::close(fd);
    }
  }
  ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

}  // namespace

std::string MakeProgramTempFolder(const std::string& root) {
  std::string path = root + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(path.data())) return "";
  // The lock lives with the descriptor: a killed program leaves it free.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    if (fd >= 0) ::close(fd);
    ::rmdir(path.c_str());
    errno = e;
    return "";
  }
  return path;
}

int32_t RemoveStaleTempFolders(const std::string& root) {
  int32_t removed = 0;
  int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return 0;
  int scanFd = ::dup(rootFd);
  DIR* d = scanFd >= 0 ? ::fdopendir(scanFd) : nullptr;
  if (!d) {
    if (scanFd >= 0) ::close(scanFd);
    ::close(rootFd);
    return 0;
  }
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    pid_t pid = PidOfName(name);
    if (pid <= 0) continue;
    struct stat st;
    if (::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid())
      continue;
    // A live process of that pid may be the owner between making and locking
    // its folder. This process's own pid names a folder left from before an
    // exec (the restart after a fatal error): its lock went with the exec.
    if (pid != ::getpid() && (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
    int fd = ::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (free) {
      RemoveTreeAt(rootFd, name.c_str());
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(d);
  ::close(rootFd);
  return removed;
}
