/*
 * Reads the target's bitmap row by row as runs of black pixels and joins runs that touch from one
 * row to the next into connected components. A strand stands for one open branch of a component.
 * The active list holds the strands from left to right, and a chain links those belonging to one
 * component. ScanRows moves cursor_ along the active list while NextRun moves through the row;
 * when a component's last strand closes, it is emitted. Run sets up the shared state first, and
 * picture regions are built only after a successful scan.
 */
#include "recognizer/layout/lines/blobfinder.h"

#include <algorithm>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/rowmerge.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// NextRun found the row's end.
constexpr Status kNoMoreRuns = kStatusTooLittleData;

void ResetBlobFinderState() { BlobFinderGlobals() = BlobFinderState(); }

// The bit tables of one polarity: the first black pixel of a byte, its
// first white pixel, and the first white pixel after the first black one
// (-1 for none); pixel 0 is the most significant bit.
struct ByteTables {
  int16_t firstBlack[256];
  int16_t firstWhite[256];
  int16_t endOfBlack[256];
};

// With black stored as 1, 0x3C (00111100) gives firstBlack 2, firstWhite 0 and endOfBlack 6. For
// 0x0F they are 4, 0 and -1; the -1 after a valid firstBlack tells NextRun that the run goes on
// into the next byte.
ByteTables MakeTables(bool blackIsZero) {
  ByteTables t{};
  for (int32_t v = 0; v < 256; ++v) {
    auto black = [&](int32_t bit) { return (((v >> (7 - bit)) & 1) != 0) != blackIsZero; };
    int16_t fb = -1, fw = -1, eb = -1;
    for (int32_t bit = 0; bit < 8; ++bit) {
      if (fb < 0 && black(bit)) fb = static_cast<int16_t>(bit);
      if (fw < 0 && !black(bit)) fw = static_cast<int16_t>(bit);
    }
    if (fb >= 0)
      for (int32_t bit = fb + 1; bit < 8; ++bit)
        if (!black(bit)) {
          eb = static_cast<int16_t>(bit);
          break;
        }
    t.firstBlack[v] = fb;
    t.firstWhite[v] = fw;
    t.endOfBlack[v] = eb;
  }
  return t;
}

// Both tables are built once, on the first call, and live until the program ends, so the scan may
// keep raw pointers into them.
const ByteTables& Tables(bool blackIsZero) {
  static const ByteTables ones = MakeTables(false);
  static const ByteTables zeros = MakeTables(true);
  return blackIsZero ? zeros : ones;
}

// The first n pixels of a byte made white (n from 0 to 8).
uint8_t WhiteOutOnes(uint8_t b, int32_t n) { return static_cast<uint8_t>(b & (0xFF >> std::clamp(n, 0, 8))); }
// White is a 1 bit here, so whitening sets bits: n = 3 sets the mask 0xE0. With n = 0 the byte is
// unchanged, and with n = 8 it becomes all white.
uint8_t WhiteOutZeros(uint8_t b, int32_t n) {
  return static_cast<uint8_t>(b | (~(0xFF >> std::clamp(n, 0, 8)) & 0xFF));
}

bool IsTextOrGraphicRegion(const kwBBO* b) {
  return b->GetType() == BBO_TEXT_REGION || b->GetType() == BBO_GRAPHIC_REGION;
}

// This is the order of every run list: by row, then by column. MergeRuns depends on it to find the
// later of two last runs.
bool RowColLess(const kwRunRecord* a, const kwRunRecord* b) {
  return a->row != b->row ? a->row < b->row : a->col < b->col;
}

// Merges list b into list a after the anchor (every run of b lies after it).
void MergeAfter(kwRunRecord* anchor, kwRunRecord* b) {
  anchor->next = MergeByRowCol(anchor->next, b);
}

}  // namespace

