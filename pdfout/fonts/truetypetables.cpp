// The tables a TrueType subset writes anew: checksums, cmap, post, name and a stand-in OS/2.
#include "pdfout/fonts/truetypetables.h"

#include <cmath>
#include <cstring>

#include "pdfout/fonts/bigendian.h"

namespace {

using bigendian::Put16;
using bigendian::Put32;
using bigendian::S16;
using bigendian::U16;

// Appends big-endian values to a buffer.
struct Out {
  // Borrowed from the caller, who must size it for the whole table beforehand; kMaxSubsetCmap and
  // kMaxSubsetName are such bounds.
  uint8_t* p;
  // Write position and, at the end, the table length the builders return. Code that stores raw
  // bytes through the buffer must advance it too.
  int32_t n = 0;
  void U16(uint32_t v) {
    Put16(p + n, v);
    n += 2;
  }
  void U32(uint32_t v) {
    Put32(p + n, v);
    n += 4;
  }
};

}  // namespace

void ResetTableChecksum(TableChecksum* c) { *c = TableChecksum{}; }

// Every byte passes through carry, so how the data is split between calls does not change the sum.
void AddTableChecksum(TableChecksum* c, const uint8_t* data, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    c->carry[c->carried++] = data[i];
    if (c->carried == 4) {
      // The addition wraps modulo 2^32, as the checksum is defined.
      c->sum += (static_cast<uint32_t>(c->carry[0]) << 24) | (static_cast<uint32_t>(c->carry[1]) << 16) |
                (static_cast<uint32_t>(c->carry[2]) << 8) | c->carry[3];
      c->carried = 0;
    }
  }
}

// Padding goes through AddTableChecksum and leaves nothing carried, so a second call answers the
// same sum. Bytes added afterwards start a new word.
uint32_t TableChecksumValue(TableChecksum* c) {
  if (c->carried) {
    static const uint8_t zeros[4] = {};
    AddTableChecksum(c, zeros, 4 - c->carried);
  }
  return c->sum;
}

int32_t BuildSubsetCmap(const SubsetGlyphMap* map, bool symbolic, int32_t macScript, uint8_t* out) {
  // Format 4 segments over codes 0 to the highest code: a run of codes whose
  // glyphs rise by one shares a segment; glyph 0 ends one.
  uint16_t starts[256], ends[256], deltas[256];
  // One segment per code at most, so 256 entries are enough for the arrays.
  int32_t segments = 0;
  bool open = false;
  uint32_t base = symbolic ? 0xF000u : 0u;
  int32_t high = map->highCode < 256 ? map->highCode : 255;
  for (int32_t code = 0; code <= high; ++code) {
    uint16_t g = map->glyphs[code];
    if (g == 0) {
      open = false;
      continue;
    }
    uint32_t c = base + static_cast<uint32_t>(code);
    // An open segment means code - 1 was mapped, so the index is never negative. After glyph 65535
    // the cast gives 0, which g cannot be here, so the run ends.
    if (open && g == static_cast<uint16_t>(map->glyphs[code - 1] + 1)) {
      ends[segments - 1] = static_cast<uint16_t>(c);
      continue;
    }
    starts[segments] = ends[segments] = static_cast<uint16_t>(c);
    // Taken modulo 65536: glyph 36 at code 65 gives 0xFFE3, and 65 + 0xFFE3 wraps back to 36. It
    // holds for the whole run because code and glyph rise together.
    deltas[segments] = static_cast<uint16_t>(g - c);
    ++segments;
    open = true;
  }
  bool wide = map->wide != 0;
  // Format 6 takes 10 header bytes plus 2 for each of 256 codes; format 0 takes 6 plus 1 for each.
  int32_t macLength = wide ? 522 : 262;
  Out o{out};
  o.U16(0);
  o.U16(2);
  o.U16(1);
  o.U16(static_cast<uint32_t>(macScript));
  // The header is 4 bytes and the two encoding records 8 each, so the first subtable starts at 20.
  o.U32(20);
  o.U16(3);
  o.U16(symbolic ? 0 : 1);
  o.U32(static_cast<uint32_t>(20 + macLength));
  if (wide) {
    o.U16(6);
    o.U16(522);
    o.U16(0);
    o.U16(0);
    o.U16(256);
    for (uint16_t g : map->glyphs) o.U16(g);
  } else {
    o.U16(0);
    o.U16(262);
    o.U16(0);
    // One byte is enough because a glyph index above 255 would have set wide.
    for (uint16_t g : map->glyphs) out[o.n++] = static_cast<uint8_t>(g);
  }
  // Format 4 needs a closing segment at 0xFFFF, so even an empty map has one.
  int32_t count = segments + 1;
  int32_t power = 1, selector = 0;
  // Finds the largest power of two within count for the search fields: 3 segments give power 2,
  // selector 1, search range 4 and range shift 2.
  while (power * 2 <= count) {
    power *= 2;
    ++selector;
  }
  o.U16(4);
  o.U16(static_cast<uint32_t>(8 * segments + 24));
  o.U16(0);
  o.U16(static_cast<uint32_t>(2 * count));
  o.U16(static_cast<uint32_t>(2 * power));
  o.U16(static_cast<uint32_t>(selector));
  o.U16(static_cast<uint32_t>(2 * count - 2 * power));
  for (int32_t i = 0; i < segments; ++i) o.U16(ends[i]);
  o.U16(0xFFFF);
  o.U16(0);
  for (int32_t i = 0; i < segments; ++i) o.U16(starts[i]);
  o.U16(0xFFFF);
  for (int32_t i = 0; i < segments; ++i) o.U16(deltas[i]);
  // Code 0xFFFF plus 1 wraps to 0, so the closing segment leads to the missing glyph.
  o.U16(1);
  for (int32_t i = 0; i < count; ++i) o.U16(0);
  return o.n;
}

