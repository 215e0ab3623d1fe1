// File tests, the file copy and free disk space.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recognizer/framework/hostservices/hostservices.h"

// An installed hook answers first and gets the path as it is, null included; UINT64_MAX stands for
// an unknown amount.
uint64_t GetDiskFreeBytes(const char* path) {
  if (HostGlobals().diskFree) return HostGlobals().diskFree(path);
  struct statvfs fs;
  if (!path || statvfs(path, &fs) != 0) return UINT64_MAX;
  // f_bavail counts units of f_frsize; both are widened first so that the product is worked out in
  // 64 bits.
  return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

void SetDiskFreeQuery(uint64_t (*query)(const char* path)) { HostGlobals().diskFree = query; }

bool TestFileExists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0;
}

bool TestFileReadable(const char* path) { return TestFileExists(path) && access(path, R_OK) == 0; }

bool TestFileWritable(const char* path) { return TestFileExists(path) && access(path, W_OK) == 0; }

// Writes a temporary file beside the target and renames it over newName at the end, so a copy that
// fails midway leaves an old target untouched.
Status CopyOneFile(const char* newName, const char* existingName) {
  if (!newName || !existingName) return kStatusFileFailed;
  if (strcasecmp(newName, existingName) == 0) return kStatusOk;
  char temp[kHostPathChars + 16];
  int n = std::snprintf(temp, sizeof temp, "%s.XXXXXX", newName);
  if (n < 0 || n >= static_cast<int>(sizeof temp)) return kStatusFileFailed;
  int in = open(existingName, O_RDONLY | O_CLOEXEC);
  if (in < 0) return kStatusFileFailed;
  struct stat st;
  // A folder can be opened for reading too, so the type is tested before a temporary file is made.
  int out = fstat(in, &st) == 0 && S_ISREG(st.st_mode) ? mkstemp(temp) : -1;
  if (out < 0) {
    close(in);
    return kStatusFileFailed;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    // write may take fewer bytes than asked; the loop goes on from the first unwritten one.
    for (ssize_t at = 0; at < got && ok;) {
      ssize_t put = write(out, buffer + at, static_cast<size_t>(got - at));
      if (put <= 0)
        ok = false;
      else
        at += put;
    }
    if (!ok) break;
  }
  close(in);
  // mkstemp makes the file 0600, so the source's permission bits are put on before the rename.
  if (ok) ok = fchmod(out, st.st_mode & 0777) == 0;
  // close can report a late write error, which has to stop the rename.
  if (close(out) != 0) ok = false;
  if (ok) ok = rename(temp, newName) == 0;
  if (!ok) unlink(temp);
  return ok ? kStatusOk : kStatusFileFailed;
}

bool IsWin32Executable(const char* path) {
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return false;
  unsigned char at[4], sign[4];
  bool ok = std::fseek(f, 60, SEEK_SET) == 0 && std::fread(at, 1, 4, f) == 4;
  if (ok) {
    // The four bytes at 60 are little-endian: 64, 0, 0, 0 give offset 64.
    long offset = static_cast<long>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24);
    ok = offset >= 0 && std::fseek(f, offset, SEEK_SET) == 0 && std::fread(sign, 1, 4, f) == 4 &&
         std::memcmp(sign, "PE\0\0", 4) == 0;
  }
  std::fclose(f);
  return ok;
}
