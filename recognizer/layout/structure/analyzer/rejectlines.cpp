// Text lines that are really part of a picture: a line at the top or bottom
// of its column, far taller than the region's text, or near a picture, is
// made an image region shaped to its ink when its results are poor enough.
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/blobretriever.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/psmake.h"
#include "recognizer/layout/structure/analyzer/regionfit.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// The lines overlap each other by more than 4 percent of their summed area.
Status LinesOverlap(kwBBO& region, bool* overlap) {
  // Holds the union of the lines seen so far. Each line is first intersected with a copy of it and
  // only then added, since a line added first would overlap itself. Two lines of area 1000 sharing
  // 100 give 100 * 25 = 2500 against 2000, so they overlap; sharing 80 gives 2000 and they do not.
  kwRectSet covered(4);
  int64_t lineAreas = 0, overlapSum = 0;
  Status st = kStatusOk;
  EachMember(region.GetChildren(), [&](kwBBO* l) {
    if (st != kStatusOk) return;
    const kwRect& p = l->Position();
    lineAreas += int32_t{p.bottom - p.top} * (p.right - p.left);
    kwRectSet common(covered, 4);
    if ((st = common.IntersectRect(p)) != kStatusOk) return;
    overlapSum += common.SummedArea();
    st = covered.UniteRect(p);
  });
  *overlap = overlapSum * 25 > lineAreas;
  return st;
}

}  // namespace

// Whether the line goes, by the rules of its flags and its tally.
bool RejectLineByRules(bool edge, bool tall, bool nearImage, bool overlapFlag, int16_t charBad, int16_t charWeight,
                       int16_t wordBad, int16_t wordWeight, bool firstChildUnread) {
  // Character and word points are pooled, and the rules run from the special cases to the general
  // ones, so their order matters. With 7 bad of 20, a tall edge line near a picture goes (60 <
  // 70), while other lines without the overlap flag stop at the 40 percent floor below (35 < 40)
  // and stay.
  const int32_t bad = int32_t{wordBad} + charBad, total = int32_t{wordWeight} + charWeight;
  if (wordWeight == 3 && wordBad == 3 && firstChildUnread) return true;
  if (tall && edge && nearImage && total * 3 < bad * 10) return true;
  if (overlapFlag && tall && total * 3 < bad * 10) return true;
  // With no points at all neither side is less, so the line is not kept here: one both at an edge
  // and tall then goes.
  if (bad * 5 < total * 2) return false;
  if (edge && tall) return true;
  if (edge) return nearImage;
  // A line inside the column needs a picture close by and more than half its points bad.
  return nearImage && bad * 2 > total;
}

