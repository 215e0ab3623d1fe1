// Hexadecimal text read from a stream into bytes.
#pragma once
#include <cstdint>

struct StreamRecord;

// Decodes pairs of hexadecimal digits (first digit high) into buffer, at
// most length bytes. Stop 0 skips every other byte; stop 1 skips white space
// and ends at any other byte, which is pushed back. A lone last digit gives
// a byte with that digit high. Answers the bytes stored.
int32_t StreamReadHex(StreamRecord* s, uint8_t* buffer, int32_t length, int32_t stop);
