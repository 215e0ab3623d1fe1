// The output side of BLOB_FINDER: finished components become BLOB children
// or picture area; after the scan the picture area grows into IMAGE_REGION
// children that swallow the blobs on them, and the smallest blobs go when
// the statistics call for it.
#include <algorithm>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/blobfinder.h"
#include "recognizer/layout/lines/linepools.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// A third answer beside success and failure. IsTexture returns only this or kStatusOk, so
// EmitComponent cannot confuse it with an error from elsewhere.
constexpr Status kPictureLike = kStatusNotFound;
// Cells of the two row histograms of the texture test; the last takes the rest.
constexpr int32_t kTextureCells = 40;

kwRunRecord* NextRecord(const kwRunRecord* r) { return static_cast<kwRunRecord*>(r->next); }

// Boxes that merely share an edge do not overlap: a right edge of 10 against a left edge of 10
// gives false.
bool OverlapsStrictly(const kwRect& a, const kwRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

int32_t Height(const kwRect& r) { return r.bottom - r.top; }
int32_t Width(const kwRect& r) { return r.right - r.left; }

// The first cell at which the running sum reaches the goal; the cell count when none does.
int32_t CellReaching(const int32_t* cells, int32_t goal) {
  // With cells 0, 3, 5 and a goal of 6 the sum reaches 8 at cell 2; a goal of 0 is met at cell 0.
  int32_t sum = 0;
  for (int32_t k = 0; k < kTextureCells; ++k)
    if ((sum += cells[k]) >= goal) return k;
  return kTextureCells;
}

kwRectSet* NewWorkSet() { return new (WorkPool()) kwRectSet(); }

// A run's blob children that the test picks are detached and destroyed.
template <class Pick>
void DeleteBlobs(kwBBO* target, Pick pick) {
  if (!target->HasChildList()) return;
  const kwBBOList::Node* n = target->GetChildren().FirstNode();
  while (n != kwBBOList::EndNode()) {
    // Read before the deletion, which takes the child and its node out of the list.
    const kwBBOList::Node* next = n->forward[0];
    auto* blob = dynamic_cast<kwBlob*>(n->object);
    if (blob && blob->GetType() == BBO_BLOB && pick(*blob)) TheBlackboard().DeleteChild(blob, target);
    n = next;
  }
}

// The regions a picture pass has made, not yet attached.
struct MadeRegions {
  kwRegion** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  // The list owns its regions until Take hands them out, so an early return from
  // BuildPictureRegions destroys those not yet attached.
  ~MadeRegions() {
    for (int32_t i = 0; i < count; ++i) delete items[i];
    PoolFree(items);
  }
  // On failure the list is unchanged and the region still belongs to the caller.
  bool Push(kwRegion* r) {
    if (count == capacity) {
      int32_t more = capacity ? capacity * 2 : 8;
      auto* grown = static_cast<kwRegion**>(PoolAlloc(sizeof(kwRegion*) * static_cast<size_t>(more), 0, WorkPool()));
      if (!grown) return false;
      std::copy(items, items + count, grown);
      PoolFree(items);
      items = grown;
      capacity = more;
    }
    items[count++] = r;
    return true;
  }
  // Takes the region out of the list (the caller owns it then).
  kwRegion* Take(int32_t i) {
    kwRegion* r = items[i];
    // Later regions move down one place and keep their order, so an index held across this call no
    // longer names the same region.
    std::copy(items + i + 1, items + count, items + i);
    --count;
    return r;
  }
};

}  // namespace

