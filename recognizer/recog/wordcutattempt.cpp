// The word cutter's work on one word: its preparation (characters, geometry,
// cuts), the attempts with the recognizers of a pass, and its release.
#include <cstring>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/framework/textlineinfo.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/image/monobitmap.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charresult.h"
#include "recognizer/recog/cutpaths.h"
#include "recognizer/recog/segmentimage.h"
#include "recognizer/recog/supercharrec.h"
#include "recognizer/recog/wordcutter.h"
#include "recognizer/recog/wordcuttingview.h"

// Everything not listed here counts as cuttable. BuildCuts asks only when a result holds exactly
// one shape, and there a false overrides even a low confidence.
bool IsCuttableShape(int32_t shapeClass) {
  if (shapeClass <= 0) return false;
  if (shapeClass == 1 || shapeClass == 11 || shapeClass == 13) return false;
  if (shapeClass >= 221 && shapeClass <= 228) return false;
  return shapeClass != 309 && shapeClass != 310;
}

// Releasing first drops what the previous word left, and clearing attempted_ makes the next
// CutWord call a first attempt. The order below matters: BuildCuts needs the character list and
// the geometry. After a failure the partly built state stays until the next ReleaseWord.
Status kwWordCutterKS::PrepareWord(KW_WORD& word) {
  ReleaseWord();
  attempted_ = false;
  wordRequest_.Reset();
  // The word's metrics for the segment requests; what filling it gives is no concern.
  (void)wordRequest_.SetMetricsFromWord(word);
  if (Status s = MarkCharacters(word); s != kStatusOk) return s;
  if (Status s = SetupGeometry(word); s != kStatusOk) return s;
  return BuildCuts(word);
}

// Sets the analysis up in coordinates that start at the word box's top left corner, so the
// baseline is given relative to box.top. The row table and the cut image are held in members, so
// the error returns leave them for ReleaseWord to free.
Status kwWordCutterKS::SetupGeometry(KW_WORD& word) {
  const kwRect& box = word.Position();
  kwCutPointAnalysis& a = analysis_;
  a.SetImage(nullptr, static_cast<int16_t>(box.right - box.left), static_cast<int16_t>(box.bottom - box.top), 0,
             box.top, box.left);
  kwTextLineInfo* line = AsTextLine(FindAncestorOfType(&word, BBO_TEXT_LINE));
  if (!line) return -1;
  const kwSlope& slant = line->GetSlant();
  a.SetBaseline(slant.run, slant.rise, 0, static_cast<int16_t>(word.GetBaseline() - box.top));
  if (a.width <= 2 || a.height <= 2) return kStatusBadArgument;
  // A word taller than the path tracer takes (a rule or a picture read as a
  // word, or letters of a very fine scan) is left uncut rather than failing
  // the page for want of memory.
  if (a.height > kMaxTracedRows) return kStatusBadArgument;
  rowTable_ = static_cast<uint8_t**>(PoolAlloc(sizeof(uint8_t*) * static_cast<size_t>(a.height), 0, PoolGlobals().ksPool));
  if (!rowTable_) return kStatusNoMemory;
  wordImage_ = TheImageMaker().MakeCutImage(word, 0);
  if (!wordImage_ || wordImage_->height < a.height || wordImage_->width < a.width) return kStatusNoMemory;
  // Each row is reached through its own pointer because the image's rowBytes need not equal the
  // word's width.
  for (int16_t y = 0; y < a.height; ++y) rowTable_[y] = wordImage_->buffer + static_cast<size_t>(y) * wordImage_->rowBytes;
  a.rows = rowTable_;
  a.rowBytes = wordImage_->rowBytes;
  if (a.BaselineAt(0) < 6) return kStatusBadArgument;
  // A zero or negative x-height means unknown and is estimated, while a known one of 1 to 5
  // rejects the word. With height 30 and nothing known, the x-height becomes 20 and the e-width 4
  // * 20 / 5 = 16.
  const int16_t known = word.GetXHeight();
  if (known > 0 && known < 6) return kStatusBadArgument;
  a.xHeight = known > 0 ? known : static_cast<int16_t>(2 * a.height / 3);
  const int16_t e = word.GetEWidth();
  a.eWidth = e > 0 ? e : static_cast<int16_t>(4 * a.xHeight / 5);
  int16_t ascender = static_cast<int16_t>(word.GetCapHeight() - a.xHeight);
  int16_t descender = word.GetDescender();
  if (ascender < 2) ascender = 2;
  if (descender < 2) descender = 2;
  const int16_t larger = ascender > descender ? ascender : descender;
  const int32_t diff = ascender > descender ? ascender - descender : descender - ascender;
  // Extents that differ by more than a third of the larger are both set to the larger. With 10 and
  // 6, 3 * 4 > 10 makes both 10; with 9 and 6, 3 * 3 is not above 9 and both stay.
  if (3 * diff > larger) ascender = descender = larger;
  a.ascender = ascender;
  a.descender = descender;
  return kStatusOk;
}

