/*
 * Sorts the blobs of a text or graphic region into text lines. FindLines drives the work through a
 * linked list of records, one per line being built: GroupBlobs hands each blob that passes the
 * filter to the first record that accepts it or starts a new one, and sets wide flat blobs aside
 * in wide_. PlaceWideBlobs takes these up once the other lines exist, after which fragments are
 * merged and the lines finished, ordered and attached to the region. The records live for one run;
 * on failure the lines still held are dissolved back into the region.
 */
#include "recognizer/layout/lines/textlinefinder.h"

#include <algorithm>
#include <cstdlib>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/lines/lineimagetests.h"
#include "recognizer/layout/lines/linepools.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

int16_t S16(int32_t v) { return Wrap16(v); }

}  // namespace

kwTextLineFinderKS::kwTextLineFinderKS() : kwKS(kTextLineFinderId) {}

kwTextLineFinderKS::~kwTextLineFinderKS() {
  // Without a region this frees the records alone and leaves their lines untouched.
  FreeRecords(nullptr, false);
  PoolFree(wide_);
}

Status kwTextLineFinderKS::SetParameter(int32_t parameterId, int32_t value) {
  if (parameterId != kParamTextLineGap) return kwKS::SetParameter(parameterId, value);
  // The comparison is unsigned, so a negative value counts as very large and becomes 192, not 9.
  const uint32_t v = static_cast<uint32_t>(value);
  textLineGap_ = static_cast<int16_t>(v < 9 ? 9 : v > 192 ? 192 : v);
  return kStatusOk;
}

Status kwTextLineFinderKS::RunOnBBO(kwBBO* bbo) {
  if (!bbo || (bbo->GetType() != BBO_TEXT_REGION && bbo->GetType() != BBO_GRAPHIC_REGION)) return kStatusWrongObject;
  return FindLines(bbo);
}

// A null list succeeds, but the first object that is not a text or graphic region ends the run
// with its error, leaving later entries unprocessed.
Status kwTextLineFinderKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    Status s = RunOnBBO(n->object);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

void kwTextLineFinderKS::SetResolution(int16_t xres, int16_t yres) {
  xres_ = xres, yres_ = yres;
  xres2_ = S16(xres / 2), xres4_ = S16(xres / 4);
  yres2_ = S16(yres / 2), yres4_ = S16(yres / 4), yres16_ = S16((yres / 4) / 4);
}

// previous must be the record just before this one, or null for the head. The record is freed, its
// line is not.
void kwTextLineFinderKS::Unlink(LineRecord* record, LineRecord* previous) {
  (previous ? previous->next : head_) = record->next;
  if (tail_ == record) tail_ = previous;
  PoolFree(record);
}

// With dissolve, every line still held goes back to the region as its blobs.
void kwTextLineFinderKS::FreeRecords(kwBBO* region, bool dissolve) {
  while (head_) {
    // The loop relies on a successful DissolveLine taking the head off the list. If it fails, the
    // record is dropped here so that the loop still advances.
    if (!(dissolve && region && DissolveLine(region, head_, nullptr))) {
      LineRecord* r = head_;
      head_ = r->next;
      PoolFree(r);
    }
  }
  tail_ = nullptr;
  // The array itself is kept for the next region; the destructor frees it.
  wideCount_ = 0;
}

Status kwTextLineFinderKS::FindLines(kwBBO* region) {
  recordCount_ = 0;
  auto* r = dynamic_cast<kwRegion*>(region);
  const BitmapHandle bitmap = r ? r->GetBitmap() : 0;
  SetResolution(static_cast<int16_t>(BGetXRes(bitmap)), static_cast<int16_t>(BGetYRes(bitmap)));
  // NewRecord redirects lastPool to the object pool, so the caller's value is saved and put back
  // on success and failure alike.
  Pool* savedLast = PoolGlobals().lastPool;
  Status s = GroupBlobs(region);
  if (s == kStatusOk) s = PlaceWideBlobs(region);
  if (s == kStatusOk) s = MergeFragments();
  if (s == kStatusOk) {
    FinishLines(region);
    OrderLines();
    while (head_) {
      LineRecord* rec = head_;
      // The record leaves the list only after its line is attached. If that fails it is still at
      // the head, where FreeRecords finds it.
      if (!TheBlackboard().AddChild(rec->line, region)) {
        s = kStatusNoMemory;
        break;
      }
      head_ = rec->next;
      PoolFree(rec);
    }
  }
  // After a failure no line may stay out of reach with its blobs.
  FreeRecords(region, s != kStatusOk);
  PoolGlobals().lastPool = savedLast;
  return s;
}