Status kwBlobFinderKS::IsTexture(const kwRect& box, const BlobStrand& c) {
  const int32_t h = static_cast<int16_t>(box.bottom - box.top);
  const int32_t w = static_cast<int16_t>(box.right - box.left);
  // Up to 12 holes never decide. With 52 holes and a height of 40, 40 * 40 / 4 = 400, so a box
  // narrower than 400 is picture-like, whatever the size tests below would say.
  if ((c.holeCount - 12) * h / 4 > w) return kPictureLike;
  if (h < 150 && w < 150) return kStatusOk;
  // Also keeps h / 4 at 3 or more, so the division by it further down cannot be by zero.
  if (h < 12) return kStatusOk;
  if (c.runCount / 4 < h) return kStatusOk;
  // Runs and wide gaps per row. Every run of the first row counts; in the
  // later rows the run that opens the row does not (the limits below were
  // set with this counting).
  int32_t runCells[kTextureCells] = {}, gapCells[kTextureCells] = {};
  int32_t runs = 0, gaps = 0, prevEnd = 0, row = 0;
  for (const kwRunRecord* r = c.firstRun; r; r = NextRecord(r)) {
    if (r == c.firstRun) {
      runs = 1;
    } else if (r->row != row) {
      // A row is entered into the histograms when the next one begins; the last row has no
      // successor and is entered after the loop.
      ++runCells[std::min(runs, kTextureCells - 1)];
      ++gapCells[std::min(gaps, kTextureCells - 1)];
      runs = 0;
      gaps = 0;
    } else {
      ++runs;
      if (r->col - prevEnd >= 64) ++gaps;
    }
    row = r->row;
    prevEnd = r->end;
  }
  if (c.firstRun) {
    ++runCells[std::min(runs, kTextureCells - 1)];
    ++gapCells[std::min(gaps, kTextureCells - 1)];
  }
  // Three quarters of the rows have at most k counted runs. For h = 200 and w = 400 the next
  // line's limit is 400 / 50 + 2 = 10, so k must be 11 or more to go on.
  const int32_t k = CellReaching(runCells, 3 * h / 4);
  if (w / (h / 4) + 2 >= k) return kStatusOk;
  const int32_t g = CellReaching(gapCells, h / 2);
  // Many runs with few wide gaps mean a picture: k = 12 with g = 5 is picture-like, with g = 6 it
  // is not.
  return k / 2 > g ? kPictureLike : kStatusOk;
}

int32_t kwBlobFinderKS::SmallBlobLimit() const {
  if (blobCount_ <= 0) return 0;
  const int32_t c = std::max<int32_t>((totalArea_ - largestArea_) / blobCount_ / 48, minimumArea_);
  return c >= kAreaHistogramSize || c <= 0 ? 0 : 1;
}

// Reuses a returned record before asking the pool. The record describes the run now being scanned,
// so a caller wanting other values has to overwrite them.
kwRunRecord* kwBlobFinderKS::TakeRun() {
  kwRunRecord* r = freeRuns_;
  if (r) {
    freeRuns_ = NextRecord(r);
  } else {
    r = static_cast<kwRunRecord*>(PoolAlloc(sizeof(kwRunRecord), 0, runPool_));
    if (!r) return nullptr;
  }
  r->row = row_;
  r->col = runStart_;
  r->end = runEnd_;
  r->next = nullptr;
  return r;
}

// Overwrites the run's link, so its successor must be read before the call.
void kwBlobFinderKS::GiveRun(kwRunRecord* run) {
  run->next = freeRuns_;
  freeRuns_ = run;
}

// The strand must hold at least one run, with the topmost first, since the box takes its top from
// there and its bottom from the current row. Whatever the outcome, the strand is empty afterwards.
Status kwBlobFinderKS::EmitComponent(BlobStrand* c) {
  kwRect box(c->firstRun->row, row_, c->firstRun->col, c->firstRun->end);
  for (const kwRunRecord* r = c->firstRun; r; r = NextRecord(r)) {
    box.left = std::min(box.left, r->col);
    box.right = std::max(box.right, r->end);
  }
  Status s = IsTexture(box, *c);
  if (s == kStatusOk) {
    kwBlob* blob = new (ObjectPool()) kwBlob(BBO_BLOB, box);
    if (!blob) s = kStatusNoMemory;
    if (s == kStatusOk) s = blob->SetRunsFromRunList(c->firstRun);
    if (s == kStatusOk) {
      // Blobs below minimumArea_ are counted here too, although they do not become children.
      ++blobCount_;
      const int32_t area = blob->CountBitsSet();
      totalArea_ += area;
      largestArea_ = std::max(largestArea_, area);
      if (area < kAreaHistogramSize) ++histogram_[area];
      if (area >= minimumArea_) {
        if (TheBlackboard().AddChild(blob, target_)) {
          // The blackboard now owns the blob; the null keeps the delete below from destroying it.
          blob = nullptr;
          // A limit of 0 is not counted down, so a used-up limit goes from 1 to -1 and is not
          // mistaken for it: 3, 2, 1, -1.
          if (limit_ != 0) limit_ = static_cast<int16_t>(limit_ == 1 ? -1 : limit_ - 1);
        } else {
          s = kStatusNoMemory;
        }
      }
    }
    delete blob;
  } else if (s == kPictureLike) {
    s = CutPicture(c);
  }
  // The component's runs go back for the next ones.
  c->lastRun->next = freeRuns_;
  // The whole list is put in front of the free runs in one step, which relies on lastRun being its
  // real tail.
  freeRuns_ = c->firstRun;
  c->firstRun = c->lastRun = nullptr;
  return s;
}

