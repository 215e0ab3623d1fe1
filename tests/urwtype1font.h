// Test helper: a fonts-urw-base35 Type 1 font set up for the Type 1 engine directly: its Subrs,
// charstrings and StandardEncoding components as offset tables, and the hint values of its private part.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "interp/fonts/type1/charstring.h"
#include "interp/fonts/type1/description.h"
#include "tests/type1text.h"

// Loads a font by name from the system folder and lays it out in the form the Type 1 engine takes.
// Load fills byte pools, offset tables, hint values and a description from the parsed font;
// Program then pairs one decrypted charstring with those tables. Load has to succeed before
// Program is of use, and is meant to run once per object, since it appends to the pools and the
// glyph list. Both results point into the object's own storage, so it must stay alive and in place
// while they are used.
inline constexpr char kUrwType1Folder[] = "/usr/share/fonts/type1/urw-base35";

// Converts to 16.16 fixed point, rounded to nearest: 0.039625 * 65536 = 2596.864 becomes 2597.
inline Fixed UrwFixed(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }

struct UrwType1Font {
  Type1Charstrings font;
  std::string subrBytes{"\0", 1};
  std::vector<uint8_t> subrTable;
  // The single lead byte keeps a real component from starting at offset 0, the value that table
  // entries without a charstring keep.
  std::string componentBytes{"\0", 1};
  std::vector<uint8_t> componentTable;
  std::vector<std::string> glyphs;
  HintValues hints{};
  Type1Description desc{};

  // A missing key gives an empty vector, which the callers take as "use the default" or "leave at
  // zero".
  std::vector<double> Values(const char* key) const {
    auto it = font.privateValues.find(key);
    return it == font.privateValues.end() ? std::vector<double>{} : it->second;
  }

  bool Load(const std::string& name) {
    if (!ReadType1Charstrings(std::string(kUrwType1Folder) + "/" + name + ".t1", &font)) return false;
    subrTable.assign(font.subrs.size() * 4, 0);
    for (size_t i = 0; i < font.subrs.size(); ++i) {
      uint32_t off = static_cast<uint32_t>(subrBytes.size());
      // Offsets are four bytes, high byte first. The first Subr is at 1, stored as 00 00 00 01; if
      // it is 10 bytes long, the second is at 11. No lengths are stored.
      for (int k = 0; k < 4; ++k) subrTable[i * 4 + k] = static_cast<uint8_t>(off >> (24 - 8 * k));
      subrBytes += font.subrs[i];
    }
    // One entry for each of the 256 codes, whether or not the font has the glyph, so a code
    // indexes the table directly.
    componentTable.assign(256 * 4, 0);
    const std::vector<std::string>& names = StandardEncodingNames();
    for (size_t code = 0; code < names.size() && code < 256; ++code) {
      auto it = font.charstrings.find(names[code]);
      if (names[code] == ".notdef" || it == font.charstrings.end()) continue;
      uint32_t off = static_cast<uint32_t>(componentBytes.size());
      for (int k = 0; k < 4; ++k) componentTable[code * 4 + k] = static_cast<uint8_t>(off >> (24 - 8 * k));
      componentBytes += it->second;
    }
    for (const auto& [glyph, cs] : font.charstrings) glyphs.push_back(glyph);
    std::vector<double> blues = Values("BlueValues"), others = Values("OtherBlues");
    // Counts across both loops, so OtherBlues zones follow straight after the BlueValues ones and
    // share the one limit.
    int32_t pairs = 0;
    // Values are taken two at a time, bottom and top of a zone; a last value without a partner is
    // ignored.
    for (size_t i = 0; i + 1 < blues.size() && pairs < kMaxZonePairs; i += 2, ++pairs) {
      hints.zones[2 * pairs] = UrwFixed(blues[i]);
      hints.zones[2 * pairs + 1] = UrwFixed(blues[i + 1]);
      // In Type 1 fonts the first BlueValues pair is a bottom zone and the later ones are top
      // zones, while OtherBlues holds only bottom zones. The bits mark the bottom ones: three
      // BlueValues pairs and one of OtherBlues set bits 0 and 3, giving 9.
      if (i == 0) desc.zoneKinds |= 1u;
    }
    for (size_t i = 0; i + 1 < others.size() && pairs < kMaxZonePairs; i += 2, ++pairs) {
      hints.zones[2 * pairs] = UrwFixed(others[i]);
      hints.zones[2 * pairs + 1] = UrwFixed(others[i + 1]);
      desc.zoneKinds |= 1u << pairs;
    }
    desc.zoneCount = static_cast<uint16_t>(pairs);
    std::vector<double> snapH = Values("StemSnapH"), snapV = Values("StemSnapV");
    for (size_t i = 0; i < snapH.size() && i < kMaxStemSnap; ++i) hints.stemSnapH[i] = UrwFixed(snapH[i]);
    for (size_t i = 0; i < snapV.size() && i < kMaxStemSnap; ++i) hints.stemSnapV[i] = UrwFixed(snapV[i]);
    // Clamped to the same limit as the copy loops, so the count does not exceed the entries
    // filled.
    desc.stemSnapHCount = static_cast<uint16_t>(std::min<size_t>(snapH.size(), kMaxStemSnap));
    desc.stemSnapVCount = static_cast<uint16_t>(std::min<size_t>(snapV.size(), kMaxStemSnap));
    if (!Values("StdHW").empty()) hints.stdHW = UrwFixed(Values("StdHW")[0]);
    if (!Values("StdVW").empty()) hints.stdVW = UrwFixed(Values("StdVW")[0]);
    // An absent BlueScale, BlueFuzz or BlueShift takes the default of the Type 1 format, whereas
    // absent standard stem widths stay zero.
    hints.blueScale = UrwFixed(Values("BlueScale").empty() ? 0.039625 : Values("BlueScale")[0]);
    hints.blueFuzz = UrwFixed(Values("BlueFuzz").empty() ? 1 : Values("BlueFuzz")[0]);
    hints.blueShift = UrwFixed(Values("BlueShift").empty() ? 7 : Values("BlueShift")[0]);
    // A fixed scale of 1/1000 on the diagonal: the font's own FontMatrix is not consulted.
    desc.matrix[0] = desc.matrix[3] = kFracOne / 1000;
    desc.expansionFactor = 3932;
    desc.subrsCount = static_cast<uint16_t>(font.subrs.size());
    // Points at this object's member, so a copied or moved struct would still refer to the hints
    // of the old one.
    desc.hints = &hints;
    return true;
  }

  // Nothing is copied: cs must outlive the returned program, so pass a stored string such as an
  // entry of font.charstrings, not a temporary.
  GlyphProgram Program(const std::string& cs) const {
    GlyphProgram gp{};
    gp.charString = reinterpret_cast<const uint8_t*>(cs.data());
    gp.charStringLength = static_cast<uint32_t>(cs.size());
    gp.subrsBase = reinterpret_cast<const uint8_t*>(subrBytes.data());
    gp.subrsLength = static_cast<uint32_t>(subrBytes.size());
    gp.subrsOffsets = subrTable.data();
    gp.subrsOffsetCount = static_cast<uint32_t>(font.subrs.size());
    // Has to agree with the four bytes per entry that Load writes; the same goes for
    // componentOffsetWidth.
    gp.subrsOffsetWidth = 4;
    gp.componentBase = reinterpret_cast<const uint8_t*>(componentBytes.data());
    gp.componentLength = static_cast<uint32_t>(componentBytes.size());
    gp.componentOffsets = componentTable.data();
    gp.componentOffsetWidth = 4;
    return gp;
  }
};
