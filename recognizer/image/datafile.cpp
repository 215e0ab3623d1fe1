// Data-file access over the archive.
#include "recognizer/image/datafile.h"

kwDataArchive* OpenDataFile(const char* path) {
  kwDataArchive* member = new (PoolGlobals().ksPool) kwDataArchive;
  if (!member) {
    RecordError(kStatusNoMemory);
    return nullptr;
  }
  member->Open(path);
  // Construction and opening both report through the construction status. A member that failed
  // goes back to its pool here, so a caller given null has nothing to close.
  if (TakeConstructionStatus() != kStatusOk) {
    PoolDelete(member);
    return nullptr;
  }
  return member;
}

Status ReadDataFile(void* buffer, int32_t offset, size_t size, size_t count, kwDataArchive* member) {
  if (!member || !buffer) return RecordError(kStatusWrongObject);
  // The sum is made in 64 bits so it cannot overflow before the range check. In a 10-byte member,
  // -4 becomes 6, while -11 becomes -1 and is refused.
  int64_t at = offset < 0 ? static_cast<int64_t>(offset) + member->MemberSize() : offset;
  if (at < 0 || at > INT32_MAX) return RecordError(kStatusNoMember);
  Status st = member->Seek(static_cast<int32_t>(at));
  if (st != kStatusOk) return st;
  return member->Read(buffer, size, count);
}

void CloseDataFile(kwDataArchive* member) {
  if (member) PoolDelete(member);
}
