// The matcher engine: a character's bitmap made into a bordered 1-bit
// working image with its halo, profiles and zone features; a learned
// prototype's tolerances and shifted bitmaps; and the two comparisons of a
// character with a prototype (a coarse filter on features and a search over
// one-pixel shifts, or an alignment found by correlating profiles), each
// giving a mismatch count and a score percent.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/recog/matcher/lineartable.h"

class kwCharImage;
class kwCharPrototype;
class kwRecogRequestBase;
struct kwRect;

// The working buffers' size and the size limit of a character.
constexpr int32_t kMatchBufferBytes = 32767;
constexpr int32_t kMatchSizeLimit = 600;
constexpr int32_t kMatchProfileValues = 600;
constexpr int32_t kMatchMaskBytes = 76;  // 608 columns

// Indices of an image record's bitmaps.
constexpr int32_t kImageRight = 0;  // moved one pixel right
constexpr int32_t kImage = 1;
constexpr int32_t kImageLeft = 2;  // moved one pixel left
constexpr int32_t kHaloRight = 3;
constexpr int32_t kHalo = 4;
constexpr int32_t kHaloLeft = 5;

struct kwZoneFeatures {
  int16_t zoneInk = 0;
  int16_t inkDiff = 0;
  int16_t inkTilt = 0;
  int16_t inkMiddle = 0;
  int16_t zoneFeature[15] = {};
};

// A bordered image: sizes include a one-pixel border on every side; rows
// are whole 32-bit words.
struct kwBitImage {
  uint8_t ownsProfiles = 1;
  int16_t inkPixels = 0;
  int32_t totalBytes = 0;
  uint16_t width = 0, bytesPerRow = 0, wordsPerRow = 0, height = 0;
  uint8_t* bitmaps[6] = {};
  int16_t pieceCount = 0;
  int16_t weightedArea = 0;
  int16_t* leftProfile = nullptr;
  int16_t* topProfile = nullptr;
  int16_t* rightProfile = nullptr;
  int16_t profileRows = 0;     // values of the left and right profiles
  int16_t profileColumns = 0;  // values of the top profile
  kwZoneFeatures features;

  // The sizes for a bordered width and height: 9011 at 32767 bytes or more.
  Status SetSize(int32_t borderedWidth, int32_t borderedHeight);
  void FreeProfiles();
};

struct kwAlignment {
  int16_t column = 0;
  int16_t row = 0;
  int16_t exact = 0;
  int16_t near = 0;
};

// Up to 40 alignments; at 40 the best 20 are kept.
class kwAlignmentList {
 public:
  void Clear() { count = 0; }
  void Add(const kwAlignment& a);
  // Descending exact agreement, the earlier first on ties.
  void Sort();
  static constexpr int16_t kCapacity = 40;
  int16_t count = 0;
  kwAlignment items[kCapacity];
};

// The mismatch counts of one pixel comparison.
struct kwMatchCounts {
  int32_t hard = 0, hardChar = 0, soft = 0, softChar = 0, softOther = 0, charOnly = 0, protoOnly = 0;
};

// The engine's process-wide record: the character being matched (its image
// and halo in the matcher's buffers), a spare record with two buffers of its
// own for the widened copies of the profile alignment, the column masks,
// the alignment lists and the two float tables.
struct MatchEngineState {
  kwBitImage work;
  kwBitImage spare;
  uint8_t* spareImage = nullptr;
  uint8_t* spareHalo = nullptr;
  uint8_t allColumns[kMatchMaskBytes] = {};
  uint8_t someColumns[kMatchMaskBytes] = {};
  kwAlignmentList alignments;
  kwAlignmentList topAlignments;
  kwLinearTableF softScale;   // soft mismatches by weighted area
  kwLinearTableF areaWeight;  // the area weight by ink density percent
  bool ready = false;
  int32_t lastFilterStep = 0;
  int32_t comparisons = 0;  // pixel comparisons made (test aid)
};
MatchEngineState& MatchEngine();

// The spare buffers, the masks and the tables: -100, 9011.
Status InitMatchEngine();
void FreeMatchEngine();
// Points the working record at the matcher's buffers (image and halo of
// 32767 bytes, three profiles of 600 values).
void SetMatchWorkBuffers(uint8_t* image, uint8_t* halo, int16_t* left, int16_t* top, int16_t* right);

// The working record from the request's bitmap and image: 9011 when either
// is missing or the character is over the size limits; 9012 without ink.
Status PrepareMatchChar(kwRecogRequestBase& request, bool withoutProfiles, bool withoutTop);
// The working record from packed rows of a bitmap (most significant bit
// first) of the size, with the profiles of the image over its box.
Status PrepareMatchBitmap(const uint8_t* bits, int32_t width, int32_t height, int32_t rowBytes,
                          const kwCharImage* image, const kwRect* box, bool withoutProfiles, bool withoutTop);
// The feature block of a bordered record; 9012 when it has no ink.
Status ComputeZoneFeatures(kwBitImage& record);

// The pixel comparison of a prototype's image and halo (at a column shift
// -1, 0 or 1, or given bitmaps) with a character's, at a row offset; 9020
// when the hard mismatches pass the limit.
Status CompareRows(const uint8_t* protoImage, const uint8_t* protoHalo, int32_t protoWords, int32_t protoRows,
                   const uint8_t* charImage, const uint8_t* charHalo, int32_t charWords, int32_t charRows,
                   int32_t rowOffset, int32_t limit, const uint8_t* mask, kwMatchCounts* counts);