// Turns the characters' boxes and readings into column marks, then has the analysis find the cuts.
// The marks have to be in place before BuildColumnRuns and FindCuts run.
Status kwWordCutterKS::BuildCuts(KW_WORD& word) {
  kwCutPointAnalysis& a = analysis_;
  if (Status s = a.AllocColumnArrays(); s != kStatusOk) return s;
  if (charCount_ >= a.cutCapacity) {
    if (Status s = a.GrowCuts(static_cast<int16_t>(2 * (a.cutCapacity > 0 ? a.cutCapacity : kwCutPointAnalysis::kFirstCuts)));
        s != kStatusOk)
      return s;
  }
  PoolFree(charLefts_);
  PoolFree(charRights_);
  // The extra element keeps the size above zero for a word without characters.
  charLefts_ = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(charCount_ + 1), 0, PoolGlobals().ksPool));
  charRights_ = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(charCount_ + 1), 0, PoolGlobals().ksPool));
  if (!charLefts_ || !charRights_) return kStatusNoMemory;
  // The trusted characters' interiors first, then every recorded edge.
  for (int16_t pass = 0; pass < 2; ++pass)
    for (int16_t i = 0; i < charCount_; ++i) {
      KW_CHAR& c = *chars_[i];
      const kwRect& box = c.Position();
      charLefts_[i] = static_cast<int16_t>(box.left - a.wordLeft);
      // The stored right edge is the last column inside the box. With wordLeft 100 and a box from
      // 110 to 122 the pair is 10 and 21, while the edge marks of the second pass fall on 10 and
      // 22.
      charRights_[i] = static_cast<int16_t>(box.right - 1 - a.wordLeft);
      // Boxes this small set no marks, but their edges are already stored above, so the arrays
      // have an entry for each character.
      if (box.right - box.left <= 2 || box.bottom - box.top <= 2) continue;
      auto* first = dynamic_cast<kwCharResult*>(c.kwBBO::GetKSEntry(0));
      if (!first) continue;
      const int32_t left = box.left - a.wordLeft, right = box.right - a.wordLeft;
      // Edges are written in the second pass so that one lying inside a neighbour's trusted
      // interior still ends up a candidate. No check for a negative left is needed, since the
      // first pass has already returned for such a character; a right edge equal to the width has
      // no column to mark.
      if (pass == 1) {
        if (left < a.width) a.marks[left] = kColCandidate;
        if (right < a.width) a.marks[right] = kColCandidate;
        continue;
      }
      // Later rules override earlier ones. An anchor with two readings is cuttable after all, and
      // a lone uncuttable shape is not, even at confidence 5.
      bool cuttable = !(flags_[i] & kCutAnchor);
      if (first->GetCount() > 1 || first->GetConfidence() < 10) cuttable = true;
      if (first->GetCount() == 1 && !IsCuttableShape(first->GetShapes()[0])) cuttable = false;
      // A character reaching out of the word box: the word is left uncut.
      if (left < 0 || right > a.width) return kStatusOk;
      if (!cuttable)
        for (int32_t x = left + 1; x < right; ++x) a.marks[x] = kColTrusted;
    }
  if (Status s = a.BuildColumnRuns(word); s != kStatusOk) return s;
  if (Status s = a.FindCuts(); s != kStatusOk) return s;
  const int16_t n = Last();
  if (n >= 2) return lattice_.Hold(n);
  return kStatusOk;
}