void BuildSubsetPost(float italicAngle, uint8_t out[kSubsetPostLength]) {
  std::memset(out, 0, kSubsetPostLength);
  Put32(out, 0x00030000);
  // Converts to 16.16 fixed point, rounded to nearest: -12.5 becomes -819200, written as
  // 0xFFF38000.
  double fixed = std::floor(static_cast<double>(italicAngle) * 65536.0 + 0.5);
  if (fixed > 2147483647.0) fixed = 2147483647.0;
  if (fixed < -2147483648.0) fixed = -2147483648.0;
  Put32(out + 4, static_cast<uint32_t>(static_cast<int32_t>(fixed)));
}

int32_t BuildSubsetName(const char* pdfName, bool symbolic, int32_t macScript, uint8_t* out) {
  auto length = static_cast<int32_t>(std::strlen(pdfName));
  if (length > 255) length = 255;
  // The family is the part before the first hyphen, or the whole name without one: "Demo-Bold"
  // gives "Demo".
  int32_t family = 0;
  while (family < length && pdfName[family] != '-') ++family;
  static const char kRegular[] = "Regular";
  struct Record {
    uint32_t platform, nameID;
    const char* text;
    int32_t length;
    bool wide;
  } records[8] = {
      {1, 3, pdfName, length, false}, {1, 4, pdfName, length, false}, {1, 6, pdfName, length, false},
      {3, 1, pdfName, family, true},  {3, 2, kRegular, 7, true},      {3, 3, pdfName, length, true},
      {3, 4, pdfName, length, true},  {3, 6, pdfName, length, true},
  };
  Out o{out};
  o.U16(0);
  o.U16(8);
  // Strings start after the 6-byte header and eight 12-byte records.
  o.U16(102);
  int32_t at = 0;
  for (const Record& r : records) {
    o.U16(r.platform);
    o.U16(r.platform == 1 ? static_cast<uint32_t>(macScript) : (symbolic ? 0u : 1u));
    o.U16(r.platform == 1 ? 0u : 0x409u);
    o.U16(r.nameID);
    int32_t bytes = r.wide ? 2 * r.length : r.length;
    o.U16(static_cast<uint32_t>(bytes));
    o.U16(static_cast<uint32_t>(at));
    at += bytes;
  }
  // Must visit the records in the same order as the loop above, which assigned their offsets.
  for (const Record& r : records) {
    for (int32_t i = 0; i < r.length; ++i) {
      if (r.wide) out[o.n++] = 0;
      out[o.n++] = static_cast<uint8_t>(r.text[i]);
    }
  }
  return o.n;
}

void BuildStandInOS2(const uint8_t head[54], bool symbolic, const SubsetGlyphMap* map,
                     uint8_t out[kSubsetOS2Length]) {
  std::memset(out, 0, kSubsetOS2Length);
  uint32_t u = U16(head + 18);
  Out o{out};
  o.U16(0);
  o.U16(u / 2);
  o.U16(400);
  o.U16(5);
  o.U16(8);
  o.U16(u / 2);
  o.U16(u / 2);
  o.U16(0);
  o.U16(u / 2);
  o.U16(u / 2);
  o.U16(u / 2);
  o.U16(0);
  o.U16(u / 2);
  o.U16(u / 20);
  // Scales 530 units of a 2048-unit em: 1000 units per em give 258.
  o.U16((u * 530) >> 11);
  o.U16(symbolic ? 0x0C00 : 0);
  for (int32_t i = 0; i < 10; ++i) out[o.n++] = 1;
  for (int32_t i = 0; i < 4; ++i) o.U32(0);
  for (int32_t i = 0; i < 4; ++i) out[o.n++] = '?';
  o.U16(0x0040);
  if (symbolic) {
    o.U16(0xF020);
    o.U16(0xF000u + static_cast<uint32_t>(map->highCode));
  } else {
    o.U16(static_cast<uint32_t>(map->lowCode));
    o.U16(static_cast<uint32_t>(map->highCode));
  }
  o.U16(u);
  o.U16(u / 4);
  o.U16(u / 10);
  int32_t yMin = S16(head + 38), yMax = S16(head + 42);
  // The Windows ascent and descent are distances from the baseline, so a yMin of -200 is written
  // as 200 and a box wholly on one side gives 0 for the other.
  o.U16(yMax > 0 ? static_cast<uint32_t>(yMax) : 0u);
  o.U16(yMin < 0 ? static_cast<uint32_t>(-yMin) : 0u);
}

// Charsets without a case of their own, such as 238, answer 32.
int32_t MacScriptOfCharset(int32_t charset) {
  switch (charset) {
    case 0:
    case 1:
    case 77: return 0;
    case 128: return 1;
    case 161: return 6;
    case 177: return 5;
    case 178: return 4;
    case 204: return 7;
    case 222: return 21;
    default: return 32;
  }
}
