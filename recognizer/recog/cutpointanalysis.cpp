// The word cutter's cut points: runs, column marks and the cut paths.
#include "recognizer/recog/cutpointanalysis.h"

#include <cstring>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/recog/core/charimage.h"

namespace {

template <class T>
T* Take(int32_t count) {
  // A count of zero or less still asks for one element, so an empty word gives a non-null array
  // and null can only mean that the pool is out of memory.
  auto* p = static_cast<T*>(PoolAlloc(sizeof(T) * static_cast<size_t>(count > 0 ? count : 1), 0, PoolGlobals().ksPool));
  // Callers count on the clearing: edge counts, marks and votes start at zero without being set.
  // No constructor runs, so T must be a type for which all-zero bytes are a usable value.
  if (p) std::memset(static_cast<void*>(p), 0, sizeof(T) * static_cast<size_t>(count > 0 ? count : 1));
  return p;
}

template <class T>
void Drop(T*& p) {
  // The pointer comes in by reference so that the owner's copy turns null, which lets the Free
  // methods and Release run repeatedly and lets allocation code test the members afterwards.
  PoolFree(p);
  p = nullptr;
}

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// Saturates instead of wrapping, so a large sum keeps its sign when it is stored in a 16-bit
// array: 40000 becomes 32767.
int16_t Clip16(int32_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// Keeps the first value of largest magnitude in every run of non-zero values.
void KeepPeaks(int32_t* v, int32_t n) {
  // Worked case: 0 3 7 7 2 0 5 becomes 0 0 7 0 0 0 5. The strict comparison makes the first 7 win,
  // and the zero between the runs lets the 5 survive as a peak of its own.
  int32_t i = 0;
  while (i < n) {
    if (v[i] == 0) {
      ++i;
      continue;
    }
    int32_t end = i, best = i;
    while (end < n && v[end] != 0) {
      if (Abs(v[end]) > Abs(v[best])) best = end;
      ++end;
    }
    for (int32_t k = i; k < end; ++k)
      if (k != best) v[k] = 0;
    i = end;
  }
}

}  // namespace

kwCutPointAnalysis::~kwCutPointAnalysis() { Release(); }

void kwCutPointAnalysis::SetImage(uint8_t* const* imageRows, int16_t w, int16_t h, int16_t bytes, int16_t top,
                                  int16_t left) {
  // Only the pointer is kept, so the caller's rows must stay valid for as long as the analysis
  // reads the image.
  rows = imageRows;
  width = w;
  height = h;
  rowBytes = bytes;
  wordTop = top;
  wordLeft = left;
  firstInk = 0;
}

void kwCutPointAnalysis::SetBaseline(int16_t run, int16_t rise, int16_t x0, int16_t y0) {
  slopeRun = run;
  slopeRise = rise;
  baseX = x0;
  baseY = y0;
}

int16_t kwCutPointAnalysis::BaselineAt(int32_t x) const {
  int32_t y = baseY;
  // With a run of 100 and a rise of 5, a column 60 to the right of baseX lies 3 rows below baseY.
  // A zero run or rise means a level baseline, and the test also keeps the division from seeing
  // zero.
  if (slopeRun != 0 && slopeRise != 0) y += (x - baseX) * slopeRise / slopeRun;
  return static_cast<int16_t>(y > height ? height : y);
}

int16_t kwCutPointAnalysis::XHeightTopAt(int32_t x) const {
  const int32_t y = BaselineAt(x) - xHeight;
  return static_cast<int16_t>(y < 0 ? 0 : y);
}

kwCutImage kwCutPointAnalysis::Image() const {
  kwCutImage image;
  image.rows = rows;
  image.width = width;
  image.height = height;
  return image;
}

// The result borrows the edge arrays of this record, so it goes stale as soon as the runs are
// rebuilt or released.
kwRowRuns kwCutPointAnalysis::RowRuns() const {
  kwRowRuns r;
  r.edges = rowEdges;
  r.edgeCount = rowEdgeCount;
  r.width = width;
  r.height = height;
  r.firstInk = firstInk;
  return r;
}

Status kwCutPointAnalysis::AllocColumnArrays() {
  Drop(ink);
  Drop(stroke);
  Drop(marks);
  ink = Take<int16_t>(width);
  stroke = Take<int16_t>(width);
  marks = Take<int16_t>(width);
  // All three arrays exist afterwards or none does, so a caller never meets a half-allocated set.
  if (ink && stroke && marks) return kStatusOk;
  Drop(ink);
  Drop(stroke);
  Drop(marks);
  return kStatusNoMemory;
}

Status kwCutPointAnalysis::GrowCuts(int16_t n) {
  if (cutCapacity >= n) return kStatusOk;
  // Capacity doubles from 48, so 49 cuts give room for 96. The last size that fits a 16-bit index
  // is 24576; the next doubling, 49152, is refused.
  int32_t capacity = cutCapacity > 0 ? cutCapacity : kFirstCuts;
  while (capacity < n) capacity *= 2;
  if (capacity > 32767) return kStatusNoMemory;
  auto* c = Take<kwCutRows>(capacity);
  int16_t* arrays[4] = {Take<int16_t>(capacity), Take<int16_t>(capacity), Take<int16_t>(capacity),
                        Take<int16_t>(capacity)};
  if (!c || !arrays[0] || !arrays[1] || !arrays[2] || !arrays[3]) {
    PoolFree(c);
    for (int16_t* a : arrays) PoolFree(a);
    return kStatusNoMemory;
  }
  // The path blocks change hands by copying their pointers; only the arrays are replaced. The old
  // arrays are dropped after every new one has been obtained, so a failed growth leaves the
  // existing cuts intact.
  for (int16_t k = 0; k < cutCount; ++k) {
    c[k] = cuts[k];
    arrays[0][k] = segLeft[k];
    arrays[1][k] = segRight[k];
    arrays[2][k] = score[k];
    arrays[3][k] = cutX[k];
  }
  Drop(cuts);
  Drop(segLeft);
  Drop(segRight);
  Drop(score);
  Drop(cutX);
  cuts = c;
  segLeft = arrays[0];
  segRight = arrays[1];
  score = arrays[2];
  cutX = arrays[3];
  cutCapacity = static_cast<int16_t>(capacity);
  return kStatusOk;
}

Status kwCutPointAnalysis::AddCut(int16_t* index) {
  if (cutCount == cutCapacity) {
    if (Status s = GrowCuts(static_cast<int16_t>(cutCount + 1)); s != kStatusOk) return s;
  }
  // One block a cut: both sides and the row ink, then the in-ink bytes.
  const int32_t h = height > 0 ? height : 1;
  // Seven bytes a row: three 16-bit values and one byte. For 40 rows that is 280 bytes with inInk
  // starting at byte 240; putting the 16-bit parts first keeps them aligned.
  auto* block = Take<uint8_t>(h * 7);
  if (!block) return kStatusNoMemory;
  kwCutRows& c = cuts[cutCount];
  c = kwCutRows();
  // leftSide is also the address of the whole block, and freeing a cut means freeing leftSide. It
  // must therefore never be pointed elsewhere, and the other three pointers must not be freed on
  // their own.
  c.leftSide = reinterpret_cast<int16_t*>(block);
  c.rightSide = c.leftSide + h;
  c.rowInk = c.rightSide + h;
  c.inInk = block + 6 * h;
  segLeft[cutCount] = segRight[cutCount] = score[cutCount] = cutX[cutCount] = 0;
  *index = cutCount++;
  return kStatusOk;
}

void kwCutPointAnalysis::FreeCuts() {
  // The blocks have to go before the cuts array, which holds the only pointers to them.
  for (int16_t k = 0; k < cutCount; ++k) PoolFree(cuts[k].leftSide);
  Drop(cuts);
  Drop(segLeft);
  Drop(segRight);
  Drop(score);
  Drop(cutX);
  cutCount = cutCapacity = 0;
}

// rowEdges, colEdges and colPoints hold pointers into the three blocks, so pointers and blocks are
// always dropped together.
void kwCutPointAnalysis::FreeRuns() {
  Drop(rowEdgeCount);
  Drop(rowEdges);
  Drop(runBlock_);
  Drop(colSize);
  Drop(colEdges);
  Drop(colBlock_);
  Drop(colPoints);
  Drop(pointRefBlock_);
}

void kwCutPointAnalysis::FreeOutlines() {
  Drop(pointStore_);
  Drop(outlines);
  outlineCount = 0;
  pointCount = 0;
}

void kwCutPointAnalysis::Release() {
  FreeCuts();
  FreeRuns();
  FreeOutlines();
  Drop(ink);
  Drop(stroke);
  Drop(marks);
  Drop(paint_);
  // The group image came from the image maker and goes back there, unlike the pool arrays around
  // it and the column runs, which are made with new.
  if (groupImage_) TheImageMaker().ReleaseImage(groupImage_);
  groupImage_ = nullptr;
  delete columnRuns_;
  columnRuns_ = nullptr;
  cutCount = 0;
}

Status kwCutPointAnalysis::BuildColumnRuns(KW_WORD& word) {
  // Gathers the word's direct blobs and those one level down, under its characters; anything
  // deeper is not visited.
  kwBBOList blobs(4);
  int32_t grandChildren = 0;
  const kwBBOList& children = word.GetChildren();
  for (const kwBBOList::Node* c = children.FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0]) {
    kwBBO* child = c->object;
    if (child->GetType() == BBO_BLOB) {
      blobs.Add(*child);
    } else if (child->GetType() == BBO_CHAR) {
      const kwBBOList& under = child->GetChildren();
      for (const kwBBOList::Node* g = under.FirstNode(); g != kwBBOList::EndNode(); g = g->forward[0]) {
        // Every child of a character counts towards the limit of 100, blob or not, while the
        // word's direct children do not.
        ++grandChildren;
        if (g->object->GetType() == BBO_BLOB) blobs.Add(*g->object);
      }
    }
  }
  Status status = kStatusOk;
  if (blobs.Count() == 0 || grandChildren > 100) status = kStatusBadArgument;
  if (status == kStatusOk) {
    // Both members are overwritten here, so Release has to run between one word and the next. If a
    // later step fails, the image stays in groupImage_ until Release.
    groupImage_ = TheImageMaker().MakeGroupImage(blobs, true);
    columnRuns_ = groupImage_ ? new kwCharImage() : nullptr;
    if (!columnRuns_ || columnRuns_->SetTransposed(*groupImage_) != kStatusOk) status = kStatusBadArgument;
  }
  blobs.Flush(kDeleteTypeKeep);
  if (status != kStatusOk) return status;
  return BuildRunsFrom(*groupImage_, *columnRuns_);
}

