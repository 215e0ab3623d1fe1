// Hexadecimal text read from a stream into bytes.
#include "interp/stream/hexread.h"

#include "interp/stream/stream.h"

namespace {

int32_t HexReadDigit(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsHexSpace(int32_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

}  // namespace

int32_t StreamReadHex(StreamRecord* s, uint8_t* buffer, int32_t length, int32_t stop) {
  int32_t n = 0;
  int32_t high = -1;
  while (n < length) {
    if (high < 0) {
      while (n < length && s->count >= 4) {
        int32_t a = HexReadDigit(s->cursor[0]);
        int32_t b = HexReadDigit(s->cursor[1]);
        if (a < 0 || b < 0) break;
        buffer[n++] = static_cast<uint8_t>((a << 4) | b);
        s->cursor += 2;
        s->count -= 2;
      }
      if (n >= length) break;
    }
    int32_t c = StreamGetChar(s);
    if (c < 0) break;
    int32_t d = HexReadDigit(c);
    if (d < 0) {
      if (stop && !IsHexSpace(c)) {
        s->procs->UngetChar(c, s);
        break;
      }
      continue;
    }
    if (high < 0) {
      high = d;
    } else {
      buffer[n++] = static_cast<uint8_t>((high << 4) | d);
      high = -1;
    }
  }
  if (high >= 0) buffer[n++] = static_cast<uint8_t>(high << 4);
  return n;
}
