/*
 * Decides from a file's type and first bytes whether it can go to the image input, and turns
 * standard input into a file that can be judged the same way. CheckInputFile looks with stat,
 * opens, reads the head and lets SniffImageBytes name the kind. CopyStandardInput draws its bytes
 * through ReadInput, which also sees a stop; it copies what is no image too, so its result still
 * has to go through CheckInputFile. Refusals pass through Refuse, and the next one replaces the
 * message arguments, so a refusal's text has to be formed before another check.
 */
#include "recognizer/app/server/inputfile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "recognizer/framework/messageargs.h"
#include "recognizer/image/imageinput.h"

namespace {

constexpr int32_t kStopPollMs = 250;
constexpr size_t kCopyChunk = 65536;
constexpr size_t kLongestPath = 4096;

Status Refuse(Status code, const char* name, const char* what) {
  SetErrorMessageArgs(name, what, nullptr);
  return RecordError(code);
}

// What a file that is not a regular one is, in the refusal's words.
const char* SpecialFileText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a special file";
}

// Up to size bytes from the start of the open file; -1 on a read failure.
ssize_t ReadHead(int fd, uint8_t* bytes, size_t size) {
  size_t got = 0;
  while (got < size) {
    // A read may bring less than was asked, so each one goes on at offset got. The end of the file
    // only leaves the count short, 0 for an empty file.
    const ssize_t n = ::pread(fd, bytes + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The next bytes of standard input, waiting for them in short polls so that
// a stop is seen while the writer is slow: the count, 0 at the end, -1 on a
// failure (errno), -2 stopped.
ssize_t ReadInput(uint8_t* bytes, size_t size, bool (*stopRequested)()) {
  for (;;) {
    if (stopRequested && stopRequested()) return -2;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&p, 1, kStopPollMs);
    if (ready < 0 && errno != EINTR) return -1;
    // A poll that timed out or was broken by a signal goes back to the stop question, not on to a
    // read that could block.
    if (ready <= 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, bytes, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n;
  }
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

const char* ExtensionOf(ImageFileKind kind) {
  switch (kind) {
    case ImageFileKind::kTiff:
      return "tif";
    case ImageFileKind::kPng:
      return "png";
    case ImageFileKind::kJpeg:
      return "jpg";
    default:
      return "bin";
  }
}

}  // namespace

Status CheckInputFile(const char* path, const char* name, ImageFileKind* kind) {
  if (kind) *kind = ImageFileKind::kOther;
  if (!path) path = "";
  if (!name || !name[0]) name = path[0] ? path : "\"\"";
  if (IsScannerPath(path)) return kStatusOk;
  if (std::strlen(path) >= kLongestPath) return RecordError(kStatusWrongObject);
  struct stat st;
  if (!path[0] || ::stat(path, &st) != 0) {
    // The empty path is tested first, because stat was not called for it and errno says nothing.
    // ENOTDIR comes from a path such as "notes.tif/page.tif" where notes.tif is a file.
    if (!path[0] || errno == ENOENT || errno == ENOTDIR) return Refuse(kStatusInputMissing, name, nullptr);
    return Refuse(kStatusInputUnreadable, name, std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return Refuse(kStatusInputRefused, name, SpecialFileText(st.st_mode));
  // Non-blocking: should the name have become a FIFO since the stat, the
  // open returns at once and the check below refuses it.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Refuse(kStatusInputUnreadable, name, std::strerror(errno));
  uint8_t head[kImageSniffBytes];
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refuse(kStatusInputRefused, name, SpecialFileText(st.st_mode));
  } else if (S_ISREG(st.st_mode)) {
    got = ReadHead(fd, head, sizeof head);
  }
  // close may change errno, so the reason of a failed read is kept before it.
  const int why = errno;
  ::close(fd);
  if (got < 0) return Refuse(kStatusInputUnreadable, name, std::strerror(why));
  const ImageFileKind found = SniffImageBytes(head, static_cast<size_t>(got));
  // Set before the refusal below, so that a caller learns the kind of a refused file too.
  if (kind) *kind = found;
  if (!IsPageImageKind(found)) return Refuse(kStatusInputRefused, name, ImageFileKindText(found));
  return kStatusOk;
}

// Includes kStatusNoImageReader, which the job controller gives a file that passed CheckInputFile
// but yields no pages. The kStatusWrongObject of a path that is too long is not among them.
bool IsInputRefusal(Status status) {
  return status == kStatusInputMissing || status == kStatusInputUnreadable || status == kStatusInputRefused ||
         status == kStatusNoImageReader;
}

Status NameImageReadFailure(Status status, const char* path) {
  if (!path || IsScannerPath(path)) return status;
  switch (status) {
    case kStatusFileMissing:
      return Refuse(kStatusInputMissing, path, nullptr);
    case kStatusFileUnreadable:
      return Refuse(kStatusInputUnreadable, path, "it does not open for reading");
    case kStatusReadFailed:
      return Refuse(kStatusInputUnreadable, path, "its image data is damaged or not what its name says");
    case kStatusBadFormat:
      return Refuse(kStatusInputUnreadable, path, "the image input does not take its image data");
    default:
      return status;
  }
}

Status CopyStandardInput(const char* folder, int32_t number, bool (*stopRequested)(), char* out, size_t outSize) {
  if (outSize > 0) out[0] = 0;
  struct stat st;
  if (::fstat(STDIN_FILENO, &st) != 0) return Refuse(kStatusInputUnreadable, kStandardInputName, std::strerror(errno));
  if (::isatty(STDIN_FILENO)) return Refuse(kStatusInputRefused, kStandardInputName, "a terminal");
  if (S_ISDIR(st.st_mode)) return Refuse(kStatusInputRefused, kStandardInputName, "a folder");
  // The first bytes decide the copy's extension.
  uint8_t head[kImageSniffBytes];
  size_t got = 0;
  // A pipe can hand over a few bytes at a time, so the head is gathered until it is full or the
  // input ends; judging after one read could miss the kind.
  while (got < sizeof head) {
    const ssize_t n = ReadInput(head + got, sizeof head - got, stopRequested);
    if (n == -2) return RecordError(kStatusUserStop);
    if (n < 0) return Refuse(kStatusInputUnreadable, kStandardInputName, std::strerror(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  const ImageFileKind kind = SniffImageBytes(head, got);
  char path[4096];
  const int length = std::snprintf(path, sizeof path, "%s/stdin-%d.%s", folder ? folder : "", static_cast<int>(number),
                                   ExtensionOf(kind));
  // snprintf returns the length without the end mark, so a length equal to the buffer's size is
  // already too long.
  if (!folder || !folder[0] || length < 0 || static_cast<size_t>(length) >= sizeof path ||
      static_cast<size_t>(length) >= outSize)
    return RecordError(kStatusWrongObject);
  // O_EXCL makes the open fail when the name is taken, and that return comes before the unlink
  // below, so a file already there is neither overwritten nor removed.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return RecordError(kStatusFileFailed);
  Status status = WriteAll(fd, head, got) ? kStatusOk : kStatusFileFailed;
  // A head that is not full means that the input has ended, so there is nothing more to read.
  if (status == kStatusOk && got == sizeof head) {
    uint8_t chunk[kCopyChunk];
    for (;;) {
      const ssize_t n = ReadInput(chunk, sizeof chunk, stopRequested);
      if (n == 0) break;
      if (n == -2) {
        status = kStatusUserStop;
      } else if (n < 0) {
        status = Refuse(kStatusInputUnreadable, kStandardInputName, std::strerror(errno));
      } else if (!WriteAll(fd, chunk, static_cast<size_t>(n))) {
        status = kStatusFileFailed;
      }
      if (status != kStatusOk) break;
    }
  }
  if (::close(fd) != 0 && status == kStatusOk) status = kStatusFileFailed;
  if (status != kStatusOk) {
    ::unlink(path);
    // Refuse has already recorded kStatusInputUnreadable; the other failures are recorded here.
    return status == kStatusInputUnreadable ? status : RecordError(status);
  }
  std::memcpy(out, path, static_cast<size_t>(length) + 1);
  return kStatusOk;
}
