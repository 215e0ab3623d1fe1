// Whole-range positioned reads and writes.
#include "recognizer/framework/fileat.h"

#include <unistd.h>

#include <cerrno>

bool ReadFileAt(int fd, void* buffer, size_t n, int64_t offset) {
  char* p = static_cast<char*>(buffer);
  // A request for 0 bytes succeeds without a system call.
  while (n > 0) {
    ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 is the end of the file; the buffer may already hold the bytes read before it.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

bool WriteFileAt(int fd, const void* buffer, size_t n, int64_t offset) {
  const char* p = static_cast<const char*>(buffer);
  while (n > 0) {
    ssize_t put = pwrite(fd, p, n, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    // Parts written before a failure stay in the file.
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
    offset += put;
  }
  return true;
}