Status kwCutPointAnalysis::BuildRunsFrom(const kwCharImage& group, const kwCharImage& columns) {
  FreeRuns();
  FreeOutlines();
  const int16_t columnCount = columns.runs.RowCount();
  // Checked before anything is allocated, so a column that is too busy costs no more than this
  // scan.
  for (int32_t k = 0; k < columnCount; ++k)
    if (columns.runs.EdgeCount(k) > 50) return kStatusBadArgument;
  // Rows: every edge in word x.
  const int16_t rowCount = group.runs.RowCount();
  // The images are in page coordinates and the record in word coordinates. The offsets turn one
  // into the other, and the tests after them keep the fills below inside arrays of height and
  // width entries.
  const int32_t rowOffset = group.firstRow - wordTop;
  if (rowOffset < 0 || rowOffset + rowCount > height) return kStatusNoMemory;
  const int32_t columnOffset = columns.firstRow - wordLeft;
  if (columnCount > 0 && (columnOffset < 0 || columnOffset + columnCount > width)) return kStatusNoMemory;
  // First pass: count the entries, so that one block can serve all rows and another all columns.
  // Each column needs two more than its edges for the sentinels, even when it is blank.
  int32_t rowEdgesTotal = 0, colEntries = 0;
  for (int32_t r = 0; r < rowCount; ++r) rowEdgesTotal += group.runs.EdgeCount(r);
  for (int32_t x = 0; x < width; ++x) {
    const int32_t k = x - columnOffset;
    colEntries += 2 + (k >= 0 && k < columnCount ? columns.runs.EdgeCount(k) : 0);
  }
  rowEdgeCount = Take<int16_t>(height);
  rowEdges = Take<int16_t*>(height);
  runBlock_ = Take<int16_t>(rowEdgesTotal);
  colSize = Take<int16_t>(width);
  colEdges = Take<int16_t*>(width);
  colBlock_ = Take<int16_t>(colEntries);
  colPoints = Take<kwOutlinePoint**>(width);
  pointRefBlock_ = Take<kwOutlinePoint*>(colEntries);
  if (!rowEdgeCount || !rowEdges || !runBlock_ || !colSize || !colEdges || !colBlock_ || !colPoints ||
      !pointRefBlock_) {
    FreeRuns();
    return kStatusNoMemory;
  }
  int32_t at = 0;
  for (int32_t y = 0; y < height; ++y) {
    const int32_t r = y - rowOffset;
    // Set even for rows outside the group, which keep an edge count of zero, so that no row has a
    // null pointer.
    rowEdges[y] = runBlock_ + at;
    if (r < 0 || r >= rowCount) continue;
    const int16_t n = group.runs.EdgeCount(r);
    const int16_t* e = group.runs.Row(r);
    for (int16_t i = 0; i < n; ++i) runBlock_[at + i] = static_cast<int16_t>(e[i] - wordLeft);
    rowEdgeCount[y] = n;
    at += n;
  }
  at = 0;
  for (int32_t x = 0; x < width; ++x) {
    const int32_t k = x - columnOffset;
    const int16_t n = k >= 0 && k < columnCount ? columns.runs.EdgeCount(k) : 0;
    // With height 40, a column with one run from 5 to 12 is stored as -1, 5, 12, 41 and has size
    // 4. Odd entries start runs, even ones end them, and size 2 means no ink; the loops in this
    // class rely on that layout.
    colSize[x] = static_cast<int16_t>(n + 2);
    colEdges[x] = colBlock_ + at;
    // Laid out exactly like colEdges, so colPoints[x][e] is the boundary point belonging to edge e
    // of column x.
    colPoints[x] = pointRefBlock_ + at;
    colEdges[x][0] = -1;
    for (int16_t i = 0; i < n; ++i) colEdges[x][1 + i] = static_cast<int16_t>(columns.runs.Row(k)[i] - wordTop);
    colEdges[x][n + 1] = static_cast<int16_t>(height + 1);
    at += n + 2;
  }
  if (Status s = TraceOutlines(); s != kStatusOk) {
    FreeOutlines();
    FreeRuns();
    return s;
  }
  return kStatusOk;
}

