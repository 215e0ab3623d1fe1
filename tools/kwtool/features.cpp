// kwtool features FILE.pbm: a glyph of at most 32 x 32 pixels (a raw PBM,
// placed at the top left) through the nets' preparation: the glyph before
// and after slant normalisation ('#' ink, '.' paper) and the 260 feature
// values by group (a group that fails shows its status).
// kwtool features --set FILE.glyphs: each feature's minimum, maximum and mean
// over the glyphs of a glyph-set file (glyphs whose preparation fails are
// counted apart), and per group the glyphs whose computation failed.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "recognizer/recog/features.h"
#include "recognizer/recog/glyphprep.h"
#include "tools/kwtool/glyphset.h"
#include "tools/kwtool/kwtool.h"

namespace {

constexpr const char* kFeaturesGroup = "features";

// Bit 31 of a row word is column 0, so the mask moves right as x grows: 0x80000001 prints '#', 30
// dots and '#'.
void PrintGlyph(const char* title, const uint32_t rows[32]) {
  std::printf("%s:\n", title);
  for (int r = 0; r < 32; ++r) {
    char line[33];
    for (int x = 0; x < 32; ++x) line[x] = rows[r] & (1u << (31 - x)) ? '#' : '.';
    line[32] = 0;
    std::printf("%s\n", line);
  }
}

// Each check ends the command with kExitNoStart before the nets' code is touched; from
// PrepareNetFeatures on, a failure goes out through ReportStatus instead.
int OneGlyph(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kwtool: %s: cannot be read\n", path);
    return kExitNoStart;
  }
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int32_t width = 0, height = 0;
  size_t start = 0;
  if (!ReadPbmHeader(data, &width, &height, &start)) {
    std::fprintf(stderr, "kwtool: %s: not a raw PBM (P4)\n", path);
    return kExitNoStart;
  }
  // Checked before any pixel is placed: rows has 32 words, and the shift by 31 - x needs x below
  // 32.
  if (width > 32 || height > 32) {
    std::fprintf(stderr, "kwtool: %s: %d x %d is larger than the 32 x 32 glyph\n", path, width, height);
    return kExitNoStart;
  }
  // PBM rows are padded to whole bytes, so a width of 10 takes (10 + 7) / 8 = 2 bytes a row.
  const size_t bytesPerRow = static_cast<size_t>((width + 7) / 8);
  // Only a shortage is refused; bytes after the last row are ignored.
  if (data.size() - start < bytesPerRow * static_cast<size_t>(height)) {
    std::fprintf(stderr, "kwtool: %s: the PBM is cut short\n", path);
    return kExitNoStart;
  }
  // The words start as paper, so a smaller glyph keeps blank columns on its right and blank rows
  // below.
  uint32_t rows[32] = {};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t byte = static_cast<uint8_t>(data[start + static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x / 8)]);
      // The highest bit of a PBM byte is its leftmost pixel. Pixel x = 9 is mask 0x40 of the row's
      // second byte and becomes bit 22 of rows[y].
      if (byte & (0x80 >> (x % 8))) rows[y] |= 1u << (31 - x);
    }
  auto ctx = std::make_unique<FeatureContext>();
  InitFeatureContext(ctx.get());
  PrintGlyph("glyph", rows);
  // This has to come before everything below: the two printed glyphs, the slant and the group
  // values are all read from the context it prepares.
  const Status status = PrepareNetFeatures(*ctx, rows);
  if (status != kStatusOk) return ReportStatus(status, path);
  PrintGlyph("prepared", ctx->glyph.plainRows);
  PrintGlyph("normalised", ctx->glyph.rows);
  std::printf("slant: %d\n", ctx->glyph.slant);
  for (int16_t g = 0; g < kFeatureGroups; ++g) {
    const kwFeatureGroup* group = NetFeatureGroup(g);
    // The range is printed inclusive: a group with first 10 and count 4 shows as (10-13).
    std::printf("%s (%d-%d):", group->name, group->first, group->first + group->count - 1);
    for (int16_t i = 0; i < group->count; ++i) {
      int16_t v = 0;
      const Status s = NetFeatureGroupValue(*ctx, g, i, &v);
      // A failing value ends only its own group's line. The values before it stay printed, the
      // next group is still tried, and the exit status does not change.
      if (s != kStatusOk) {
        std::printf(" status %d", s);
        break;
      }
      std::printf(" %d", v);
    }
    std::printf("\n");
  }
  // Output is buffered, so a full disk or closed pipe may only show at the flush; without it the
  // command could report success for lost text.
  return std::fflush(stdout) == 0 ? kExitOk : ReportStatus(kStatusFileFailed, "stdout");
}