BlobFinderState& BlobFinderGlobals() {
  static BlobFinderState state;
  // The comma expression makes the registration a static initializer, so the reset function is
  // registered once, on the first use of the state.
  static bool registered = (RegisterStateReset(ResetBlobFinderState), true);
  (void)registered;
  return state;
}

// The search starts at the object itself, so a text or graphic region is its own answer. Null
// comes back for a null object or when no ancestor qualifies.
kwBBO* EnclosingTextOrGraphicRegion(kwBBO* object) {
  for (kwBBO* b = object; b; b = b->GetParent())
    if (IsTextOrGraphicRegion(b)) return b;
  return nullptr;
}

kwBlobFinderKS::kwBlobFinderKS() : kwKS(kBlobFinderId) {
  pictureArea_ = new (PoolGlobals().lastPool) kwRectSet();
  if (!pictureArea_) ConstructionStatus() = kStatusNoMemory;
}

kwBlobFinderKS::~kwBlobFinderKS() {
  if (pictureArea_) {
    pictureArea_->RemoveAll();
    PoolDelete(pictureArea_);
  }
}

// Both parameters are cut to 16 bits and kept in the shared state rather than in this object, so
// they apply to other finders too and outlast this one.
Status kwBlobFinderKS::SetParameter(int32_t parameterId, int32_t value) {
  switch (parameterId) {
    case kParamBlobMinArea:
      BlobFinderGlobals().blobMinArea = static_cast<int16_t>(value);
      return kStatusOk;
    case kParamSmoothing:
      BlobFinderGlobals().smoothing = static_cast<int16_t>(value);
      return kStatusOk;
    default:
      return kwKS::SetParameter(parameterId, value);
  }
}

Status kwBlobFinderKS::RunOnBBO(kwBBO* object) { return Run(object, 0, true); }

Status kwBlobFinderKS::RunLimited(kwBBO* object, int16_t limit) { return Run(object, limit, false); }

Status kwBlobFinderKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    Status s = RunOnBBO(n->object);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

// Fits the minimum area to the scan's resolution. For a 1-bit image, 100 dpi gives 1, 200 dpi
// gives 2, 300 dpi leaves the value alone, and 400 dpi raises it to at least 9. The result goes
// back into the shared state, so a later RunLimited, which does not adjust, starts from it.
void kwBlobFinderKS::AdjustMinArea(kwBBO* object) {
  auto* page = dynamic_cast<kwPageBBO*>(FindAncestorOfType(object, BBO_PAGE));
  if (!page) return;
  // The scanned image, never the work image.
  kwImageHandle image = page->GetResolution(0);
  kwBitmapInfo info;
  if (BGetInfo(image, &info) != kStatusOk) return;
  const int32_t r = BGetYRes(image);
  int16_t& minArea = BlobFinderGlobals().blobMinArea;
  if (info.depth == 1) {
    if (r >= 400)
      minArea = std::max<int16_t>(minArea, 9);
    else if (r <= 100)
      minArea = 1;
    else if (r <= 200)
      minArea = 2;
  } else {
    if (r >= 300)
      minArea = std::max<int16_t>(minArea, 9);
    else if (r <= 100)
      minArea = 2;
    else
      minArea = 4;
  }
}