void kwCutPointAnalysis::InkProfile() {
  const int32_t xh = xHeight > 0 ? xHeight : 1;
  for (int32_t x = 0; x < width; ++x) {
    int32_t sum = 0;
    // Starting at 1 and stopping before the closing sentinel takes the run pairs and nothing else.
    // The sum is scaled to 32 per x-height: runs of 5 and 3 rows at an x-height of 16 give 16.
    for (int32_t e = 1; e + 1 < colSize[x]; e += 2) sum += colEdges[x][e + 1] - colEdges[x][e];
    ink[x] = Clip16(sum * 32 / xh);
  }
}

void kwCutPointAnalysis::MarkOutlineGaps() {
  if (width <= 0) return;
  // The rising ink at the left end and the falling ink at the right end become ramps, which keeps
  // cuts off the word's outer slopes. These marks are assigned whole, so this step has to come
  // before those that add bits.
  marks[0] = kColRamp;
  for (int32_t x = 1; x < width - 2 && ink[x] >= ink[x - 1]; ++x) marks[x] = kColRamp;
  marks[width - 1] = kColRamp;
  for (int32_t x = width - 2; x > 2 && ink[x + 1] <= ink[x]; --x) marks[x] = kColRamp;
  if (outlineCount < 2) return;
  int32_t groupLeft = outlines[0].left, groupRight = outlines[0].right;
  int32_t next = 1;
  // Two neighbours count as separate unless their overlap exceeds half the width of either one. A
  // group at 0..20 and an outline at 12..40 overlap by 8, which is under both halves, so they stay
  // apart.
  auto overlapsTooMuch = [&](int32_t overlap, const kwOutline& o) {
    return 2 * overlap > groupRight - groupLeft || 2 * overlap > o.right - o.left;
  };
  while (next < outlineCount) {
    int32_t overlap = groupRight - outlines[next].left;
    // Outlines that overlap too much, such as a dot over its stem, join the group and may widen it
    // to the right before the next one is tried.
    while (overlapsTooMuch(overlap, outlines[next]) && next + 1 < outlineCount) {
      groupRight = Max(groupRight, outlines[next].right);
      ++next;
      overlap = groupRight - outlines[next].left;
    }
    if (overlapsTooMuch(overlap, outlines[next])) return;
    // Overlap and gap are handled alike by ordering the two edges: a group ending at 20 with an
    // outline starting at 12 marks 12..20, and one starting at 25 marks 20..25. The slopes on both
    // sides then become ramps.
    const int32_t lo = Min(outlines[next].left, groupRight), hi = Max(outlines[next].left, groupRight);
    for (int32_t x = Max(lo, 0); x <= hi && x < width; ++x) marks[x] = kColCandidate;
    if (hi + 1 < width) marks[hi + 1] = kColRamp;
    for (int32_t x = hi + 2; x <= width - 2 && ink[x] >= ink[x - 1]; ++x) marks[x] = kColRamp;
    if (lo - 1 >= 0) marks[lo - 1] = kColRamp;
    for (int32_t x = lo - 2; x >= 3 && ink[x] >= ink[x + 1]; --x) marks[x] = kColRamp;
    groupLeft = outlines[next].left;
    groupRight = outlines[next].right;
    ++next;
  }
}

