// Host file services over POSIX calls.
#include "platform/hostfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Wraps POSIX file calls so that results come back as 32-bit values, with -1 for failure and the
// reason left in errno, which HostLastError reads. Calls interrupted by a signal are repeated when
// opening, reading, writing and sleeping. Folder listing hands out records from a small fixed
// table, and each must go back through HostCloseDirectory. Path resolution leans on realpath and
// rebuilds by hand the part of a path that does not exist yet.
int32_t HostOpen(const char* path, int32_t mode) {
  int flags = O_CLOEXEC;
  // The low four bits choose the access and the higher ones add options, so 0x11 is write plus
  // create. Values 3 to 15 here fail with EINVAL.
  switch (mode & 0xF) {
    case kHostOpenRead:
      flags |= O_RDONLY;
      break;
    case kHostOpenWrite:
      flags |= O_WRONLY;
      break;
    case kHostOpenReadWrite:
      flags |= O_RDWR;
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  if (mode & kHostOpenCreate) flags |= O_CREAT;
  if (mode & kHostOpenTruncate) flags |= O_TRUNC;
  int fd;
  do {
    fd = open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  // A folder is not a file: refuse it as the host refuses writing to one.
  struct stat st;
  // Opening a folder for reading succeeds on POSIX, so only this check turns it away. errno is set
  // after close, which could change it.
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

int32_t HostRead(int32_t fd, void* buffer, int32_t bytes) {
  if (bytes <= 0) return 0;
  ssize_t n;
  do {
    n = read(fd, buffer, static_cast<size_t>(bytes));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

// A write may take only part of the data, so the loop goes on from the first unwritten byte. A
// failure after some progress returns the count so far, and -1 means that not one byte went out.
// With bytes at 0 or below the loop never runs and the result is 0.
int32_t HostWrite(int32_t fd, const void* buffer, int32_t bytes) {
  const char* p = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < bytes) {
    ssize_t n = write(fd, p + done, static_cast<size_t>(bytes - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? done : -1;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t HostSeek(int32_t fd, int32_t offset, int32_t origin) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) {
    errno = EINVAL;
    return -1;
  }
  off_t r = lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0) return -1;
  // A position past 2147483647 would turn into a wrong number when narrowed, so it is reported as
  // EOVERFLOW.
  if (r > INT32_MAX) {
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<int32_t>(r);
}

// umask can only be read by setting it, so it is set to 0 and put back at once. A umask of 022
// gives 0644.
uint32_t HostNewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

int32_t HostTakeModeOf(int32_t fd, const char* path) {
  struct stat old;
  // Only a regular file lends its mode; a null path, a missing file or a folder falls back to the
  // new-file mode. fchmod ignores the umask, so HostNewFileMode has to apply it beforehand.
  mode_t mode = path && stat(path, &old) == 0 && S_ISREG(old.st_mode) ? old.st_mode & 07777 : HostNewFileMode();
  if (fchmod(fd, mode) == 0) return 0;
  HostSetError(errno);
  return -1;
}

int32_t HostClose(int32_t fd) { return close(fd) == 0 ? 0 : -1; }

bool HostIsTerminal(int32_t fd) { return isatty(fd) != 0; }

bool HostIsCharDevice(int32_t fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

int32_t HostStat(const char* path, HostFileStatus* out) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  out->size = static_cast<int64_t>(st.st_size);
  out->accessTime = static_cast<int64_t>(st.st_atime);
  out->modifyTime = static_cast<int64_t>(st.st_mtime);
  out->isDirectory = S_ISDIR(st.st_mode);
  return 0;
}

// On POSIX this removes an empty folder as well as a file.
int32_t HostRemove(const char* path) { return std::remove(path) == 0 ? 0 : -1; }

int32_t HostRename(const char* oldPath, const char* newPath) { return std::rename(oldPath, newPath) == 0 ? 0 : -1; }

int32_t HostErrorClass(int32_t code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return kHostErrorMissing;
    // No code at all counts as refused, along with the permission errors.
    case 0:
    case EACCES:
    case EEXIST:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kHostErrorRefused;
    default:
      return kHostErrorOther;
  }
}

int32_t HostLastError() { return errno; }
void HostClearError() { errno = 0; }
void HostSetError(int32_t code) { errno = code; }

// --- directory listing ------------------------------------------------------------

struct HostDirectory {
  // Null marks a free slot in the table of HostOpenDirectory.
  DIR* dir;
};

HostDirectory* HostOpenDirectory(const char* path) {
  // Static storage starts zeroed, so all eight slots begin free. A ninth listing open at once
  // fails with EMFILE, and its stream is closed first so that it does not leak.
  static HostDirectory records[8];
  DIR* d = opendir(path);
  if (!d) return nullptr;
  for (HostDirectory& r : records) {
    if (!r.dir) {
      r.dir = d;
      return &r;
    }
  }
  closedir(d);
  errno = EMFILE;
  return nullptr;
}

const char* HostNextEntry(HostDirectory* dir) {
  for (;;) {
    struct dirent* e = readdir(dir->dir);
    if (!e) return nullptr;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    return e->d_name;
  }
}

void HostCloseDirectory(HostDirectory* dir) {
  if (!dir || !dir->dir) return;
  closedir(dir->dir);
  // Frees the slot for the next HostOpenDirectory; a second close finds null and does nothing.
  dir->dir = nullptr;
}

// --- path resolution ----------------------------------------------------------------

// Appends "/" (unless out ends with one) and part[0, n) to out.
static bool AppendComponent(char* out, const char* part, size_t n) {
  size_t len = std::strlen(out);
  bool slash = len > 0 && out[len - 1] == '/';
  // Counts the separator, if needed, and the final zero: "/a" plus "b" needs 2 + 1 + 1 + 1 = 5
  // bytes. On failure out is left as it was.
  if (len + (slash ? 0 : 1) + n + 1 > static_cast<size_t>(kHostPathSize)) return false;
  if (!slash) out[len++] = '/';
  std::memcpy(out + len, part, n);
  out[len + n] = 0;
  return true;
}

void HostProgramFolder(char* out) {
  // readlink writes no terminating zero, so one byte is kept back for it.
  ssize_t n = readlink("/proc/self/exe", out, kHostPathSize - 1);
  if (n > 0) {
    out[n] = 0;
    if (char* slash = std::strrchr(out, '/')) {
      *slash = 0;
      return;
    }
  }
  std::strcpy(out, ".");
}

// Tries the whole path first. If it is missing, cuts parts off the end until realpath accepts the
// rest, then appends the cut parts as text. For "/t/a/b/c" with only "/t/a" present, the parent
// shrinks to "/t/a/b", then "/t/a", and the tail "b/c" is added back.
int32_t HostResolvePath(const char* path, char* out) {
  if (!path || !*path) return -1;
  size_t n = std::strlen(path);
  if (n >= static_cast<size_t>(kHostPathSize)) return -1;
  if (realpath(path, out)) return 0;
  if (errno != ENOENT) return -1;
  char parent[kHostPathSize];
  std::memcpy(parent, path, n + 1);
  for (;;) {
    size_t len = std::strlen(parent);
    while (len > 1 && parent[len - 1] == '/') parent[--len] = 0;
    char* slash = std::strrchr(parent, '/');
    size_t tailStart;
    // A bare name such as "new.ps" has no slash, so it resolves from the current folder and the
    // whole path is the tail.
    if (!slash) {
      tailStart = 0;
      std::strcpy(parent, ".");
    } else {
      tailStart = static_cast<size_t>(slash - parent) + 1;
      // Cutting at the leading slash would leave an empty string, so the root keeps its "/".
      if (slash == parent) {
        parent[1] = 0;
      } else {
        *slash = 0;
      }
    }
    if (!realpath(parent, out)) {
      if (errno != ENOENT || !slash || std::strcmp(parent, "/") == 0) return -1;
      continue;
    }
    // Every part after the deepest existing folder is missing.
    const char* tail = path + tailStart;
    bool first = true;
    while (*tail) {
      const char* end = std::strchr(tail, '/');
      size_t m = end ? static_cast<size_t>(end - tail) : std::strlen(tail);
      if (m > 0) {
        // A missing folder cannot be resolved through, so dot parts in the tail are refused and
        // not folded as text.
        if ((m == 1 && tail[0] == '.') || (m == 2 && tail[0] == '.' && tail[1] == '.')) return -1;
        if (!AppendComponent(out, tail, m)) return -1;
        if (first) {
          struct stat st;
          // realpath also reports ENOENT for a link whose target is gone, while lstat sees the
          // link itself. Only the first missing part needs this, as later ones lie below a folder
          // that does not exist.
          if (lstat(out, &st) == 0 || errno != ENOENT) return -1;
          first = false;
        }
      }
      tail += m;
      if (*tail == '/') ++tail;
    }
    return 0;
  }
}

void HostSleepMilliseconds(int32_t ms) {
  if (ms <= 0) return;
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = static_cast<decltype(t.tv_nsec)>(ms % 1000) * 1000000;
  // nanosleep writes the time left back into t, so an interrupted sleep goes on with the rest.
  // 1500 ms starts as 1 s and 500000000 ns.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void HostExit(int32_t code) { std::exit(code); }
