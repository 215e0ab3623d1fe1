// CCITT fax coding (ITU-T T.4 and T.6): the parameters, the code tables and the row model the decoder and encoder share.
#pragma once
#include <cstdint>

namespace codecs {

struct CCITTParams {
  int32_t k = 0;  // < 0 two-dimensional (T.6), 0 one-dimensional, > 0 mixed
  int32_t endOfLine = 0;         // an end-of-line code before every row
  int32_t encodedByteAlign = 0;  // rows (their end-of-line codes) end on byte boundaries
  int32_t columns = 1728;        // 1 to 62000
  int32_t rows = 0;              // 0 to 1000000; 0: not known
  int32_t endOfBlock = 1;        // the data end with the end-of-block codes
  int32_t blackIs1 = 0;          // 1 bits are black (else 0 bits)
  int32_t damagedRowsBeforeError = 0;  // 0 to 1000000
  int32_t uncompressed = 0;            // accepted, never used when encoding
};

// Columns 1 to 62000, Rows 0 to 1000000, DamagedRowsBeforeError 0 to 1000000.
bool CCITTParamsInRange(const CCITTParams& p);

namespace fax {

enum : int16_t {
  kModePass = 0,
  kModeHorizontal = 1,
  kModeV0 = 2,  // vertical modes: kModeV0 + 3 + offset, offsets -3 to 3
  kModeUncompressed = 9,
  kRunUncompressed = 3000,  // the one-dimensional extension code
};

constexpr int32_t kLongestCode = 13;
constexpr int32_t kCodeSlots = 1 << (kLongestCode + 1);

// Decoding tables indexed by (1 << length) | code, -1 where no code ends;
// encoding: code bits and length by run (0 to 63) and make-up (64 to 2560,
// by run / 64), and by mode.
struct Tables {
  int16_t white[kCodeSlots];
  int16_t black[kCodeSlots];
  int16_t modes[kCodeSlots];
  uint16_t termBits[2][64];
  uint8_t termLength[2][64];
  uint16_t makeupBits[2][41];
  uint8_t makeupLength[2][41];
  uint16_t modeBits[10];
  uint8_t modeLength[10];
};
// Built at compile time from the published code lists.
extern const Tables kTables;

// A row is its list of changing positions (the colour changes there, starting
// from white), ended by two sentinels at Columns.
struct Row {
  int32_t* at;
  int32_t count;
};

inline void RowClear(Row* r, int32_t columns) {
  r->count = 0;
  r->at[0] = r->at[1] = columns;
}

// b1: the first change of the reference row right of a0 to the colour
// opposite a0's; answers its index.
inline int32_t FindB1(const Row* ref, int32_t a0, int32_t colour, int32_t* hint) {
  int32_t i = *hint;
  while (i > 0 && ref->at[i - 1] > a0) --i;
  while (i < ref->count && (ref->at[i] <= a0 || (i & 1) != colour)) ++i;
  *hint = i;
  return i;
}

inline int32_t RefAt(const Row* ref, int32_t i, int32_t columns) { return i < ref->count ? ref->at[i] : columns; }

// Bytes of a change list for the columns: Columns + 10 entries.
inline int32_t RowListBytes(int32_t columns) { return 4 * (columns + 10); }

}  // namespace fax

}  // namespace codecs
