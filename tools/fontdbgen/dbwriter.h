// Writes the font database file: header, Huffman trees, glyph names, lists, encodings, name index and one record per font.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fontdb {

// One font as the database describes it; widths and boxes by glyph name.
struct FontEntry {
  std::string name;        // the name it is found under
  std::string fullName;
  std::string familyName;
  uint32_t flags = 0;
  int16_t bbox[4] = {0, 0, 0, 0};
  int16_t capHeight = 0, xHeight = 0, ascent = 0, descent = 0;
  int16_t italicAngle88 = 0;  // degrees in 8.8 fixed point
  int16_t stemV = 0, stemH = 0;
  std::map<std::string, int32_t> widths;
  std::map<std::string, std::vector<int32_t>> boxes;  // llx lly urx ury
};

struct WriterOptions {
  int32_t nodeKeys = 62;  // most keys in one name-index node
};

// Appends big-endian values and the compact forms the reader decodes.
class ByteWriter {
 public:
  std::vector<uint8_t> bytes;
  void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
  void U16(uint32_t v);
  void U32(uint32_t v);
  void PutU32At(size_t at, uint32_t v);
  void PutU16At(size_t at, uint32_t v);
  void Number(int32_t v);
  void RunArray(const std::vector<int32_t>& values);
  void String(const std::string& s);
  size_t Size() const { return bytes.size(); }
};

// The database bytes; throws std::runtime_error when a limit of the layout is passed.
std::vector<uint8_t> WriteFontDatabase(const std::vector<std::string>& glyphNames,
                                       const std::vector<FontEntry>& fonts, const WriterOptions& options = {});

}  // namespace fontdb
