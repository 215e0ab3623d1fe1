// The column analysis of the character cutter on one character that may
// hold touching characters: its contours scan-converted by columns, every
// column scored for signs of a joint (a notch in the top or bottom outline,
// a thin or empty column, a valley of the ink profile), votes for the best
// columns, cut columns picked from them and a cut path searched through the
// contours at each. Characters 100 pixels wide or wider, and those too
// narrow for two letters, are left uncut.
#pragma once
#include <cstdint>

#include "recognizer/framework/itemgroup.h"
#include "recognizer/framework/status.h"
#include "recognizer/layout/lines/cutpointset.h"

class KW_CHAR;
class kwContourList;

class kwCharCutFinder {
 public:
  static constexpr int16_t kMaxColumns = 100;
  static constexpr int16_t kMarkCut = 10;

  // The cut paths of the character (its contours in its own coordinates, x
  // from 0 at its left edge) into the group: -100, 9011, or a failure of the
  // scan conversion or of the cut-point collection other than 9020 (too
  // many points near a column: that column is skipped).
  Status FindCharCuts(kwItemGroup& group, const KW_CHAR& character, kwContourList& contours);
  // Scores, votes and marks the columns: -100, 9011 or a scan-conversion status.
  Status ScoreColumns(kwContourList& contours);
  // The cut columns from the marks.
  void PickCuts();
  // The vote of weight at column c against those within three columns.
  void VoteColumn(int16_t c, int16_t weight, int16_t* votes) const;
  // In every stretch of non-zero scores only the first of largest magnitude
  // stays; the largest magnitude.
  static int16_t KeepPeaks(int16_t* scores, int16_t* work, int16_t count);

  int16_t top = 0, bottom = 0, left = 0;
  int16_t width = 0, height = 0;
  int16_t xHeight = 0;
  int16_t spacing = 0;
  int16_t cutCount = 0;
  int16_t cuts[kMaxColumns] = {};
  int16_t marks[kMaxColumns] = {};
  kwCutPointSet cutPoints;

 private:
  bool InMargin(int32_t c) const { return c >= spacing && c < width - spacing; }
};
