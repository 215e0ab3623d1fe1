/*
 * Reads a TIFF by letting tiffcp rewrite it uncompressed, then taking size, format and samples
 * from the first directory of that copy. Tags that are absent leave the caller's values in `out`
 * unchanged.
 */
#include "tests/tiffread.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

bool ReadPlainTiff(const std::string& path, PlainTiff* out) {
  std::string plain = path + ".plain.tif";
  // The huge rows-per-strip value puts the image in one strip, so a single offset finds all
  // samples.
  if (std::system(("tiffcp -c none -r 1000000 '" + path + "' '" + plain + "' 2>/dev/null").c_str()) != 0) return false;
  std::ifstream in(plain, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 8) return false;
  bool little = b[0] == 'I';
  auto u16 = [&](size_t at) -> uint32_t { return little ? b[at] | b[at + 1] << 8 : b[at] << 8 | b[at + 1]; };
  auto u32 = [&](size_t at) -> uint32_t { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
  size_t ifd = u32(4);
  uint32_t count = u16(ifd), offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    size_t e = ifd + 2 + 12 * i;
    uint32_t tag = u16(e), type = u16(e + 2);
    // A 16-bit value sits in the first two bytes of the four-byte field, in either byte order.
    uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (tag == 256) out->width = static_cast<int32_t>(value);
    if (tag == 257) out->height = static_cast<int32_t>(value);
    // With three samples the depths do not fit the field, which then holds their offset; the first
    // depth is read there.
    if (tag == 258) out->bits = static_cast<int32_t>(u32(e + 4) == 1 ? value : u16(u32(e + 8)));
    if (tag == 262) out->photometric = static_cast<int32_t>(value);
    if (tag == 273) offset = value;
    if (tag == 277) out->samples = static_cast<int32_t>(value);
  }
  // One-bit rows are padded to whole bytes: width 10 takes 2.
  size_t size = out->bits == 1 ? static_cast<size_t>((out->width + 7) / 8) * out->height
                               : static_cast<size_t>(out->width) * out->height * out->samples;
  if (offset + size > b.size()) return false;
  out->data.assign(b.begin() + offset, b.begin() + offset + size);
  return true;
}
