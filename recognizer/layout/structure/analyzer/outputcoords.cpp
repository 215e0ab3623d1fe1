/*
 * Places objects on the page in output units, working from the page object down.
 * IdealizeCoordinates first aligns the area of a text or image region, then asks SkipForOutput
 * whether the object counts, lets TransformToOutput write the result into the object's own output
 * fields, and recurses into the children of container types. The same page goes through the whole
 * recursion, because its transform serves every object. The first status other than kStatusOk ends
 * the walk, and objects already placed keep their new values.
 */
#include "recognizer/layout/structure/analyzer/outputcoords.h"

#include <cstdlib>

#include "recognizer/framework/graphics.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/word.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

// Left edges down to a multiple of 8, right edges up to one (back by 8 past
// the page's right), then bottom and right clamped to the page.
void AlignEdges(kwRect& r, const kwRect& page) {
  if (r.left & 7) r.left = static_cast<int16_t>(r.left & ~7);
  if (r.right & 7) {
    // For 13, (13 | 7) + 1 is 16; on a page whose right is 15 that is too far, so the edge falls
    // back to 8. An edge already on a multiple of 8 skips this step and is only clamped below.
    r.right = Wrap16((r.right | 7) + 1);
    if (r.right > page.right) r.right = Wrap16(r.right - 8);
  }
  if (r.bottom > page.bottom) r.bottom = page.bottom;
  if (r.right > page.right) r.right = page.right;
}

Status AlignRegion(kwRegion& region, const kwRect& page) {
  kwRectSet* area = region.GetArea();
  if (!area) return kStatusOk;
  // The box is a copy aligned on its own, and it is written back only after the members have
  // moved.
  kwRect box = area->GetBoxRef();
  AlignEdges(box, page);
  const int32_t n = area->GetCount();
  // The members first: an edge that moves may move its rectangle in the set's order.
  auto* members = n > 0 ? static_cast<kwRect**>(PoolAlloc(sizeof(kwRect*) * static_cast<size_t>(n), 0, EnginePool()))
                        : nullptr;
  // A null array means two things: with n > 0 the allocation failed, otherwise the set is empty
  // and its stored box stays as it was.
  if (!members) return n > 0 ? kStatusNoMemory : kStatusOk;
  for (int32_t i = 0; i < n; ++i) members[i] = area->GetAt(i);
  Status st = kStatusOk;
  for (int32_t i = 0; i < n && st == kStatusOk; ++i) {
    kwRect* r = members[i];
    if (!r) continue;
    // Aligning a copy leaves the set's rectangle alone until SetEdges is called, and that call is
    // spared when no edge moved.
    kwRect aligned = *r;
    AlignEdges(aligned, page);
    if (!aligned.SameEdges(*r)) st = area->SetEdges(r, aligned.top, aligned.bottom, aligned.left, aligned.right);
  }
  PoolFree(members);
  area->SetStoredBox(box);
  return st;
}

bool HasChildOfType(const kwBBO& o, int32_t type) { return o.CountChildrenOfType(type) > 0; }

// Integer halving toward zero.
int16_t HalfSum(int32_t a, int32_t b) { return static_cast<int16_t>((a + b + 1) / 2); }

