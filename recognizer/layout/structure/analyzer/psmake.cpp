/*
 * Builds the new regions and text lines that replace existing ones when the page structure is
 * rearranged. Regions are made from an init record filled either from a template region or with
 * fixed image values; a merge picks its template among the regions being joined, then gathers
 * their children under the new region. A line is built around a group of words and takes its
 * metrics from a template line. New objects come from the engine's pool, and results go into lists
 * in the form ReplaceMembers takes.
 */
#include "recognizer/layout/structure/analyzer/psmake.h"

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/objects/region.h"

// A text region needs a template for its kind, slant and line metrics, while an image region
// ignores it. Any other type returns kStatusOk with out untouched, so callers should preset out to
// null.
Status CreateRegion(const kwRectSet* area, const kwRect& box, kwRegion* templ, kwRegion** out, kwImageHandle bitmap,
                    int32_t type) {
  RegionInitRecord record;
  if (type == BBO_TEXT_REGION) {
    if (!templ) return kStatusWrongObject;
    record.bboType = BBO_TEXT_REGION;
    int32_t kind = 0;
    templ->GetKind(&kind);
    record.kind = kind;
    record.confidence = templ->GetKindPercent();
    record.vertical = templ->GetVertical();
    record.slant = templ->slant;
    record.textHeight = templ->textHeight;
    record.baselineCount = templ->baselineCount;
    record.linePitch = templ->linePitch;
    record.cutFlag = templ->cutFlag;
    record.baselinePoints = templ->baselinePoints;
  } else if (type == BBO_IMAGE_REGION) {
    record.bboType = BBO_IMAGE_REGION;
    record.kind = 6;
    record.confidence = 100;
  } else {
    return kStatusOk;
  }
  record.position = box;
  record.image = bitmap;
  record.area = area;
  record.readingOrder = 0;
  PoolGlobals().lastPool = EnginePool();
  auto* region = new (EnginePool()) kwRegion(record);
  if (!region) {
    *out = nullptr;
    return kStatusNoMemory;
  }
  // A constructor cannot return a status, so its failure is fetched here; the object already
  // exists by then and must be deleted.
  if (TakeConstructionStatus() != kStatusOk) {
    delete region;
    *out = nullptr;
    return kStatusNoMemory;
  }
  if (templ && type == BBO_TEXT_REGION) {
    region->foreColour = templ->foreColour;
    region->backColour = templ->backColour;
  }
  *out = region;
  return kStatusOk;
}

// Joins members first to last, both inclusive, into one text region; a last beyond the end is
// clipped to the list.
Status MergeRegions(kwBBOList& list, kwBBOList& newList, kwBBOList& replaced, int16_t first, int16_t last) {
  kwBBOList* temp = NewWorkList();
  if (!temp) return kStatusNoMemory;
  for (int32_t i = first; i <= last && i < list.Count(); ++i) temp->Add(*list.ItemAt(i));
  int16_t lines = 0;
  kwRect box;
  // The region with the most visual lines becomes the template, and box receives the union of all
  // the members.
  auto* templ = dynamic_cast<kwRegion*>(LargestByLines(*temp, &lines, &box));
  if (!templ && temp->Count() > 0) templ = dynamic_cast<kwRegion*>(temp->ItemAt(0));
  kwRegion* merged = nullptr;
  if (!templ || CreateRegion(nullptr, box, templ, &merged, templ->GetBitmap(), BBO_TEXT_REGION) != kStatusOk ||
      !merged) {
    FreeWorkList(temp);
    return kStatusNoMemory;
  }
  merged->flags = static_cast<int16_t>(
      merged->flags | (templ->flags & (kRegionLeftAligned | kRegionRightAligned | kRegionFirstLineIndented)));
  int32_t sum[4] = {}, count[4] = {};
  for (const kwBBOList::Node* x = temp->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    replaced.Add(*x->object);
    for (const kwBBOList::Node* y = x->object->GetChildren().FirstNode(); y != kwBBOList::EndNode();
         y = y->forward[0]) {
      if (merged->ChildList()) merged->ChildList()->Add(*y->object);
      auto* line = dynamic_cast<kwTextLine*>(y->object);
      if (!line) continue;
      const int16_t v[4] = {line->capHeight, line->xHeight, line->eWidth, line->descender};
      // Only positive metrics count, so lines without a value don't drag the mean down: cap
      // heights 20, 0 and 25 give 45 / 2 = 22.
      for (int k = 0; k < 4; ++k)
        if (v[k] > 0) {
          sum[k] += v[k];
          ++count[k];
        }
    }
  }
  int16_t* dest[4] = {&merged->capHeight, &merged->xHeight, &merged->eWidth, &merged->descender};
  for (int k = 0; k < 4; ++k) *dest[k] = static_cast<int16_t>(count[k] ? sum[k] / count[k] : 0);
  FreeWorkList(temp);
  // The lines may still carry numbers from their former regions; this renumbers them from 1 in one
  // sequence.
  Status st = SortRegionLines(*merged);
  if (st != kStatusOk) return st;
  newList.Add(*merged);
  return kStatusOk;
}

Status MakeLineFromWords(kwTextLine& templ, kwBBOList& words, kwBBOList& newLines) {
  if (words.Count() == 0) return kStatusWrongObject;
  // Seeding with the first word keeps a default rectangle out of the union, hence the empty-list
  // check above.
  kwRect box = words.ItemAt(0)->Position();
  for (const kwBBOList::Node* x = words.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    box.Include(x->object->Position());
  PoolGlobals().lastPool = EnginePool();
  auto* line = new (EnginePool()) kwTextLine(BBO_TEXT_LINE, box);
  if (!line) return kStatusNoMemory;
  if (TakeConstructionStatus() != kStatusOk) {
    delete line;
    return kStatusNoMemory;
  }
  line->xHeight = templ.xHeight;
  line->capHeight = templ.capHeight;
  line->descender = templ.descender;
  line->auxList = templ.auxList;
  line->slant = templ.slant;
  line->eWidth = templ.eWidth;
  line->foregroundColor = templ.foregroundColor;
  line->backgroundColor = templ.backgroundColor;
  line->projHeight = templ.projHeight;
  line->sortValue = templ.GetSortValue();
  line->wordSpacingCriteria = templ.wordSpacingCriteria;
  line->pitch = templ.pitch;
  const int32_t run = templ.slant.run;
  // Moves the baseline along the slant to the new left edge. With rise 2, run 100 and an edge 500
  // further right, the shift is 500 * 2 / 100 = 10; dividing first would truncate it to 0.
  const int32_t shift = run != 0 ? (int32_t{box.left} - templ.Position().left) * templ.slant.rise / run : 0;
  line->baseLine = static_cast<int16_t>(templ.GetBaseLine() + shift);
  TheBlackboard().AddChildren(words, line);
  newLines.Add(*line);
  return kStatusOk;
}