// The limits depend on the blob's height relative to the resolution. At 300 dots per inch a blob
// 400 high and 20 wide is rejected, since 400 > 16 * 20. Blobs no taller than yres4_ are judged by
// width alone and never reach the image test.
bool kwTextLineFinderKS::RejectedByFilter(const kwBBO& blob) const {
  const kwRect& b = blob.Position();
  const int32_t h = b.bottom - b.top, w = b.right - b.left;
  if (h > yres_) {
    if ((w >= xres4_ && w + h >= 850) || (w < xres4_ && h > 16 * w)) return true;
    return TestImageCrossSections(blob);
  }
  if (h > yres4_) {
    if (w >= 1400 || (w < xres4_ && h > yres2_ && h > 16 * w)) return true;
    return TestImageCrossSections(blob);
  }
  return w >= 1600 || (w > xres2_ && w > 16 * h);
}

bool kwTextLineFinderKS::Accepts(const LineRecord& s, const kwBBO& blob) const {
  const kwRect& b = blob.Position();
  const int32_t T = b.top, B = b.bottom, L = b.left;
  const int32_t h = B - T;
  const int32_t hgt = s.base - s.xline, span = s.right - s.left;
  if (!(T <= s.bottom && s.top <= B)) return false;
  const int32_t lo = std::max<int32_t>(T, s.xline);
  // A line still shorter than 8 times its height is compared down to its lowest bottom, a longer
  // one down to its baseline.
  const int32_t hi = std::min<int32_t>(B, span < 8 * hgt ? s.bottom : s.base);
  const int32_t ov = hi - lo;
  // The overlap must reach 5/8 of the line's height. A flat blob of at most 4 pixels cannot manage
  // that on a normal line, so it passes if it lies close to the band.
  if (8 * ov < 5 * hgt && !(h <= 4 && T >= s.xline - 2 && B <= s.base + 4)) return false;
  if (hgt >= 58 && !(15 * ov > 8 * hgt)) return false;
  // textLineGap_ counts quarters of the line height: 9 on a height of 24 allows a gap of 54. If
  // the blob ends 8 pixels above the line's bottom, 10 are taken off and 44 remain.
  int32_t g = textLineGap_ * hgt / 4;
  if (KSGlobals().monospace != 0 && span > hgt / 4) {
    g = std::max(g, 5 * hgt);
  } else if (hgt <= 16) {
    g = 9 * hgt / 4;
  } else if (const int32_t k = s.bottom - B; k > 0) {
    g -= 5 * std::min(k, hgt) / 4;
  }
  g = std::max(g, 12);
  if (!(T >= s.xline - hgt && B <= s.base + 2 + (hgt - hgt / 4))) return false;
  // A negative gap, where the blob starts left of the line's right edge, is accepted.
  const int32_t gap = L - s.right;
  return gap <= g || gap <= 6;
}

