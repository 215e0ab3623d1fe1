// The log files' writer and the cut of a long log.
#include "jobshell/logwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// Works on raw descriptors: a log is opened or emptied, written until every byte is out, and cut
// by copying its tail to a scratch file that then replaces it. A closed handle is -1, and TrimLog
// takes the handle by pointer because it closes and reopens the log.
int OpenLogForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

int CreateLog(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

bool WriteLogText(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void CloseLog(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

void TrimLog(int* fd, const std::string& path, const std::string& scratch, const std::string& head, int64_t limit,
             int64_t keep) {
  if (*fd < 0) return;
  struct stat st;
  if (::fstat(*fd, &st) != 0) {
    CloseLog(fd);
    return;
  }
  if (st.st_size <= limit) return;
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  CloseLog(fd);
  if (in < 0) return;
  // Seeking back past the start fails, so keep must not exceed the file's size. With keep 40, a
  // 101-byte log is copied from byte 61.
  if (::lseek(in, -static_cast<off_t>(keep), SEEK_END) < 0) {
    ::close(in);
    return;
  }
  int out = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return;
  }
  bool ok = WriteLogText(out, head.data(), head.size());
  char block[4096];
  for (;;) {
    ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteLogText(out, block, static_cast<size_t>(n))) ok = false;
  }
  ::close(in);
  // A failed close counts as a failed copy, so the rename is skipped and the old log stays.
  if (::close(out) != 0) ok = false;
  if (!ok || std::rename(scratch.c_str(), path.c_str()) != 0) ::unlink(scratch.c_str());
  *fd = OpenLogForAppend(path);
}
