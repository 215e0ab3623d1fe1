// Interim glyph record and feature tables of the character feature
// extractor: a normalised 32 x 32 glyph as rows of runs with its per-row
// statistics, and the packed column-moment and integer square-root tables.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

constexpr int16_t kGlyphSize = 32;

struct kwGlyphRecord {
  int16_t firstRow = 0;   // first row holding ink
  int16_t lastRow = 0;    // last row holding ink
  int16_t medianRow = 0;  // first row at which the running ink count reaches half the count
  int16_t inkCount = 1;   // ink pixels + 1
  int16_t spanTotal = 0;
  int16_t rowInk[kGlyphSize] = {};
  int16_t rowHole[kGlyphSize] = {};  // enclosed background pixels
  int16_t holeTotal = 0;
  int16_t rowSpan[kGlyphSize] = {};  // last run end - first run start
  // Up to 16 runs a row as (start, end exclusive) signed bytes, and the bytes used.
  int8_t runs[kGlyphSize][kGlyphSize] = {};
  int8_t runBytes[kGlyphSize] = {};
  // Written by the moment features.
  int16_t rowCentreOffset = 0;
};

// The record of a 32 x 32 glyph, rows top to bottom, non-zero bytes ink.
// Background that a 4-connected walk from the border does not reach counts
// as enclosed. 9012 for a glyph without ink or a row of more than 16 runs.
Status BuildGlyphRecord(const uint8_t pixels[kGlyphSize][kGlyphSize], kwGlyphRecord* record);

struct kwFeatureTables {
  // Entry l: low 16 bits the sum of (c - 16)^2, high 16 bits the sum of
  // (c - 16)(c - 17), over the columns c below l.
  int32_t columnMoments[34];
  // max(1, floor(sqrt(i))).
  uint16_t isqrt[1500];
};

// The tables, made on first use.
const kwFeatureTables& FeatureTables();
