// Test support: sfnt data in memory served through SfntAccess, a small sfnt
// writer, and a stand-in hinting run that scales by one and places components.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "interp/fonts/truetype/glyphload.h"
#include "interp/fonts/truetype/sfnttables.h"

// The access keeps this object's address and a pointer into bytes, so after Attach the object must
// not move and bytes must not be resized without calling Attach again.
struct MemorySfnt {
  std::vector<uint8_t> bytes;
  std::map<int32_t, std::vector<uint8_t>> glyphDirectory;  // the GlyphDirectory route
  int32_t outstanding = 0;  // fetched and not yet given back
  SfntAccess access{};

  // A zero length selects the glyph directory, with offset as the key; otherwise the range comes
  // from bytes. A refused request leaves answered and outstanding alone, so it must not be
  // released.
  static const uint8_t* Get(int32_t offset, int32_t length, void* client, int32_t* answered) {
    MemorySfnt* m = static_cast<MemorySfnt*>(client);
    if (length == 0) {
      auto it = m->glyphDirectory.find(offset);
      if (it == m->glyphDirectory.end()) return nullptr;
      *answered = static_cast<int32_t>(it->second.size());
      ++m->outstanding;
      // An empty entry is an empty glyph: answered, with no bytes.
      static const uint8_t kNone = 0;
      return it->second.empty() ? &kNone : it->second.data();
    }
    // The sign tests come first because the cast would turn a negative offset into a huge size;
    // adding as size_t keeps two large int32 values from overflowing.
    if (offset < 0 || length < 0 || static_cast<size_t>(offset) + length > m->bytes.size()) return nullptr;
    *answered = length;
    ++m->outstanding;
    return m->bytes.data() + offset;
  }
  static void Release(const uint8_t*, void* client) { --static_cast<MemorySfnt*>(client)->outstanding; }

  // Points access at the data and finds the tables.
  void Attach() {
    access.getBytes = Get;
    access.release = Release;
    access.client = this;
    access.directory = bytes.data();
    // The table count is the big-endian word at byte 4, and data too short to hold it counts as no
    // tables. Three tables give a directory of 12 + 16 * 3 = 60 bytes.
    int32_t count = bytes.size() >= 6 ? (bytes[4] << 8) | bytes[5] : 0;
    access.directoryLength = 12 + 16 * count;
    if (static_cast<size_t>(access.directoryLength) > bytes.size())
      access.directoryLength = static_cast<int32_t>(bytes.size());
    FindTables(&access);
  }
};

// Appends to out without clearing it. An empty file is a success that adds nothing.
inline bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

// High byte first, keeping the low 16 bits: -2 is written as FF FE.
inline void Put16(std::vector<uint8_t>& v, int32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, static_cast<int32_t>(x >> 16));
  Put16(v, static_cast<int32_t>(x & 0xFFFF));
}

// An sfnt of the given tables, in order (a tag may repeat).
inline std::vector<uint8_t> WriteSfnt(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& tables) {
  std::vector<uint8_t> out;
  Put32(out, 0x00010000);
  Put16(out, static_cast<int32_t>(tables.size()));
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, 0);
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
  for (const auto& t : tables) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(i < static_cast<int>(t.first.size()) ? t.first[i] : ' '));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, static_cast<uint32_t>(t.second.size()));
    // The record holds the true length while the offset moves by the padded one: a 5-byte table is
    // recorded as 5 and advances the offset by 8. The padding loop below must round the same way.
    offset += (static_cast<uint32_t>(t.second.size()) + 3) & ~3u;
  }
  for (const auto& t : tables) {
    out.insert(out.end(), t.second.begin(), t.second.end());
    while (out.size() & 3) out.push_back(0);
  }
  return out;
}

struct TestGlyphPoint {
  int32_t x, y;
  bool on;
};

