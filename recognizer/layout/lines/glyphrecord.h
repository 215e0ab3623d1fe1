// The 32 x 32 glyph record that the feature extractors of the recognizer's
// neural nets read (the moment features of the lines library among them),
// and the lookup tables they share. Rows are 32-bit words, bit 31 column 0.
#pragma once
#include <cstdint>

constexpr int16_t kGlyphSize = 32;

struct kwGlyphRecord {
  uint32_t rows[kGlyphSize] = {};  // the glyph as the features see it
  int16_t slant = 0;
  // Run edges per row after slant normalisation (begin, end exclusive, ...).
  int8_t edges[kGlyphSize][kGlyphSize] = {};
  int8_t edgeCounts[kGlyphSize] = {};
  // The glyph after clean-up, before slant normalisation.
  uint32_t plainRows[kGlyphSize] = {};
  int8_t plainEdges[kGlyphSize][kGlyphSize] = {};
  int8_t plainEdgeCounts[kGlyphSize] = {};
  int16_t plainFirstRow = 0;
  int16_t plainLastRow = 0;
  int16_t firstRow = 0;  // first row holding ink
  int16_t lastRow = 0;   // last row holding ink
  int16_t inkLeft = 0, inkRight = 0, inkWidth = 0, inkHeight = 0;
  int16_t rowMass[kGlyphSize] = {};  // ink pixels of the row
  int16_t rowBits[kGlyphSize] = {};  // enclosed background pixels of the row
  int16_t totalBits = 0;
  int16_t rowSpan[kGlyphSize] = {};  // first edge up to the last edge
  int16_t totalSpan = 0;
  int16_t weightedMass = 1;  // ink pixels + 1
  int16_t centroidColumn = 0, centroidRow = 0;
  int16_t spanCentre = 0;
  int16_t medianRow = 0;  // first row at which the running ink count reaches half the count
  int16_t leftmostEdge = 0, rightmostColumn = 0;
  // The normalised edges limited to 0..32; the counts are edgeCounts.
  int8_t clampedEdges[kGlyphSize][kGlyphSize] = {};
  // Written by the moment features.
  int16_t rowCentreOffset = 0;
  uint8_t prepared = 0;  // kGlyphProfilesPrepared | kGlyphRunsAnalysed
};

constexpr uint8_t kGlyphProfilesPrepared = 1;
constexpr uint8_t kGlyphRunsAnalysed = 2;

struct kwFeatureTables {
  int16_t bitCount[4096];  // set bits among bits 0-10 of the index
  int32_t lowMask[13];     // m low bits set
  uint16_t isqrt[1500];    // max(1, floor(sqrt(i)))
  uint16_t sums[34];       // 0 + 1 + ... + (k - 1)
  // (0 + 1 + ... + (l - 1)) | (l << 18): a run's pixel count and column sum
  // from the difference of its end and start entries.
  int32_t runSums[34];
  // Entry l: low 16 bits the sum of (c - 16)^2, high 16 bits the sum of
  // (c - 16)(c - 17), over the columns c below l.
  int32_t columnMoments[34];
  int8_t signedRoots[1198];  // m = -599..598 at m + 599: trunc(2.2 sqrt |m|) with m's sign
  uint16_t centredSquares[17];  // (d - 8)^2
  uint16_t squareSums[32];      // 0^2 + ... + d^2
  int16_t limited[16][16];      // [e][f]: f limited to the range between e and 8, minus 8
  // Per byte value the positions of its set bits from bit 7 down, and their number.
  uint8_t bytePositions[256][8];
  uint8_t byteCounts[256];
  bool built = false;
};
