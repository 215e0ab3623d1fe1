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
  std::string bytes;
  size_t at = 0;
  bool failReads = false;
  int writesLeft = -1;  // writes that succeed before one fails; -1: all
};
