// Test helpers for the TrueType scaler: small sfnt fonts made in memory and a scaler with its blocks, driven step by step.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "interp/fonts/truetype/scaler.h"

namespace tttest {

// Builds small big-endian sfnt fonts in memory and runs the scaler over them one stage at a time.
// Sfnt collects tables and serialises them; a Rig takes the resulting bytes, answers the scaler's
// read requests from them and owns the memory blocks it works in. Start comes first, then Load,
// whose block sizes come from the scaler's output, then Transform and Select. All four share one
// input and one output, and return the scaler's code, where 0 means success.
inline Fixed F(double v) { return static_cast<Fixed>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }

// Big-endian, keeping the low 16 bits, so negative values come out in two's complement: -100 is
// written as FF 9C.
inline void Put16(std::vector<uint8_t>& v, int32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, static_cast<int32_t>(x >> 16));
  Put16(v, static_cast<int32_t>(x & 0xFFFF));
}
inline void Set16(std::vector<uint8_t>& v, size_t at, int32_t x) {
  v[at] = static_cast<uint8_t>(x >> 8);
  v[at + 1] = static_cast<uint8_t>(x);
}
inline void Set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  Set16(v, at, static_cast<int32_t>(x >> 16));
  Set16(v, at + 2, static_cast<int32_t>(x & 0xFFFF));
}

// Tables by tag, laid out after the directory in tag order.
struct Sfnt {
  std::map<std::string, std::vector<uint8_t>> tables;

  // Offsets count from the start of the font, so the directory size is added to each table's place
  // in data. With two tables the directory ends at 44; a first table of 54 bytes is padded to 56,
  // which puts the second at 100. The recorded length stays 54. Checksums and the search fields
  // are left 0.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    Put32(out, 0x00010000);
    Put16(out, static_cast<int32_t>(tables.size()));
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    size_t at = 12 + 16 * tables.size();
    std::vector<uint8_t> data;
    for (const auto& [tag, bytes] : tables) {
      for (int32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(i < static_cast<int32_t>(tag.size()) ? tag[i] : ' '));
      Put32(out, 0);
      Put32(out, static_cast<uint32_t>(at + data.size()));
      Put32(out, static_cast<uint32_t>(bytes.size()));
      data.insert(data.end(), bytes.begin(), bytes.end());
      while (data.size() % 4) data.push_back(0);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }

  // head, hhea, maxp and hmtx: one long metric per advance, then the side
  // bearings of the remaining glyphs.
  static Sfnt Basic(int32_t unitsPerEm, int32_t numGlyphs, const std::vector<int32_t>& advances,
                    const std::vector<int32_t>& sideBearings, int32_t headFlags = 0) {
    Sfnt s;
    std::vector<uint8_t> head(54, 0);
    Set32(head, 0, 0x00010000);
    // The magic number the format requires in head.
    Set32(head, 12, 0x5F0F3CF5);
    Set16(head, 16, headFlags);
    Set16(head, 18, unitsPerEm);
    Set16(head, 36, -100);
    Set16(head, 38, -300);
    Set16(head, 40, 1800);
    Set16(head, 42, 1500);
    s.tables["head"] = head;
    std::vector<uint8_t> hhea(36, 0);
    Set32(hhea, 0, 0x00010000);
    // The number of long metrics, which tells a reader where hmtx changes to bare side bearings.
    Set16(hhea, 34, static_cast<int32_t>(advances.size()));
    s.tables["hhea"] = hhea;
    std::vector<uint8_t> maxp(32, 0);
    Set32(maxp, 0, 0x00010000);
    Set16(maxp, 4, numGlyphs);
    // The limits from maxPoints at offset 6 to maxComponentDepth at offset 30, in table order.
    const int32_t values[] = {20, 3, 30, 4, 2, 8, 16, 4, 2, 64, 100, 2, 1};
    for (int32_t i = 0; i < 13; ++i) Set16(maxp, 6 + 2 * static_cast<size_t>(i), values[i]);
    s.tables["maxp"] = maxp;
    std::vector<uint8_t> hmtx;
    // The side bearings drive the loop, so they must cover every glyph, those with an advance
    // included. Two advances and three bearings give two 4-byte metrics and one 2-byte bearing, 10
    // bytes.
    for (size_t i = 0; i < sideBearings.size(); ++i) {
      if (i < advances.size()) Put16(hmtx, advances[i]);
      Put16(hmtx, sideBearings[i]);
    }
    s.tables["hmtx"] = hmtx;
    return s;
  }
};

