/*
 * Judges shapes by the runs in selected rows of an image made by TheImageMaker(), next to plain
 * arithmetic on colours and extents. Both image tests release their image before returning, and
 * answer false when none could be made.
 */
#include "recognizer/layout/lines/lineimagetests.h"

#include "recognizer/framework/bbolist.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/textline.h"

uint32_t DarkenColor(uint32_t v) {
  uint32_t out = 0;
  for (int32_t shift : {0, 8, 16}) out |= ((3 * ((v >> shift) & 0xFF)) / 4) << shift;
  return out;
}

bool TestImageCrossSections(const kwBBO& bbo) {
  kwMakerImage* image = TheImageMaker().MakeBBOImage(bbo, true);
  if (!image) return false;
  const kwRunRows& rows = image->runs;
  const int32_t n = rows.RowCount();
  bool busy = false;
  // An image without rows has nothing across it.
  if (n > 0)
    busy = rows.EdgeCount(n / 4) > 22 || rows.EdgeCount(3 * n / 8) > 20 || rows.EdgeCount(n / 2) > 20 ||
           rows.EdgeCount(3 * n / 4) > 20;
  TheImageMaker().ReleaseImage(image);
  return busy;
}

bool IsTinyExtent(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  return right - left <= 2 && bottom - top <= 2;
}

bool IsSolidBarLine(int16_t h, int16_t w, const kwTextLine& line) {
  if (h <= 3) return true;
  const kwBBOList::Node* first = line.GetChildren().FirstNode();
  if (first == kwBBOList::EndNode()) return false;
  kwMakerImage* image = TheImageMaker().MakeBBOImage(*first->object, true);
  if (!image) return false;
  const kwRunRows& rows = image->runs;
  const int32_t n = rows.RowCount();
  // Up to 8 rows the single-run test is skipped. A taller image leaves out four rows at the top
  // and bottom: of 20 rows, rows 4 to 15 must be one run each.
  bool candidate = n <= 8;
  if (!candidate) {
    int32_t row = 4;
    while (row <= n - 5 && rows.EdgeCount(row) == 2) ++row;
    candidate = row > n - 5;
  }
  bool bar = false;
  if (candidate && n > 0) {
    // A w of 105 gives 105 - 6 = 99, so runs of 100 pass; 107 gives 101 and they fail.
    const int32_t d = w - (w >> 4);
    auto longer = [&](int32_t row) {
      return rows.EdgeCount(row) >= 2 && rows.Row(row)[1] - rows.Row(row)[0] > d;
    };
    bar = longer(n / 4) && longer(n / 2) && longer(n - n / 4);
  }
  TheImageMaker().ReleaseImage(image);
  return bar;
}