// A simple glyph: header, end points, instructions, one flag and two 16-bit
// deltas per point.
inline std::vector<uint8_t> WriteSimpleGlyph(const std::vector<std::vector<TestGlyphPoint>>& contours,
                                             int32_t instructionLength = 0) {
  std::vector<uint8_t> g;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Makes the first point set all four bounds, so a glyph lying wholly above 0 does not get 0 as
  // its minimum.
  bool any = false;
  for (const auto& c : contours)
    for (const auto& p : c) {
      if (!any || p.x < x0) x0 = p.x;
      if (!any || p.x > x1) x1 = p.x;
      if (!any || p.y < y0) y0 = p.y;
      if (!any || p.y > y1) y1 = p.y;
      any = true;
    }
  Put16(g, static_cast<int32_t>(contours.size()));
  Put16(g, x0);
  Put16(g, y0);
  Put16(g, x1);
  Put16(g, y1);
  // Starting at -1 turns the running count into the index of each contour's last point: contours
  // of 4 and 3 points give 3 and 6.
  int32_t end = -1;
  for (const auto& c : contours) {
    end += static_cast<int32_t>(c.size());
    Put16(g, end);
  }
  Put16(g, instructionLength);
  for (int32_t i = 0; i < instructionLength; ++i) g.push_back(0);
  // With the short and same bits clear, a reader takes each coordinate as a signed 16-bit delta.
  for (const auto& c : contours)
    for (const auto& p : c) g.push_back(p.on ? 1 : 0);
  // Deltas run on across contours: x values of 100, 250 and 50 are written as 100, 150 and -200.
  int32_t last = 0;
  for (const auto& c : contours)
    for (const auto& p : c) {
      Put16(g, p.x - last);
      last = p.x;
    }
  last = 0;
  for (const auto& c : contours)
    for (const auto& p : c) {
      Put16(g, p.y - last);
      last = p.y;
    }
  return g;
}

// Zone arrays for a glyph loader, with room for points and contours.
struct TestZone {
  std::vector<uint8_t> touch, onCurve;
  std::vector<int16_t> starts, ends;
  std::vector<int32_t> ux, uy, sx, sy, x, y;
  explicit TestZone(int32_t points, int32_t contours)
      : touch(points), onCurve(points), starts(contours), ends(contours), ux(points), uy(points), sx(points),
        sy(points), x(points), y(points) {}
  // The zone borrows these arrays, so the TestZone has to outlive any loader using it. Its point
  // count must leave room for the four points TestHint adds after the outline.
  GlyphZone Zone() {
    return {touch.data(), starts.data(), ends.data(), ux.data(), uy.data(), sx.data(), sy.data(), x.data(), y.data(),
            onCurve.data(), static_cast<int32_t>(x.size()), static_cast<int32_t>(starts.size())};
  }
};

// Font units are 26.6 pixels one for one (32 ppem on 2048 units); no grid
// fitting, no instructions.
inline int32_t TestScaleOne(GlyphLoader*, int32_t v) { return v; }
inline int32_t TestHint(GlyphLoader* g, bool composite, bool) {
  const LoadedGlyph& cur = g->current;
  GlyphZone& z = g->zone;
  int32_t n = cur.firstPoint + cur.points;
  // With xMin 50, a bearing of 20 and an advance of 600, the origin is 30 and the four added
  // points get x = 30, 630, 30 and 50.
  int32_t origin = cur.xMin - cur.leftSideBearing;
  int32_t px[4] = {origin, origin + cur.advanceWidth, origin, cur.xMin};
  for (int32_t i = 0; i < 4; ++i) {
    z.unscaledX[n + i] = px[i];
    z.unscaledY[n + i] = 0;
  }
  // A composite's outline points are left as they are and only the four added points are scaled.
  for (int32_t i = composite ? n : cur.firstPoint; i < n + 4; ++i) {
    z.x[i] = z.scaledX[i] = g->hooks->scale(g, z.unscaledX[i]);
    z.y[i] = z.scaledY[i] = g->hooks->scale(g, z.unscaledY[i]);
  }
  if (IsComponent(g, composite)) return PlaceComponent(g);
  return 0;
}
inline const GlyphLoaderHooks kTestHooks = {TestHint, nullptr, nullptr, TestScaleOne};

// A loader over the font, its limits read from maxp and hhea.
inline void SetUpLoader(GlyphLoader* g, MemorySfnt* font, TestZone* zone) {
  *g = GlyphLoader{};
  // The loader keeps pointers into font and zone, so both must outlive it, and font needs its
  // Attach call first.
  g->sfnt = &font->access;
  SfntBytes maxp = FetchTable(&font->access, kTableMaxp, true);
  SfntBytes hhea = FetchTable(&font->access, kTableHhea, true);
  g->limits.numGlyphs = maxp.U16(4);
  g->limits.maxPoints = maxp.U16(6);
  g->limits.maxContours = maxp.U16(8);
  g->limits.maxSizeOfInstructions = maxp.U16(26);
  g->limits.maxComponentDepth = maxp.U16(30);
  g->limits.numberOfHMetrics = hhea.U16(34);
  g->zone = zone->Zone();
  g->hooks = &kTestHooks;
  g->stretchX = g->stretchY = g->stretch2X = g->stretch2Y = kFixedOne;
  g->identity = true;
}