Status kwCutPointAnalysis::MarkValleys() {
  const int32_t w = width;
  // d is the distance at which a column is compared with its neighbours, a quarter of eWidth but
  // at least 2. The margin m keeps k - d and k + d inside the arrays.
  const int32_t d = Max(eWidth / 4, 2), m = d + 1;
  const int32_t xh = xHeight > 0 ? xHeight : 1;
  auto* work = Take<int32_t>(6 * w);
  if (!work) return kStatusNoMemory;
  int32_t *V = work, *T = work + w, *B = work + 2 * w, *N = work + 3 * w, *G = work + 4 * w, *vote = work + 5 * w;
  for (int32_t i = 0; i < w; ++i) {
    stroke[i] = 0;
    // The topmost and bottommost ink row of each column. Blank columns get the opposite extremes,
    // so a gap looks like a deep notch from both sides.
    T[i] = colSize[i] > 2 ? colEdges[i][1] : height - 1;
    B[i] = colSize[i] > 2 ? colEdges[i][colSize[i] - 2] : 0;
  }
  int32_t* s = Take<int32_t>(w);
  if (!s) {
    PoolFree(work);
    return kStatusNoMemory;
  }
  for (int32_t i = m; i < w - m; ++i) {
    // A second difference: positive in a valley of the ink profile, negative on a ridge. Ink of 4
    // between 24 and 20 gives 24 + 20 - 8 = 36, which is over 31 and so counts as a valley.
    s[i] = ink[i + d] + ink[i - d] - 2 * ink[i];
    V[i] = ink[i] < 20 && s[i] > 31 ? s[i] : 0;
  }
  auto notch = [&](int32_t v) {
    // Depth in sixteenths of the x-height. At an x-height of 16, a top edge at row 20 between two
    // at row 8 gives 24 and thus 8, while one at row 14 gives 12, which is too shallow and yields
    // 0.
    const int32_t scaled = v * 16 / xh;
    return scaled >= 20 ? scaled - 16 : 0;
  };
  for (int32_t k = 2; k < w - 2; ++k) {
    int32_t n1 = 0, n2 = 0;
    if (k - d >= 0 && k + d < w) {
      n1 = notch(2 * T[k] - T[k - d] - T[k + d]);
      n2 = notch(B[k - d] + B[k + d] - 2 * B[k]);
    }
    N[k] = n1 + n2;
    // From here on s holds stroke strength instead of curvature. A ridge of -30 with a notch value
    // of 8 and ink of 24 becomes 22 + 24 = 46, so notches weaken a stroke and ink strengthens it.
    if (s[k] < -4)
      s[k] = -(N[k] + s[k]) + (ink[k] > 8 ? ink[k] : 0);
    else
      s[k] = 0;
  }
  KeepPeaks(V, w);
  KeepPeaks(N, w);
  // Nearly blank columns, the emptier the stronger: ink 0 gives 160 and ink 3 gives 64.
  for (int32_t k = m; k < w - m; ++k) G[k] = ink[k] < 4 ? (5 - ink[k]) * 32 : 0;
  KeepPeaks(G, w);
  // Leaves one vote within d columns of k. With d = 3, a 10 cast at 22 replaces a 10 at 20, since
  // only a larger vote holds its place, whereas a 5 cast at 22 leaves the 10 where it is.
  auto castVote = [&](int32_t k, int32_t weight) {
    const int32_t a = Max(k - d, 0), b = Min(k + d, w - 1);
    // The strongest vote already there that beats this one (the first on ties) wins.
    int32_t winner = -1, value = weight;
    for (int32_t x = a; x <= b; ++x)
      if (vote[x] > value) {
        winner = x;
        value = vote[x];
      }
    if (winner < 0) winner = k;
    for (int32_t x = a; x <= b; ++x) vote[x] = 0;
    vote[winner] = value;
  };
  for (int32_t k = m; k < w - m; ++k) {
    if (V[k] > 0) castVote(k, 10);
    if (N[k] > 0) castVote(k, 10);
    if (G[k] > 0) castVote(k, 5);
  }
  for (int32_t k = 0; k < w; ++k) stroke[k] = Clip16(s[k]);
  for (int32_t k = m; k < w - m; ++k) {
    // Verdicts already given by the outline gaps and ramps stand; the votes decide only the
    // columns still open.
    if (marks[k] & (kColCandidate | kColStroke | kColBlocked | kColProtected)) continue;
    if (stroke[k] < 4 && vote[k] > 0)
      marks[k] = static_cast<int16_t>(marks[k] | kColCandidate);
    else if (stroke[k] > 8)
      marks[k] = static_cast<int16_t>(marks[k] | kColStroke);
  }
  PoolFree(s);
  PoolFree(work);
  return kStatusOk;
}