// Fits and prunes in turn until pruning removes nothing, so the loop ends with a fit made for the
// final set of cuts. Pruning can lower cutCount, so callers must check it again afterwards.
void kwWordCutterKS::FitCuts() {
  kwCutPointAnalysis& a = analysis_;
  const kwRowRuns runs = a.RowRuns();
  FitCutsToRows(runs, a.cuts, a.cutCount, a.xHeight);
  for (;;) {
    const int16_t before = a.cutCount;
    a.PruneCloseCuts();
    if (a.cutCount == before) break;
    FitCutsToRows(runs, a.cuts, a.cutCount, a.xHeight);
  }
  auto* baseline = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(a.width), 0, PoolGlobals().ksPool));
  // Without memory for the baseline the cuts stay as fitted, and only the descender step is
  // skipped.
  if (!baseline) return;
  for (int16_t x = 0; x < a.width; ++x) baseline[x] = a.BaselineAt(x);
  if (FollowDescenders(a.cuts, a.cutCount, a.cutX, baseline, a.height, a.xHeight))
    FitCutsToRows(runs, a.cuts, a.cutCount, a.xHeight);
  PoolFree(baseline);
}

// Needs fitted cuts, at least one of them, and a lattice already held for their number. Margins
// are stored by span and end cut, so the piece between cuts k and k + 1 is entry (1, k + 1), the
// same indexing RecognizeSegment reads with.
void kwWordCutterKS::ComputeSegmentMargins() {
  kwCutPointAnalysis& a = analysis_;
  for (int16_t k = 0; k + 1 < a.cutCount; ++k) {
    kwCutSides sides;
    sides.leftSide = a.cuts[k].leftSide;
    sides.rightSide = a.cuts[k].rightSide;
    sides.rowInk = a.cuts[k].rowInk;
    SegmentMargins(sides, a.height, &lattice_.Top(1, static_cast<int16_t>(k + 1)),
                   &lattice_.Bottom(1, static_cast<int16_t>(k + 1)));
  }
  for (int16_t k = 0; k < a.cutCount; ++k) {
    // A cut may bend from row to row, so the extremes over all rows are taken. Right sides of 14,
    // 12 and 15 give segLeft 12, and left sides of 10, 13 and 12 give segRight 13; neighbouring
    // segments may thus share columns.
    int16_t smallest = a.width, largest = -1;
    for (int16_t y = 0; y < a.height; ++y) {
      if (a.cuts[k].rightSide[y] < smallest) smallest = a.cuts[k].rightSide[y];
      if (a.cuts[k].leftSide[y] > largest) largest = a.cuts[k].leftSide[y];
    }
    a.segLeft[k] = smallest;
    a.segRight[k] = largest;
  }
  // The outer cuts get fixed values, as no segment starts at the last cut or ends at the first.
  a.segLeft[a.cutCount - 1] = a.width;
  a.segRight[0] = a.firstInk;
}