// Follows the line's baseline from blob to blob. xline and base are smoothed averages, while
// lastBase is the newest estimate, predicted from the drift and corrected by the blob's bottom.
// The height, span and gap are read first because the updates below change their sources.
void kwTextLineFinderKS::Join(LineRecord& s, kwBBO* blob) {
  const kwRect& bx = blob->Position();
  const int32_t T = bx.top, B = bx.bottom, L = bx.left, R = bx.right;
  const int32_t h = B - T, w = R - L;
  const int32_t hgt = s.base - s.xline, span = s.right - s.left, gap = L - s.right;
  int32_t drift = 0;
  if (s.count != 0) {
    const int32_t d = s.lastBase - s.firstBase;
    // count is the number of blobs joined after the first, so this is the mean shift per blob: 6
    // pixels over 3 joins give 2. Less than one pixel per blob counts as level.
    drift = std::abs(d) >= s.count ? d / s.count : 0;
  }
  s.drift = S16(drift);
  int32_t xline = s.xline + drift, base = s.base + drift;
  // Blobs of at most a quarter of the line height do not pull the band. Others weigh 1 in 4: an
  // xline of 20 and a top of 24 give (60 + 24 + 2) / 4 = 21.
  if (4 * h > hgt) {
    xline = (3 * xline + T + 2) / 4;
    base = (3 * base + B + 2) / 4;
  }
  s.xline = S16(xline), s.base = S16(base);
  const int32_t e = (hgt - 2) / 8;
  int32_t pred = s.lastBase + s.drift;
  const int32_t mid = ((s.firstBottom - s.firstTop) - s.xline + s.base) / 2;
  const int32_t spanR = R - s.left;
  int32_t lastBase = s.lastBase;
  if (pred - e <= B && B <= pred + e) {
    // This needs a negative drift. With bases 110 and 100 the prediction is 90; a bottom at 98
    // shows the first was too low, so firstBase becomes 98 and the drift 2.
    lastBase = B;
  } else if (B > pred + e && s.count == 1 && B <= s.lastBase) {
    s.drift = S16(s.lastBase - B);
    s.firstBase = S16(B);
  } else if (R <= s.right && L >= s.left && T >= s.top && B <= s.bottom) {
    // Inside the box: nothing changes.
  } else if (B < pred) {
    // The blob ends above the prediction. Its bottom is taken as the new base if the difference is
    // small for the line's height or the line is still young; otherwise the prediction stands.
    pred = std::min<int32_t>(pred, s.base + 3 * hgt / 8);
    if ((2 * spanR < 9 * mid || s.count <= 3) && (h >= 12 || 8 * h >= 7 * mid)) {
      const int32_t dd = pred - B;
      const bool taken = (8 * dd <= 3 * hgt || (s.count <= 10 && 20 * dd <= 9 * hgt) ||
                          (s.count <= 0 && 9 * dd <= 4 * hgt && 15 * w > 4 * hgt) || (T + B) / 2 <= s.top + 1) &&
                         (s.count > 1 || s.right - s.left <= 3 * hgt);
      if (taken) {
        lastBase = B;
        if (s.count <= 1 && (2 * h > hgt || (12 * h > 5 * hgt && 4 * (T - s.top) > hgt))) s.firstBase = S16(B);
      } else {
        lastBase = pred;
      }
    } else if (8 * mid < spanR && s.drift == 0 && pred - B == 1 && s.firstBase >= s.lastBase) {
      lastBase = B;
    } else {
      lastBase = pred;
    }
    // In the first five joins the base may not stay more than half a line height below the newest
    // bottom.
    if (lastBase > B + hgt / 2 && s.count < 5) lastBase = B + hgt / 2;
  } else {
    if (6 * (B - pred) < hgt) {
      // Slightly below the prediction, the bottom weighs 1 in 4: 100 and 103 give 101.
      lastBase = (3 * pred + B + 1) >> 2;
    } else {
      // A blob reaching far below is judged by the point 5/8 down its height, so a deep bottom
      // does not drag the baseline all the way with it.
      const int32_t v = (3 * T + 5 * B) >> 3;
      if (v >= pred)
        lastBase = v;
      else if (!(s.count == 1 && s.drift > 0))
        lastBase = pred;
    }
    // At the first join the starting blob is the sole evidence, so a small line or a much taller,
    // nearby newcomer may reset both ends of the baseline.
    if (s.count == 0 && (hgt < 18 || (hgt == 18 && h > 26 && w > 17) ||
                         (16 * hgt < 13 * h && 3 * h < 8 * gap && (4 * h < 5 * gap || 7 * span < 4 * h)))) {
      s.firstBase = S16(B);
      lastBase = B;
    }
  }
  s.lastBase = S16(lastBase);
  s.right = S16(std::max(R, int32_t{s.right}));
  s.top = S16(std::min(T, int32_t{s.top}));
  s.bottom = S16(std::max(B, int32_t{s.bottom}));
  s.count = S16(s.count + 1);
}

Status kwTextLineFinderKS::NewRecord(kwBBO* blob, bool counted) {
  const kwRect& b = blob->Position();
  PoolGlobals().lastPool = ObjectPool();
  kwTextLine* line = new (ObjectPool()) kwTextLine(BBO_TEXT_LINE, b);
  if (!line || TakeConstructionStatus() != kStatusOk) {
    delete line;
    return kStatusNoMemory;
  }
  auto* rec = static_cast<LineRecord*>(PoolAlloc(sizeof(LineRecord), 0, WorkPool()));
  if (!rec || !TheBlackboard().AddChild(blob, line)) {
    PoolFree(rec);
    // The blob is left without a parent on this path; GroupBlobs and PlaceWideBlobs both give it
    // back to the region.
    blob->SetParent(nullptr);
    delete line;
    return kStatusNoMemory;
  }
  *rec = LineRecord{line, b.left, b.top, b.right, b.bottom, b.top, b.bottom, b.bottom,
                    b.top, b.bottom, b.bottom, 0, 0, nullptr};
  (tail_ ? tail_->next : head_) = rec;
  // Appending at the tail lets GroupBlobs offer a blob to the oldest lines first, and lets
  // PlaceWideBlobs find the new record in tail_.
  tail_ = rec;
  if (counted) ++recordCount_;
  return kStatusOk;
}