int GlyphSet(const char* path) {
  std::vector<GlyphSample> glyphs;
  std::string why;
  if (!ReadGlyphSet(path, &glyphs, &why)) {
    std::fprintf(stderr, "kwtool: %s: %s\n", path, why.c_str());
    return kExitNoStart;
  }
  // One context serves the whole set; PrepareNetFeatures runs on it for each glyph before that
  // glyph's features are read.
  auto ctx = std::make_unique<FeatureContext>();
  InitFeatureContext(ctx.get());
  std::vector<int64_t> sum(kNetFeatures, 0);
  // The start values are the opposite ends of int16_t, so the first value counted sets both the
  // minimum and the maximum.
  std::vector<int16_t> lo(kNetFeatures, 32767), hi(kNetFeatures, -32768);
  std::vector<int64_t> counted(kNetFeatures, 0), failed(kFeatureGroups, 0);
  int64_t prepared = 0, unprepared = 0;
  for (const GlyphSample& g : glyphs) {
    uint32_t rows[32];
    // The preparation is skipped when the sample gives no net glyph; both failures land in the
    // same counter.
    if (SampleNetGlyph(g, rows) != kStatusOk || PrepareNetFeatures(*ctx, rows) != kStatusOk) {
      ++unprepared;
      continue;
    }
    ++prepared;
    for (int16_t f = 0; f < kNetFeatures; ++f) {
      int16_t v = 0;
      const Status s = GetNetFeature(*ctx, f, &v);
      const kwFeatureEntry* e = NetFeatureEntry(f);
      if (s != kStatusOk) {
        // Failures are counted only at a group's index 0, so a group that fails for all of its
        // features adds one for the glyph, not one per feature.
        if (e->index == 0) ++failed[static_cast<size_t>(e->group)];
        continue;
      }
      const size_t k = static_cast<size_t>(f);
      sum[k] += v;
      // Each feature has its own divisor, because a prepared glyph can still fail for some
      // features.
      ++counted[k];
      if (v < lo[k]) lo[k] = v;
      if (v > hi[k]) hi[k] = v;
    }
  }
  std::printf("glyphs: %zu prepared: %lld not prepared: %lld\n", glyphs.size(), static_cast<long long>(prepared),
              static_cast<long long>(unprepared));
  for (int16_t g = 0; g < kFeatureGroups; ++g)
    std::printf("group %s failed: %lld\n", NetFeatureGroup(g)->name, static_cast<long long>(failed[static_cast<size_t>(g)]));
  for (int16_t f = 0; f < kNetFeatures; ++f) {
    const size_t k = static_cast<size_t>(f);
    // A feature that never succeeded has no mean, and its minimum and maximum still hold their
    // start values, so this also avoids a division by zero.
    if (counted[k] == 0) {
      std::printf("%s group %d: none\n", NetFeatureEntry(f)->name, NetFeatureEntry(f)->group);
      continue;
    }
    std::printf("%s group %d: min %d max %d mean %.2f\n", NetFeatureEntry(f)->name, NetFeatureEntry(f)->group, lo[k],
                hi[k], static_cast<double>(sum[k]) / static_cast<double>(counted[k]));
  }
  return std::fflush(stdout) == 0 ? kExitOk : ReportStatus(kStatusFileFailed, "stdout");
}

}  // namespace

// A single argument starting with '-' is not taken as a file, so `features --set` without its file
// ends in the usage error.
int FeaturesCommand(int argc, char** argv) {
  if (argc == 2 && argv[1][0] != '-') return OneGlyph(argv[1]);
  if (argc == 3 && std::strcmp(argv[1], "--set") == 0) return GlyphSet(argv[2]);
  return UsageError(kFeaturesGroup, "features takes FILE.pbm or --set FILE.glyphs");
}
