// Files open for writing: every readable /proc/PID/fd, where each link's
// permission bits give the descriptor's access mode.
#include "platform/openfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

bool AllDigits(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

void AddWriters(int procFd, const char* pid, std::set<FileIdentity>* into) {
  std::string folder = std::string(pid) + "/fd";
  int fdFolder = ::openat(procFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdFolder < 0) return;  // another user's, or the process ended
  DIR* d = ::fdopendir(fdFolder);
  if (!d) {
    ::close(fdFolder);
    return;
  }
  while (dirent* e = ::readdir(d)) {
    if (!AllDigits(e->d_name)) continue;
    struct stat link, file;
    // The link's owner write bit is set for a descriptor open for writing.
    if (::fstatat(fdFolder, e->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0 || (link.st_mode & S_IWUSR) == 0) continue;
    if (::fstatat(fdFolder, e->d_name, &file, 0) != 0 || !S_ISREG(file.st_mode)) continue;
    into->insert(IdentityOf(file));
  }
  ::closedir(d);
}

}  // namespace

std::set<FileIdentity> FilesOpenForWriting() {
  std::set<FileIdentity> open;
  int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return open;
  int scanFd = ::dup(procFd);
  DIR* d = scanFd >= 0 ? ::fdopendir(scanFd) : nullptr;
  if (!d) {
    if (scanFd >= 0) ::close(scanFd);
    ::close(procFd);
    return open;
  }
  while (dirent* e = ::readdir(d)) {
    if (AllDigits(e->d_name)) AddWriters(procFd, e->d_name, &open);
  }
  ::closedir(d);
  ::close(procFd);
  return open;
}