Status kwTextLineFinderKS::GroupBlobs(kwBBO* region) {
  Status status = kStatusOk;
  if (!region->HasChildList()) return status;
  // Blobs given to a line stay in the region's list during this loop, so the iteration is not
  // disturbed; the pass at the end takes them out. Running out of memory is remembered but does
  // not stop the loop.
  for (const kwBBOList::Node* n = region->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    kwBBO* blob = n->object;
    if (blob->GetType() != BBO_BLOB || RejectedByFilter(*blob)) continue;
    const kwRect& b = blob->Position();
    const int32_t h = b.bottom - b.top, w = b.right - b.left;
    if (5 * h < w && w > xres4_) {
      if (wideCount_ == wideCapacity_) {
        const int32_t more = wideCapacity_ ? 2 * wideCapacity_ : 32;
        auto* grown = static_cast<kwBBO**>(PoolAlloc(sizeof(kwBBO*) * static_cast<size_t>(more), 0, WorkPool()));
        if (!grown) {
          // It stays under the region.
          status = kStatusNoMemory;
          continue;
        }
        std::copy(wide_, wide_ + wideCount_, grown);
        PoolFree(wide_);
        wide_ = grown;
        wideCapacity_ = more;
      }
      wide_[wideCount_++] = blob;
      continue;
    }
    LineRecord* s = head_;
    while (s && !Accepts(*s, *blob)) s = s->next;
    if (s) {
      if (TheBlackboard().AddChild(blob, s->line))
        Join(*s, blob);
      else
        blob->SetParent(region), status = kStatusNoMemory;
      continue;
    }
    // Without memory for its line the blob stays under the region.
    if (NewRecord(blob, true) != kStatusOk) {
      blob->SetParent(region);
      status = kStatusNoMemory;
    }
  }
  // The blobs that went to lines leave the region's list.
  const kwBBOList::Node* n = region->GetChildren().FirstNode();
  while (n != kwBBOList::EndNode()) {
    // The successor is read before RemoveChild, which may destroy the current node.
    const kwBBOList::Node* next = n->forward[0];
    kwBBO* child = n->object;
    if (child->GetParent() != region) {
      kwBBO* line = child->GetParent();
      TheBlackboard().RemoveChild(child, region);
      // The parent is set again after the removal so that the child ends up pointing to its line.
      child->SetParent(line);
    }
    n = next;
  }
  return status;
}

Status kwTextLineFinderKS::PlaceWideBlobs(kwBBO* region) {
  for (int32_t i = 0; i < wideCount_; ++i) {
    kwBBO* w = wide_[i];
    const kwRect& b = w->Position();
    bool crosses = false;
    for (LineRecord* s = head_; s && !crosses; s = s->next) {
      // The boxes are compared first; the line's children are searched only if they overlap, since
      // a line's box may include gaps that the blob fits through.
      if (!(s->top < b.bottom && s->bottom > b.top && s->left < b.right && s->right > b.left)) continue;
      for (const kwBBOList::Node* c = s->line->GetChildren().FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0]) {
        const kwRect& r = c->object->Position();
        // A child counts as crossed when the blob covers its full width and touches its height.
        if (r.left >= b.left && r.right <= b.right && r.top < b.bottom && r.bottom > b.top) {
          crosses = true;
          break;
        }
      }
    }
    // One that crosses text stays under the region for the line finders.
    if (crosses) continue;
    Status s = NewRecord(w, false);
    if (s != kStatusOk) {
      w->SetParent(region);
      // The remaining wide blobs never left the region, so forgetting them loses nothing.
      wideCount_ = 0;
      return s;
    }
    TheBlackboard().RemoveChild(w, region);
    w->SetParent(tail_->line);
  }
  wideCount_ = 0;
  return kStatusOk;
}
