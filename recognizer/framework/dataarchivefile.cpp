/*
 * Builds an archive from files and walks the table of an existing one. Writing checks the names
 * before it creates anything, leaves room for the table, then copies each member behind it and
 * fills in that member's entry, all in a temporary file that a rename puts in place. Reading takes
 * one entry at a time from its fixed place, checks it against the file's length and only then
 * hands it to the visit.
 */
#include "recognizer/framework/dataarchivefile.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recognizer/framework/fileat.h"
#include "recognizer/framework/messageargs.h"

namespace {

// The value goes through unsigned so that negative numbers shift cleanly. 70000 is 0x11170 and is
// stored as 70 11 01 00 in hex.
void PutInt32(unsigned char* b, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
}

// Each byte is widened to unsigned first, as a top byte of 0x80 or more shifted by 24 would not
// fit an int.
int32_t LittleEndianInt32At(const unsigned char* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

// Points into file itself. A path ending in "/" gives an empty name, which WriteDataArchive
// refuses.
const char* MemberName(const char* file) {
  const char* slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}

// Copies the whole file to out at offset; its size through size. 9015, 9016 or 9020.
Status CopyMember(const char* file, int out, int64_t offset, int32_t* size) {
  int in = open(file, O_RDONLY | O_CLOEXEC);
  if (in < 0) return kStatusMissing;
  struct stat st;
  // A folder can be opened for reading, so the type has to be checked here.
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return kStatusMissing;
  }
  // The limit is on the member's end, not its size, because that end is the next member's offset
  // and must fit an int32. At offset 71 the largest member is 2,147,483,576 bytes.
  if (offset + static_cast<int64_t>(st.st_size) > INT32_MAX) {
    close(in);
    return kStatusLimit;
  }
  int64_t copied = 0;
  Status status = kStatusOk;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      status = kStatusFileFailed;
      break;
    }
    if (got == 0) break;
    // More bytes than fstat gave means that the file grew, and the limit checked above would no
    // longer hold.
    if (copied + got > st.st_size || !WriteFileAt(out, buffer, static_cast<size_t>(got), offset + copied)) {
      status = kStatusFileFailed;
      break;
    }
    copied += got;
  }
  close(in);
  // Fewer bytes mean that the file shrank during the copy.
  if (status == kStatusOk && copied != st.st_size) status = kStatusFileFailed;
  *size = static_cast<int32_t>(copied);
  return status;
}

}  // namespace

Status ReadArchiveTable(const char* path, ArchiveMemberVisit visit, void* context) {
  int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return RecordError(kStatusNoArchive);
  struct stat st;
  unsigned char countBytes[2];
  Status status = kStatusOk;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    status = kStatusNoArchive;
  } else if (!ReadFileAt(fd, countBytes, 2, 0)) {
    status = kStatusNoMember;
  } else {
    // Bytes FF FF become -1 here, which the next line refuses.
    int16_t count = static_cast<int16_t>(static_cast<uint16_t>(countBytes[0] | countBytes[1] << 8));
    if (count < 0) status = kStatusNoMember;
    for (int32_t i = 0; i < count && status == kStatusOk; ++i) {
      unsigned char entry[kArchiveEntryBytes];
      if (!ReadFileAt(fd, entry, sizeof entry, 2 + static_cast<int64_t>(kArchiveEntryBytes) * i)) {
        status = kStatusNoMember;
        break;
      }
      kwArchiveMember m;
      std::memcpy(m.name, entry, kArchiveNameBytes);
      m.offset = LittleEndianInt32At(entry + kArchiveNameBytes);
      m.size = LittleEndianInt32At(entry + kArchiveNameBytes + 4);
      // The sum is taken in 64 bits, since two large int32 values would overflow. A member may end
      // exactly at the file's end: offset 25 with size 1 fits a file of 26 bytes.
      if (!std::memchr(m.name, 0, kArchiveNameBytes) || m.offset < 0 || m.size < 0 ||
          static_cast<int64_t>(m.offset) + m.size > st.st_size) {
        status = kStatusNoMember;
        break;
      }
      if (visit && !visit(m, context)) break;
    }
  }
  close(fd);
  return status == kStatusOk ? status : RecordError(status);
}

Status WriteDataArchive(const char* path, const char* const* files, int32_t count, int32_t* failed) {
  int32_t dummy;
  if (!failed) failed = &dummy;
  *failed = -1;
  if (!path || count < 0 || (count > 0 && !files)) return RecordError(kStatusWrongObject);
  if (count > kArchiveMaxMembers) return RecordError(kStatusLimit);
  for (int32_t i = 0; i < count; ++i) {
    *failed = i;
    if (!files[i]) return RecordError(kStatusWrongObject);
    const char* name = MemberName(files[i]);
    size_t length = std::strlen(name);
    // 14 characters at most, leaving the fifteenth byte for the zero.
    if (length == 0 || length >= static_cast<size_t>(kArchiveNameBytes)) return RecordError(kStatusWrongObject);
    for (int32_t j = 0; j < i; ++j)
      if (strcasecmp(MemberName(files[j]), name) == 0) return RecordError(kStatusWrongObject);
  }
  *failed = -1;
  // The 16 extra bytes hold the suffix, whose X's mkstemp replaces in place.
  char temp[kHostPathChars + 16];
  int n = std::snprintf(temp, sizeof temp, "%s.XXXXXX", path);
  if (n < 0 || n >= static_cast<int>(sizeof temp)) return RecordError(kStatusWrongObject);
  int out = mkstemp(temp);
  if (out < 0) return RecordError(kStatusFileFailed);
  // The table last: the members' sizes are known once they are copied.
  int64_t at = 2 + static_cast<int64_t>(kArchiveEntryBytes) * count;
  Status status = kStatusOk;
  unsigned char countBytes[2] = {static_cast<unsigned char>(count & 0xFF), static_cast<unsigned char>(count >> 8)};
  if (!WriteFileAt(out, countBytes, 2, 0)) status = kStatusFileFailed;
  for (int32_t i = 0; i < count && status == kStatusOk; ++i) {
    int32_t size = 0;
    status = CopyMember(files[i], out, at, &size);
    if (status != kStatusOk) {
      *failed = i;
      break;
    }
    // Zeroed first, so the bytes after the name end and pad it.
    unsigned char entry[kArchiveEntryBytes] = {};
    std::memcpy(entry, MemberName(files[i]), std::strlen(MemberName(files[i])));
    PutInt32(entry + kArchiveNameBytes, static_cast<int32_t>(at));
    PutInt32(entry + kArchiveNameBytes + 4, size);
    if (!WriteFileAt(out, entry, sizeof entry, 2 + static_cast<int64_t>(kArchiveEntryBytes) * i))
      status = kStatusFileFailed;
    at += size;
  }
  if (status == kStatusOk) {
    // mkstemp makes the file private to its owner. The umask can only be read by setting it, so it
    // is put back at once; 022 gives mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(out, 0666 & ~mask) != 0) status = kStatusFileFailed;
  }
  // A late write error can first appear at close, so this comes before the rename.
  if (close(out) != 0 && status == kStatusOk) status = kStatusFileFailed;
  if (status == kStatusOk && rename(temp, path) != 0) status = kStatusFileFailed;
  if (status != kStatusOk) {
    unlink(temp);
    SetErrorMessageArgs(*failed >= 0 ? files[*failed] : path, nullptr, nullptr);
    return RecordError(status);
  }
  return kStatusOk;
}