Status kwWordCutterKS::CutWord(KW_WORD& word, kwRecognizerPass* pass, int16_t recognizerIndex, bool* changed) {
  if (changed) *changed = false;
  pass_ = pass;
  // The first attempt on a prepared word starts the lattice afresh, later
  // ones mark what the earlier found.
  StartAttempt(attempted_ ? (recognizerIndex != 0 ? recognizerIndex : int16_t{1}) : int16_t{0});
  // Keeps the caller's index, 0 included, although StartAttempt is given 1 in its place on a later
  // attempt; RecognizeSegment uses this value to pick from the pass's recognizers.
  recognizerIndex_ = recognizerIndex;
  attempted_ = true;
  kwCutPointAnalysis& a = analysis_;
  if (!laterAttempt_) {
    // With two cuts the whole word is the only segment, so there is nothing to choose between. The
    // test is repeated after FitCuts because pruning may have dropped cuts.
    if (a.cutCount < 3) return kStatusOk;
    FitCuts();
    if (a.cutCount < 3) return kStatusOk;
    // The lattice must fit the final cut count before ComputeSegmentMargins writes into it, and
    // the character mapping in turn reads the segLeft and segRight computed there.
    if (lattice_.Hold(Last()) != kStatusOk) return kStatusNoMemory;
    ComputeSegmentMargins();
    if (Status s = search_.MapCharsToCuts(chars_, charCount_, charLefts_, charRights_, a.segLeft, a.segRight, Last());
        s != kStatusOk)
      return s;
    lattice_.ClearCounts();
  } else if (a.cutCount < 3) {
    return kStatusOk;
  }
  kwCutGeometry geometry;
  geometry.segLeft = a.segLeft;
  geometry.segRight = a.segRight;
  int16_t* corridor = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(a.cutCount), 0, PoolGlobals().ksPool));
  if (!corridor) return kStatusNoMemory;
  for (int16_t k = 0; k < a.cutCount; ++k) corridor[k] = a.cuts[k].corridor;
  geometry.corridor = corridor;
  geometry.last = Last();
  geometry.height = a.height;
  geometry.xHeight = a.xHeight;
  if (kwWordCuttingView* view = ActiveWordCuttingView()) view->ShowWord(*this);
  Status status = BuildLattice(geometry, *this);
  // Freed before the status is looked at, so both outcomes release it; geometry.corridor must not
  // be used from here on.
  PoolFree(corridor);
  if (status != kStatusOk) return status;
  kwWordCutSearch::Context context;
  context.leftOffset = a.wordLeft;
  context.top = a.wordTop;
  context.bottom = static_cast<int16_t>(a.wordTop + a.height);
  const int16_t xh = word.GetXHeight(), cap = word.GetCapHeight();
  // An x-height of 20 gives 22; without one, a cap height of 28 gives 26; with neither the value
  // is -1.
  context.tallEnough = xh > 0 ? static_cast<int16_t>(xh + 2) : (cap > 0 ? static_cast<int16_t>(cap - 2) : -1);
  context.caseFlag = static_cast<int16_t>(word.caseFlag);
  status = FinishAttempt(context, a.height, StrategyRunGlobals().runningKS);
  if (changed) *changed = Changed();
  return status;
}