// Divides by xr and yr, so both must be positive; IdealizeCoordinates checks this before calling.
Status TransformToOutput(kwBBO& o, kwPageBBO& page, int16_t xr, int16_t yr) {
  const kwPosTransform& t = page.Transform();
  switch (o.GetType()) {
    case BBO_PAGE:
      page.outputBox = ToOutputRect(page, o.Position(), xr, yr);
      return kStatusOk;
    case BBO_TEXT_REGION: {
      auto* region = dynamic_cast<kwRegion*>(&o);
      if (!region) return kStatusOk;
      // Starts inside out so that the first child sets the limits. The output box of a text region
      // is the union of its children, not the region's own rectangle, which may be larger.
      kwRect box(32767, 0, 32767, 0);
      for (const kwBBOList::Node* x = o.GetChildren().FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
        const kwRect& p = x->object->Position();
        if (p.top < box.top) box.top = p.top;
        if (p.left < box.left) box.left = p.left;
        if (p.bottom > box.bottom) box.bottom = p.bottom;
        if (p.right > box.right) box.right = p.right;
      }
      // Without a child of positive height, the region's own position stands in.
      if (!(box.top < box.bottom)) box = o.Position();
      region->SetLocationRect(ToOutputRect(page, box, xr, yr));
      return kStatusOk;
    }
    case BBO_IMAGE_REGION:
    case BBO_GRAPHIC_REGION: {
      auto* region = dynamic_cast<kwRegion*>(&o);
      kwRectSet* area = region ? region->GetArea() : nullptr;
      if (!region || !area) return kStatusNoMemory;
      // Only the top left corner goes through the transform. The resulting offset is applied to
      // each rectangle of the area, so the region moves as a whole and its parts keep their sizes.
      int16_t cx = 0, cy = 0;
      t.InverseTransform(o.Position().left, o.Position().top, &cx, &cy);
      const int32_t dx = cx - o.Position().left, dy = cy - o.Position().top;
      const int16_t n = area->GetCount();
      kwRect* rects = nullptr;
      if (n > 0) {
        rects = static_cast<kwRect*>(PoolAlloc(sizeof(kwRect) * static_cast<size_t>(n), 0, EnginePool()));
        if (!rects) return kStatusNoMemory;
        // Pool memory is raw, so the rectangles are constructed in place here and destroyed by
        // hand before PoolFree.
        for (int16_t i = 0; i < n; ++i) ::new (static_cast<void*>(&rects[i])) kwRect();
      }
      kwRect box(32767, -32768, 32767, -32768);
      Status st = kStatusOk;
      for (int16_t i = 0; i < n && st == kStatusOk; ++i) {
        kwRect* r = area->GetAt(i);
        if (!r) {
          st = kStatusNoMemory;
          break;
        }
        kwRect s(Wrap16(r->top + dy), Wrap16(r->bottom + dy), Wrap16(r->left + dx), Wrap16(r->right + dx));
        s.Scale(kOutputUnitsPerInch, xr, kOutputUnitsPerInch, yr);
        rects[i] = s;
        box.Include(s);
      }
      if (st == kStatusOk) st = region->SetLocationRects(rects, n);
      if (st == kStatusOk) region->SetLocationRect(n > 0 ? box : kwRect());
      // Reached on success and on failure alike, which is why the loop above breaks instead of
      // returning. The pointer given to SetLocationRects is dead after this.
      for (int16_t i = 0; i < n; ++i) rects[i].~kwRect();
      if (rects) PoolFree(rects);
      return st;
    }
    case BBO_TEXT_LINE: {
      auto* line = dynamic_cast<kwTextLine*>(&o);
      if (!line) return kStatusOk;
      line->SetLocationRect(ToOutputRect(page, o.Position(), xr, yr));
      int16_t x = 0, y = 0;
      // The baseline is carried back at the line's left edge; only the y is used.
      t.InverseTransform(o.Position().left, line->GetBaseLine(), &x, &y);
      line->SetBaselineUnits(ToOutputY(y, yr));
      return kStatusOk;
    }
    case BBO_WORD: {
      auto* word = dynamic_cast<KW_WORD*>(&o);
      // SkipForOutput has already dropped words without text or characters, so one of those
      // outside a line does not stop the walk.
      if (!FindAncestorOfType(&o, BBO_TEXT_LINE)) return kStatusWrongObject;
      if (word) word->extent = ToOutputRect(page, o.Position(), xr, yr);
      return kStatusOk;
    }
    case BBO_GRAPHIC_LINE: {
      auto* g = dynamic_cast<kwGrLine*>(&o);
      if (!g) return kStatusOk;
      kwPoint a, b;
      t.InverseTransform(g->GetStart().x, g->GetStart().y, &a.x, &a.y);
      t.InverseTransform(g->GetEnd().x, g->GetEnd().y, &b.x, &b.y);
      // Direction is judged after the inverse transform, on the page as scanned; a tie counts as
      // horizontal. The two ends are then levelled to their mean before scaling, so both scale to
      // the same value.
      const bool vertical = std::abs(b.y - a.y) > std::abs(b.x - a.x);
      if (vertical)
        a.x = b.x = HalfSum(a.x, b.x);
      else
        a.y = b.y = HalfSum(a.y, b.y);
      a.ScaleBy(kOutputUnitsPerInch, xr, kOutputUnitsPerInch, yr);
      b.ScaleBy(kOutputUnitsPerInch, xr, kOutputUnitsPerInch, yr);
      g->outputStart = a;
      g->outputEnd = b;
      g->outputWidth = int32_t{g->GetWidth()} * kOutputUnitsPerInch / xr;
      // A width of 4 pixels at 300 dpi gives 16 units and a half of 8. The extra unit on each side
      // keeps the box from being empty even for a width of 0.
      const int32_t half = g->outputWidth / 2;
      if (vertical)
        g->outputBox = kwRect(Wrap16(std::min(a.y, b.y) - 1), Wrap16(std::max(a.y, b.y) + 1),
                              Wrap16(a.x - half - 1), Wrap16(a.x + half + 1));
      else
        g->outputBox = kwRect(Wrap16(a.y - half - 1), Wrap16(a.y + half + 1), Wrap16(std::min(a.x, b.x) - 1),
                              Wrap16(std::max(a.x, b.x) + 1));
      return kStatusOk;
    }
    case BBO_GRAPHIC_BLOCK: {
      auto* g = dynamic_cast<kwGrBlock*>(&o);
      if (!g) return kStatusOk;
      const kwRect& p = o.Position();
      const int32_t h = p.bottom - p.top, w = p.right - p.left;
      // Neither side may exceed four times the other for the full transform. A block 20 high and
      // 400 wide fails, since 80 < 400, and takes the shift below.
      if (h * 4 >= w && w * 4 >= h) {
        g->extent = ToOutputRect(page, p, xr, yr);
      } else {
        // A rule-like block is shifted, not turned: it keeps its size.
        int16_t x = 0, y = 0;
        t.InverseTransform(p.left, p.top, &x, &y);
        kwRect r(y, Wrap16(y + h), x, Wrap16(x + w));
        r.Scale(kOutputUnitsPerInch, xr, kOutputUnitsPerInch, yr);
        g->extent = r;
      }
      return kStatusOk;
    }
    default:
      return kStatusOk;
  }
}

}  // namespace

