// Text regions that span two columns split at the gutter between their left
// and right groups of lines, when the gutter is wide for the word spacing or
// the two groups are set in clearly different sizes.
#include "recognizer/framework/bbo.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/logicalstructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/psmake.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// Means of the positive cap heights, x-heights, letter widths, descenders and word-spacing criteria.
struct SideMeans {
  int32_t sum[5] = {}, count[5] = {};
  void Add(const kwTextLine& l) {
    const int16_t v[5] = {l.capHeight, l.xHeight, l.eWidth, l.descender, l.wordSpacingCriteria};
    for (int k = 0; k < 5; ++k)
      if (v[k] > 0) {
        sum[k] += v[k];
        ++count[k];
      }
  }
  int32_t Mean(int k) const { return count[k] ? sum[k] / count[k] : 0; }
  int16_t Stored(int k) const { return static_cast<int16_t>(Mean(k) == 0 ? -1 : Mean(k)); }
};

int32_t Larger(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Abs(int32_t a) { return a < 0 ? -a : a; }

}  // namespace

int16_t ExtendRightEdge(const kwRect& rect, const kwBBOList& list, int16_t tolerance) {
  int16_t r = rect.right;
  // Each step moves the edge strictly right, so at most one step per member.
  for (int32_t steps = 0; steps <= list.Count(); ++steps) {
    kwBBO* next = nullptr;
    EachMember(list, [&](kwBBO* o) {
      if (!next && r + tolerance >= o->Position().left && r < o->Position().right) next = o;
    });
    if (!next) break;
    r = next->Position().right;
  }
  return r;
}

// The splitting decision for the two sides' means and the gutter.
bool ColumnGapSplits(const SideMeans& l, const SideMeans& r, int32_t gap) {
  const bool spacing = (l.count[4] + r.count[4]) > 0 && (l.count[2] + r.count[2]) > 0 &&
                       gap > 4 * Larger(l.Mean(4), r.Mean(4)) && gap > 4 * Larger(l.Mean(2), r.Mean(2));
  if (spacing) return true;
  for (int k = 0; k < 3; ++k) {
    if (l.Mean(k) == 0 || r.Mean(k) == 0) return false;
    if (2 * Smaller(l.Mean(k), r.Mean(k)) > 3 * Abs(l.Mean(k) - r.Mean(k))) return false;
  }
  return true;
}

Status SplitAtColumnGap(kwBBOList& regions, kwBBOList&, kwBBO* page) {
  // Each pass splits one region; a region's parts never split again on the
  // same gutter, so the passes are bounded by the lines of the page.
  int32_t lines = 0;
  EachMember(regions, [&](kwBBO* o) { lines += o->GetChildren().Count(); });
  for (int32_t pass = 0; pass <= lines; ++pass) {
    kwRegion* split = nullptr;
    kwRegion* parts[2] = {};
    Status st = kStatusOk;
    EachMember(regions, [&](kwBBO* o) {
      auto* region = dynamic_cast<kwRegion*>(o);
      if (split || st != kStatusOk || !region || region->CountChildrenOfType(BBO_TEXT_LINE) < 2) return;
      kwBBO* leftmost = nullptr;
      int16_t maxRight = -32768;
      EachMember(o->GetChildren(), [&](kwBBO* l) {
        if (!leftmost || l->Position().left < leftmost->Position().left) leftmost = l;
        if (l->Position().right > maxRight) maxRight = l->Position().right;
      });
      const int16_t tolerance = region->eWidth > 0 ? static_cast<int16_t>(region->eWidth >> 1) : 0;
      const int16_t splitX = ExtendRightEdge(leftmost->Position(), o->GetChildren(), tolerance);
      if (maxRight <= splitX) return;
      SideMeans sides[2];
      int16_t rightStart = 32767;
      EachMember(o->GetChildren(), [&](kwBBO* l) {
        const bool left = l->Position().left < splitX;
        if (!left && l->Position().left < rightStart) rightStart = l->Position().left;
        if (auto* t = dynamic_cast<kwTextLine*>(l)) sides[left ? 0 : 1].Add(*t);
      });
      const int32_t gap = rightStart - splitX;
      if (!ColumnGapSplits(sides[0], sides[1], gap)) return;
      const int16_t q = static_cast<int16_t>(gap >> 2);
      const kwRect& p = o->Position();
      const kwRect boxes[2] = {kwRect(p.top, p.bottom, p.left, static_cast<int16_t>(splitX + q)),
                               kwRect(p.top, p.bottom, static_cast<int16_t>(rightStart - q), p.right)};
      for (int s = 0; s < 2 && st == kStatusOk; ++s) {
        if (CreateRegion(nullptr, boxes[s], region, &parts[s], region->GetBitmap(), BBO_TEXT_REGION) != kStatusOk ||
            !parts[s]) {
          st = kStatusNoMemory;
          break;
        }
        parts[s]->capHeight = sides[s].Stored(0);
        parts[s]->xHeight = sides[s].Stored(1);
        parts[s]->eWidth = sides[s].Stored(2);
        parts[s]->descender = sides[s].Stored(3);
      }
      if (st != kStatusOk) {
        delete parts[0];
        parts[0] = nullptr;
        return;
      }
      EachMember(o->GetChildren(), [&](kwBBO* l) {
        kwRegion* to = l->Position().left < splitX ? parts[0] : parts[1];
        if (to->ChildList()) to->ChildList()->Add(*l);
      });
      split = region;
    });
    if (st != kStatusOk) return st;
    if (!split) return kStatusOk;
    kwBBOList* kept = NewWorkList();
    kwBBOList* replaced = NewWorkList();
    if (!kept || !replaced) {
      FreeWorkList(kept);
      FreeWorkList(replaced);
      return kStatusNoMemory;
    }
    replaced->Add(*split);
    kept->Add(*parts[0]);
    kept->Add(*parts[1]);
    ReplaceMembers(*kept, *replaced, regions, page);
    FreeWorkList(kept);
    FreeWorkList(replaced);
  }
  return kStatusOk;
}
