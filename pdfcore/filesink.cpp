// The file sink: a PDF file written front to back with 64-bit offsets, buffered, closed or removed when done.
#include "pdfcore/filesink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pdfcore/errors.h"

namespace pdfcore {

namespace {
// Collects writes in a memory buffer and passes them to a file descriptor, while position_ counts
// the logical offset. Write, Flush and Skip only record a failure in failed_, which stays set
// until Close turns it into an Io error. Close and Remove set fd_ to -1, which leaves the
// destructor nothing to do.
constexpr size_t kBufferSize = 64 * 1024;
}

FileSink::FileSink(std::string path) : path_(std::move(path)), buffer_(kBufferSize) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw Error(ErrorKind::Io);
}

FileSink::~FileSink() {
  if (fd_ >= 0) {
    Flush();
    ::close(fd_);
  }
}

bool FileSink::WriteAll(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd_, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure too, or the loop could spin forever.
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

void FileSink::Write(const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // Advances even when the bytes are then refused, so offsets stay consistent for the caller.
  position_ += static_cast<int64_t>(count);
  if (failed_ || fd_ < 0) {
    failed_ = true;
    return;
  }
  if (used_ + count <= buffer_.size()) {
    std::memcpy(buffer_.data() + used_, p, count);
    used_ += count;
    return;
  }
  Flush();
  // A block that could not fit even the empty buffer goes straight to the file; the Flush before
  // it keeps the order.
  if (count >= buffer_.size()) {
    if (!failed_ && !WriteAll(p, count)) failed_ = true;
    return;
  }
  std::memcpy(buffer_.data(), p, count);
  used_ = count;
}

void FileSink::Flush() {
  if (used_ == 0) return;
  if (!failed_ && fd_ >= 0 && !WriteAll(buffer_.data(), used_)) failed_ = true;
  used_ = 0;
}

void FileSink::Skip(uint64_t count) {
  // Buffered bytes belong before the gap, so they must reach the file before the offset moves.
  Flush();
  position_ += static_cast<int64_t>(count);
  if (failed_ || fd_ < 0) return;
  if (::lseek(fd_, static_cast<off_t>(position_), SEEK_SET) != static_cast<off_t>(position_)) failed_ = true;
}

void FileSink::Close() {
  if (fd_ < 0) {
    if (failed_) throw Error(ErrorKind::Io);
    return;
  }
  Flush();
  // Bytes skipped at the very end still belong to the file.
  struct stat st{};
  // Seeking alone does not lengthen a file, so a gap at the end needs ftruncate.
  if (!failed_ && ::fstat(fd_, &st) == 0 && st.st_size < position_ && ::ftruncate(fd_, position_) != 0) failed_ = true;
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  if (failed_) throw Error(ErrorKind::Io);
}

void FileSink::Remove() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  used_ = 0;
  ::unlink(path_.c_str());
}

}  // namespace pdfcore
