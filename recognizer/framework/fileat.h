// Reads and writes of whole byte ranges at a file offset, through short
// transfers and interruptions.
#pragma once
#include <cstddef>
#include <cstdint>

// Every byte asked at the offset, or false (end of file or an error).
bool ReadFileAt(int fd, void* buffer, size_t n, int64_t offset);
// Every byte given at the offset, or false.
bool WriteFileAt(int fd, const void* buffer, size_t n, int64_t offset);
