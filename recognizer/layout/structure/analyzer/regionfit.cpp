/*
 * Reduces a region to its text lines. FitRegionToLines has SortOutRegionChildren divide the
 * children by type, and that in turn calls FitRegionToList to shrink the region round the lines
 * before they are attached again. The lifted image regions and graphic lines come back in the
 * caller's lists and are attached to the page last, once the region no longer lists them.
 */
#include "recognizer/layout/structure/analyzer/regionfit.h"

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/objects/region.h"

Status FitRegionToList(kwRegion& region, const kwBBOList& list) {
  // Starts inside out so that the first member sets all four edges. An empty list would leave the
  // region this inverted box, so callers need at least one member.
  kwRect box(32767, -32768, 32767, -32768);
  EachMember(list, [&](kwBBO* o) {
    const kwRect& p = o->Position();
    if (p.top < box.top) box.top = p.top;
    if (p.bottom > box.bottom) box.bottom = p.bottom;
    if (p.left < box.left) box.left = p.left;
    if (p.right > box.right) box.right = p.right;
  });
  region.Position() = box;
  // The area is only cut, not grown: parts of the new box outside the old area stay outside it.
  return region.GetArea() ? region.GetArea()->IntersectRect(box) : kStatusOk;
}

Status SortOutRegionChildren(kwRegion& region, kwBBOList& images, kwBBOList& grLines, bool* changed, bool* hasLines) {
  *changed = false;
  *hasLines = false;
  kwBBOList* lines = NewWorkList();
  kwBBOList* drop = NewWorkList();
  Status st = lines && drop ? kStatusOk : kStatusNoMemory;
  int32_t children = region.GetChildren().Count();
  EachMember(region.GetChildren(), [&](kwBBO* c) {
    if (st != kStatusOk) return;
    switch (c->GetType()) {
      case BBO_TEXT_LINE:
        lines->Add(*c);
        break;
      case BBO_IMAGE_REGION: {
        images.Add(*c);
        auto* image = dynamic_cast<kwRegion*>(c);
        // A lifted picture takes its own ground with it, so the region's area no longer claims it.
        if (image && image->GetArea() && region.GetArea()) st = region.GetArea()->SubtractSet(*image->GetArea());
        break;
      }
      case BBO_GRAPHIC_LINE:
        grLines.Add(*c);
        break;
      default:
        drop->Add(*c);
        break;
    }
  });
  // Fewer lines than children means something else was among them. A failed subtraction skips this
  // block, so the child list is then still whole.
  if (st == kStatusOk && lines->Count() < children) {
    *changed = true;
    *hasLines = lines->Count() > 0;
    // Emptied before the lines are added back, or they would be listed twice. Without lines the
    // region stays childless and keeps its old box.
    if (region.ChildList()) EmptyWorkList(*region.ChildList());
    if (*hasLines) {
      st = FitRegionToList(region, *lines);
      TheBlackboard().AddChildren(*lines, &region);
    }
    // The children that are neither lines nor lifted go with the region's clean-up.
    EachMember(*drop, [&](kwBBO* c) { delete c; });
  }
  FreeWorkList(lines);
  FreeWorkList(drop);
  return st;
}

Status FitRegionToLines(kwRegion& region, kwBBO* page) {
  kwBBOList* images = NewWorkList();
  kwBBOList* grLines = NewWorkList();
  Status st = images && grLines ? kStatusOk : kStatusNoMemory;
  bool changed = false, hasLines = false;
  if (st == kStatusOk) st = SortOutRegionChildren(region, *images, *grLines, &changed, &hasLines);
  if (st == kStatusOk && page) {
    EachMember(*images, [&](kwBBO* c) { TheBlackboard().AddChild(c, page); });
    EachMember(*grLines, [&](kwBBO* c) { TheBlackboard().AddChild(c, page); });
  }
  FreeWorkList(images);
  FreeWorkList(grLines);
  return st;
}
