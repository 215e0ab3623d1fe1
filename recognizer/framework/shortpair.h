// A record of two 16-bit values and its stored form (4 bytes, little-endian).
#pragma once
#include <cstdint>

#include "recognizer/framework/datastream.h"

struct kwShortPair {
  void InitDefault() {
    first = 245;
    second = 95;
  }
  int16_t first = 0;
  int16_t second = 0;
};

// Each value as one 2-byte element, stopping at the first failure, whose
// status is returned; a failed read leaves the pair as it was.
Status WriteShortPair(kwDataStream& stream, const kwShortPair& pair);
Status ReadShortPair(kwDataStream& stream, kwShortPair* pair);