// A scaler over one font held in memory; counts outstanding fetches.
struct Rig {
  std::vector<uint8_t> font;
  std::vector<std::vector<uint8_t>> blocks;
  ScalerInput input{};
  ScalerOutput output{};
  Fixed matrix[9]{};
  int32_t outstanding = 0;
  int32_t fetches = 0;

  // Hands out a pointer into font itself, so font must not be resized while a fetch is held. A
  // refused range returns null and leaves both counters and the answered length alone.
  static const uint8_t* Get(int32_t offset, int32_t length, void* client, int32_t* answered) {
    auto* r = static_cast<Rig*>(client);
    if (length <= 0 || offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(length) > r->font.size())
      return nullptr;
    ++r->outstanding;
    ++r->fetches;
    if (answered) *answered = length;
    return r->font.data() + offset;
  }
  static void Release(const uint8_t*, void* client) { --static_cast<Rig*>(client)->outstanding; }

  // The input keeps pointers to this object and to its font bytes, so a Rig has to stay where it
  // was built; a copy would still report to the first one. The table count is read from bytes 4
  // and 5, which must exist.
  explicit Rig(std::vector<uint8_t> bytes) : font(std::move(bytes)) {
    input.getBytes = Get;
    input.release = Release;
    input.client = this;
    int32_t tables = (font[4] << 8) | font[5];
    input.directory = font.data();
    input.directoryLength = 12 + 16 * tables;
  }

  void* Block(uint32_t size) {
    // Growing the outer vector moves the inner ones without moving their buffers, so pointers
    // given out earlier stay valid.
    blocks.emplace_back(size + 8, 0xA5);  // not zeroed: the scaler must not rely on it
    return blocks.back().data();
  }

  int32_t Start() {
    uint32_t sizes[8];
    int32_t code = QueryScalerMemory(&input, sizes);
    if (code) return code;
    for (int32_t i = 0; i < 3; ++i) input.memory[i] = Block(sizes[i]);
    return StartScaler(&input, &output);
  }
  int32_t Load() {
    int32_t code = LoadScalerFont(&input, &output);
    if (code) return code;
    input.memory[kMemFontWork] = Block(output.fontWorkSize);
    // The font work block is cleared here, while the glyph work block keeps the fill pattern.
    std::memset(input.memory[kMemFontWork], 0, output.fontWorkSize);
    input.memory[kMemGlyphWork] = Block(output.glyphWorkSize);
    return 0;
  }
  // The engine matrix of [a b c d 0 0]: rows (a, -b, 0), (c, -d, 0), (0, 0, 1.0 in 2.30).
  int32_t Transform(Fixed a, Fixed b, Fixed c, Fixed d, Fixed meanFactor = 0x10000, bool runPrep = false) {
    const Fixed m[9] = {a, -b, 0, c, -d, 0, 0, 0, 0x40000000};
    std::memcpy(matrix, m, sizeof matrix);
    input.transform.matrix = matrix;
    input.transform.pointSize = 0x10000;
    input.transform.meanDeviceFactor = meanFactor;
    // The unary plus turns the lambda into a plain function pointer, giving both arms one type.
    input.transform.fontProgramTrace = runPrep ? +[](void*) {} : nullptr;
    return SetScalerTransform(&input, &output);
  }
  int32_t Select(int32_t glyph) {
    input.glyphRequest = 0xFFFF;
    input.glyphIndex = glyph;
    return SelectScalerGlyph(&input, &output);
  }
  ScalerKey* Key() { return static_cast<ScalerKey*>(input.memory[kMemKey]); }
};

}  // namespace tttest
