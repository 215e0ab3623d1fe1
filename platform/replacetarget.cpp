// Where a file written whole goes: its destination, the file a link names, or
// a device or FIFO written into as it is.
#include "platform/replacetarget.h"

#include <limits.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fdwrite.h"

ReplaceTarget ResolveReplaceTarget(const std::string& destination) {
  ReplaceTarget t{destination, false};
  struct stat st;
  if (::stat(destination.c_str(), &st) != 0) return t;  // nothing there yet, or a dangling link
  if (!S_ISREG(st.st_mode)) {
    t.writeInto = !S_ISDIR(st.st_mode);  // a folder stays for the rename to refuse
    return t;
  }
  struct stat own;
  if (::lstat(destination.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(destination.c_str(), resolved)) t.path = resolved;
  }
  return t;
}

int OpenWriteInto(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); }

int CopyFileInto(const std::string& path, const std::string& from) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  int out = OpenWriteInto(path);
  int error = out < 0 ? errno : CopyAllTo(in, out);
  if (out >= 0 && ::close(out) != 0 && error == 0) error = errno;
  ::close(in);
  return error;
}
