// Fitting the cuts to the rows of a word: for every cut and row the white
// corridor its path passes through (or that it runs through ink there), the
// ink of each row between neighbouring cuts, and each cut's narrowest
// corridor over a window of rows.
#pragma once
#include <cstdint>

// One cut's rows: leftSide holds the traced column on entry; per cut totals.
struct kwCutRows {
  int16_t* leftSide = nullptr;
  int16_t* rightSide = nullptr;
  uint8_t* inInk = nullptr;
  int16_t* rowInk = nullptr;
  int16_t inkRows = 0;
  int32_t inkBetween = 0;
  int16_t corridor = 0;
};

// The word's ink rows: for row y, edgeCount[y] x positions where ink starts
// and ends (ends exclusive), in order.
struct kwRowRuns {
  const int16_t* const* edges = nullptr;
  const int16_t* edgeCount = nullptr;
  int16_t width = 0;
  int16_t height = 0;
  int16_t firstInk = 0;
};

// Cut 0 is the left border, the last cut the right border. A cut inside a
// run within two columns of its edge moves out to the nearer edge; in white
// (or on a run's last pixel) its corridor reaches from the last ink pixel
// before it to the last white column after it.
void FitCutsToRows(const kwRowRuns& runs, kwCutRows* cuts, int16_t cutCount, int16_t xHeight);

// Bends cuts below the baseline (baseline: its row per column) so that a
// descender stays with its letter: from the first row under the baseline at
// the cut where it separates again from the cut before it (after two rows
// together) and lies between both neighbours, every row where it is apart
// takes the sides of the cut before it. Nothing happens when fewer than
// max(x-height / 8, 5) rows lie below the baseline at column 0. True when a
// cut changed (the cuts then need fitting again).
bool FollowDescenders(kwCutRows* cuts, int16_t cutCount, const int16_t* cutX, const int16_t* baseline, int16_t height,
                      int16_t xHeight);
