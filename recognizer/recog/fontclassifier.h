// FONT_CLASSIFIER: how slanted the writing of each word and text line is,
// as an italicness from 0 (upright) through 50 (undecided) to 100
// (italic), the line's value folded into its region. The measure is a
// shear test on the left edges of the character strokes: rows symmetric
// about the middle of a character's body are compared once straight and
// once with the upper row moved left by a few pixels; italic strokes
// overlap better when moved.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class KW_CHAR;
class KW_WORD;
class kwBBO;
class kwTextLine;

constexpr int32_t kFontClassifierId = 46;

// The left edges of a character's strokes, two pixels wide, most significant bit leftmost.
struct kwEdgeBitmap {
  int16_t rows = 0;
  int16_t bytesPerRow = 0;
  int16_t bodyTop = 0;
  int16_t bodyBottom = 0;
  uint8_t* bits = nullptr;
};

class kwFontClassifierKS : public kwKS {
 public:
  explicit kwFontClassifierKS(int32_t id = kFontClassifierId) : kwKS(id) {}
  // A TEXT_LINE with children and a projected height over 10 is classified; any other gets 0.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;

  Status ClassifyLine(kwTextLine& line);
  // Adds the word's counts; 9011 without an image or memory.
  Status MeasureWordShear(KW_WORD& word);
  // 9020 for a character unsuitable for the test, 9011 without an image or memory.
  Status MakeCharEdgeBitmap(KW_CHAR& c, kwEdgeBitmap* out);
  static void FindBodyRows(kwEdgeBitmap* bitmap);
  // Rows mid - 1 - i and mid + i of the bitmap for i below a quarter of the body height.
  void CountShearOverlaps(const kwEdgeBitmap& bitmap, int16_t mid, int16_t bodyHeight);
  void ComputeItalicness();
  // The region's value updated with the line's; the line's may be pulled toward it.
  static void CombineRegionItalicness(int16_t* region, int16_t* line);

  int32_t styleClass = 1;
  int16_t styleLevel = 50;
  int16_t italicness = 50;
  int16_t inkCount = 0;        // T
  int16_t straightOverlap = 0; // U
  int16_t shearOverlap = 0;    // V
};