void kwCutPointAnalysis::MarkStrongStrokes() {
  // Writes the whole ramp mark, dropping other bits the column had. Candidates are spared however
  // strong the stroke value is.
  for (int32_t i = 2; i < width - 2; ++i)
    if (!(marks[i] & (kColCandidate | kColPinch | kColBlocked)) && stroke[i] > 40) marks[i] = kColRamp;
}

void kwCutPointAnalysis::MarkByRunThickness() {
  static const int32_t kLimit[3] = {10, 4, 2};
  const int32_t xh = xHeight > 0 ? xHeight : 1;
  for (int32_t x = 0; x < width; ++x) {
    if (marks[x] & (kColCandidate | kColBlocked)) continue;
    const int32_t runs = (colSize[x] - 2) / 2;
    // Ink is 32 per x-height, so more than 40 means over one and a quarter x-heights of ink in the
    // column.
    if (ink[x] > 40) {
      marks[x] = static_cast<int16_t>(marks[x] | kColStroke);
    } else if (runs == 0) {
      marks[x] = static_cast<int16_t>(marks[x] | kColEmpty);
    } else {
      // The thinnest run decides, in sixteenths of the x-height, and the limit tightens from 10 to
      // 4 to 2 for one, two, and three or more runs. At an x-height of 20 with two runs, 6 rows
      // give 4 and pass, while 7 give 5 and mark a stroke.
      int32_t thinnest = 32767;
      for (int32_t e = 1; e + 1 < colSize[x]; e += 2) thinnest = Min(thinnest, colEdges[x][e + 1] - colEdges[x][e]);
      const int32_t t = thinnest * 16 / xh;
      if (t > kLimit[Min(runs - 1, 2)]) marks[x] = static_cast<int16_t>(marks[x] | kColStroke);
    }
  }
}

void kwCutPointAnalysis::ResolveMarks() {
  for (int32_t x = 0; x < width; ++x) {
    if (colSize[x] <= 2) continue;
    // A candidate in an inked column wins over any bit it collected on the way and is reduced to
    // that single mark.
    if (marks[x] & kColCandidate) {
      marks[x] = kColCandidate;
      continue;
    }
    if (marks[x] & (kColPinch | kColStroke | kColBlocked)) continue;
    // The outermost boundary points of the column. They are read without a null test, so the
    // outlines must have been traced for these runs.
    const kwOutlinePoint* top = colPoints[x][1];
    const kwOutlinePoint* bottom = colPoints[x][colSize[x] - 2];
    if ((top->flags & kPtNoCut) && (bottom->flags & kPtNoCut)) {
      marks[x] = kColProtected;
      continue;
    }
    bool steady = true;
    // One point that is neither no-cut nor straight is enough to leave the column open.
    for (int32_t e = 1; e + 1 < colSize[x] && steady; ++e)
      steady = (colPoints[x][e]->flags & (kPtNoCut | kPtStraight)) != 0;
    if (steady) marks[x] = kColStroke;
  }
  for (int32_t x = 2; x < width; ++x) {
    if (!((marks[x] & kColBlocked) && (marks[x] & kColCandidate))) continue;
    // A candidate on a blocked column moves to the nearest unblocked one, right before left, and
    // stays put when all four neighbours are blocked or outside the word.
    const int32_t tries[4] = {x + 1, x - 1, x + 2, x - 2};
    bool moved = false;
    for (int32_t t : tries)
      if (t >= 0 && t < width && !(marks[t] & kColBlocked)) {
        marks[t] = kColCandidate;
        marks[x] = kColBlocked;
        moved = true;
        break;
      }
    if (!moved) marks[x] = kColCandidate;
  }
  auto besideBlocked = [&](int32_t x, int32_t side) {
    const int16_t mk = marks[x];
    return !(mk & (kColBlocked | kColCandidate | kColPinch)) && (mk & (kColStroke | kColProtected)) &&
           (marks[side] & kColBlocked);
  };
  // The marks change in place, so blocking travels along a whole stretch of stroke or protected
  // columns: rightwards in this sweep, leftwards in the next. A pinch or candidate column stops
  // it.
  for (int32_t x = 2; x < width; ++x)
    if (besideBlocked(x, x - 1)) marks[x] = kColBlocked;
  for (int32_t x = width - 3; x >= 1; --x)
    if (besideBlocked(x, x + 1)) marks[x] = kColBlocked;
  if (width < 9) return;
  int32_t x = 4;
  while (x < width - 4) {
    if (!((marks[x] & kColStroke) && !(marks[x] & kColBlocked))) {
      ++x;
      continue;
    }
    int32_t end = x;
    while (end < width - 4 && (marks[end] & kColStroke) && !(marks[end] & kColBlocked)) ++end;
    // Only stretches of five or more stroke columns are blocked: 10..14 becomes blocked, 10..13
    // stays a plain stroke.
    if (end - x > 4)
      for (int32_t k = x; k < end; ++k) marks[k] = kColBlocked;
    x = end;
  }
}