// The object may lie below a region: the bitmap and its resolution come from the enclosing region,
// while the scan covers only the object. Without such a region, or when the constructor could not
// allocate the picture area, the answer is kStatusWrongObject.
Status kwBlobFinderKS::Run(kwBBO* object, int16_t limit, bool adjust) {
  kwBBO* regionBBO = object ? EnclosingTextOrGraphicRegion(object) : nullptr;
  auto* region = dynamic_cast<kwRegion*>(regionBBO);
  if (!region || !pictureArea_) return kStatusWrongObject;
  target_ = object;
  limit_ = 0;
  activeHead_ = activeTail_ = cursor_ = nullptr;
  freeRuns_ = nullptr;
  freeStrands_ = nullptr;
  pictureArea_->RemoveAll();
  blobCount_ = totalArea_ = largestArea_ = 0;
  std::fill(std::begin(histogram_), std::end(histogram_), 0);
  bitmap_ = region->GetBitmap();
  horizontalHalf_ = static_cast<uint16_t>(BGetXRes(bitmap_) / 2);
  verticalHalf_ = static_cast<uint16_t>(BGetYRes(bitmap_) / 2);
  // A half divided by 4 is an eighth of an inch in whole pixels: 300 dpi gives 150, then 37.
  horizontalEighth_ = static_cast<uint16_t>(horizontalHalf_ / 4);
  verticalEighth_ = static_cast<uint16_t>(verticalHalf_ / 4);
  if (adjust) AdjustMinArea(object);
  limit_ = limit;
  // The scan's record pools become the pools of the last allocation; what
  // is made after the run must not go to them.
  Pool* savedLast = PoolGlobals().lastPool;
  Status s = BLock(bitmap_, false);
  if (s != kStatusOk) return s;
  s = ScanComponents();
  // Picture regions are built while the bitmap is still locked. A RunLimited call with a limit
  // other than 0 skips them.
  if (s == kStatusOk && (adjust || limit == 0)) s = BuildPictureRegions();
  BUnlock(bitmap_);
  pictureArea_->RemoveAll();
  PoolGlobals().lastPool = savedLast;
  return s;
}

Status kwBlobFinderKS::ScanComponents() {
  const BitmapPalette* palette = BGetPalette(bitmap_);
  const bool blackIsZero = palette && palette->count > 0 && palette->rgb[0][0] == 0 && palette->rgb[0][1] == 0 &&
                           palette->rgb[0][2] == 0;
  const ByteTables& t = Tables(blackIsZero);
  firstBlack_ = t.firstBlack;
  firstWhite_ = t.firstWhite;
  endOfBlack_ = t.endOfBlack;
  whiteOut_ = blackIsZero ? WhiteOutZeros : WhiteOutOnes;
  whiteOutInverse_ = blackIsZero ? WhiteOutOnes : WhiteOutZeros;
  minimumArea_ = BlobFinderGlobals().blobMinArea;

  int32_t left, right;
  auto* region = IsTextOrGraphicRegion(target_) ? dynamic_cast<kwRegion*>(target_) : nullptr;
  kwRectSet* area = region ? region->GetArea() : nullptr;
  Status s;
  // Only a target that is itself a region with rectangles is scanned through their mask; any other
  // target is scanned over its bounding rectangle.
  if (area && area->GetCount() > 0) {
    s = BSetMaskRects(bitmap_, *area, true, false);
    const kwRect& box = area->GetBox();
    left = box.left;
    right = box.right;
  } else {
    kwRect window = target_->Position();
    s = BSetWindow(bitmap_, &window, true, false);
    left = window.left;
    right = window.right;
  }
  if (s != kStatusOk) return s;
  // The scan works on whole bytes, so the left edge is rounded down and the remainder is whitened
  // later. A window from 13 to 20 gives windowLeft_ 8, leftRemainder_ 5 and lastByteX_ 16. A right
  // edge of 24 also gives lastByteX_ 16, since the edge is exclusive.
  leftRemainder_ = static_cast<int16_t>(left % 8);
  windowLeft_ = static_cast<int16_t>(left - leftRemainder_);
  windowRight_ = static_cast<int16_t>(right);
  rightRemainder_ = static_cast<int16_t>(right % 8);
  lastByteX_ = static_cast<int16_t>(rightRemainder_ != 0 ? right - rightRemainder_ : right - 8);
  row_ = target_->Position().top;
  rowCount_ = static_cast<int16_t>(target_->Position().bottom - target_->Position().top);

  s = CreateFixedPool(&runPool_, sizeof(kwRunRecord), 1024);
  if (s != kStatusOk) return s;
  s = CreateFixedPool(&strandPool_, sizeof(BlobStrand), 256);
  if (s != kStatusOk) {
    FreePool(&runPool_);
    return s;
  }
  s = ScanRows();
  // Runs and strands are released with their pools as a whole, also after a failure, so the lists
  // must not keep pointers into them.
  freeRuns_ = nullptr;
  freeStrands_ = nullptr;
  activeHead_ = activeTail_ = cursor_ = nullptr;
  FreePool(&runPool_);
  FreePool(&strandPool_);
  return s;
}

