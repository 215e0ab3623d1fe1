/*
 * Stores glyph samples as tab-separated text, reads them back, and turns a sample into the 32 x 32
 * glyph the nets take. The writer puts down what it is given, while the reader checks field count,
 * ranges and edge order and stops at the first bad line. For the nets, a sample's runs are packed
 * into a bitmap, loaded into a kwCharImage, and read out again as runs for
 * kwNNEngine::RunsToGlyph. The sample's edges are pairs of start and exclusive end, counted from
 * the left of its ink box.
 */
#include "tools/kwtool/glyphset.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/netengine.h"

namespace {

constexpr const char* kHeader = "# quorinth glyph set 1";

// At most six characters, sign included, keep the value below a million, so the sum cannot
// overflow. A lone "-" is refused, and *out is set only on success.
bool ParseInt(const std::string& text, int32_t lo, int32_t hi, int32_t* out) {
  if (text.empty() || text.size() > 6) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-') {
    negative = true;
    i = 1;
  }
  if (i >= text.size()) return false;
  int32_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Empty fields are kept: "a;;b" gives three fields and an empty text gives one, so rows without
// ink still count.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string field;
  for (char c : text) {
    if (c == sep) {
      out.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  out.push_back(field);
  return out;
}

}  // namespace

bool WriteGlyphSet(const std::string& path, const std::vector<GlyphSample>& glyphs) {
  const std::string tmp = path + ".tmp";
  {
    // The stream lives in its own block, so the file is closed before it is renamed.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << kHeader << "\n";
    for (const GlyphSample& g : glyphs) {
      // The reader splits at tabs and line ends, so the font and degradation texts must contain
      // neither.
      out << g.font << '\t' << g.cls << '\t' << g.em << '\t' << g.degradation << '\t' << g.width << '\t' << g.height
          << '\t';
      for (size_t r = 0; r < g.rows.size(); ++r) {
        if (r) out << ';';
        for (size_t i = 0; i < g.rows[r].size(); ++i) out << (i ? "," : "") << g.rows[r][i];
      }
      out << '\n';
    }
    out.flush();
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool ReadGlyphSet(const std::string& path, std::vector<GlyphSample>* glyphs, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot be read";
    return false;
  }
  std::string line;
  if (!std::getline(in, line) || line != kHeader) {
    *why = "not a glyph set";
    return false;
  }
  int32_t number = 1;
  while (std::getline(in, line)) {
    ++number;
    const std::vector<std::string> f = Split(line, '\t');
    GlyphSample g;
    bool ok = f.size() == 7;
    if (ok) {
      g.font = f[0];
      g.degradation = f[3];
      ok = ParseInt(f[1], 0, 9999, &g.cls) && ParseInt(f[2], 0, 9999, &g.em) && ParseInt(f[4], 1, 4096, &g.width) &&
           ParseInt(f[5], 1, 4096, &g.height);
    }
    if (ok) {
      const std::vector<std::string> rows = Split(f[6], ';');
      // An empty row still takes its place between the semicolons, so the number of rows must
      // equal the height.
      ok = static_cast<int32_t>(rows.size()) == g.height;
      for (size_t r = 0; ok && r < rows.size(); ++r) {
        std::vector<int16_t> edges;
        // Split would return one empty field for a row without ink, and ParseInt would refuse it.
        if (!rows[r].empty())
          for (const std::string& e : Split(rows[r], ',')) {
            int32_t v = 0;
            // Edges must rise strictly within 0 to width, so "3,3" fails and no run can be empty.
            if (!ParseInt(e, 0, g.width, &v) || (!edges.empty() && v <= edges.back())) {
              ok = false;
              break;
            }
            edges.push_back(static_cast<int16_t>(v));
          }
        ok = ok && edges.size() % 2 == 0;
        g.rows.push_back(edges);
      }
    }
    if (!ok) {
      *why = "line " + std::to_string(number) + " is not a glyph";
      // Glyphs are appended as they are read, so those before the bad line remain in *glyphs.
      return false;
    }
    glyphs->push_back(std::move(g));
  }
  return true;
}

Status SampleCharImage(const GlyphSample& sample, kwCharImage* image) {
  const int32_t bytesPerRow = (sample.width + 7) / 8;
  std::vector<uint8_t> bits(static_cast<size_t>(bytesPerRow) * static_cast<size_t>(sample.height), 0);
  // A sample with fewer rows than its height leaves the rest as paper.
  for (int32_t y = 0; y < sample.height && static_cast<size_t>(y) < sample.rows.size(); ++y) {
    const std::vector<int16_t>& e = sample.rows[static_cast<size_t>(y)];
    uint8_t* row = bits.data() + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
    // Edges are taken in pairs, leftmost pixel in the highest bit: the run 7,9 sets 0x01 in byte 0
    // and 0x80 in byte 1. An unpaired last edge is ignored.
    for (size_t i = 0; i + 1 < e.size(); i += 2)
      for (int32_t x = e[i]; x < e[i + 1] && x < sample.width; ++x) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
  }
  return image->SetFromRuns(bits.data(), sample.height, bytesPerRow);
}

Status SampleNetGlyph(const GlyphSample& sample, uint32_t rows[32]) {
  // Cleared first, so a failure before RunsToGlyph leaves a blank glyph.
  for (int r = 0; r < 32; ++r) rows[r] = 0;
  kwCharImage image;
  Status s = SampleCharImage(sample, &image);
  if (s != kStatusOk) return s;
  const int16_t* const* edges = nullptr;
  const int16_t* counts = nullptr;
  int16_t rowCount = 0;
  s = image.GetRows(&edges, &counts, &rowCount);
  if (s != kStatusOk) return s;
  int16_t w = 0, h = 0;
  s = kwNNEngine::RunsToGlyph(edges, counts, rowCount, rows, &w, &h);
  // The rows are given back only after RunsToGlyph has read them, and whether or not it succeeded.
  image.ReleaseRows(edges, counts);
  return s;
}