Status kwCutPointAnalysis::FindCuts() {
  // The order matters. The ink profile feeds the gap and valley steps, the valley step fills the
  // stroke values that the next one tests, and ResolveMarks settles the collected bits and point
  // flags before tracing reads them. The column arrays, runs and outlines must already exist.
  InkProfile();
  MarkOutlineGaps();
  if (MarkValleys() != kStatusOk) return kStatusNoMemory;
  MarkStrongStrokes();
  MarkByRunThickness();
  MarkSmallLoops();
  ClassifyTurns();
  PromoteNotchPoints();
  FindPinchPairs();
  MarkThinRuns();
  ClassifyStrokeDirection();
  ResolveMarks();
  if (TraceCuts() != kStatusOk || FinishCuts() != kStatusOk) return kStatusNoMemory;
  return kStatusOk;
}

void kwCutPointAnalysis::PaintCosts(int16_t s, int16_t* paint) const {
  const int32_t h = height;
  std::memset(paint, 0, sizeof(int16_t) * 8 * static_cast<size_t>(h));
  // The paint has eight columns per row, the first being three left of the seed. For seed 20,
  // state 0 is column 17 and state 7 is column 24.
  const int32_t left = s - 3;
  // The order of the tests is the precedence: a point flagged both no-cut and cut costs 501. A
  // point with none of these flags costs 1, which tells it from the zero of cells off the
  // boundary.
  auto cost = [](const kwOutlinePoint* p) -> int16_t {
    if (p->flags & kPtNoCut) return 501;
    if (p->flags & kPtCut) return -9;
    if (p->flags & kPtPinch) return -4;
    if (p->flags & kPtCurved) return -1;
    if (p->flags & kPtStraight) return 101;
    return 1;
  };
  auto step = [&](const kwOutlinePoint* a, const kwOutlinePoint* b) {
    const int16_t c = cost(a);
    if (a->x == b->x) {
      const int32_t state = a->x - left;
      if (state < 0 || state >= 8) return;
      // From the first point up to the second, that one excluded; one row when
      // they lie together (the two ends of a one-pixel run).
      const int32_t dir = b->y > a->y ? 1 : -1;
      int32_t y = a->y;
      do {
        if (y >= 0 && y < h) paint[y * 8 + state] = c;
        y += dir;
      } while (y != b->y && a->y != b->y);
    } else if (a->y == b->y) {
      if (a->y < 0 || a->y >= h) return;
      const int32_t dir = b->x > a->x ? 1 : -1;
      // A level step paints its row from the first point up to the second, that one excluded: 10
      // to 13 paints 10, 11 and 12. A step that changes both x and y paints nothing.
      for (int32_t x = a->x; x != b->x; x += dir)
        if (x - left >= 0 && x - left < 8) paint[a->y * 8 + (x - left)] = c;
    }
  };
  const int32_t end = Min(s + 5, width - 2);
  for (int32_t x = Max(left, 0); x < end; ++x)
    for (int32_t e = 1; e + 1 < colSize[x]; ++e) {
      const kwOutlinePoint* p = colPoints[x][e];
      // Both steps at a listed point are painted, so a boundary entering the window from a point
      // outside it is covered too.
      step(p->prev, p);
      step(p, p->next);
    }
}

Status kwCutPointAnalysis::SeedCut(int16_t seed, int16_t* x) {
  *x = -1;
  // Too close to an edge for the window. The result is kStatusOk with x at -1, so callers must
  // look at x to learn whether a cut was made.
  if (seed < 3 || seed + 4 > width) return kStatusOk;
  int16_t k = 0;
  if (Status s = AddCut(&k); s != kStatusOk) return s;
  PaintCosts(seed, paint_);
  kwCutPath path;
  // The tracer works directly in the new cut's own rows. The pointers are taken after AddCut,
  // which may have moved the cuts array.
  path.column = cuts[k].leftSide;
  path.inInk = cuts[k].inInk;
  if (Status s = TraceCutAt(Image(), seed, paint_, &path); s != kStatusOk || path.x <= 0) {
    // No usable path: the block is freed and the slot given back, so the next cut reuses the
    // index.
    PoolFree(cuts[k].leftSide);
    --cutCount;
    return s;
  }
  segLeft[k] = segRight[k] = cutX[k] = path.x;
  score[k] = Clip16(path.score);
  *x = path.x;
  return kStatusOk;
}

