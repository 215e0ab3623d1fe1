/*
 * Turns a raw bitmap into the cleaned, thickened and slant-normalised glyph held in a
 * FeatureContext, together with the run edges of its rows. PrepareNetFeatures copies the rows in,
 * lets PrepareNetGlyph run the steps in their fixed order, then requests the features. A shared
 * context is built on first use and rebuilt after a state reset.
 */
#include "recognizer/recog/glyphprep.h"

#include <cstring>

#include "recognizer/framework/recstate.h"
#include "recognizer/recog/features.h"
#include "recognizer/recog/featuretables.h"
#include "recognizer/recog/glyphslant.h"

void InitFeatureContext(FeatureContext* ctx) {
  std::memset(static_cast<void*>(ctx), 0, sizeof(*ctx));
  ctx->glyph = kwGlyphRecord{};
  // Must follow the memset, which would wipe the tables.
  InitFeatureTables(&ctx->tables);
  ctx->glyph.firstRow = kGlyphSize;
}

namespace {

FeatureContext gServerContext;
bool gServerContextReady = false;

// Only drops the flag; the next ServerFeatureContext call rebuilds the same object in place.
void ResetServerFeatureContext() { gServerContextReady = false; }

}  // namespace

FeatureContext& ServerFeatureContext() {
  static const bool registered = (RegisterStateReset(ResetServerFeatureContext), true);
  (void)registered;
  if (!gServerContextReady) {
    InitFeatureContext(&gServerContext);
    gServerContextReady = true;
  }
  return gServerContext;
}

void RemoveIsolatedPixels(uint32_t rows[32]) {
  // Results go to a separate array so that a removed pixel still counts as its neighbours'
  // neighbour.
  uint32_t out[32];
  for (int32_t r = 0; r < 32; ++r) {
    const uint32_t above = r > 0 ? rows[r - 1] : 0, below = r < 31 ? rows[r + 1] : 0;
    const uint32_t vertical = above | below;
    const uint32_t near = vertical | (vertical << 1) | (vertical >> 1) | (rows[r] << 1) | (rows[r] >> 1);
    out[r] = rows[r] & near;
  }
  std::memcpy(rows, out, sizeof(out));
}

namespace {

// Pixels of w covered by a full 2 x 2 square of w and v.
uint32_t Squares(uint32_t w, uint32_t v) {
  const uint32_t pair = w & v;
  const uint32_t corner = pair & (pair << 1);
  return corner | (corner >> 1);
}

}  // namespace

void ThickenThinStrokes(uint32_t rows[32]) {
  uint32_t add[32] = {};
  for (int32_t r = 0; r < 32; ++r) {
    // Row 0 sees solid ink above it, so two adjacent pixels there already count as a square.
    const uint32_t above = r > 0 ? rows[r - 1] : 0xFFFFFFFFu;
    uint32_t covered = Squares(rows[r], above);
    if (r < 31) covered |= Squares(rows[r], rows[r + 1]);
    const uint32_t thin = rows[r] & ~covered;
    // Bit 31 is column 0, so the shift adds the column to the right: a thin pixel at row 0, column
    // 2 inks columns 2-3 of rows 0-1.
    const uint32_t wide = thin | (thin >> 1);
    if (r < 31) {
      add[r] |= wide;
      add[r + 1] |= wide;
    }
  }
  for (int32_t r = 0; r < 32; ++r) rows[r] |= add[r];
}

void RowTransitions(const kwFeatureTables& tables, const uint32_t rows[32], int8_t edges[32][32], int8_t counts[32],
                    int16_t* first, int16_t* last) {
  for (int32_t r = 0; r < 32; ++r) {
    // A bit is set where a pixel differs from its left neighbour, blank before column 0: ink in
    // columns 2-4 gives edges 2 and 5.
    const uint32_t t = rows[r] ^ (rows[r] >> 1);
    int32_t n = 0;
    for (int32_t b = 0; b < 4; ++b) {
      const uint32_t byte = (t >> (24 - 8 * b)) & 0xFFu;
      for (int32_t k = 0; k < tables.byteCounts[byte]; ++k)
        edges[r][n++] = static_cast<int8_t>(8 * b + tables.bytePositions[byte][k]);
    }
    // An odd count means ink runs through column 31; at most 31 entries precede this one, so it
    // fits.
    if (n & 1) edges[r][n++] = 32;
    counts[r] = static_cast<int8_t>(n);
  }
  *first = 32;
  for (int32_t r = 0; r < 32; ++r)
    if (counts[r] > 0) {
      *first = static_cast<int16_t>(r);
      break;
    }
  *last = 0;
  for (int32_t r = 31; r >= 1; --r)
    if (counts[r] > 0) {
      *last = static_cast<int16_t>(r);
      break;
    }
}

Status PrepareNetGlyph(FeatureContext& ctx) {
  kwGlyphRecord& g = ctx.glyph;
  if (!ctx.tables.built) InitFeatureTables(&ctx.tables);
  RemoveIsolatedPixels(g.rows);
  ThickenThinStrokes(g.rows);
  // Keeps the unslanted glyph, since the normalisation below rewrites rows and edges.
  std::memcpy(g.plainRows, g.rows, sizeof(g.rows));
  RowTransitions(ctx.tables, g.rows, g.edges, g.edgeCounts, &g.firstRow, &g.lastRow);
  RowTransitions(ctx.tables, g.plainRows, g.plainEdges, g.plainEdgeCounts, &g.plainFirstRow, &g.plainLastRow);
  ++ctx.glyphSerial;
  ForgetNetFeatures(ctx);
  return NormalizeGlyphSlant(ctx);
}

Status PrepareNetFeatures(FeatureContext& ctx, const uint32_t rows[32]) {
  std::memcpy(ctx.glyph.rows, rows, sizeof(ctx.glyph.rows));
  const Status status = PrepareNetGlyph(ctx);
  if (status != kStatusOk) return status;
  for (int16_t f = 0; f < 80; ++f) {
    int16_t value = 0;
    GetNetFeature(ctx, f, &value);
  }
  return status;
}
