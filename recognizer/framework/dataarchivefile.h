// The data archive as a whole file (the form of dataarchive.h): writing one
// from member files and reading its table entry by entry.
#pragma once
#include <cstdint>

#include "recognizer/framework/dataarchive.h"
#include "recognizer/framework/status.h"

// The most members an archive's int16 count holds.
constexpr int32_t kArchiveMaxMembers = 32767;

struct kwArchiveMember {
  char name[kArchiveNameBytes];  // ended by a zero byte
  int32_t offset;
  int32_t size;
};

// Called for each table entry in order; false ends the walk.
using ArchiveMemberVisit = bool (*)(const kwArchiveMember& member, void* context);

// Reads the table of the archive file at path: -100 when every entry was
// read (or the visit ended the walk), 9040 when the file does not open,
// 9065 for a negative count, a table past the end of the file, an entry
// outside the file or a name without its zero byte (the entries before it
// have been visited).
Status ReadArchiveTable(const char* path, ArchiveMemberVisit visit, void* context);

// Writes an archive of the files to path: each file a member named by its
// file name (the part after the last "/", case kept), in the order given,
// placed after the table one after the other. The archive is written under
// a temporary name beside path and renamed into place, so that a failure
// leaves any older file as it was. -100; 9015 when a file does not open or
// is no regular file; 9019 for a member name empty or over 14 bytes, or the
// same as an earlier one without case; 9020 for more than 32,767 members or
// an archive over 2 GiB; 9016 when a file changes while it is read or the
// archive cannot be written. failed (when given) is the index of the file
// that failed, -1 when none did or the archive itself failed.
Status WriteDataArchive(const char* path, const char* const* files, int32_t count, int32_t* failed = nullptr);
