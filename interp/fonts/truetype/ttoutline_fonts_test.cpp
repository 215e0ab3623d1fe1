// Outline builds of DejaVu glyphs held against the glyf points that fontTools reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interp/fonts/truetype/outlinereference.h"
#include "interp/fonts/truetype/sfnttesting.h"
#include "interp/fonts/truetype/ttengine.h"
#include "tests/pythoncommand.h"

namespace {
namespace QUOR_UNITY_ID {

using namespace ttref;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The command's standard output. A pipe that cannot be opened gives an empty string, which
// ReadReference then fails to parse, so the test is skipped instead of failing.
std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct RefGlyph {
  int32_t gid = 0;
  std::vector<Contour> contours;
};

// Glyph ids and font-unit points by name, from fontTools.
bool ReadReference(const std::vector<std::string>& names, std::vector<RefGlyph>* out) {
  // Two commands answer for the same names in the same order, one with glyph ids and one with
  // points, and the loop reads both streams in step. A missing id or a wrong tag ends it with
  // false.
  std::string list;
  for (const auto& n : names) list += " " + n;
  std::string ids = Run(PythonCommand() + " -c \"import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
                        "print(' '.join(str(f.getGlyphID(n)) for n in sys.argv[2:]))\" " +
                        std::string(kDejaVu) + list + " 2>/dev/null");
  std::string pts = Run(PythonCommand() + " tests/ttoutlines.py " + std::string(kDejaVu) + " 0" + list + " 2>/dev/null");
  std::istringstream is(ids), ps(pts);
  std::string tag;
  for (size_t i = 0; i < names.size(); ++i) {
    RefGlyph g;
    if (!(is >> g.gid)) return false;
    std::string name;
    int32_t contours = 0, points = 0;
    if (!(ps >> tag >> name >> contours >> points) || tag != "G") return false;
    // Skips the tag word that stands before the contour ends.
    ps >> tag;
    std::vector<int32_t> ends(static_cast<size_t>(contours));
    for (int32_t& e : ends) ps >> e;
    std::vector<Point> all(static_cast<size_t>(points));
    for (Point& p : all) {
      int32_t on;
      ps >> p.x >> p.y >> on;
      p.on = on != 0;
    }
    int32_t start = 0;
    // Each end is the index of a contour's last point, inclusive: ends 3 and 7 give points 0 to 3
    // and 4 to 7.
    for (int32_t e : ends) {
      g.contours.emplace_back(all.begin() + start, all.begin() + e + 1);
      start = e + 1;
    }
    out->push_back(g);
  }
  return true;
}

// Gathers the sink's calls as one list of pieces per contour, in pixels as doubles. The current
// point is kept to recognise lines of no length.
struct Recorder {
  std::vector<std::vector<Piece>> contours;
  Point current{};
  static Recorder* Of(void* c) { return static_cast<Recorder*>(c); }
  static Point P(const FixedPoint* p) { return {p->x / 65536.0, p->y / 65536.0, true}; }
};

// The null slots are begin, closePath and end: a closed contour needs no piece of its own here,
// since closing lines arrive as lineTo calls.
const OutlineSink kRecorder = {
    nullptr,
    [](const FixedPoint* p, void* c) {
      Recorder::Of(c)->contours.emplace_back();
      Recorder::Of(c)->current = Recorder::P(p);
    },
    [](const FixedPoint* p, void* c) {
      Recorder* r = Recorder::Of(c);
      Point e = Recorder::P(p);
      // A line that ends where it starts adds no piece, so a closing line onto the starting point
      // does not upset the comparison.
      if (e.x != r->current.x || e.y != r->current.y) r->contours.back().push_back({false, {}, {}, e});
      r->current = e;
    },
    [](const FixedPoint*, const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* to, void* c) {
      Recorder* r = Recorder::Of(c);
      r->contours.back().push_back({true, Recorder::P(c1), Recorder::P(c2), Recorder::P(to)});
      r->current = Recorder::P(to);
    },
    nullptr,
    nullptr,
};

// A client over a font file read whole. It tracks live blocks but does not count lent bytes,
// because the file stays in memory for the entire test.
struct FileClient {
  std::vector<uint8_t> font;
  std::set<void*> live;
  FontProgramCallbacks callbacks{};
  static FileClient* Of(void* c) { return static_cast<FileClient*>(c); }
  FileClient() {
    callbacks.allocate = [](uint32_t n, void* c) {
      void* p = std::malloc(n);
      Of(c)->live.insert(p);
      return p;
    };
    callbacks.free = [](void* p, void* c) {
      Of(c)->live.erase(p);
      std::free(p);
    };
    callbacks.growBuffer = [](void* d, uint32_t bytes, int32_t) {
      auto* b = static_cast<TrueTypeBuffer*>(d);
      // Grows by the given number of bytes, not to it; the block may move.
      b->data = std::realloc(b->data, b->size + bytes);
      b->size += bytes;
      return 1;
    };
    callbacks.fetch = [](int32_t op, int32_t, uint32_t*, void* request) -> const uint8_t* {
      auto* r = static_cast<SfntRequest*>(request);
      FileClient* c = Of(r->client);
      // A release needs no work and gets null, as do a request by glyph index and a range past the
      // end.
      if (op != kSfntGetBytes || r->length == 0 || r->offset + r->length > c->font.size()) return nullptr;
      return c->font.data() + r->offset;
    };
  }
};

TEST(TrueTypeOutline, DejaVuGlyphsAtTheIdentityEqualTheirGlyfPoints) {
  std::vector<std::string> names = {"A", "O", "g", "S", "ampersand", "at", "Aacute", "ccedilla", "period"};
  std::vector<RefGlyph> ref;
  FileClient client;
  if (!ReadWholeFile(kDejaVu, &client.font) || !ReadReference(names, &ref))
    GTEST_SKIP() << "DejaVu Sans or fontTools missing";
  TrueTypeConfig config{[](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); }, {}};
  FontEngineProcs procs{};
  // Goes through the registered table, so the slots are tested as a caller of the engine would
  // reach them.
  ASSERT_EQ(RegisterTrueTypeRasterizer(&procs, &config, 0), 0);
  EXPECT_EQ(procs.version, 100u);
  // 2048 pixels per em over 2048 units, device y down: one pixel per unit.
  const Fixed m[6] = {2048 * 65536, 0, 0, -2048 * 65536, 0, 0};
  const int32_t options[2] = {0x10000, 0x10000};
  void* t = nullptr;
  ASSERT_EQ(procs.createInstance(nullptr, m, nullptr, options, &client.callbacks, &t, &client), 0);
  for (size_t i = 0; i < names.size(); ++i) {
    TrueTypeBuffer buffers[4] = {};
    TrueTypeGlyphResult result{};
    result.buffers = buffers;
    TrueTypeSelector sel{1, ref[i].gid};
    Recorder rec;
    // Flag 0 builds without grid fitting; fitted points would not match the font's own.
    ASSERT_EQ(procs.buildOutline(t, &client.callbacks, &sel, &result, &kRecorder, 0, &rec), 0) << names[i];
    std::free(buffers[0].data);
    // The origin: the glyph's xMin less its side bearing, from the metrics.
    double lsb = result.sideBearing.x / 65536.0 * 2048;
    // Contours of fewer than three points enclose nothing and are left out both here and in the
    // expected pieces.
    double xMin = 1e9;
    for (const Contour& c : ref[i].contours)
      if (c.size() >= 3)
        for (const Point& p : c) xMin = std::min(xMin, p.x);
    std::vector<std::vector<Piece>> want;
    for (const Contour& c : ref[i].contours)
      if (c.size() >= 3) want.push_back(ReferencePieces(c, xMin - lsb));
    // Contours are matched by index, so their order must agree with the font's; within a contour
    // the starting piece may differ.
    ASSERT_EQ(rec.contours.size(), want.size()) << names[i];
    for (size_t k = 0; k < want.size(); ++k)
      EXPECT_TRUE(SameCycle(rec.contours[k], want[k])) << names[i] << " contour " << k;
  }
  // The instance goes first, while the engine's permanent blocks still exist.
  procs.destroyInstance(t, &client.callbacks, &client);
  EXPECT_TRUE(client.live.empty());
  procs.releasePermanentMemory();
}

}  // namespace QUOR_UNITY_ID
}  // namespace