Status kwCutPointAnalysis::TraceCuts() {
  // Paths of an earlier trace go first, because AddCut overwrites the slots without freeing what
  // they held; the arrays themselves are kept.
  for (int16_t k = 0; k < cutCount; ++k) PoolFree(cuts[k].leftSide);
  cutCount = 0;
  if (height > kMaxTracedRows) return kStatusNoMemory;
  Drop(paint_);
  paint_ = Take<int16_t>(8 * height);
  if (!paint_) return kStatusNoMemory;
  const int32_t a = Max(eWidth / 8, 2);
  const int32_t limit = width - a;
  int16_t border = 0;
  // The left border takes index 0 before any seed is tried; its values are filled in at the end.
  if (Status s = AddCut(&border); s != kStatusOk) return s;
  auto fail = [this](Status s) {
    for (int16_t k = 0; k < cutCount; ++k) PoolFree(cuts[k].leftSide);
    cutCount = 0;
    return s;
  };
  // First pass: the candidates.
  for (int32_t x = a; x < limit;) {
    if (!(marks[x] & kColCandidate) || (marks[x] & kColProtected)) {
      ++x;
      continue;
    }
    int16_t at = -1;
    if (Status s = SeedCut(static_cast<int16_t>(x), &at); s != kStatusOk) return fail(s);
    if (at > 0) {
      // Columns within two of an accepted cut become strokes, so the later passes do not seed the
      // same place again.
      for (int32_t c = Max(a, at - 2); c <= Min(at + 2, limit); ++c) marks[c] = kColStroke;
      x = at + 4;
    } else {
      x += 4;
    }
  }
  // Second pass: the pinch columns.
  for (int32_t x = a; x < limit;) {
    if (!(marks[x] & kColPinch) || (marks[x] & (kColStroke | kColBlocked | kColProtected))) {
      ++x;
      continue;
    }
    int16_t at = -1;
    if (Status s = SeedCut(static_cast<int16_t>(x), &at); s != kStatusOk) return fail(s);
    if (at > 0) {
      for (int32_t c = Max(0, at - 3); c <= Min(at + 3, width - 1); ++c) marks[c] = kColStroke;
      x = at + 4;
    } else {
      x += 4;
    }
  }
  // Third pass: free stretches before a blocked column.
  auto isFree = [this](int32_t x) { return !(marks[x] & (kColStroke | kColBlocked | kColProtected)); };
  for (int32_t x = a; x < limit;) {
    if (!isFree(x)) {
      ++x;
      continue;
    }
    int32_t end = x;
    while (end < width && isFree(end)) ++end;
    // The stretch must be at least a columns wide and end before the right margin, so free columns
    // running to the end of the word get no cut. The seed is the stretch's first column.
    if (end < limit && end - x >= a) {
      int16_t at = -1;
      if (Status s = SeedCut(static_cast<int16_t>(x), &at); s != kStatusOk) return fail(s);
    }
    x = end;
  }
  const int32_t xh = xHeight > 0 ? xHeight : 1;
  for (int16_t k = 1; k < cutCount; ++k)
    if (score[k] != kCutRejected && score[k] != -kCutRejected) score[k] = Clip16(-(score[k] * 4 / xh));
  int16_t right = 0;
  if (Status s = AddCut(&right); s != kStatusOk) return fail(s);
  for (int32_t y = 0; y < height; ++y) {
    // The borders are straight paths just outside the word. They stay first and last, and
    // FinishCuts leaves both out when it reroutes and scores.
    cuts[border].leftSide[y] = static_cast<int16_t>(firstInk - 1);
    cuts[right].leftSide[y] = static_cast<int16_t>(width + 1);
  }
  segLeft[border] = segRight[border] = cutX[border] = static_cast<int16_t>(firstInk - 1);
  segLeft[right] = segRight[right] = cutX[right] = static_cast<int16_t>(width + 1);
  score[border] = score[right] = -kCutRejected;
  return kStatusOk;
}

bool kwCutPointAnalysis::ArcBelow(const kwOutlinePoint* a, const kwOutlinePoint* b, int32_t limit) const {
  // The shorter way round the ring: arcs 5 and 95 on a perimeter of 100 are 10 apart, not 90. Both
  // points must lie on the same ring, since only the first one's perimeter is used.
  int32_t d = Abs(a->arc - b->arc);
  const int32_t perimeter = outlines[a->ring].perimeter;
  if (perimeter - d < d) d = perimeter - d;
  return d < limit;
}

void kwCutPointAnalysis::RouteAroundLoops(int16_t k) {
  int16_t* path = cuts[k].leftSide;
  const uint8_t* inInk = cuts[k].inInk;
  int32_t y = 0;
  while (y < height) {
    if (!inInk[y]) {
      ++y;
      continue;
    }
    const int32_t y0 = y;
    while (y < height && inInk[y]) ++y;
    const int32_t y1 = y - 1;
    // The search covers the columns between the path's two ends, widened by one on each side. Once
    // a point within 2 is found, no closer one is sought.
    const int32_t c0 = Min(path[y0], path[y1]) - 1, c1 = Max(path[y0], path[y1]) + 1;
    // The run start nearest the stretch's first row, the run end nearest its last.
    kwOutlinePoint *start = nullptr, *end = nullptr;
    int32_t bestStart = 1 << 30, bestEnd = 1 << 30;
    for (int32_t x = Max(c0, 0); x <= c1 && x < width; ++x)
      for (int32_t e = 1; e + 1 < colSize[x]; ++e) {
        kwOutlinePoint* p = colPoints[x][e];
        if (e % 2 == 1 && bestStart > 2) {
          const int32_t dist = Abs(p->x - path[y0]) + Abs(p->y - y0);
          if (dist < bestStart) bestStart = dist, start = p;
        } else if (e % 2 == 0 && bestEnd > 2) {
          const int32_t dist = Abs(p->x - path[y1]) + Abs(p->y - y1);
          if (dist < bestEnd) bestEnd = dist, end = p;
        }
      }
    // The detour needs two ends on one outline, with the exit not above the entry. Since y is
    // already past the stretch, skipping it just goes on to the next.
    if (!start || !end || start->ring != end->ring || end->y < start->y) continue;
    // Here the path keeps crossing the ink: either both ends are good cutting points or one is a
    // sharp notch.
    if (((start->flags & (kPtCut | kPtPinch)) && (end->flags & (kPtCut | kPtPinch))) ||
        ((start->flags | end->flags) & kPtSharpNotch))
      continue;
    // The longest detour allowed. An x-height of 20 and eWidth of 16 give 18, doubled to 36 when
    // both ends lie at or above the x-height line or both at or below the baseline, as on
    // ascenders and descenders.
    int32_t limit = (xHeight + eWidth) / 2;
    const int32_t at = cutX[k];
    if ((start->y <= XHeightTopAt(at) && end->y <= XHeightTopAt(at)) ||
        (start->y >= BaselineAt(at) && end->y >= BaselineAt(at)))
      limit *= 2;
    if (!ArcBelow(start, end, limit)) continue;
    // The shorter way round, pushing the path past every step of it.
    int32_t forward = end->arc - start->arc;
    const int32_t perimeter = outlines[start->ring].perimeter;
    // The arc restarts at the ring's first point: from 95 to 5 on a perimeter of 100 gives -90,
    // corrected to 10.
    if (forward < 0) forward += perimeter;
    const bool ahead = 2 * forward <= perimeter;
    for (kwOutlinePoint* p = start; p != end; p = ahead ? p->next : p->prev) {
      const kwOutlinePoint* q = ahead ? p->next : p->prev;
      const int32_t ya = Max(Min(p->y, q->y), 0), yb = Min(Max(p->y, q->y), height - 1);
      for (int32_t r = ya; r <= yb; ++r) {
        // Following the ring forward from a run's top leads round the right of the ink, so the
        // path is pushed right; going back pushes it left. A forward step from (14, 6) to (14, 9)
        // puts rows 6 to 9 at 15 or more.
        if (ahead)
          path[r] = static_cast<int16_t>(Max(path[r], Max(p->x, q->x) + 1));
        else
          path[r] = static_cast<int16_t>(Min(path[r], Min(p->x, q->x) - 1));
      }
    }
  }
}

