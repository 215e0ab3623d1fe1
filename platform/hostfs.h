// Host file services over POSIX: descriptors, file status, directory listing and path resolution.
#pragma once
#include <cstdint>

// Open modes of HostOpen.
enum : int32_t {
  kHostOpenRead = 0,
  kHostOpenWrite = 1,
  kHostOpenReadWrite = 2,
};
// Extra bits of HostOpen.
constexpr int32_t kHostOpenCreate = 0x10;    // create with permission 0666 when missing
constexpr int32_t kHostOpenTruncate = 0x20;  // cut an existing file to length 0

// Host error codes that callers tell apart (the C errno values).
enum : int32_t {
  kHostNoError = 0,
  kHostNoSuchFile = 2,
  kHostPermission = 13,
  kHostExists = 17,
  kHostIsDirectory = 21,
};

// A descriptor, or -1 with the host error code set (kHostIsDirectory for a
// folder).
int32_t HostOpen(const char* path, int32_t mode);
// Bytes read, 0 at the end, -1 on failure.
int32_t HostRead(int32_t fd, void* buffer, int32_t bytes);
// Bytes written (all of them unless the host failed), -1 when nothing was.
int32_t HostWrite(int32_t fd, const void* buffer, int32_t bytes);
// The new position (origin 0 start, 1 current, 2 end), or -1; -1 also when the
// position does not fit in 31 bits.
int32_t HostSeek(int32_t fd, int32_t offset, int32_t origin);
int32_t HostClose(int32_t fd);
bool HostIsTerminal(int32_t fd);
bool HostIsCharDevice(int32_t fd);

struct HostFileStatus {
  int64_t size;
  int64_t accessTime;  // seconds since 1970
  int64_t modifyTime;
  bool isDirectory;
};
// 0, or -1 with the host error code set.
int32_t HostStat(const char* path, HostFileStatus* out);
int32_t HostRemove(const char* path);
int32_t HostRename(const char* oldPath, const char* newPath);
// The permission bits a new file gets: 0666 less the process's umask.
uint32_t HostNewFileMode();
// Gives the file on the descriptor the permissions of the file at path when
// one is there, else those of a new file (files written under a private
// temporary name and renamed into place); -1 with the host error set when
// they cannot be set.
int32_t HostTakeModeOf(int32_t fd, const char* path);

// What a host error code means to callers.
enum : int32_t {
  kHostErrorMissing = 0,  // no such file, or a part of the path is not a folder
  kHostErrorRefused = 1,  // permission denied, exists, read-only, a folder, or no code
  kHostErrorOther = 2,
};
int32_t HostErrorClass(int32_t code);

// The code of the last failing call (0 after HostClearError).
int32_t HostLastError();
void HostClearError();
void HostSetError(int32_t code);

// Directory listing: null (host error set) when the folder cannot be listed.
struct HostDirectory;
HostDirectory* HostOpenDirectory(const char* path);
// The next entry's name ("." and ".." are left out), or null at the end.
// The text lives until the next call.
const char* HostNextEntry(HostDirectory* dir);
void HostCloseDirectory(HostDirectory* dir);

// Largest resolved path, its terminating zero included.
constexpr int32_t kHostPathSize = 4096;
// Writes the absolute path that path names, with every symbolic link and
// "." or ".." resolved, into out (kHostPathSize bytes). A path that does not
// exist yet resolves through its deepest existing folder; it fails (-1) when
// a missing part is "." or "..", when its first missing part is a dangling
// symbolic link, or when the result does not fit.
int32_t HostResolvePath(const char* path, char* out);

// Writes the folder that holds the running program into out (kHostPathSize
// bytes); "." when it cannot be found.
void HostProgramFolder(char* out);

void HostSleepMilliseconds(int32_t ms);
[[noreturn]] void HostExit(int32_t code);