// Rectangles over a picture-like component's runs: bands an eighth inch
// high, in each the runs joined into x intervals that lie closer than an
// eighth inch.
Status kwBlobFinderKS::CutPicture(BlobStrand* c) {
  // The open intervals of the current band, ordered by column. They are borrowed run records, and
  // release returns them on success and failure alike.
  kwRunRecord* intervals = nullptr;
  auto make = [&](const kwRunRecord& from) -> kwRunRecord* {
    kwRunRecord* i = TakeRun();
    if (i) i->row = from.row, i->col = from.col, i->end = from.end;
    return i;
  };
  // An interval becomes a rectangle from its own first row, not from the band's, down to the given
  // bottom.
  auto flush = [&](int16_t bottom) -> Status {
    for (kwRunRecord* i = intervals; i; i = NextRecord(i)) {
      Status s = pictureArea_->UniteRect(kwRect(i->row, bottom, i->col, i->end));
      if (s != kStatusOk) return s;
    }
    return kStatusOk;
  };
  auto release = [&] {
    while (intervals) {
      kwRunRecord* n = NextRecord(intervals);
      GiveRun(intervals);
      intervals = n;
    }
  };
  const int32_t hE = horizontalEighth_, vE = verticalEighth_;
  Status s = kStatusOk;
  if (!(intervals = make(*c->firstRun))) return kStatusNoMemory;
  int16_t bandRow = c->firstRun->row;
  for (const kwRunRecord* r = NextRecord(c->firstRun); r && s == kStatusOk; r = NextRecord(r)) {
    // With verticalEighth_ at 37, a band begun at row 10 is closed by a run at row 47, which
    // becomes the bottom of the old band and the start of the new one.
    if (r->row - bandRow >= vE) {
      if ((s = flush(r->row)) != kStatusOk) break;
      // One record is kept and refilled for the new band, so this step needs no allocation that
      // could fail.
      kwRunRecord* keep = intervals;
      intervals = NextRecord(keep);
      release();
      keep->row = r->row, keep->col = r->col, keep->end = r->end, keep->next = nullptr;
      intervals = keep;
      bandRow = r->row;
      continue;
    }
    if (r->end < intervals->col - hE) {
      kwRunRecord* i = make(*r);
      if (!i) {
        s = kStatusNoMemory;
        break;
      }
      i->next = intervals;
      intervals = i;
      continue;
    }
    // The first interval near enough takes the run; one wholly right of
    // it gets a new interval before it (at the end when there is none).
    kwRunRecord* prev = nullptr;
    // Passes over intervals ending more than hE before the run. With hE = 37 and an end of 100, a
    // run starting at 137 still joins and one at 138 goes on. The first interval's left side was
    // tested above, so only later ones are checked for a run wholly to their left.
    kwRunRecord* at = intervals;
    while (at && !(prev && r->end < at->col - hE) && at->end + hE < r->col) prev = at, at = NextRecord(at);
    if (at && !(prev && r->end < at->col - hE)) {
      at->col = std::min(at->col, r->col);
      if (r->end > at->end) {
        at->end = r->end;
        // A longer interval may now come near its right neighbours, which are absorbed with the
        // lowest first row, so that the rectangle covers them all.
        while (kwRunRecord* j = NextRecord(at)) {
          if (j->col - hE >= r->end) break;
          at->end = std::max(at->end, j->end);
          at->row = std::min(at->row, j->row);
          at->next = j->next;
          GiveRun(j);
        }
      }
      continue;
    }
    kwRunRecord* i = make(*r);
    if (!i) {
      s = kStatusNoMemory;
      break;
    }
    i->next = at;
    if (prev)
      prev->next = i;
    else
      intervals = i;
  }
  if (s == kStatusOk) s = flush(row_);
  release();
  return s;
}

