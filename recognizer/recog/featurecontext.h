// The working record of the neural nets' features: one glyph at a time with
// its derived tables, the lookup tables, every group's work area and the
// cached values of the sixteen feature groups. Nothing in it is allocated
// per glyph; the server keeps one, a tool or test may make its own.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/layout/lines/glyphrecord.h"

constexpr int16_t kFeatureGroups = 16;
constexpr int16_t kNetFeatures = 260;
constexpr int16_t kMaxGroupValues = 58;

// Runs linked to the runs of the row above (a run takes two slots, its
// first and second edge).
struct kwGlyphProfiles {
  int8_t counts[kGlyphSize];        // edges after spur removal
  int8_t countsBefore[kGlyphSize];  // edges before it
  uint8_t flags[kGlyphSize][kGlyphSize];
  uint8_t links[kGlyphSize][kGlyphSize];
  int8_t offsets[kGlyphSize][kGlyphSize];
  int8_t midWidth[kGlyphSize][kGlyphSize];  // middle in the first slot, width in the second
  int16_t merges[kGlyphSize], splits[kGlyphSize], starts[kGlyphSize], ends[kGlyphSize];
  int16_t leftProfile[kGlyphSize], rightProfile[kGlyphSize];
  int16_t top, bottom, minLeft, maxRight;
  int16_t frameTop, frameBottom, frameLeft, frameRight, side;
};

constexpr uint8_t kRunMerge = 1, kRunSplit = 2, kRunStart = 4, kRunEnd = 8, kRunRemoved = 0x20;
constexpr uint8_t kNoLink = 0xFF;

struct kwStrokeRecord {
  uint8_t topRow, bottomRow;
  uint8_t edges[kGlyphSize];  // edge followed in each row, by row
  uint8_t side;               // 1 left edges, 2 right edges
  uint8_t stop;               // 1 at a split, 2 at a start
  uint8_t origin;             // 1 from an end, 2 from a merge
  uint8_t topPartner, bottomPartner;
  uint8_t workTopPartner, workBottomPartner;
};

constexpr uint8_t kNoPartner = 0xFF;
constexpr int16_t kStrokeRecords = 64;

enum : uint8_t { kHistUpper, kHistLower, kHistHorizontal, kHistSlashA, kHistSlashB, kHistBackA, kHistBackB };

struct kwStrokeTables {
  uint8_t hist[7][20];
  kwStrokeRecord records[kStrokeRecords];
  int16_t count;
  int16_t ends[5], starts[5], gapTops[5], gapBottoms[5];
  uint8_t marks[kStrokeRecords];
  int16_t midRow, midCol, diagonal, antiDiagonal;
};

constexpr int16_t kContourSlots = 6;
constexpr int16_t kContourPoints = 500;
// 200 positions per contour; the last contour may run on for all its 500 points.
constexpr int16_t kCurvatureEntries = 4 * 200 + kContourPoints;

struct kwContourPoint {
  int32_t x, y;
};

struct kwShapeTables {
  int16_t contourCount;
  int16_t pointCount[kContourSlots];
  kwContourPoint points[kContourSlots][kContourPoints];
  int16_t x2[kCurvatureEntries], y2[kCurvatureEntries], s[kCurvatureEntries];
  int16_t dx[kCurvatureEntries], dy[kCurvatureEntries];
  int16_t zx[12], zy[12], zs[12], zdx[12], zdy[12];
  bool visited[kStrokeRecords];
};

struct FeatureContext {
  kwGlyphRecord glyph;
  kwFeatureTables tables;
  int16_t left[kGlyphSize], right[kGlyphSize];  // outer edge tables of the band features
  int16_t strokeCounts[3];
  kwGlyphProfiles profiles;
  kwStrokeTables strokes;
  kwShapeTables shapes;
  // Group caches.
  bool computed[kFeatureGroups];
  Status groupStatus[kFeatureGroups];
  int16_t groupCount[kFeatureGroups];
  int16_t values[kFeatureGroups][kMaxGroupValues];
  // Computations of each group since the context was made, for tests and tools.
  uint32_t computations[kFeatureGroups];
  // The glyph the stroke records were traced for (glyphSerial at that time).
  uint32_t glyphSerial;
  uint32_t strokeSerial;
  bool strokesLinked;
};

// Sets up a context: zeroed, tables built, no glyph.
void InitFeatureContext(FeatureContext* ctx);

// The server's one context, set up on first use; ResetRecognizerState makes
// it as new.
FeatureContext& ServerFeatureContext();
