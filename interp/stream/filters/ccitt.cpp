// CCITT fax filters: ITU-T T.4 one- and two-dimensional and T.6 coding of bilevel rows.
#include "interp/stream/filters/ccitt.h"

#include "interp/base/bytes.h"
#include "interp/base/errors.h"

namespace {

// --- code tables -------------------------------------------------------------------------

struct FaxCode {
  int16_t value;
  const char* bits;
};

const FaxCode kWhiteCodes[] = {
    {0, "00110101"},   {1, "000111"},     {2, "0111"},       {3, "1000"},       {4, "1011"},
    {5, "1100"},       {6, "1110"},       {7, "1111"},       {8, "10011"},      {9, "10100"},
    {10, "00111"},     {11, "01000"},     {12, "001000"},    {13, "000011"},    {14, "110100"},
    {15, "110101"},    {16, "101010"},    {17, "101011"},    {18, "0100111"},   {19, "0001100"},
    {20, "0001000"},   {21, "0010111"},   {22, "0000011"},   {23, "0000100"},   {24, "0101000"},
    {25, "0101011"},   {26, "0010011"},   {27, "0100100"},   {28, "0011000"},   {29, "00000010"},
    {30, "00000011"},  {31, "00011010"},  {32, "00011011"},  {33, "00010010"},  {34, "00010011"},
    {35, "00010100"},  {36, "00010101"},  {37, "00010110"},  {38, "00010111"},  {39, "00101000"},
    {40, "00101001"},  {41, "00101010"},  {42, "00101011"},  {43, "00101100"},  {44, "00101101"},
    {45, "00000100"},  {46, "00000101"},  {47, "00001010"},  {48, "00001011"},  {49, "01010010"},
    {50, "01010011"},  {51, "01010100"},  {52, "01010101"},  {53, "00100100"},  {54, "00100101"},
    {55, "01011000"},  {56, "01011001"},  {57, "01011010"},  {58, "01011011"},  {59, "01001010"},
    {60, "01001011"},  {61, "00110010"},  {62, "00110011"},  {63, "00110100"},  {64, "11011"},
    {128, "10010"},    {192, "010111"},   {256, "0110111"},  {320, "00110110"}, {384, "00110111"},
    {448, "01100100"}, {512, "01100101"}, {576, "01101000"}, {640, "01100111"}, {704, "011001100"},
    {768, "011001101"}, {832, "011010010"}, {896, "011010011"}, {960, "011010100"}, {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"},
    {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"}, {1664, "011000"},
    {1728, "010011011"},
};

const FaxCode kBlackCodes[] = {
    {0, "0000110111"},    {1, "010"},           {2, "11"},            {3, "10"},
    {4, "011"},           {5, "0011"},          {6, "0010"},          {7, "00011"},
    {8, "000101"},        {9, "000100"},        {10, "0000100"},      {11, "0000101"},
    {12, "0000111"},      {13, "00000100"},     {14, "00000111"},     {15, "000011000"},
    {16, "0000010111"},   {17, "0000011000"},   {18, "0000001000"},   {19, "00001100111"},
    {20, "00001101000"},  {21, "00001101100"},  {22, "00000110111"},  {23, "00000101000"},
    {24, "00000010111"},  {25, "00000011000"},  {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
    {64, "0000001111"},   {128, "000011001000"}, {192, "000011001001"}, {256, "000001011011"},
    {320, "000000110011"}, {384, "000000110100"}, {448, "000000110101"}, {512, "0000001101100"},
    {576, "0000001101101"}, {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"},
    {832, "0000001001101"}, {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"},
    {1344, "0000001010011"}, {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// Make-up codes shared by both colours.
const FaxCode kExtendedCodes[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

enum : int16_t {
  kModePass = 0,
  kModeHorizontal = 1,
  kModeV0 = 2,  // vertical modes: kModeV0 + 3 + offset, offsets -3 to 3
  kModeUncompressed = 9,
  kRunUncompressed = 3000,  // the one-dimensional extension code
};

const FaxCode kModeCodes[] = {
    {kModePass, "0001"}, {kModeHorizontal, "001"}, {kModeV0 + 3 + 0, "1"},     {kModeV0 + 3 + 1, "011"},
    {kModeV0 + 3 + 2, "000011"}, {kModeV0 + 3 + 3, "0000011"}, {kModeV0 + 3 - 1, "010"},
    {kModeV0 + 3 - 2, "000010"}, {kModeV0 + 3 - 3, "0000010"}, {kModeUncompressed, "0000001111"},
};

constexpr int32_t kLongestCode = 13;
constexpr int32_t kCodeSlots = 1 << (kLongestCode + 1);

// Decoding tables indexed by (1 << length) | code; -1 where no code ends.
struct FaxTables {
  bool ready;
  int16_t white[kCodeSlots];
  int16_t black[kCodeSlots];
  int16_t modes[kCodeSlots];
  // Encoding: code bits and length by run (0-63) and make-up (64-2560 / 64).
  uint16_t termBits[2][64];
  uint8_t termLength[2][64];
  uint16_t makeupBits[2][41];
  uint8_t makeupLength[2][41];
  uint16_t modeBits[10];
  uint8_t modeLength[10];
};
FaxTables g_fax;

int32_t CodeOf(const char* bits, int32_t* length) {
  int32_t code = 0;
  int32_t n = 0;
  for (; bits[n]; ++n) code = code << 1 | (bits[n] - '0');
  *length = n;
  return code;
}

void AddCodes(int16_t* table, int32_t colour, const FaxCode* codes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t n = 0;
    int32_t code = CodeOf(codes[i].bits, &n);
    table[(1 << n) | code] = codes[i].value;
    int32_t v = codes[i].value;
    if (colour < 0) continue;
    if (v < 64) {
      g_fax.termBits[colour][v] = static_cast<uint16_t>(code);
      g_fax.termLength[colour][v] = static_cast<uint8_t>(n);
    } else {
      g_fax.makeupBits[colour][v / 64] = static_cast<uint16_t>(code);
      g_fax.makeupLength[colour][v / 64] = static_cast<uint8_t>(n);
    }
  }
}

void BuildFaxTables() {
  if (g_fax.ready) return;
  for (int32_t i = 0; i < kCodeSlots; ++i) g_fax.white[i] = g_fax.black[i] = g_fax.modes[i] = -1;
  AddCodes(g_fax.white, 0, kWhiteCodes, sizeof kWhiteCodes / sizeof kWhiteCodes[0]);
  AddCodes(g_fax.black, 1, kBlackCodes, sizeof kBlackCodes / sizeof kBlackCodes[0]);
  for (int32_t c = 0; c < 2; ++c) {
    AddCodes(c ? g_fax.black : g_fax.white, c, kExtendedCodes, sizeof kExtendedCodes / sizeof kExtendedCodes[0]);
  }
  g_fax.white[(1 << 12) | 0xF] = kRunUncompressed;  // 000000001111
  g_fax.black[(1 << 12) | 0xF] = kRunUncompressed;
  for (const FaxCode& m : kModeCodes) {
    int32_t n = 0;
    int32_t code = CodeOf(m.bits, &n);
    g_fax.modes[(1 << n) | code] = m.value;
    g_fax.modeBits[m.value] = static_cast<uint16_t>(code);
    g_fax.modeLength[m.value] = static_cast<uint8_t>(n);
  }
  g_fax.ready = true;
}

// --- bit input ---------------------------------------------------------------------------

// Past the source's end the input reads as zero bits ("virtual" bits).
struct FaxInput {
  StreamRecord* stream;
  uint64_t accumulator;
  int32_t bits;      // held, virtual ones included
  int32_t virtualBits;
  int32_t handback;  // whole bytes taken from the stream's current window
  int32_t ended;
  int32_t overrun;   // a code ran past the end of the source
};

void FaxEnsure(FaxInput* in, int32_t n) {
  while (in->bits < n) {
    int32_t c = -1;
    if (!in->ended) {
      StreamRecord* s = in->stream;
      if (s->count > 0) {
        c = StreamGetChar(s);
        ++in->handback;
      } else {
        c = StreamGetChar(s);
        if (c >= 0) in->handback = (s->cursor > s->base && s->count >= 0 && s->cursor[-1] == c) ? 1 : 0;
      }
      if (c < 0) in->ended = 1;
    }
    in->accumulator = in->accumulator << 8 | static_cast<uint32_t>(c < 0 ? 0 : c);
    in->bits += 8;
    if (c < 0) in->virtualBits += 8;
  }
}

int32_t FaxPeek(FaxInput* in, int32_t n) {
  FaxEnsure(in, n);
  return static_cast<int32_t>((in->accumulator >> (in->bits - n)) & ((uint64_t(1) << n) - 1));
}

void FaxSkip(FaxInput* in, int32_t n) {
  FaxEnsure(in, n);
  in->bits -= n;
  if (in->bits < in->virtualBits) {
    in->overrun = 1;
    in->virtualBits = in->bits;
  }
}

int32_t FaxBit(FaxInput* in) {
  int32_t b = FaxPeek(in, 1);
  FaxSkip(in, 1);
  return b;
}

int32_t RealBits(const FaxInput* in) { return in->bits - in->virtualBits; }
void FaxAlign(FaxInput* in) {
  int32_t drop = RealBits(in) % 8;
  if (drop) FaxSkip(in, drop);
}

// Gives whole unused bytes back to the stream.
int32_t FaxGiveBack(FaxInput* in) {
  in->accumulator >>= in->virtualBits;
  in->bits -= in->virtualBits;
  in->virtualBits = 0;
  BitSource b{in->stream, static_cast<uint32_t>(in->accumulator), in->bits, in->handback};
  int32_t r = in->bits >= 8 ? BitSourceGiveBack(&b) : 0;
  in->accumulator = b.accumulator;
  in->bits = b.bits;
  in->handback = 0;
  return r;
}

// Reads one code of the table; -1 when none matches within 13 bits.
int32_t ReadCode(FaxInput* in, const int16_t* table) {
  int32_t code = 0;
  for (int32_t n = 1; n <= kLongestCode; ++n) {
    code = code << 1 | (FaxPeek(in, n) & 1);
    int16_t v = table[(1 << n) | code];
    if (v >= 0) {
      FaxSkip(in, n);
      return v;
    }
  }
  return -1;
}

// --- rows ------------------------------------------------------------------------------------

// A row is its list of changing positions (the colour changes there, starting
// from white), ended by two sentinels at Columns.
struct FaxRow {
  int32_t* at;
  int32_t count;
};

void RowClear(FaxRow* r, int32_t columns) {
  r->count = 0;
  r->at[0] = r->at[1] = columns;
}

// Builds a row as runs of pixels are appended.
struct RowBuilder {
  FaxRow* row;
  int32_t columns;
  int32_t a0;      // -1 before the first pixel
  int32_t colour;  // of the pixels from a0 on: 0 white, 1 black
  bool bad;
};

void Change(RowBuilder* b, int32_t at) {
  if (b->row->count >= b->columns + 4) {
    b->bad = true;
    return;
  }
  b->row->at[b->row->count++] = at;
}

// n pixels of the colour; changes the colour first when it differs.
void Emit(RowBuilder* b, int32_t colour, int32_t n) {
  int32_t pos = b->a0 < 0 ? 0 : b->a0;
  if (n < 0 || pos + n > b->columns) {
    b->bad = true;
    return;
  }
  if (n == 0 && b->a0 >= 0) {
    if (colour != b->colour) {
      Change(b, pos);
      b->colour = colour;
    }
    return;
  }
  if (colour != b->colour) {
    Change(b, pos);
    b->colour = colour;
  }
  b->a0 = pos + n;
}

// n pixels of the colour; nothing when n is 0.
void EmitPixels(RowBuilder* b, int32_t colour, int32_t n) {
  if (n > 0) Emit(b, colour, n);
}

// Removes empty runs and changes at the end; the sentinels follow.
void RowFinish(FaxRow* r, int32_t columns) {
  int32_t k = 0;
  for (int32_t i = 0; i < r->count; ++i) {
    if (r->at[i] >= columns) break;
    if (k > 0 && r->at[k - 1] == r->at[i]) {
      --k;
      continue;
    }
    r->at[k++] = r->at[i];
  }
  r->count = k;
  r->at[k] = r->at[k + 1] = columns;
}

// b1: the first change of the reference row right of a0 to the colour
// opposite a0's; answers its index.
int32_t FindB1(const FaxRow* ref, int32_t a0, int32_t colour, int32_t* hint) {
  int32_t i = *hint;
  while (i > 0 && ref->at[i - 1] > a0) --i;
  while (i < ref->count && (ref->at[i] <= a0 || (i & 1) != colour)) ++i;
  *hint = i;
  return i;
}

int32_t RefAt(const FaxRow* ref, int32_t i, int32_t columns) { return i < ref->count ? ref->at[i] : columns; }

// --- decoder -----------------------------------------------------------------------------------

struct FaxDecodeState {
  CCITTParams p;
  FaxInput in;
  int32_t rowBytes;
  int32_t rowsDone;
  int32_t damagedRun;    // consecutive damaged rows
  int32_t damagedTotal;
  int32_t lastDamaged;
  int32_t errorBit;
  int32_t pendingTag;    // tag bit read with the end-of-line code, -1 none
  FaxRow ref, cur;
  uint8_t* row;          // one row plus room, one byte before it
};

// Uncompressed mode: pixels until the exit code; false when damaged.
bool DecodeUncompressed(FaxInput* in, RowBuilder* b) {
  for (;;) {
    int32_t zeros = 0;
    while (zeros <= 10 && FaxPeek(in, 1) == 0) {
      FaxSkip(in, 1);
      ++zeros;
    }
    if (zeros > 10 || in->overrun) return false;
    FaxSkip(in, 1);
    if (zeros <= 4) {
      EmitPixels(b, 0, zeros);
      EmitPixels(b, 1, 1);
    } else if (zeros == 5) {
      EmitPixels(b, 0, 5);
    } else {
      EmitPixels(b, 0, zeros - 6);
      int32_t colour = FaxBit(in);
      if (b->a0 < 0) b->a0 = 0;
      Emit(b, colour, 0);
      return !b->bad && !in->overrun;
    }
    if (b->bad) return false;
  }
}

// One run: make-up codes and a terminating code; -1 when damaged, -2 for
// the uncompressed-mode entry.
int32_t ReadRun(FaxInput* in, int32_t colour) {
  const int16_t* table = colour ? g_fax.black : g_fax.white;
  int32_t total = 0;
  for (;;) {
    if (FaxPeek(in, 8) == 0 && FaxPeek(in, 12) != 0xF) return -1;  // an end-of-line code
    int32_t v = ReadCode(in, table);
    if (v < 0 || in->overrun) return -1;
    if (v == kRunUncompressed) return total == 0 ? -2 : -1;
    total += v;
    if (v < 64) return total;
    if (total > 1000000) return -1;
  }
}

bool Decode1D(FaxDecodeState* st, RowBuilder* b) {
  int32_t colour = 0;
  b->a0 = 0;
  while (b->a0 < st->p.columns) {
    int32_t run = ReadRun(&st->in, colour);
    if (run == -2) {
      if (!DecodeUncompressed(&st->in, b)) return false;
      colour = b->colour;
      continue;
    }
    if (run < 0) return false;
    Emit(b, colour, run);
    if (b->bad) return false;
    colour ^= 1;
  }
  return b->a0 == st->p.columns;
}

bool Decode2D(FaxDecodeState* st, RowBuilder* b) {
  const int32_t columns = st->p.columns;
  int32_t hint = 0;
  b->a0 = -1;
  while (b->a0 < columns) {
    FaxInput* in = &st->in;
    if (FaxPeek(in, 8) == 0) return false;  // an end-of-line code inside the row
    int32_t mode = ReadCode(in, g_fax.modes);
    if (mode < 0 || in->overrun) return false;
    int32_t i = FindB1(&st->ref, b->a0, b->colour, &hint);
    int32_t b1 = RefAt(&st->ref, i, columns);
    int32_t b2 = RefAt(&st->ref, i + 1, columns);
    if (mode == kModePass) {
      if (b2 <= b->a0) return false;
      Emit(b, b->colour, b2 - (b->a0 < 0 ? 0 : b->a0));
    } else if (mode == kModeHorizontal) {
      int32_t r1 = ReadRun(in, b->colour);
      if (r1 < 0) return false;
      int32_t first = b->colour;
      Emit(b, first, r1);
      int32_t r2 = ReadRun(in, first ^ 1);
      if (r2 < 0) return false;
      Emit(b, first ^ 1, r2);
      if (b->bad) return false;
      if (b->a0 < 0) b->a0 = 0;
      Emit(b, first, 0);
    } else if (mode == kModeUncompressed) {
      if (!DecodeUncompressed(in, b)) return false;
    } else {
      int32_t a1 = b1 + (mode - kModeV0 - 3);
      int32_t from = b->a0 < 0 ? 0 : b->a0;
      if (a1 < from || (a1 == from && b->a0 >= 0) || a1 > columns) return false;
      Emit(b, b->colour, a1 - from);
      if (b->a0 < 0) b->a0 = 0;
      Emit(b, b->colour ^ 1, 0);
    }
    if (b->bad) return false;
  }
  return b->a0 == columns;
}

void SetBits(uint8_t* out, int32_t from, int32_t to, bool one) {
  for (int32_t x = from; x < to;) {
    if ((x & 7) == 0 && to - x >= 8) {
      out[x >> 3] = one ? 0xFF : 0x00;
      x += 8;
    } else {
      uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
      out[x >> 3] = static_cast<uint8_t>(one ? out[x >> 3] | m : out[x >> 3] & ~m);
      ++x;
    }
  }
}

// White runs lie before the first change and between the odd and even ones.
void PackRow(const FaxRow* r, int32_t columns, bool blackIs1, uint8_t* out, int32_t rowBytes) {
  FillBytes(out, rowBytes, blackIs1 ? 0xFF : 0x00);
  for (int32_t i = -1; i < r->count; i += 2) {
    int32_t from = i < 0 ? 0 : r->at[i];
    int32_t to = i + 1 < r->count ? r->at[i + 1] : columns;
    SetBits(out, from, to, !blackIs1);
  }
  int32_t pad = rowBytes * 8 - columns;
  if (pad > 0) out[rowBytes - 1] &= static_cast<uint8_t>(0xFF << pad);
}

int32_t BitAt(const FaxInput* in, int32_t k) { return static_cast<int32_t>((in->accumulator >> (in->bits - 1 - k)) & 1); }

// Counts the zero bits that come next (at most 40) without taking them;
// *ended tells that only zeros were left before the source's end.
int32_t LeadingZeros(FaxInput* in, bool* ended) {
  int32_t zeros = 0;
  *ended = false;
  while (zeros < 40) {
    FaxEnsure(in, zeros + 1);
    if (RealBits(in) < zeros + 1) {
      *ended = true;
      break;
    }
    if (BitAt(in, zeros)) break;
    ++zeros;
  }
  return zeros;
}

// Looks for end-of-line codes in front of a row (`count` of them already
// taken). Answers 1 when the data ends, 0 to decode the row, -1 when the row
// is damaged.
int32_t ReadEndOfLines(FaxDecodeState* st, int32_t count) {
  FaxInput* in = &st->in;
  const CCITTParams& p = st->p;
  st->pendingTag = -1;
  bool ended = false;
  if (count > 0 && p.k > 0) {
    if (FaxBit(in) == 0) return -1;
    st->pendingTag = 1;
  }
  for (;;) {
    int32_t zeros = LeadingZeros(in, &ended);
    if (ended || zeros < 11 || zeros >= 40) break;
    FaxSkip(in, zeros + 1);
    ++count;
    if (p.k > 0) {
      int32_t tag = FaxBit(in);
      st->pendingTag = tag;
      if (tag == 0) return 0;
    }
    if (count == (p.k < 0 ? 2 : 6)) return 1;
  }
  if (ended || (in->stream->flags & kStreamError)) {
    if (!p.endOfBlock || p.damagedRowsBeforeError > 0) return 1;
    return -1;
  }
  if (count >= 3 && p.damagedRowsBeforeError > 0) return 1;
  if (count >= 2) return -1;
  if (count == 0 && p.endOfLine) return -1;
  return 0;
}

// Takes the input up to and including the next end-of-line code; false at
// the source's end.
bool Resynchronise(FaxInput* in) {
  int32_t zeros = 0;
  for (;;) {
    FaxEnsure(in, 1);
    if (RealBits(in) < 1) return false;
    int32_t b = FaxBit(in);
    if (b == 1 && zeros >= 11) return true;
    zeros = b ? 0 : zeros + 1;
  }
}

int32_t FaxDecodeEnd(StreamRecord* s, FaxDecodeState* st) {
  FaxGiveBack(&st->in);
  s->base = st->row;
  s->count = 0;
  if (st->errorBit) s->flags |= kStreamError;
  else s->flags |= kStreamEOF;
  return FilterDeliver(s);
}

int32_t FaxDecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  FaxDecodeState* st = FilterState<FaxDecodeState>(s);
  const CCITTParams& p = st->p;
  FaxInput* in = &st->in;
  in->stream = FilterSource(s);
  if (f->endOfData || st->errorBit || (s->flags & kStreamError)) return FaxDecodeEnd(s, st);
  if (p.rows > 0 && st->rowsDone >= p.rows) {
    f->endOfData = 1;
    return FaxDecodeEnd(s, st);
  }
  in->overrun = 0;
  if (p.encodedByteAlign && !p.endOfLine) FaxAlign(in);
  bool damaged = false;
  bool twoD = p.k < 0;
  int32_t taken = 0;
  if (st->lastDamaged) {
    if (p.k < 0) {
      st->errorBit = 1;
      return FaxDecodeEnd(s, st);
    }
    if (!Resynchronise(in)) {
      f->endOfData = 1;
      return FaxDecodeEnd(s, st);
    }
    taken = 1;
  }
  int32_t e = ReadEndOfLines(st, taken);
  if (e == 1) {
    f->endOfData = 1;
    return FaxDecodeEnd(s, st);
  }
  if (e < 0) damaged = true;
  if (!damaged && p.k > 0) {
    int32_t tag = st->pendingTag >= 0 ? st->pendingTag : FaxBit(in);
    twoD = tag == 0;
  }
  RowBuilder b{&st->cur, p.columns, 0, 0, false};
  RowClear(&st->cur, p.columns);
  if (!damaged) damaged = !(twoD ? Decode2D(st, &b) : Decode1D(st, &b));
  if (!damaged) {
    RowFinish(&st->cur, p.columns);
    st->damagedRun = 0;
    st->lastDamaged = 0;
    PackRow(&st->cur, p.columns, p.blackIs1 != 0, st->row, st->rowBytes);
    FaxRow t = st->ref;
    st->ref = st->cur;
    st->cur = t;
  } else {
    ++st->damagedRun;
    ++st->damagedTotal;
    st->lastDamaged = 1;
    if (p.damagedRowsBeforeError >= st->damagedTotal && p.k >= 0 && p.endOfLine) {
      if (st->damagedRun > 1) RowClear(&st->ref, p.columns);
      PackRow(&st->ref, p.columns, p.blackIs1 != 0, st->row, st->rowBytes);
    } else {
      st->errorBit = 1;
      return FaxDecodeEnd(s, st);
    }
  }
  ++st->rowsDone;
  // An end-of-block sequence right after the last of Rows rows belongs to the
  // data, so that what follows it in the source is read as it stands.
  if (p.rows > 0 && st->rowsDone >= p.rows && p.endOfBlock) (void)ReadEndOfLines(st, 0);
  if (FaxGiveBack(in) < 0) st->errorBit = 1;
  s->base = st->row;
  s->count = st->rowBytes;
  return FilterDeliver(s);
}

int32_t FaxDecodeReset(StreamRecord* s) {
  FaxDecodeState* st = FilterState<FaxDecodeState>(s);
  FilterOf(s)->endOfData = 0;
  st->rowsDone = st->damagedRun = st->damagedTotal = st->lastDamaged = st->errorBit = 0;
  RowClear(&st->ref, st->p.columns);
  s->base = s->cursor = st->row;
  s->count = 0;
  return 0;
}

int32_t FaxDecodeClose(StreamRecord* s) {
  FaxDecodeState* st = FilterState<FaxDecodeState>(s);
  st->in.stream = FilterSource(s);
  FaxGiveBack(&st->in);
  return FilterClose(s);
}

const StreamProcs kFaxDecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = FaxDecodeFill,
        .Close = FaxDecodeClose,
        .Reset = FaxDecodeReset,
        .name = "!CCITTFaxDecodeFilter",
    },
    kDecodeFilterProcs);

// --- encoder -----------------------------------------------------------------------------------

struct FaxCodeList {
  uint32_t* codes;  // code << 8 | length
  int32_t count;
  int32_t bits;
};

struct FaxEncodeState {
  CCITTParams p;
  int32_t rowBytes;
  int32_t rowsDone;
  int32_t twoDSinceOneD;  // two-dimensional rows since the last one-dimensional one
  uint64_t bitBuffer;
  int32_t bitCount;
  FaxRow ref, cur;
  FaxCodeList list1, list2;
  uint8_t* row;
};

void ListAdd(FaxCodeList* l, uint32_t code, int32_t length) {
  l->codes[l->count++] = code << 8 | static_cast<uint32_t>(length);
  l->bits += length;
}

void ListRun(FaxCodeList* l, int32_t colour, int32_t run) {
  while (run > 2560) {
    ListAdd(l, g_fax.makeupBits[colour][40], g_fax.makeupLength[colour][40]);
    run -= 2560;
  }
  if (run >= 64) {
    ListAdd(l, g_fax.makeupBits[colour][run / 64], g_fax.makeupLength[colour][run / 64]);
    run %= 64;
  }
  ListAdd(l, g_fax.termBits[colour][run], g_fax.termLength[colour][run]);
}

void ListMode(FaxCodeList* l, int32_t mode) { ListAdd(l, g_fax.modeBits[mode], g_fax.modeLength[mode]); }

void PutBits(StreamRecord* s, FaxEncodeState* st, uint32_t code, int32_t length) {
  st->bitBuffer = st->bitBuffer << length | code;
  st->bitCount += length;
  while (st->bitCount >= 8) {
    st->bitCount -= 8;
    FilterPut(s, static_cast<int32_t>((st->bitBuffer >> st->bitCount) & 0xFF));
  }
}

// Zero fill so that the next code (of `ahead` bits) ends on a byte boundary.
void PutAlignment(StreamRecord* s, FaxEncodeState* st, int32_t ahead) {
  int32_t fill = (8 - (st->bitCount + ahead) % 8) % 8;
  if (fill) PutBits(s, st, 0, fill);
}

void RowFromBytes(FaxEncodeState* st) {
  const int32_t columns = st->p.columns;
  FaxRow* r = &st->cur;
  r->count = 0;
  int32_t colour = 0;
  for (int32_t x = 0; x < columns; ++x) {
    int32_t bit = (st->row[x >> 3] >> (7 - (x & 7))) & 1;
    int32_t black = st->p.blackIs1 ? bit : bit ^ 1;
    if (black != colour) {
      r->at[r->count++] = x;
      colour = black;
    }
  }
  r->at[r->count] = r->at[r->count + 1] = columns;
}

void Code1D(FaxEncodeState* st, FaxCodeList* l) {
  int32_t start = 0;
  for (int32_t i = 0;; ++i) {
    int32_t end = i < st->cur.count ? st->cur.at[i] : st->p.columns;
    ListRun(l, i & 1, end - start);
    start = end;
    if (i >= st->cur.count) break;
  }
}

void Code2D(FaxEncodeState* st, FaxCodeList* l) {
  const int32_t columns = st->p.columns;
  const FaxRow* cur = &st->cur;
  int32_t a0 = -1;
  int32_t colour = 0;
  int32_t hint = 0;
  int32_t j = 0;  // index of a1 in the coding row
  int32_t passes = 0;
  while (a0 < columns) {
    while (j < cur->count && cur->at[j] <= a0) ++j;
    int32_t a1 = j < cur->count ? cur->at[j] : columns;
    int32_t i = FindB1(&st->ref, a0, colour, &hint);
    int32_t b1 = RefAt(&st->ref, i, columns);
    int32_t b2 = RefAt(&st->ref, i + 1, columns);
    if (b2 < a1 && passes < 5) {
      ListMode(l, kModePass);
      ++passes;
      a0 = b2;
      continue;
    }
    int32_t d = a1 - b1;
    if (d >= -3 && d <= 3 && !(b2 < a1)) {
      ListMode(l, kModeV0 + 3 + d);
      a0 = a1;
      colour ^= 1;
    } else {
      int32_t a2 = j + 1 < cur->count ? cur->at[j + 1] : columns;
      int32_t from = a0 < 0 ? 0 : a0;
      ListMode(l, kModeHorizontal);
      ListRun(l, colour, a1 - from);
      ListRun(l, colour ^ 1, a2 - a1);
      a0 = a2;
    }
    passes = 0;
  }
}

void EncodeRow(StreamRecord* s, FaxEncodeState* st) {
  const CCITTParams& p = st->p;
  for (int32_t x = p.columns; x < st->rowBytes * 8; ++x) st->row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  RowFromBytes(st);
  st->list1.count = st->list1.bits = 0;
  st->list2.count = st->list2.bits = 0;
  if (p.k >= 0) Code1D(st, &st->list1);
  bool try2D = p.k < 0 || (p.k > 0 && st->twoDSinceOneD < p.k - 1 && st->rowsDone > 0);
  if (try2D) Code2D(st, &st->list2);
  bool use2D = p.k < 0 || (try2D && st->list2.bits + 1 < st->list1.bits + 1);
  int32_t ahead = p.endOfLine ? 12 : 0;
  if (p.encodedByteAlign) PutAlignment(s, st, ahead);
  if (p.endOfLine) PutBits(s, st, 1, 12);
  if (p.k > 0) PutBits(s, st, use2D ? 0 : 1, 1);
  const FaxCodeList* l = use2D ? &st->list2 : &st->list1;
  for (int32_t i = 0; i < l->count; ++i) PutBits(s, st, l->codes[i] >> 8, static_cast<int32_t>(l->codes[i] & 0xFF));
  st->twoDSinceOneD = use2D ? st->twoDSinceOneD + 1 : 0;
  FaxRow t = st->ref;
  st->ref = st->cur;
  st->cur = t;
  ++st->rowsDone;
}

int32_t FaxEncodeReset(StreamRecord* s) {
  FaxEncodeState* st = FilterState<FaxEncodeState>(s);
  st->rowsDone = st->twoDSinceOneD = 0;
  st->bitBuffer = 0;
  st->bitCount = 0;
  RowClear(&st->ref, st->p.columns);
  s->base = s->cursor = st->row;
  s->count = st->rowBytes;
  return 0;
}

int32_t FaxEncodeRowIfFull(StreamRecord* s) {
  FaxEncodeState* st = FilterState<FaxEncodeState>(s);
  if (!FilterCanWrite(s)) return StreamFailError(s);
  if (s->cursor - st->row < st->rowBytes) return 0;
  if (st->p.rows == 0 || st->rowsDone < st->p.rows) {
    EncodeRow(s, st);
  }
  s->base = s->cursor = st->row;
  s->count = st->rowBytes;
  return (s->flags & kStreamError) ? -1 : 0;
}

int32_t FaxEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (FaxEncodeRowIfFull(s) < 0) return -1;
  return FilterStoreByte(byte, s);
}

int32_t FaxEncodeFinish(StreamRecord* s) {
  FaxEncodeState* st = FilterState<FaxEncodeState>(s);
  const CCITTParams& p = st->p;
  bool partial = false;
  if (FaxEncodeRowIfFull(s) == 0) {
    partial = s->cursor != st->row;
    if (p.encodedByteAlign) PutAlignment(s, st, p.endOfLine ? 12 : 0);
    if (p.endOfBlock) {
      int32_t n = p.k < 0 ? 2 : 6;
      for (int32_t i = 0; i < n; ++i) {
        PutBits(s, st, 1, 12);
        if (p.k > 0) PutBits(s, st, 1, 1);
      }
    }
    if (st->bitCount > 0) PutBits(s, st, 0, 8 - st->bitCount);
  }
  int32_t r = FilterFinishResult(s);
  return partial ? -1 : r;
}

const StreamProcs kFaxEncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = FaxEncodeOverflow,
        .Reset = FaxEncodeReset,
        .FinishWrite = FaxEncodeFinish,
        .name = "!CCITTFaxEncodeFilter",
    },
    kEncodeFilterProcs);

// Row blocks of a filter: two change lists and the byte row.
bool AllocRows(StreamRecord* s, int32_t columns, FaxRow* a, FaxRow* b, uint8_t** row, int32_t rowBytes) {
  int32_t listBytes = 4 * (columns + 10);
  a->at = static_cast<int32_t*>(FilterAlloc(listBytes, s));
  b->at = static_cast<int32_t*>(FilterAlloc(listBytes, s));
  uint8_t* r = static_cast<uint8_t*>(FilterAlloc(rowBytes + 21 + 1, s));
  if (!a->at || !b->at || !r) return false;
  *row = r + 1;
  RowClear(a, columns);
  RowClear(b, columns);
  return true;
}

}  // namespace

void DefaultCCITTParams(CCITTParams* p) {
  p->k = 0;
  p->endOfLine = 0;
  p->encodedByteAlign = 0;
  p->columns = 1728;
  p->rows = 0;
  p->endOfBlock = 1;
  p->blackIs1 = 0;
  p->damagedRowsBeforeError = 0;
  p->uncompressed = 0;
}

int32_t CheckCCITTParams(const CCITTParams* p) {
  if (p->columns < 1 || p->columns > 62000) return kErrRangeCheck;
  if (p->rows < 0 || p->rows > 1000000) return kErrRangeCheck;
  if (p->damagedRowsBeforeError < 0 || p->damagedRowsBeforeError > 1000000) return kErrRangeCheck;
  return 0;
}

StreamRecord* OpenCCITTFaxDecode(const FilterLink& source, const CCITTParams* params) {
  if (CheckCCITTParams(params) != 0) return nullptr;
  BuildFaxTables();
  StreamRecord* s = CreateFilter(&kFaxDecodeProcs, sizeof(FaxDecodeState), source);
  if (!s) return nullptr;
  FaxDecodeState* st = FilterState<FaxDecodeState>(s);
  st->p = *params;
  st->rowBytes = (params->columns + 7) / 8;
  if (!AllocRows(s, params->columns, &st->ref, &st->cur, &st->row, st->rowBytes)) {
    FreeFilterRecord(s);
    return nullptr;
  }
  s->flags = kStreamReadable;
  FaxDecodeReset(s);
  return s;
}

StreamRecord* OpenCCITTFaxEncode(const FilterLink& target, const CCITTParams* params) {
  if (CheckCCITTParams(params) != 0) return nullptr;
  BuildFaxTables();
  StreamRecord* s = CreateFilter(&kFaxEncodeProcs, sizeof(FaxEncodeState), target);
  if (!s) return nullptr;
  FaxEncodeState* st = FilterState<FaxEncodeState>(s);
  st->p = *params;
  st->rowBytes = (params->columns + 7) / 8;
  int32_t listBytes = 4 * 4 * (params->columns + 16);
  st->list1.codes = static_cast<uint32_t*>(FilterAlloc(listBytes, s));
  st->list2.codes = static_cast<uint32_t*>(FilterAlloc(listBytes, s));
  if (!st->list1.codes || !st->list2.codes ||
      !AllocRows(s, params->columns, &st->ref, &st->cur, &st->row, st->rowBytes)) {
    FreeFilterRecord(s);
    return nullptr;
  }
  s->flags = kStreamWritable;
  FaxEncodeReset(s);
  return s;
}