// Clips work in place to the box and to the enclosing region's area, then copies it into the new
// region. The caller keeps work, and made is written only on success.
Status kwBlobFinderKS::MakePictureRegion(kwRect box, kwRectSet* work, kwBBO* enclosing, kwBBO** made) {
  auto* outer = dynamic_cast<kwRegion*>(enclosing);
  if (!outer) return kStatusWrongObject;
  kwRegion* region = new (ObjectPool()) kwRegion(BBO_IMAGE_REGION, box);
  if (!region) return kStatusNoMemory;
  // A constructor cannot return a status, so what it recorded is fetched before the region is
  // used.
  Status s = TakeConstructionStatus();
  if (s == kStatusOk) s = region->SetRegionImage(outer->GetBitmap());
  if (s == kStatusOk) s = work->IntersectRect(box);
  if (s == kStatusOk && outer->GetArea()) s = work->IntersectSet(*outer->GetArea());
  if (s == kStatusOk) s = work->Normalize();
  if (s == kStatusOk) s = region->GetArea()->AssignUnion(*work);
  if (s != kStatusOk) {
    delete region;
    return s;
  }
  *made = region;
  return kStatusOk;
}

Status kwBlobFinderKS::BuildPictureRegions() {
  const int16_t hE = static_cast<int16_t>(horizontalEighth_), vE = static_cast<int16_t>(verticalEighth_);
  Status s = kStatusOk;
  // The whole target as a texture of tiny blobs.
  if (blobCount_ > 128 && (totalArea_ - largestArea_) / blobCount_ < 32) {
    int64_t small = 0;
    // Summed in 64 bits. Blobs below 20 set bits must hold more than an eighth of the total: 600
    // of 4000 passes, as 8 * 600 = 4800.
    for (int32_t a = 0; a < 20; ++a) small += int64_t{a} * histogram_[a];
    if (8 * small > totalArea_) {
      const int32_t d = SmallBlobLimit();
      if (d <= 0 || d >= (verticalHalf_ + horizontalHalf_) / 16)
        if ((s = pictureArea_->UniteRect(target_->Position())) != kStatusOk) return s;
    }
  }
  MadeRegions made;
  if (pictureArea_->GetCount() > 0) {
    if ((s = pictureArea_->SnapToGrid(hE, vE)) != kStatusOk) return s;
    kwBBO* enclosing = EnclosingTextOrGraphicRegion(target_);
    while (pictureArea_->GetCount() > 0) {
      // A copy, because pictureArea_ is changed while the box grows.
      kwRect box = *pictureArea_->GetAt(0);
      kwRectSet* work = NewWorkSet();
      if (!work) return kStatusNoMemory;
      struct WorkHolder {
        kwRectSet* set;
        ~WorkHolder() { PoolDelete(set); }
      } holder{work};
      if ((s = work->UniteRect(box)) != kStatusOk) return s;
      // Repeats until the blobs no longer move the box, as a larger box may reach further regions
      // and rectangles.
      for (;;) {
        // Regions made before whose boxes the box now overlaps join it.
        for (bool merged = true; merged;) {
          merged = false;
          for (int32_t i = 0; i < made.count; ++i) {
            if (!OverlapsStrictly(made.items[i]->Position(), box)) continue;
            box.Include(made.items[i]->Position());
            s = work->UniteSet(*made.items[i]->GetArea());
            // Deleted before the status is looked at, since Take has already removed it from the
            // list that would clean it up.
            delete made.Take(i);
            if (s != kStatusOk) return s;
            merged = true;
            break;
          }
        }
        // Picture rectangles near the box.
        bool grewByRects = false;
        // Entry 0 is the rectangle the box began with. After a rectangle is taken the index stays,
        // and when the box has grown the search starts over, as entries passed before may now be
        // near.
        for (int32_t i = 1; i < pictureArea_->GetCount();) {
          const kwRect r = *pictureArea_->GetAt(i);
          if (!(box.right + hE >= r.left && r.right >= box.left - hE && box.bottom + vE >= r.top)) {
            ++i;
            continue;
          }
          const kwRect before = box;
          box.left = std::min(box.left, r.left);
          box.right = std::max(box.right, r.right);
          box.bottom = std::max(box.bottom, r.bottom);
          if ((s = work->UniteRect(r)) != kStatusOk || (s = pictureArea_->SubtractRect(r)) != kStatusOk) return s;
          if (!before.SameEdges(box)) {
            grewByRects = true;
            i = 1;
          }
        }
        if (grewByRects && (s = work->SnapToGrid(hE, vE)) != kStatusOk) return s;
        // The blobs on the picture.
        bool grew = false;
        for (;;) {
          bool unitedLarge = false;
          const kwRect start = box;
          const kwBBOList::Node* n = target_->HasChildList() ? target_->GetChildren().FirstNode() : kwBBOList::EndNode();
          while (n != kwBBOList::EndNode()) {
            const kwBBOList::Node* next = n->forward[0];
            auto* g = dynamic_cast<kwBlob*>(n->object);
            n = next;
            if (!g || g->GetType() != BBO_BLOB) continue;
            const kwRect gb = g->Position();
            // The box may span corners that the picture does not fill, so the blob must also meet
            // one of the rectangles in work.
            if (!OverlapsStrictly(gb, box) || !work->IntersectsRect(gb)) continue;
            const int32_t area = g->CountBitsSet();
            if (area >= kAreaHistogramSize) {
              // A large blob that is short or narrow is added with its whole box. One exceeding
              // half an inch both ways is judged by its shape rectangles and stays a blob if they
              // miss the picture.
              if (Height(gb) <= verticalHalf_ || Width(gb) <= horizontalHalf_) {
                if ((s = work->UniteRect(gb)) != kStatusOk) return s;
              } else {
                kwRectSet* shape = TheImageMaker().MakeShapeRects(*g, hE, vE);
                if (!shape) return kStatusNoMemory;
                const bool meets = work->IntersectsSet(*shape);
                if (meets) s = work->UniteSet(*shape);
                FreeShapeRects(shape);
                if (s != kStatusOk) return s;
                if (!meets) continue;
              }
              box.Include(gb);
              unitedLarge = true;
            }
            // The swallowed blob leaves the statistics, so the decision on small blobs at the end
            // rests on those that remain.
            --blobCount_;
            totalArea_ -= area;
            if (area < kAreaHistogramSize) --histogram_[area];
            TheBlackboard().DeleteChild(g, target_);
          }
          if ((s = work->SnapToGrid(hE, vE)) != kStatusOk) return s;
          if (!start.SameEdges(box)) {
            grew = true;
            break;
          }
          // A large blob can enlarge work without moving the box, and blobs passed over before may
          // now meet it, so the children are gone through again.
          if (!unitedLarge) break;
        }
        if (!grew) break;
      }
      kwBBO* region = nullptr;
      if (!enclosing) return kStatusWrongObject;
      if ((s = MakePictureRegion(box, work, enclosing, &region)) != kStatusOk) return s;
      if (!made.Push(static_cast<kwRegion*>(region))) {
        delete region;
        return kStatusNoMemory;
      }
      // Takes away the whole box, including the rectangle it began with, so the outer loop comes
      // to an end.
      if ((s = pictureArea_->SubtractRect(box)) != kStatusOk) return s;
    }
  }
  // Regions are attached only after all have been made, so a failure while making them leaves none
  // on the target. Taking from the front attaches them in list order.
  while (made.count > 0) {
    kwRegion* region = made.Take(0);
    if (!TheBlackboard().AddChild(region, target_)) {
      delete region;
      return kStatusNoMemory;
    }
  }
  if (blobCount_ >= 1) {
    const int32_t v = SmallBlobLimit();
    int32_t small = 0;
    for (int32_t a = std::max<int32_t>(minimumArea_, 0); a < v; ++a) small += histogram_[a];
    if (small > 0) DeleteBlobs(target_, [v](kwBlob& b) { return b.CountBitsSet() < v; });
  }
  return kStatusOk;
}
