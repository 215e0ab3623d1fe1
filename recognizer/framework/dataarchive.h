// The recognizers' data archive "scrivserve.db" beside a named data file:
// an int16 member count, then per member 15 bytes of name (ended by a zero
// byte), an int32 offset and an int32 size, all little-endian; the members'
// bytes follow. A member is found by name without case and read as a file
// of its own, never past its end.
#pragma once
#include <cstdint>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"

constexpr const char* kArchiveName = "scrivserve.db";
constexpr int32_t kArchiveEntryBytes = 23;
constexpr int32_t kArchiveNameBytes = 15;

class kwDataArchive {
 public:
  kwDataArchive() = default;
  ~kwDataArchive() { Close(); }
  kwDataArchive(const kwDataArchive&) = delete;
  kwDataArchive& operator=(const kwDataArchive&) = delete;

  // Opens the archive in the folder of dataFilePath and finds the member
  // named like its file name; the result goes to ConstructionStatus: -100,
  // 9040 without archive, 9065 without member or for a bad table entry.
  void Open(const char* dataFilePath);
  // size x count bytes from the read position; 9065 when they run past the member.
  Status Read(void* buffer, size_t size, size_t count);
  // 9065 for a position outside the member.
  Status Seek(int32_t position);
  void Close();

  int32_t MemberSize() const { return memberSize_; }
  int32_t Position() const { return position_; }
  bool IsOpen() const { return fd_ >= 0; }
  const char* ArchivePath() const { return path_; }

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  Status Fail(Status code);
  Status FindMember(const char* member);

  int fd_ = -1;
  int32_t memberSize_ = 0;
  int32_t position_ = 0;
  int64_t memberOffset_ = 0;
  char path_[kHostPathChars] = {};
};
