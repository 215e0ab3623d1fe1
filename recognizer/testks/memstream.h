// A data stream over bytes in memory for the tests; a write or read can be made to fail.
#pragma once
#include <cstring>
#include <string>

#include "recognizer/framework/datastream.h"

class MemoryStream : public kwDataStream {
 public:
  Status Read(void* buffer, size_t elementSize, size_t count) override {
    size_t n = elementSize * count;
    if (failReads || at + n > bytes.size()) return 9017;
    std::memcpy(buffer, bytes.data() + at, n);
    at += n;
    return kStatusOk;
  }
  Status Write(const void* buffer, size_t elementSize, size_t count) override {
    if (writesLeft == 0) return 9016;
    if (writesLeft > 0) --writesLeft;
    bytes.append(static_cast<const char*>(buffer), elementSize * count);
    return kStatusOk;
  }
  // Reading, the position moves; writing, zero bytes stand for the skipped ones.
  Status Skip(int32_t n) override {
    if (n < 0) return 9016;
    if (writing) {
      if (writesLeft == 0) return 9016;
      bytes.append(static_cast<size_t>(n), '\0');
    } else {
      at += static_cast<size_t>(n);
    }
    return kStatusOk;
  }
  const char* StreamPath() override { return path.c_str(); }
  std::string bytes;
  std::string path;
  bool writing = true;  // a skip appends (false: it moves the read position)
  size_t at = 0;
  bool failReads = false;
  int writesLeft = -1;  // writes that succeed before one fails; -1: all
};
