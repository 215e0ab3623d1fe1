// The CFF standard strings, predefined charsets and the Standard and Expert encodings
// (generated: cffstandard.cpp).
#pragma once
#include <cstdint>

constexpr int32_t kCFFStandardStringCount = 391;
extern const char* const kCFFStandardStrings[kCFFStandardStringCount];
// Predefined charsets 0, 1 and 2 as SIDs, ".notdef" left out.
extern const uint16_t kCFFCharsetISOAdobe[228];
extern const uint16_t kCFFCharsetExpert[165];
extern const uint16_t kCFFCharsetExpertSubset[86];
// The SID of each code of the predefined Standard encoding (0: not encoded).
extern const uint16_t kCFFStandardEncoding[256];
// The same for the predefined Expert encoding.
extern const uint16_t kCFFExpertEncoding[256];