void kwCutPointAnalysis::MoveCut(int16_t from, int16_t to) {
  // Copies the block pointer without freeing the target's, so the target must be a slot already
  // given up or saved by the caller.
  cuts[to] = cuts[from];
  segLeft[to] = segLeft[from];
  segRight[to] = segRight[from];
  score[to] = score[from];
  cutX[to] = cutX[from];
}

void kwCutPointAnalysis::CompactCuts() {
  int16_t kept = 0;
  for (int16_t k = 0; k < cutCount; ++k) {
    // Survivors close up in their old order. Slots past the new count may still hold copies of
    // moved pointers, so cutCount alone says which blocks are owned.
    if (score[k] > 999) {
      PoolFree(cuts[k].leftSide);
      continue;
    }
    if (kept != k) MoveCut(k, kept);
    ++kept;
  }
  cutCount = kept;
}

void kwCutPointAnalysis::SortAndUntangle() {
  // Selection by segLeft, the first smallest each time.
  for (int16_t i = 0; i + 1 < cutCount; ++i) {
    int16_t best = i;
    for (int16_t k = static_cast<int16_t>(i + 1); k < cutCount; ++k)
      if (segLeft[k] < segLeft[best]) best = k;
    if (best == i) continue;
    const kwCutRows c = cuts[i];
    const int16_t v[4] = {segLeft[i], segRight[i], score[i], cutX[i]};
    MoveCut(best, i);
    cuts[best] = c;
    segLeft[best] = v[0];
    segRight[best] = v[1];
    score[best] = v[2];
    cutX[best] = v[3];
  }
  for (int16_t k = 0; k + 1 < cutCount; ++k)
    for (int32_t y = 0; y < height; ++y)
      if (cuts[k + 1].leftSide[y] < cuts[k].leftSide[y]) {
        const int16_t t = cuts[k].leftSide[y];
        cuts[k].leftSide[y] = cuts[k + 1].leftSide[y];
        cuts[k + 1].leftSide[y] = t;
      }
}

bool kwCutPointAnalysis::PruneCloseCuts() {
  const kwCutImage image = Image();
  int16_t kept = 0;
  bool any = false;
  // Each cut is compared with the last survivor, not simply its predecessor, so the cuts must
  // already be in order from left to right.
  for (int16_t k = 1; k < cutCount; ++k) {
    kwCutPath a, b;
    a.column = cuts[kept].leftSide;
    b.column = cuts[k].leftSide;
    if (!CutsTooClose(image, a, b, xHeight, eWidth)) {
      kept = k;
      continue;
    }
    any = true;
    // The lower score is the better one; on a tie the later cut stays. The mark removes a cut
    // through CompactCuts, which drops scores above 999.
    if (score[kept] >= score[k]) {
      score[kept] = kCutRejected;
      kept = k;
    } else {
      score[k] = kCutRejected;
    }
  }
  const int16_t before = cutCount;
  CompactCuts();
  return any && cutCount != before;
}

Status kwCutPointAnalysis::FinishCuts() {
  // Rerouting comes first because the score is computed from the final path. Weak cuts are then
  // dropped, and sorting precedes pruning, which compares neighbours.
  for (int16_t k = 1; k + 1 < cutCount; ++k) RouteAroundLoops(k);
  for (int16_t k = 1; k + 1 < cutCount; ++k) {
    kwCutPath path;
    path.column = cuts[k].leftSide;
    path.inInk = cuts[k].inInk;
    score[k] = Clip16(ScoreCutPath(path, height, xHeight, eWidth));
  }
  CompactCuts();
  SortAndUntangle();
  PruneCloseCuts();
  return kStatusOk;
}
