// The file map over open, flock, ftruncate and mmap.
#include "recognizer/image/filemap.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "recognizer/framework/messageargs.h"

namespace {

// A system error as the status the callers know.
Status StatusOfErrno(int err, const char* fileName) {
  if (err == ENOMEM) return kStatusNoMemory;
  // A flock refused under LOCK_NB and a file the system reports as busy both end here as 9004, the
  // one result that also stores the file name for the message.
  if (err == EWOULDBLOCK || err == EAGAIN || err == EBUSY || err == ETXTBSY || err == EEXIST) {
    SetErrorMessageArgs(fileName, nullptr, nullptr);
    return 9004;
  }
  return kStatusWrongObject;
}

}  // namespace

kwFileMap::kwFileMap(const char* fileName, uint32_t access, uint32_t shareMode, int64_t initialSize,
                     bool deleteOnClose, bool namedMapping) {
  Status st = kStatusOk;
  // The length test leaves room for the final NUL, so the strcpy below fits. A refused call leaves
  // fd_ at -1 and deleteOnClose_ false, which gives the destructor nothing to close or delete.
  if (!fileName || !*fileName || std::strlen(fileName) >= sizeof fileName_ || initialSize < 0) {
    st = kStatusWrongObject;
  } else {
    access_ = access;
    shareMode_ = shareMode;
    size_ = initialSize;
    deleteOnClose_ = deleteOnClose;
    namedMapping_ = namedMapping;
    std::strcpy(fileName_, fileName);
    int flags = (access & kFileWrite) ? (O_RDWR | O_CREAT) : O_RDONLY;
    fd_ = open(fileName_, flags | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      st = StatusOfErrno(errno, fileName_);
    } else if (flock(fd_, (shareMode == kShareNone ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      // errno has to be read before CloseHandles, whose system calls may change it.
      st = StatusOfErrno(errno, fileName_);
      CloseHandles();
    } else {
      st = SizeAndMap();
    }
  }
  if (st != kStatusOk) RecordError(st);
  ConstructionStatus() = st;
}

kwFileMap::~kwFileMap() { Close(); }

Status kwFileMap::SizeAndMap() {
  // A nonzero size sets the length exactly, so a longer file is cut as well as a shorter one
  // extended; zero takes the length found on disk.
  if (size_ != 0) {
    if (ftruncate(fd_, size_) != 0) {
      Status st = StatusOfErrno(errno, fileName_);
      CloseHandles();
      return st;
    }
  } else {
    struct stat sb;
    if (fstat(fd_, &sb) != 0) {
      CloseHandles();
      return kStatusWrongObject;
    }
    size_ = sb.st_size;
  }
  if (!(access_ & (kFileRead | kFileWrite))) {
    CloseHandles();
    return kStatusWrongObject;
  }
  // The range starts over as the whole file, so a range set before Grow is lost and has to be set
  // again.
  viewStart_ = 0;
  viewEnd_ = size_;
  // A mapping of nothing cannot be made.
  if (size_ == 0) {
    CloseHandles();
    return kStatusWrongObject;
  }
  // Only a flag: no memory is mapped until Map calls mmap.
  mapping_ = true;
  return kStatusOk;
}

void* kwFileMap::Map() {
  if (view_) return view_;
  Status st = kStatusOk;
  if (!mapping_ || fd_ < 0) {
    st = kStatusWrongObject;
  } else if (!(access_ & (kFileRead | kFileWrite))) {
    st = kStatusWrongObject;
  } else if (viewEnd_ <= viewStart_ || viewStart_ < 0) {
    st = kStatusWrongObject;
  } else {
    int prot = (access_ & kFileWrite) ? (PROT_READ | PROT_WRITE) : PROT_READ;
    int64_t length = viewEnd_ - viewStart_;
    // mmap takes only offsets that are a multiple of the page size, and viewStart_ goes to it
    // unchanged: with 4096-byte pages 131072 (32 pages) works, 131073 fails.
    void* p = mmap(nullptr, static_cast<size_t>(length), prot, MAP_SHARED, fd_, static_cast<off_t>(viewStart_));
    if (p == MAP_FAILED) {
      st = StatusOfErrno(errno, fileName_);
    } else {
      view_ = p;
      viewLength_ = length;
      return view_;
    }
  }
  // A failure here also closes the file, so a later Map fails too and Close no longer cuts the
  // file to size.
  CloseHandles();
  RecordError(st);
  SetLastStatus(st);
  return nullptr;
}

int32_t kwFileMap::Unmap() {
  if (!view_) return 0;
  int r = munmap(view_, static_cast<size_t>(viewLength_));
  view_ = nullptr;
  viewLength_ = 0;
  return r == 0 ? 1 : 0;
}

void kwFileMap::SetViewRange(int64_t start, int64_t end) {
  if (start == viewStart_ && end == viewEnd_) return;
  viewStart_ = start;
  viewEnd_ = end;
  // Unmap goes by viewLength_, not by the range, so the old view is released in full although the
  // range has already changed.
  Unmap();
}

Status kwFileMap::Grow(int64_t newSize) {
  if (newSize < size_) return kStatusOk;
  if (fd_ < 0) return kStatusWrongObject;
  size_ = newSize;
  Unmap();
  mapping_ = false;
  return SizeAndMap();
}

void kwFileMap::SetFinalSize(int64_t n) {
  finalSize_ = n;
  size_ = n;
}

Status kwFileMap::FlushView() {
  if (!view_) return kStatusOk;
  return msync(view_, static_cast<size_t>(viewLength_), MS_SYNC) == 0 ? kStatusOk : kStatusResourceFailed;
}

void kwFileMap::CloseHandles() {
  Unmap();
  mapping_ = false;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// The view goes before the file is cut, because touching mapped pages past the new end raises
// SIGBUS. A second call finds fd_ at -1 and deleteOnClose_ cleared and does nothing.
void kwFileMap::Close() {
  Unmap();
  mapping_ = false;
  if (fd_ >= 0) {
    if (access_ & kFileWrite) {
      int64_t end = finalSize_ > 0 ? finalSize_ : size_;
      if (ftruncate(fd_, end) != 0) RecordError(kStatusFileFailed);
    }
    close(fd_);
    fd_ = -1;
  }
  if (deleteOnClose_ && fileName_[0]) {
    unlink(fileName_);
    deleteOnClose_ = false;
  }
}