Status kwBlobFinderKS::ScanRows() {
  const int16_t top = target_->Position().top;
  Status s = kStatusOk;
  for (int32_t i = 0; i < rowCount_; ++i) {
    row_ = static_cast<int16_t>(top + i);
    // The limit is checked only between rows, so the row in which it runs out is still finished.
    // Strands open at this point are dropped without being emitted.
    if (limit_ < 0) return kStatusOk;
    if (i % kBookmarkRows == 0) {
      // Components of too many runs are cut here; the rest set their bookmarks.
      for (BlobStrand* st = activeHead_; st;) {
        // Only a chain's head is examined, so that each component's runs are added up once.
        if (st->chainPrev) {
          st = st->activeNext;
          continue;
        }
        int32_t runs = 0;
        for (BlobStrand* c = st; c; c = c->chainNext) runs += c->runCount;
        if (runs <= kMaxComponentRuns) {
          st = st->activeNext;
          continue;
        }
        for (BlobStrand* c = st; c;) {
          BlobStrand* next = c->chainNext;
          cursor_ = c;
          if ((s = CloseStrand()) != kStatusOk) return s;
          c = next;
        }
        // The chain's strands are gone; the walk starts over with what is left.
        st = activeHead_;
      }
      // Each bookmark is a strand's last run at one of the two latest checkpoints, bookmark2 being
      // the older. MergeRuns uses them to avoid walking long lists from the start.
      for (BlobStrand* st = activeHead_; st; st = st->activeNext) {
        st->bookmark2 = st->bookmark1;
        st->bookmark1 = st->lastRun;
      }
    }
    // prevEnd is the right end, on the row above, of the last strand already matched. It must be
    // saved because ContinueStrand overwrites x1. Take strands 10-20 and 30-40 and runs 15-18 and
    // 20-32. The first run continues the first strand and sets prevEnd to 20. The second is not
    // beyond 20, so it forks from the first strand, then reaches 30 and merges with the second.
    int16_t prevEnd = -1;
    cursor_ = activeHead_;
    if ((s = BeginRow(row_)) != kStatusOk) return s;
    while ((s = NextRun()) == kStatusOk) {
      // Ends are exclusive, so x1 equal to runStart_ is a diagonal contact and counts as touching.
      // Only strands ending strictly before the run have nothing below them and close.
      while (cursor_ && cursor_->x1 < runStart_)
        if ((s = CloseStrand()) != kStatusOk) return s;
      if (cursor_ && runEnd_ >= cursor_->x0) {
        if (runStart_ > prevEnd) {
          prevEnd = cursor_->x1;
          s = ContinueStrand();
        } else {
          s = ForkStrand();
        }
        if (s != kStatusOk) return s;
        while (cursor_->activeNext && cursor_->activeNext->x0 <= runEnd_)
          if ((s = MergeNext(&prevEnd)) != kStatusOk) return s;
      } else {
        s = runStart_ > prevEnd ? NewComponent() : ForkStrand();
        if (s != kStatusOk) return s;
      }
      cursor_ = cursor_->activeNext;
    }
    if (s != kNoMoreRuns) return s;
    // Strands to the right of the row's last run have no continuation either.
    while (cursor_)
      if ((s = CloseStrand()) != kStatusOk) return s;
    CapChildren();
  }
  row_ = static_cast<int16_t>(top + rowCount_);
  for (cursor_ = activeHead_; cursor_;)
    if ((s = CloseStrand()) != kStatusOk) return s;
  return kStatusOk;
}

