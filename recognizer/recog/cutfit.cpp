// Fitting the cuts to the rows.
#include "recognizer/recog/cutfit.h"

namespace {

// Keeps a side on a real column: ink that starts at column 0 would otherwise put the white before
// it at -1.
int16_t Clamp(int32_t v, int16_t width) {
  if (v < 0) return 0;
  if (v > width - 1) return static_cast<int16_t>(width - 1);
  return static_cast<int16_t>(v);
}

// Fits all cuts to one row in a single sweep. The run index only moves forward, so the cuts must
// come in order from left to right.
void FitRow(const kwRowRuns& runs, kwCutRows* cuts, int16_t cutCount, int16_t y) {
  const int16_t n = runs.edgeCount[y];
  const int16_t* e = runs.edges[y];
  const int16_t width = runs.width;
  // A row without a run is white throughout, so each cut after the first gets the full width as
  // its corridor.
  if (n < 2) {
    for (int16_t k = 1; k < cutCount; ++k) {
      cuts[k].leftSide[y] = 0;
      cuts[k].rightSide[y] = static_cast<int16_t>(width - 1);
    }
    return;
  }
  cuts[0].rightSide[y] = Clamp(e[0] - 1, width);
  // Ink of the runs passed so far, and the ink left of the previous cut; their difference is the
  // ink between two cuts.
  int32_t sum = 0, inkLeftBefore = 0;
  int16_t run = 0;  // runs passed so far
  const int16_t runCount = static_cast<int16_t>(n / 2);
  for (int16_t k = 1; k < cutCount; ++k) {
    // The traced column has to be read here, because the corridor's left side overwrites it below.
    int32_t c = cuts[k].leftSide[y];
    cuts[k].inInk[y] = 0;
    // Runs that end at c or left of it are passed: their ink lies left of the cut.
    while (run < runCount && e[2 * run + 1] <= c) {
      sum += e[2 * run + 1] - e[2 * run];
      ++run;
    }
    // Runs ending at or before c are already passed, so a run starting at or before c must contain
    // it.
    bool inside = run < runCount && e[2 * run] <= c;
    int32_t inkLeft = sum;
    if (inside) {
      const int32_t d = e[2 * run], b = e[2 * run + 1];
      // True on the run's first three or last two pixels. For run 5 to 10 and c = 9, the distances
      // are 1 and 4: the cut leaves to the right, the run counts as passed and its 5 pixels lie
      // left of the cut. A tie leaves to the left.
      if (b - c < 3 || c - d <= 2) {
        // Near an edge of the run: out to the white beside its nearer end.
        if (b - c < c - d) {
          c = b;
          sum += b - d;
          ++run;
        } else {
          c = d - 1;
        }
        inside = false;
        inkLeft = sum;
      } else {
        // Only the run's pixels before the cut count as left of it: 15 for run 0 to 30 cut at 15.
        inkLeft = sum + (c - d);
      }
    }
    if (inside) {
      cuts[k].inInk[y] = 1;
      ++cuts[k].inkRows;
      // Equal sides make a corridor of no width, which the window check in FitCutsToRows takes as
      // blocked.
      cuts[k].leftSide[y] = Clamp(c, width);
      cuts[k].rightSide[y] = Clamp(c, width);
    } else {
      // The white the cut stands in: from the end of the run before it (its
      // first white column) to the last white column before the next run.
      cuts[k].leftSide[y] = Clamp(run > 0 ? e[2 * run - 1] : runs.firstInk, width);
      cuts[k].rightSide[y] = Clamp(run < runCount ? e[2 * run] - 1 : width - 1, width);
    }
    cuts[k - 1].rowInk[y] = static_cast<int16_t>(inkLeft - inkLeftBefore);
    cuts[k - 1].inkBetween += inkLeft - inkLeftBefore;
    inkLeftBefore = inkLeft;
  }
}

}  // namespace

