// The recognizers' read access to members of the data archive: a member
// opened by the name of its data file, read at an offset (negative: from
// its end) and closed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recognizer/framework/dataarchive.h"

// The member named like the file of path in the archive beside it; none when it cannot be had.
kwDataArchive* OpenDataFile(const char* path);
// count items of size bytes at offset within the member (offset < 0: offset + member size).
Status ReadDataFile(void* buffer, int32_t offset, size_t size, size_t count, kwDataArchive* member);
void CloseDataFile(kwDataArchive* member);