// Sheds the smallest blobs once the target has too many children. If 50 must go and the histogram
// holds 30 blobs of area 1 and 25 of area 2, both sizes are deleted and minimumArea_ becomes 3.
// Raising it matters because the histogram is not reduced: the next call must not count the
// deleted sizes again. If no area in the histogram sheds enough, nothing is deleted.
void kwBlobFinderKS::CapChildren() {
  const int32_t children = target_->HasChildList() ? target_->GetChildren().Count() : 0;
  if (children <= kMaxTargetChildren) return;
  int32_t shed = 0;
  for (int32_t a = std::max<int32_t>(minimumArea_, 0); a < kAreaHistogramSize; ++a) {
    shed += histogram_[a];
    if (children - shed > kMaxTargetChildren) continue;
    const kwBBOList::Node* n = target_->GetChildren().FirstNode();
    while (n != kwBBOList::EndNode()) {
      // The successor is read first because DeleteChild may remove the current node from this
      // list.
      const kwBBOList::Node* next = n->forward[0];
      auto* blob = dynamic_cast<kwBlob*>(n->object);
      if (blob && blob->GetType() == BBO_BLOB && blob->CountBitsSet() <= a)
        TheBlackboard().DeleteChild(blob, target_);
      n = next;
    }
    minimumArea_ = static_cast<int16_t>(a + 1);
    return;
  }
}

Status kwBlobFinderKS::BeginRow(int16_t y) {
  consumed_ = static_cast<int16_t>(windowLeft_ + leftRemainder_);
  rowStart_ = BGetWindowRow(bitmap_, y);
  if (!rowStart_) return kStatusWrongObject;
  rowPointer_ = rowStart_;
  byteX_ = windowLeft_;
  return kStatusOk;
}

// Delivers the next run as runStart_ and exclusive runEnd_, and leaves byteX_ and consumed_ where
// the following call resumes. BeginRow must come first on each row.
Status kwBlobFinderKS::NextRun() {
  // Past the last byte (the row's last run reached the right edge).
  if (byteX_ > lastByteX_) return kNoMoreRuns;
  // Whitening what was already consumed lets the tables find the next run in the same byte. With
  // black as 1, 0x66 first yields pixels 1 to 3; with three pixels whitened it becomes 0x06 and
  // yields 5 to 7.
  uint8_t b = whiteOut_(*rowPointer_, consumed_ - byteX_);
  auto step = [&] {
    byteX_ = static_cast<int16_t>(byteX_ + 8);
    ++rowPointer_;
  };
  while (byteX_ < lastByteX_) {
    if (firstBlack_[b] < 0) {
      step();
      b = *rowPointer_;
      continue;
    }
    runStart_ = static_cast<int16_t>(byteX_ + firstBlack_[b]);
    if (endOfBlack_[b] >= 0) {
      runEnd_ = static_cast<int16_t>(byteX_ + endOfBlack_[b]);
      consumed_ = runEnd_;
      return kStatusOk;
    }
    // Black to the byte's end: the run goes on into the next bytes.
    step();
    b = *rowPointer_;
    while (byteX_ < lastByteX_) {
      if (firstWhite_[b] >= 0) {
        runEnd_ = static_cast<int16_t>(byteX_ + firstWhite_[b]);
        consumed_ = runEnd_;
        return kStatusOk;
      }
      step();
      b = *rowPointer_;
    }
    if (firstWhite_[b] >= 0) {
      runEnd_ = static_cast<int16_t>(std::min<int32_t>(byteX_ + firstWhite_[b], windowRight_));
    } else {
      runEnd_ = windowRight_;
      // Stepping past lastByteX_ makes the next call report the row's end at once.
      step();
    }
    consumed_ = runEnd_;
    return kStatusOk;
  }
  // The last byte.
  if (firstBlack_[b] < 0 || byteX_ + firstBlack_[b] >= windowRight_) return kNoMoreRuns;
  runStart_ = static_cast<int16_t>(byteX_ + firstBlack_[b]);
  if (endOfBlack_[b] >= 0) {
    runEnd_ = static_cast<int16_t>(std::min<int32_t>(byteX_ + endOfBlack_[b], windowRight_));
  } else {
    runEnd_ = windowRight_;
    byteX_ = windowRight_;
  }
  consumed_ = runEnd_;
  return kStatusOk;
}