void FitCutsToRows(const kwRowRuns& runs, kwCutRows* cuts, int16_t cutCount, int16_t xHeight) {
  for (int16_t k = 0; k < cutCount; ++k) {
    cuts[k].inkRows = 0;
    cuts[k].inkBetween = 0;
    for (int16_t y = 0; y < runs.height; ++y) cuts[k].rowInk[y] = 0;
  }
  // All rows must be fitted before the corridors, which compare each row with those above it.
  for (int16_t y = 0; y < runs.height; ++y) FitRow(runs, cuts, cutCount, y);
  // The window is an eighth of the x-height, rounded up: 3 rows for 17.
  const int16_t h = static_cast<int16_t>((xHeight + 7) / 8);
  for (int16_t k = 1; k < cutCount; ++k) {
    kwCutRows& cut = cuts[k];
    if (runs.height <= 0 || cut.inInk[0]) {
      cut.corridor = 0;
      continue;
    }
    // 8 is the widest corridor reported; wider white is not told apart.
    cut.corridor = 8;
    for (int16_t j = 1; j < runs.height; ++j) {
      int32_t c = 32767;
      for (int16_t i = j - h > 0 ? static_cast<int16_t>(j - h) : 0; i <= j; ++i) {
        // The smaller difference is the overlap of the two rows' white, less one column. White 10
        // to 13 above 10 to 11 gives 1, hence a corridor of 2. With i equal to j it is the row's
        // own width.
        const int32_t a = cut.rightSide[i] - cut.leftSide[j], b = cut.rightSide[j] - cut.leftSide[i];
        const int32_t m = a < b ? a : b;
        if (m < c) c = m;
      }
      if (c <= 0) {
        cut.corridor = 0;
        // Rows already in ink were counted by FitRow and must not be counted twice.
        if (!cut.inInk[j]) {
          cut.inInk[j] = 1;
          ++cut.inkRows;
        }
      } else if (cut.corridor > 0 && !cut.inInk[j] && c + 1 < cut.corridor) {
        cut.corridor = static_cast<int16_t>(c + 1);
      }
    }
  }
}

bool FollowDescenders(kwCutRows* cuts, int16_t cutCount, const int16_t* cutX, const int16_t* baseline, int16_t height,
                      int16_t xHeight) {
  int16_t h = static_cast<int16_t>((xHeight + 7) / 8);
  if (h < 5) h = 5;
  if (height - 1 - baseline[0] < h) return false;
  bool changed = false;
  // The borders are never bent. Going left to right, a cut is compared with its left neighbour as
  // already bent.
  for (int16_t k = 1; k + 1 < cutCount; ++k) {
    const kwCutRows& before = cuts[k - 1];
    kwCutRows& cut = cuts[k];
    const kwCutRows& after = cuts[k + 1];
    int32_t y = baseline[cutX[k] > 0 ? cutX[k] : 0];
    if (y < 0) y = 0;
    int16_t together = 0, apart = -1;
    for (; y < height; ++y) {
      if (before.rightSide[y] < cut.rightSide[y]) {
        // Rows apart directly under the baseline do not count; only a split after two joined rows
        // in succession does. Joined in rows 12 and 13, a cut splits at 14.
        if (together >= 2) {
          apart = static_cast<int16_t>(y);
          break;
        }
        together = 0;
      } else {
        ++together;
      }
    }
    if (apart < 0) continue;
    int16_t between = -1;
    for (int32_t r = apart; r < height && between < 0; ++r)
      if (before.rightSide[r] < cut.rightSide[r] && cut.rightSide[r] < after.rightSide[r]) between = static_cast<int16_t>(r);
    // A cut that never runs strictly between its neighbours below the split stays as it is.
    if (between < 0) continue;
    for (int32_t r = apart; r < height; ++r)
      if (before.rightSide[r] < cut.rightSide[r]) {
        // Only the sides are copied; the ink marks and totals keep their old values until the cuts
        // are fitted again.
        cut.leftSide[r] = before.leftSide[r];
        cut.rightSide[r] = before.rightSide[r];
        changed = true;
      }
  }
  return changed;
}