int16_t ToOutputY(int32_t y, int16_t yResolution) {
  // Adding half the divisor before dividing rounds to nearest for y of 0 or more: 1 at 7 dpi is
  // 2407 / 14, which gives 171.
  return Wrap16((2 * int32_t{kOutputUnitsPerInch} * y + yResolution) / (2 * int32_t{yResolution}));
}

kwRect ToOutputRect(const kwPageBBO& page, const kwRect& rect, int16_t xResolution, int16_t yResolution) {
  kwRect out;
  page.Transform().InverseTransformRect(rect, &out);
  // 3300 pixels times 1200 does not fit 16 bits: Scale multiplies in 32.
  out.Scale(kOutputUnitsPerInch, xResolution, kOutputUnitsPerInch, yResolution);
  return out;
}

bool SkipForOutput(kwBBO& o) {
  switch (o.GetType()) {
    case BBO_PAGE:
      return false;
    case BBO_NONE:
    case BBO_CHAR:
    case BBO_BLOB:
    case BBO_NOISE:
    case BBO_COLOR_ZONE:
      return true;
    case BBO_TEXT_REGION:
      if (!HasChildOfType(o, BBO_TEXT_LINE)) return true;
      break;
    case BBO_TEXT_LINE:
      if (!HasChildOfType(o, BBO_WORD)) return true;
      break;
    case BBO_WORD: {
      // A first entry of another class leaves r null, and the word is then judged by its
      // characters and size alone.
      auto* r = dynamic_cast<kwWordResult*>(o.FirstKSEntry());
      if (!o.FirstKSEntry() || !HasChildOfType(o, BBO_CHAR)) return true;
      if (r && r->GetString().GetLength() == 0) return true;
      break;
    }
    default:
      break;
  }
  const kwRect& p = o.Position();
  // Specks of 16 square pixels or less are dropped: 4 by 4 goes, 4 by 5 stays. A rectangle with
  // one side inverted gives a negative product and goes too.
  return int32_t{p.right - p.left} * (p.bottom - p.top) <= 16;
}

Status IdealizeCoordinates(kwBBO& o, kwPageBBO& page, int16_t xr, int16_t yr) {
  if (xr <= 0 || yr <= 0) return kStatusWrongObject;
  const int32_t type = o.GetType();
  if (type == BBO_TEXT_REGION || type == BBO_IMAGE_REGION) {
    if (auto* region = dynamic_cast<kwRegion*>(&o)) {
      // Alignment comes before the skip test, so a region that gets no output position still has
      // its area aligned.
      Status st = AlignRegion(*region, page.Position());
      if (st != kStatusOk) return st;
    }
  }
  if (SkipForOutput(o)) return kStatusOk;
  Status st = TransformToOutput(o, page, xr, yr);
  if (st != kStatusOk) return st;
  // Image and graphic regions, graphic lines and blocks end here; their children are not visited.
  if (type != BBO_PAGE && type != BBO_UNKNOWN_REGION && type != BBO_TEXT_REGION && type != BBO_TEXT_LINE &&
      type != BBO_WORD)
    return kStatusOk;
  for (const kwBBOList::Node* x = o.GetChildren().FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    st = IdealizeCoordinates(*x->object, page, xr, yr);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}