// Judges the lines of each text region that has at least three children. Rejected lines are
// replaced by image regions inside the region, which is then fitted to the lines left; a region
// losing every line becomes an image region as a whole.
Status kwPageStructureAnalyzerKS::RejectBadTextLines() {
  Status st = kStatusOk;
  kwBBOList* allRejected = NewWorkList();
  kwBBOList* lines = NewWorkList();
  kwBBOList* rejected = NewWorkList();
  if (!allRejected || !lines || !rejected) st = kStatusNoMemory;
  for (const kwBBOList::Node* x = st == kStatusOk ? textList->FirstNode() : kwBBOList::EndNode();
       x != kwBBOList::EndNode() && st == kStatusOk; x = x->forward[0]) {
    auto* region = dynamic_cast<kwRegion*>(x->object);
    if (!region || region->GetChildren().Count() < 3) continue;
    bool overlapFlag = false;
    if ((st = LinesOverlap(*region, &overlapFlag)) != kStatusOk) break;
    EmptyWorkList(*lines);
    EmptyWorkList(*rejected);
    // A separate list, because the region's child list changes while rejected lines are replaced.
    EachMember(region->GetChildren(), [&](kwBBO* l) { lines->Add(*l); });
    EachMember(*lines, [&](kwBBO* l) {
      const kwRect& p = l->Position();
      const bool edge = IsStackEnd(*lines, p);
      auto* line = dynamic_cast<kwTextLine*>(l);
      const int16_t height = line && line->capHeight > 0 ? line->capHeight : static_cast<int16_t>(p.bottom - p.top);
      // Tall means over two and a half times the region's cap height: with 20, a height of 51
      // counts (100 < 102) and 50 does not. A region without a cap height has no tall lines.
      const bool tall = region->capHeight > 0 && int32_t{region->capHeight} * 5 < int32_t{height} * 2;
      int16_t lineGap = 32767, imageGap = 32767;
      kwBBO* nearLine = NearestByGap(*lines, p, &lineGap);
      kwBBO* nearImage = NearestByGap(*imageList, p, &imageGap);
      // The picture must be more than ten times nearer than the nearest line: a gap of 5 needs a
      // line gap of at least 51.
      const bool byImage = nearLine && nearImage && int32_t{imageGap} * 10 < lineGap;
      if (!edge && !tall && !byImage) return;
      int16_t cb = 0, cw = 0, wb = 0, ww = 0;
      CountQualityPoints(*l, &cb, &cw, &wb, &ww);
      kwBBO* first = l->GetChildren().Count() > 0 ? l->GetChildren().ItemAt(0) : nullptr;
      const bool unread = !first || !first->GetKSTable();
      if (RejectLineByRules(edge, tall, byImage, overlapFlag, cb, cw, wb, ww, unread)) rejected->Add(*l);
    });
    if (rejected->Count() == 0) continue;
    if (rejected->Count() == lines->Count()) {
      // Only noted here, as textList is being walked; the region is moved to imageList after the
      // loop.
      allRejected->Add(*region);
      continue;
    }
    EachMember(*rejected, [&](kwBBO* l) {
      if (st != kStatusOk) return;
      kwRegion* image = nullptr;
      if ((st = CreateRegion(nullptr, l->Position(), nullptr, &image, pageImage, BBO_IMAGE_REGION)) != kStatusOk)
        return;
      kwRectSet* shape = TheImageMaker().MakeShapeRects(*l, static_cast<int16_t>(xResolution / 8),
                                                        static_cast<int16_t>(yResolution / 8));
      if (!shape) {
        delete image;
        st = kStatusNoMemory;
        return;
      }
      st = image->GetArea() ? image->GetArea()->IntersectSet(*shape) : kStatusNoMemory;
      // Freed before the status is looked at, so that the failure path needs no clean-up of its
      // own.
      FreeShapeRects(shape);
      if (st == kStatusOk) st = image->GetArea()->Normalize();
      if (st != kStatusOk) {
        delete image;
        return;
      }
      // A line whose shape leaves no area gets no image region, yet the line itself still goes.
      if (image->GetArea()->GetCount() > 0)
        TheBlackboard().AddChild(image, region);
      else
        delete image;
      TheBlackboard().DeleteChild(l, region);
    });
    if (st != kStatusOk) break;
    kwKS* retriever = GetKS(kBlobRetrieverId);
    if (!retriever) {
      st = kStatusNoMemory;
      break;
    }
    if ((st = retriever->RunOnBBO(region)) != kStatusOk) break;
    // Must follow the replacing above: it lifts the new image regions from the region to the page,
    // where the next step looks for them.
    if ((st = FitRegionToLines(*region, page)) != kStatusOk) break;
    EachMember(page->GetChildren(), [&](kwBBO* c) {
      // The page also holds pictures already listed, hence the membership test. The added ones
      // count as neighbours when later regions are judged.
      if (c->GetType() == BBO_IMAGE_REGION && !imageList->HasMember(*c)) imageList->Add(*c);
    });
  }
  if (st == kStatusOk) {
    EachMember(*allRejected, [&](kwBBO* r) {
      DetachMember(*textList, *r);
      r->SetType(BBO_IMAGE_REGION);
      imageList->Add(*r);
    });
  }
  FreeWorkList(allRejected);
  FreeWorkList(lines);
  FreeWorkList(rejected);
  return st;
}
