// The data archive over a file opened for reading under a shared flock.
#include "recognizer/framework/dataarchive.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "recognizer/framework/fileat.h"
#include "recognizer/framework/messageargs.h"

namespace {

// Each byte is widened to unsigned before its shift, so a top byte of 128 or more does not
// overflow a signed int.
int32_t Int32At(const unsigned char* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

Status kwDataArchive::Fail(Status code) {
  SetErrorMessageArgs(path_, nullptr, nullptr);
  return RecordError(code);
}

// The archive is sought in the data file's own folder and the last path component names the
// member: "a/b.dat" gives folder length 2 and member "b.dat". The outcome is left in
// ConstructionStatus().
void kwDataArchive::Open(const char* dataFilePath) {
  Close();
  Status st = kStatusOk;
  const char* slash = dataFilePath ? std::strrchr(dataFilePath, '/') : nullptr;
  const char* member = slash ? slash + 1 : dataFilePath;
  size_t folder = slash ? static_cast<size_t>(slash - dataFilePath) + 1 : 0;
  // The >= keeps room for the terminating zero. path_ is not written on this branch, so Fail,
  // which reports path_, is not called.
  if (!dataFilePath || folder + std::strlen(kArchiveName) >= sizeof path_) {
    st = kStatusNoArchive;
  } else {
    std::memcpy(path_, dataFilePath, folder);
    std::strcpy(path_ + folder, kArchiveName);
    fd_ = open(path_, O_RDONLY | O_CLOEXEC);
    // LOCK_NB makes an exclusive lock held elsewhere fail at once instead of waiting.
    if (fd_ < 0 || flock(fd_, LOCK_SH | LOCK_NB) != 0) {
      Close();
      st = Fail(kStatusNoArchive);
    } else {
      st = FindMember(member);
      if (st != kStatusOk) {
        Close();
        st = Fail(st);
      }
    }
  }
  ConstructionStatus() = st;
}

Status kwDataArchive::FindMember(const char* member) {
  struct stat sb;
  if (fstat(fd_, &sb) != 0) return kStatusNoMember;
  int64_t fileSize = sb.st_size;
  unsigned char countBytes[2];
  if (!ReadFileAt(fd_, countBytes, 2, 0)) return kStatusNoMember;
  // A count above 32767 turns negative, so the loop does not run and the member is not found.
  int16_t count = static_cast<int16_t>(static_cast<uint16_t>(countBytes[0] | countBytes[1] << 8));
  for (int32_t i = 0; i < count; ++i) {
    unsigned char entry[kArchiveEntryBytes];
    if (!ReadFileAt(fd_, entry, sizeof entry, 2 + static_cast<int64_t>(kArchiveEntryBytes) * i)) return kStatusNoMember;
    int32_t offset = Int32At(entry + kArchiveNameBytes);
    int32_t size = Int32At(entry + kArchiveNameBytes + 4);
    // Every entry lies inside the file.
    if (offset < 0 || size < 0 || static_cast<int64_t>(offset) + size > fileSize) return kStatusNoMember;
    // A name filling its whole field has no terminator and is skipped, as strcasecmp would read on
    // past it.
    if (!std::memchr(entry, 0, kArchiveNameBytes)) continue;
    if (strcasecmp(reinterpret_cast<const char*>(entry), member) != 0) continue;
    memberOffset_ = offset;
    memberSize_ = size;
    position_ = 0;
    return kStatusOk;
  }
  return kStatusNoMember;
}

Status kwDataArchive::Read(void* buffer, size_t size, size_t count) {
  if (fd_ < 0) return Fail(kStatusNoMember);
  // Dividing first keeps size * count from overflowing and bounds n to INT32_MAX.
  if (count != 0 && size > static_cast<size_t>(INT32_MAX) / count) return Fail(kStatusNoMember);
  int64_t n = static_cast<int64_t>(size * count);
  if (static_cast<int64_t>(position_) + n > memberSize_) return Fail(kStatusNoMember);
  if (n > 0 && !ReadFileAt(fd_, buffer, static_cast<size_t>(n), memberOffset_ + position_)) return Fail(kStatusNoMember);
  // The position moves only after a complete read, so a failed call can be repeated from the same
  // place.
  position_ += static_cast<int32_t>(n);
  return kStatusOk;
}

Status kwDataArchive::Seek(int32_t position) {
  if (fd_ < 0 || position < 0 || position >= memberSize_) return Fail(kStatusNoMember);
  position_ = position;
  return kStatusOk;
}

// path_ is kept, because Open calls Fail after closing and the message still needs it.
void kwDataArchive::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  memberSize_ = 0;
  position_ = 0;
  memberOffset_ = 0;
}