// Renders the piece between cuts a and b, reads it with the pass's current recognizer and puts the
// readings in out. A piece with no image, no ink or no usable recognizer returns kStatusOk with a
// count of 0.
Status kwWordCutterKS::RecognizeSegment(int16_t a, int16_t b, kwCutAlternatives* out) {
  out->count = 0;
  kwCutPointAnalysis& c = analysis_;
  // Rows are rounded up to 32-bit units with at least 4 spare bits, plus one spare row. A span of
  // 40 columns and a height of 30 give 4 * 2 * 31 = 248 bytes. Cuts crossed by 4 columns or more
  // give zero or less and are refused below.
  const int32_t size = 4 * ((c.segRight[b] - c.segLeft[a] + 35) / 32) * (c.height + 1);
  if (size < 3) return kStatusBadArgument;
  // The buffer only grows and is reused by later segments. The old one is freed after the new one
  // is obtained, so a failed allocation leaves buffer and size matching.
  if (size > segmentSize_) {
    auto* bigger = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(size), 0, PoolGlobals().ksPool));
    if (!bigger) return kStatusNoMemory;
    PoolFree(segmentBuffer_);
    segmentBuffer_ = bigger;
    segmentSize_ = size;
  }
  std::memset(segmentBuffer_, 0, static_cast<size_t>(segmentSize_));
  const int16_t span = static_cast<int16_t>(b - a);
  const int16_t top = lattice_.Top(span, b), bottom = lattice_.Bottom(span, b);
  const kwSegmentBox box = SegmentBox(c.segLeft[a], c.segRight[b], top, bottom, c.height);
  if (!box.image || static_cast<int32_t>(box.rowBytes) * box.rows > segmentSize_) return kStatusOk;
  kwCutSides left, right;
  left.leftSide = c.cuts[a].leftSide;
  left.rightSide = c.cuts[a].rightSide;
  left.rowInk = c.cuts[a].rowInk;
  right.leftSide = c.cuts[b].leftSide;
  right.rightSide = c.cuts[b].rightSide;
  right.rowInk = c.cuts[b].rowInk;
  RenderSegment(c.Image(), c.rowBytes, box, c.segLeft[a], left, right, segmentBuffer_);
  bool inked = false;
  for (int32_t i = 0; i < box.rowBytes * box.rows && !inked; ++i) inked = segmentBuffer_[i] != 0;
  if (!inked || !pass_ || recognizerIndex_ < 0 || recognizerIndex_ >= pass_->count) return kStatusOk;
  segmentBitmap_->AttachBuffer(segmentBuffer_, box.width, box.rows, box.rowBytes, false);
  segmentRequest_.Release();
  segmentRequest_.SetOutline(segmentBitmap_, false);
  segmentRequest_.CopyMetrics(wordRequest_);
  kwRect shifted = segmentRequest_.GetBox();
  // The rendered image starts at the segment's top margin, so its box is moved down by that much
  // to be in word rows, as the baseline set below is. That baseline is taken midway between the
  // cuts: cutX 10 and 31 give column 20.
  shifted.top = static_cast<int16_t>(shifted.top + top);
  shifted.bottom = static_cast<int16_t>(shifted.bottom + top);
  segmentRequest_.SetBox(shifted);
  segmentRequest_.baseLine = c.BaselineAt((c.cutX[a] + c.cutX[b]) / 2);
  segmentRequest_.requestFlags = static_cast<uint32_t>(pass_->passFlags);
  kwCharRecKS* recognizer = pass_->recognizers[recognizerIndex_];
  PushStageTimer();
  SwitchStageTimer(kSuperCharRecognizerId, nullptr, true);
  Status status = kStatusOk;
  if (super_)
    status = super_->RunPassEntry(recognizer, segmentRequest_);
  else if (recognizer)
    status = recognizer->RecognizeRequest(segmentRequest_);
  PopStageTimer();
  // A segment whose reading failed keeps no readings; the attempt goes on.
  if (status == kStatusOk) TakeSegmentReadings(segmentRequest_, out);
  segmentRequest_.Release();
  if (kwWordCuttingView* view = ActiveWordCuttingView()) {
    kwCutSegmentPicture picture;
    picture.a = a;
    picture.b = b;
    // The picture borrows the shared buffer, which the next segment overwrites, so the view can
    // use it only during this call.
    picture.image = segmentBuffer_;
    picture.width = box.width;
    picture.rows = box.rows;
    picture.rowBytes = box.rowBytes;
    picture.top = box.top;
    picture.readings = out;
    view->ShowSegment(*this, picture);
  }
  return status;
}

// The view is told first, while the word's data still exists. Pointers are cleared after freeing,
// so PrepareWord can call this whether or not a word is held. The segment buffer is not freed here
// and serves the next word.
Status kwWordCutterKS::ReleaseWord() {
  if (kwWordCuttingView* view = WordCuttingViewGlobals().view) view->WordReleased(*this);
  FreeChars();
  PoolFree(rowTable_);
  rowTable_ = nullptr;
  if (wordImage_) TheImageMaker().ReleaseCutImage(wordImage_);
  wordImage_ = nullptr;
  analysis_.Release();
  // The rows pointed into the table freed above.
  analysis_.rows = nullptr;
  PoolFree(charLefts_);
  PoolFree(charRights_);
  charLefts_ = charRights_ = nullptr;
  return kStatusOk;
}
