/*
 * Gathers blobs from the children of a text line or region, runs a kwLineFinder on them and lets
 * it hang the lines it makes under the same parent. The text line pass filters the blobs against a
 * stepped baseline first, and afterwards undoes new lines that rise above the straight one. The
 * region pass takes its blobs unfiltered and removes no line. The entry points select objects by
 * type, and a failure status ends a list early.
 */
#include "recognizer/layout/lines/linefinderks.h"

#include <cstdlib>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/textlineinfo.h"
#include "recognizer/layout/lines/linefinder.h"

namespace {

constexpr int32_t kLeastLength = 100;
constexpr int32_t kCoverage = 140;

// The baseline of a text line as a staircase: level, or one pixel up or down
// at every step of run / |rise| pixels, the first half a step in.
struct Baseline {
  int32_t b0 = 0;
  int32_t x1 = 0;
  int32_t run = 1;
  int32_t m = 0;  // |rise|; 0 when level
  int32_t sign = 1;
  // A slope of run 0 would divide by zero; such a line is taken as level.
  // A negative run is the same slope with both signs turned (the steps
  // would otherwise run leftwards and never be passed).
  Baseline(int32_t base, int32_t left, int32_t slopeRun, int32_t rise) : b0(base), run(slopeRun) {
    // run may still be 0 after this return, so nothing may divide by run or m before Level() is
    // checked.
    if (rise == 0 || slopeRun == 0) return;
    if (run < 0) run = -run, rise = -rise;
    m = std::abs(rise);
    sign = rise > 0 ? 1 : -1;
    // With left 10, run 90 and rise -3 the steps are 30 apart, the first at 10 + 90 / 6 = 25, each
    // one pixel up.
    x1 = left + run / (2 * m);
  }
  bool Level() const { return m == 0; }
  // The y at x on the straight baseline through the steps.
  int32_t At(int32_t x) const { return Level() ? b0 : b0 + (x - x1) * sign * m / run; }
};

}  // namespace

Status kwUnderlineFinderKS::RunOnBBO(kwBBO* bbo) {
  if (!bbo || bbo->GetType() != BBO_TEXT_LINE) return kStatusOk;
  return FindUnderlines(bbo);
}

Status kwUnderlineFinderKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (n->object && n->object->GetType() == BBO_TEXT_LINE)
      if (Status s = FindUnderlines(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

Status kwUnderlineFinderKS::FindUnderlines(kwBBO* textLine) {
  auto* info = dynamic_cast<kwTextLineInfo*>(textLine);
  if (!info || !textLine->HasChildList()) return kStatusOk;
  kwBBOList candidates(4), oldLines(4), rejected(4), returned(4);
  const kwSlope& slant = info->GetSlant();
  const Baseline base(info->BaseLine(), textLine->Position().left, slant.run, slant.rise);
  int32_t y = base.b0;
  int32_t k = 0;
  // A level line has m 0, and the step loop divides by m; the largest 16-bit coordinate keeps that
  // loop from being entered.
  int32_t step = base.Level() ? 32767 : base.x1;
  for (const kwBBOList::Node* n = textLine->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    kwBBO* child = n->object;
    if (!child) continue;
    if (child->GetType() == BBO_BLOB) {
      // The walk only moves right and carries over from child to child, so y fits a blob when the
      // children come in order of their left edges.
      while (child->Position().left > step) {
        y += base.sign;
        ++k;
        // Computed from x1 each time so that rounding does not add up: run 100 and m 3 give
        // offsets 33, 66, 100, not 99.
        step = base.x1 + k * base.run / base.m;
      }
      if (child->Position().bottom - y > 2 && !candidates.Add(*child)) return RecordError(kStatusNoMemory);
    } else if (child->GetType() == BBO_GRAPHIC_LINE) {
      // Remembered before the finder adds its own lines, as only new ones may be taken back.
      if (!oldLines.Add(*child)) return RecordError(kStatusNoMemory);
    }
  }
  if (candidates.Count() == 0) return kStatusOk;
  {
    kwLineFinder finder;
    if (Status s = TakeConstructionStatus(); s != kStatusOk) return s;
    finder.EnableHorizontal();
    finder.SetMinLength(kLeastLength);
    finder.SetCoverage(kCoverage);
    Status s = finder.Run(&candidates);
    if (s == kStatusOk) s = finder.MakeLines(textLine);
    if (s != kStatusOk) return s;
  }
  for (const kwBBOList::Node* n = textLine->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    auto* line = dynamic_cast<kwGrLine*>(n->object);
    if (!line || line->GetType() != BBO_GRAPHIC_LINE || oldLines.HasMember(*line)) continue;
    const kwPoint& a = line->GetStart();
    const kwPoint& b = line->GetEnd();
    // y grows downwards, so a smaller y is higher. One end above is enough; an end exactly on the
    // baseline does not count.
    const bool above = base.Level() ? (a.y < base.b0 || b.y < base.b0) : (base.At(a.x) > a.y || base.At(b.x) > b.y);
    if (!above) continue;
    // Only collected here, because deleting a line now would change the child list this loop is
    // walking.
    if (!rejected.Add(*line)) return RecordError(kStatusNoMemory);
    if (line->HasChildList()) {
      for (const kwBBOList::Node* c = line->GetChildren().FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0])
        if (c->object && !returned.Add(*c->object)) return RecordError(kStatusNoMemory);
    }
  }
  if (rejected.Count() == 0) return kStatusOk;
  // The blobs go back to the text line before their lines go.
  for (const kwBBOList::Node* n = rejected.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (n->object->HasChildList()) n->object->ChildList()->SetDeleteMode(kDeleteModeKeep);
  if (!TheBlackboard().AddChildren(returned, textLine)) return RecordError(kStatusNoMemory);
  return TheBlackboard().DeleteChildren(rejected, textLine);
}

Status kwGraphicLineFinderKS::RunOnBBO(kwBBO* bbo) {
  if (!bbo || (bbo->GetType() != BBO_TEXT_REGION && bbo->GetType() != BBO_GRAPHIC_REGION)) return kStatusOk;
  return FindLines(bbo);
}

Status kwGraphicLineFinderKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  // Null objects and other types need no test here: RunOnBBO answers both with kStatusOk.
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = RunOnBBO(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

Status kwGraphicLineFinderKS::FindLines(kwBBO* region) {
  kwLineFinder finder;
  if (Status s = TakeConstructionStatus(); s != kStatusOk) return s;
  finder.EnableHorizontal();
  finder.EnableVertical();
  finder.SetMinLength(kLeastLength);
  finder.SetCoverage(kCoverage);
  kwBBOList candidates(4);
  if (region->HasChildList())
    for (const kwBBOList::Node* n = region->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      if (n->object && n->object->GetType() == BBO_BLOB && !candidates.Add(*n->object))
        return RecordError(kStatusNoMemory);
  Status s = finder.Run(&candidates);
  if (s != kStatusOk) return s;
  s = finder.MakeLines(region);
  // A region without lines is a normal result; passed on, kStatusNotFound would make RunOnList
  // stop before the remaining regions.
  return s == kStatusNotFound ? kStatusOk : s;
}
