// Whole writes and copies between file descriptors.
#include "platform/fdwrite.h"

#include <errno.h>
#include <unistd.h>

// Loops over write and read until every byte has moved, repeating calls that a signal interrupted
// and returning an error code for other failures.
int WriteAllTo(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int CopyAllTo(int in, int out) {
  char block[65536];
  for (;;) {
    ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    // A short read passes on just its n bytes, not the whole block.
    if (int error = WriteAllTo(out, block, static_cast<size_t>(n))) return error;
  }
}