BlobStrand* kwBlobFinderKS::TakeStrand() {
  BlobStrand* st = freeStrands_;
  if (st)
    freeStrands_ = st->activeNext;
  else
    st = static_cast<BlobStrand*>(PoolAlloc(sizeof(BlobStrand), 0, strandPool_));
  return st;
}

Status kwBlobFinderKS::ContinueStrand() {
  kwRunRecord* r = TakeRun();
  if (!r) return kStatusNoMemory;
  BlobStrand* c = cursor_;
  c->lastRun->next = r;
  c->lastRun = r;
  c->x0 = runStart_;
  c->x1 = runEnd_;
  ++c->runCount;
  return kStatusOk;
}

// The new strand goes just before the cursor, which keeps the active list in left-to-right order,
// and becomes the cursor itself. For a fork, the active predecessor is the strand whose run above
// was touched, so the two share a chain. All four run pointers start at the same run, so the
// bookmarks are never null.
Status kwBlobFinderKS::NewStrand(bool ownChain) {
  kwRunRecord* r = TakeRun();
  if (!r) return kStatusNoMemory;
  BlobStrand* st = TakeStrand();
  if (!st) {
    GiveRun(r);
    return kStatusNoMemory;
  }
  *st = BlobStrand{runStart_, runEnd_, 1, 0, r, r, r, r, nullptr, nullptr, nullptr, nullptr};
  // Into the active list before the cursor (at the tail without one).
  BlobStrand* before = cursor_;
  BlobStrand* after = before ? before->activePrev : activeTail_;
  st->activeNext = before;
  st->activePrev = after;
  (after ? after->activeNext : activeHead_) = st;
  (before ? before->activePrev : activeTail_) = st;
  // Into the chain of its active predecessor, right after it.
  if (!ownChain && after) {
    st->chainPrev = after;
    st->chainNext = after->chainNext;
    if (after->chainNext) after->chainNext->chainPrev = st;
    after->chainNext = st;
  }
  cursor_ = st;
  return kStatusOk;
}

Status kwBlobFinderKS::ForkStrand() { return NewStrand(false); }

Status kwBlobFinderKS::NewComponent() { return NewStrand(true); }

void kwBlobFinderKS::MergeRuns(BlobStrand* c, BlobStrand* n) {
  c->runCount += n->runCount;
  c->holeCount = static_cast<int16_t>(c->holeCount + n->holeCount);
  kwRunRecord* last = RowColLess(c->lastRun, n->lastRun) ? n->lastRun : c->lastRun;
  // A bookmark in a row above n's first run proves that everything up to it stays in front, so
  // merging can start there. With bookmarks at rows 128 and 64 and n starting at row 100, it
  // starts at 64. The next branch is the mirror case; only when neither holds are both lists
  // merged from the start.
  if (c->bookmark2->row < n->firstRun->row) {
    MergeAfter(c->bookmark1->row < n->firstRun->row ? c->bookmark1 : c->bookmark2, n->firstRun);
  } else if (n->bookmark2->row < c->firstRun->row) {
    MergeAfter(n->bookmark1->row < c->firstRun->row ? n->bookmark1 : n->bookmark2, c->firstRun);
    c->firstRun = n->firstRun;
    c->bookmark1 = n->bookmark1;
    c->bookmark2 = n->bookmark2;
  } else {
    c->firstRun = static_cast<kwRunRecord*>(MergeByRowCol(c->firstRun, n->firstRun));
  }
  c->lastRun = last;
}

void kwBlobFinderKS::Unlink(BlobStrand* st) {
  (st->activePrev ? st->activePrev->activeNext : activeHead_) = st->activeNext;
  (st->activeNext ? st->activeNext->activePrev : activeTail_) = st->activePrev;
  // activeNext now serves as the free list's link, so callers must read a strand's successor
  // before unlinking it.
  st->activeNext = freeStrands_;
  freeStrands_ = st;
}

Status kwBlobFinderKS::MergeNext(int16_t* prevEnd) {
  BlobStrand* c = cursor_;
  BlobStrand* n = c->activeNext;
  MergeRuns(c, n);
  *prevEnd = n->x1;
  // Chains keep the left-to-right order of the active list, so two active neighbours of one
  // component are also neighbours in its chain. Otherwise they belong to two components, which
  // become one.
  if (c->chainNext == n) {
    // The two strands of one component meet again: a loop closes.
    c->holeCount = static_cast<int16_t>(c->holeCount + 1);
    c->chainNext = n->chainNext;
    if (n->chainNext) n->chainNext->chainPrev = c;
  } else {
    // N's predecessors, C's predecessors, C, N's successors, C's successors.
    BlobStrand* nHead = n->chainPrev;
    while (nHead && nHead->chainPrev) nHead = nHead->chainPrev;
    // One component can enclose the other. If the active strands are n1, c1, C, N, n2, the joined
    // chain must be n1, c1, C, n2 to stay in left-to-right order.
    BlobStrand* nBefore = n->chainPrev;
    BlobStrand* nAfter = n->chainNext;
    BlobStrand* cBefore = c->chainPrev;
    BlobStrand* cAfter = c->chainNext;
    BlobStrand* cHead = cBefore;
    while (cHead && cHead->chainPrev) cHead = cHead->chainPrev;
    BlobStrand* nTail = nAfter;
    while (nTail && nTail->chainNext) nTail = nTail->chainNext;
    BlobStrand* order[4][2] = {{nHead, nBefore}, {cHead, cBefore}, {nAfter, nTail}, {cAfter, nullptr}};
    // Link the pieces in order around C.
    BlobStrand* prev = nullptr;
    // Only a piece's outer links change; its inner ones stay. An empty piece is skipped, and links
    // that led to N are overwritten as the neighbouring pieces are joined.
    auto append = [&](BlobStrand* first, BlobStrand* last) {
      if (!first) return;
      first->chainPrev = prev;
      if (prev) prev->chainNext = first;
      prev = last;
    };
    append(order[0][0], order[0][1]);
    append(order[1][0], order[1][1]);
    append(c, c);
    append(order[2][0], order[2][1]);
    if (cAfter) {
      BlobStrand* cTail = cAfter;
      while (cTail->chainNext) cTail = cTail->chainNext;
      append(cAfter, cTail);
    }
    prev->chainNext = nullptr;
  }
  Unlink(n);
  return kStatusOk;
}

// Ends the strand at the cursor and moves the cursor to its right neighbour. If the component has
// other strands, the runs and holes pass to a chain neighbour and the component stays open; the
// last strand emits it. The strand is unlinked even when emitting fails.
Status kwBlobFinderKS::CloseStrand() {
  BlobStrand* p = cursor_;
  BlobStrand* next = p->activeNext;
  Status s = kStatusOk;
  if (BlobStrand* q = p->chainPrev) {
    MergeRuns(q, p);
    q->chainNext = p->chainNext;
    if (p->chainNext) p->chainNext->chainPrev = q;
  } else if (BlobStrand* r = p->chainNext) {
    MergeRuns(r, p);
    r->chainPrev = nullptr;
  } else {
    s = EmitComponent(p);
  }
  Unlink(p);
  cursor_ = next;
  return s;
}
