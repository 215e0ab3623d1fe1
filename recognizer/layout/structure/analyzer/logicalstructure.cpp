// The logical structure of a page: text regions made one per paragraph,
// grouped into columns, the regions of no column settled, and all numbered
// in reading order by the boxes the regions had when the stage began.
#include "recognizer/layout/structure/analyzer/logicalstructure.h"

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/psmake.h"
#include "recognizer/layout/structure/analyzer/regionfit.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// Reshapes the text regions of one page and writes their order into readingOrder.
// BuildLogicalStructure copies the region boxes first, because the merges and cuts that follow
// replace the regions; the remaining regions are then spread over column lists, whose last entry
// holds those of no column. MergeColumnParagraphs joins neighbours within each column,
// SettleRestRegions then handles the last list, and NumberRegionsInReadingOrder empties textList
// and refills it from the lists. A status other than kStatusOk ends the sequence, so each step can
// rely on the earlier ones having finished.
int32_t Abs32(int32_t a) { return a < 0 ? -a : a; }

// A's last visual line: its last line widened over the earlier lines that stand on it.
kwRect LastVisualLine(kwBBO& a, int16_t halfCap) {
  const kwBBOList& lines = a.GetChildren();
  const int32_t n = lines.Count();
  // The list must hold at least one line; MergeColumnParagraphs checks both counts before it
  // calls.
  kwRect box = lines.ItemAt(n - 1)->Position();
  for (int32_t i = n - 2; i >= 0; --i) {
    const kwRect& p = lines.ItemAt(i)->Position();
    // Measured against the last line itself, not the widened box: with its top at 100 and halfCap
    // 8, a line ending at 108 belongs to the visual line and one ending at 107 stops the walk.
    // Only left and right are widened.
    if (!(p.bottom >= lines.ItemAt(n - 1)->Position().top + halfCap)) break;
    if (p.left < box.left) box.left = p.left;
    if (p.right > box.right) box.right = p.right;
  }
  return box;
}

// B's first visual line: its first line widened over the following lines that stand on it.
kwRect FirstVisualLine(kwBBO& b, int16_t halfCap) {
  const kwBBOList& lines = b.GetChildren();
  const int32_t n = lines.Count();
  kwRect box = lines.ItemAt(0)->Position();
  for (int32_t i = 1; i < n; ++i) {
    const kwRect& p = lines.ItemAt(i)->Position();
    if (!(p.top + halfCap <= lines.ItemAt(0)->Position().bottom)) break;
    if (p.left < box.left) box.left = p.left;
    if (p.right > box.right) box.right = p.right;
  }
  return box;
}

// The first word of A's line is a bar in front of it (far higher than wide, on a graphic).
void DropLeadingBar(kwBBO& a, const kwBBOList& graphics) {
  kwBBO* line = a.GetChildren().ItemAt(0);
  if (!line || line->GetChildren().Count() < 2) return;
  kwBBO* bar = line->GetChildren().ItemAt(0);
  kwBBO* second = line->GetChildren().ItemAt(1);
  const kwRect& p = bar->Position();
  // A word 10 wide must be at least 51 high to count as a bar, and it must also touch a graphic,
  // so a tall narrow letter in plain text stays.
  if (!(p.bottom - p.top > 5 * (p.right - p.left)) || !AnyOverlaps(graphics, p)) return;
  const int16_t barLeft = p.left;
  DetachMember(*line->ChildList(), *bar);
  line->Position().left = second->Position().left;
  // The region's edge ends halfway: a bar at 100 and a second word at 140 give 120, while the line
  // itself starts at 140.
  a.Position().left = static_cast<int16_t>((barLeft + second->Position().left) / 2);
}

Status MergeColumnParagraphs(kwBBOList& column, kwBBOList& rest, kwBBOList& images, kwBBOList& graphics, kwBBO* page) {
  Status st = SortByReadingOrder(column, column.Count());
  if (st != kStatusOk) return st;
  int16_t visual = 0;
  auto* t = dynamic_cast<kwRegion*>(LargestByLines(column, &visual, nullptr));
  if (!t || visual < 2) return kStatusOk;
  int32_t sum = 0, gaps = 0;
  const kwBBOList& tl = t->GetChildren();
  for (int32_t j = 1; j < visual && j < tl.Count(); ++j) {
    const int32_t d = tl.ItemAt(j)->Position().top - tl.ItemAt(j - 1)->Position().bottom;
    // Lines standing beside each other give a negative distance and would pull the mean down, so
    // they are left out.
    if (d >= 0) {
      sum += d;
      ++gaps;
    }
  }
  // With fewer than two gaps there is no usable mean; the column stays sorted but unmerged.
  if (gaps < 2) return kStatusOk;
  const int32_t meanGap = sum / gaps;
  const int16_t halfCap = t->capHeight > 0 ? static_cast<int16_t>(t->capHeight >> 1) : t->xHeight > 0 ? t->xHeight : int16_t{0};
  const int32_t edgeTol = t->eWidth > 0 ? 2 * t->eWidth : 0;
  const int32_t paraGap = meanGap + halfCap;
  const int32_t n = column.Count();
  auto* group = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(n), 0, EnginePool()));
  if (!group) return kStatusNoMemory;
  group[0] = 0;
  for (int32_t i = 1; i < n; ++i) {
    kwBBO* a = column.ItemAt(i - 1);
    kwBBO* b = column.ItemAt(i);
    // Regions without lines keep this value, so they start a group of their own.
    bool fresh = true;
    if (a->GetChildren().Count() > 0 && b->GetChildren().Count() > 0) {
      const kwRect al = LastVisualLine(*a, halfCap);
      const kwRect bf = FirstVisualLine(*b, halfCap);
      const int32_t gap = bf.top - al.bottom;
      kwRect u = a->Position();
      u.Include(b->Position());
      if (al.bottom > bf.top || gap > paraGap || AnyOverlaps(images, u) || AnyOverlaps(rest, u)) {
        fresh = true;
      } else if (Abs32(al.right - bf.right) > edgeTol) {
        // The right edges differ, as after a short last line, so the left edges must agree and the
        // gap must be small: with paraGap 20 a gap of 12 joins and 13 does not, unless b is the
        // column's last region.
        if (Abs32(al.left - bf.left) > edgeTol)
          fresh = true;
        else
          fresh = !(i == n - 1 || gap * 5 <= paraGap * 3);
      } else if (a->GetChildren().Count() == 1) {
        if (al.left + edgeTol < bf.left) DropLeadingBar(*a, graphics);
        fresh = false;
      } else {
        fresh = Abs32(al.left - bf.left) > edgeTol;
      }
    }
    // Numbers never fall, so equal ones are neighbours, as MergeGroupRuns expects: fresh values
    // no, yes, no give 0 0 1 1 and two merged regions.
    group[i] = static_cast<int16_t>(group[i - 1] + (fresh ? 1 : 0));
  }
  st = MergeGroupRuns(column, group, n, page);
  PoolFree(group);
  return st;
}

// Works in a fixed order: regions without font measures may become images, continuing regions are
// merged, and those level with the columns give them their lines. Needs a count of at least 1.
Status SettleRestRegions(kwBBOList** columns, int16_t count, kwBBOList& images, kwBBO* page) {
  kwBBOList& rest = *columns[count - 1];
  const int16_t g = static_cast<int16_t>(count - 1);
  kwRect all(32767, -32768, 32767, -32768);
  bool any = false;
  for (int16_t c = 0; c < g; ++c) {
    if (columns[c]->Count() == 0) continue;
    kwRect box;
    LargestByLines(*columns[c], nullptr, &box);
    if (!any)
      all = box;
    else
      all.Include(box);
    any = true;
  }
  if (images.Count() > 0) {
    kwBBOList* toImage = NewWorkList();
    if (!toImage) return kStatusNoMemory;
    EachMember(rest, [&](kwBBO* o) {
      auto* r = dynamic_cast<kwRegion*>(o);
      if (!r || r->capHeight >= 1 || r->xHeight >= 1 || r->eWidth >= 1) return;
      int16_t ig = 32767;
      if (!NearestByGap(images, o->Position(), &ig)) return;
      for (int16_t c = 0; c < g; ++c) {
        int16_t cg = 32767;
        NearestByGap(*columns[c], o->Position(), &cg);
        // An image gap of 3 makes the region an image only when each column is at least 30 away;
        // at 29 it stays text.
        if (int32_t{cg} < int32_t{ig} * 10) return;
      }
      toImage->Add(*o);
    });
    EachMember(*toImage, [&](kwBBO* o) {
      DetachMember(rest, *o);
      // Moved only after the walk over rest has ended; as images they block merges in the next
      // step.
      o->SetType(BBO_IMAGE_REGION);
      images.Add(*o);
    });
    FreeWorkList(toImage);
  }
  Status st = MergeContinuedRegions(rest, images, page);
  if (st != kStatusOk || !any) return st;
  kwBBOList* given = NewWorkList();
  kwBBOList* near = NewWorkList();
  if (!given || !near) {
    FreeWorkList(given);
    FreeWorkList(near);
    return kStatusNoMemory;
  }
  EachMember(rest, [&](kwBBO* o) {
    auto* r = dynamic_cast<kwRegion*>(o);
    const int32_t centre = (o->Position().top + o->Position().bottom) / 2;
    // Only regions whose centre lies level with the columns are spread: with columns from 100 to
    // 900, a heading from 80 to 110 has its centre at 95 and stays whole.
    if (!r || !(centre > all.top && centre < all.bottom)) return;
    EmptyWorkList(*near);
    for (int16_t c = 0; c < g; ++c) {
      int16_t gap = 32767;
      if (kwBBO* n = NearestVertically(*columns[c], o->Position(), &gap)) near->Add(*n);
    }
    if (near->Count() > 1 && GiveLinesToNeighbours(*r, *near)) given->Add(*o);
  });
  EachMember(*given, [&](kwBBO* o) {
    // The lines are already in the neighbours' child lists, so the region must leave both the page
    // and the rest list or its text would appear twice.
    DetachChild(*o, *page);
    DetachMember(rest, *o);
  });
  FreeWorkList(given);
  FreeWorkList(near);
  return kStatusOk;
}

}  // namespace

Status kwPageStructureAnalyzerKS::BuildLogicalStructure() {
  textRegionCount = Wrap16(textList->Count());
  FreeSavedBoxesOnly();
  savedRegionBoxes = static_cast<kwRect*>(PoolAlloc(sizeof(kwRect) * static_cast<size_t>(textRegionCount), 0, EnginePool()));
  if (!savedRegionBoxes) {
    textRegionCount = 0;
    return kStatusNoMemory;
  }
  {
    int16_t i = 0;
    // PoolAlloc gives raw storage, so each box is constructed in place; the list order here
    // becomes the order in which groups are numbered.
    EachMember(*textList, [&](kwBBO* r) { ::new (static_cast<void*>(&savedRegionBoxes[i++])) kwRect(r->Position()); });
  }
  Status st = MergeFollowingRegions(*textList, *imageList, page);
  if (st != kStatusOk) return st;
  {
    kwBBOList* made = NewWorkList();
    kwBBOList* replaced = NewWorkList();
    if (!made || !replaced) st = kStatusNoMemory;
    // If a list is missing, st is already set and the callback returns before it touches made or
    // replaced.
    EachMember(*textList, [&](kwBBO* o) {
      auto* r = dynamic_cast<kwRegion*>(o);
      if (st != kStatusOk || !r) return;
      if ((st = SortRegionLines(*r)) == kStatusOk) st = SplitAtParagraphBreaks(*r, *made, *replaced);
    });
    if (st == kStatusOk) ReplaceMembers(*made, *replaced, *textList, page);
    FreeWorkList(made);
    FreeWorkList(replaced);
    if (st != kStatusOk) return st;
  }
  if ((st = SplitAtColumnGap(*textList, *imageList, page)) != kStatusOk) return st;
  if ((st = MergeSideBySideRegions(*textList, *imageList, page)) != kStatusOk) return st;
  kwBBOList* columns[kMaxColumnLists] = {};
  int16_t count = 0;
  st = BuildColumnLists(*textList, columns, &count, *imageList);
  // The last list is skipped, as it is no column: a count of 3 merges lists 0 and 1.
  for (int16_t c = 0; c + 1 < count && st == kStatusOk; ++c)
    st = MergeColumnParagraphs(*columns[c], *columns[count - 1], *imageList, *graphicList, page);
  if (st == kStatusOk && count > 0) st = SettleRestRegions(columns, count, *imageList, page);
  if (st == kStatusOk && count > 0) st = NumberRegionsInReadingOrder(columns, count);
  for (int16_t c = 0; c < kMaxColumnLists; ++c) FreeWorkList(columns[c]);
  FreeSavedBoxesOnly();
  if (st != kStatusOk) return st;
  // Walks the refilled textList, so regions given away or turned into images are not touched; a
  // region without lines keeps its box.
  EachMember(*textList, [&](kwBBO* o) {
    if (auto* r = dynamic_cast<kwRegion*>(o); r && r->GetChildren().Count() > 0) FitRegionToList(*r, r->GetChildren());
  });
  // The page's child list follows the new reading order.
  return ResortChildList(*page);
}

// Each saved box gathers the regions it touches into a group that is sorted within itself, while
// counter runs on across the groups.
Status kwPageStructureAnalyzerKS::NumberRegionsInReadingOrder(kwBBOList** columns, int16_t count) {
  kwBBOList* pool = NewWorkList();
  kwBBOList* group = NewWorkList();
  if (!pool || !group) {
    FreeWorkList(pool);
    FreeWorkList(group);
    return kStatusNoMemory;
  }
  for (int16_t c = 0; c < count; ++c) EachMember(*columns[c], [&](kwBBO* o) { pool->Add(*o); });
  EmptyWorkList(*textList);
  int16_t counter = 1;
  Status st = kStatusOk;
  auto number = [&](kwBBOList& members) {
    // Taking the group out of the pool keeps a later box from numbering a region twice.
    EachMember(members, [&](kwBBO* o) { DetachMember(*pool, *o); });
    st = SortByReadingOrder(members, members.Count());
    if (st != kStatusOk) return;
    // The sort numbered the group from 1; its place follows the groups before it.
    kwBBOList* numbered = NewWorkList();
    if (!numbered) {
      st = kStatusNoMemory;
      return;
    }
    EachMember(members, [&](kwBBO* o) { numbered->Add(*o); });
    EachMember(*numbered, [&](kwBBO* o) {
      if (o->GetType() != BBO_TEXT_REGION) return;
      if (auto* r = dynamic_cast<kwRegion*>(o)) {
        r->readingOrder = counter++;
        textList->Add(*o);
      }
    });
    FreeWorkList(numbered);
  };
  for (int16_t i = 0; i < textRegionCount && st == kStatusOk; ++i) {
    kwRect box = savedRegionBoxes[i];
    // The box grows in one pass, and a second pass collects with the final box. With a box ending
    // at 100, a region from 90 to 150 extends it, and one starting at 140 is collected even if it
    // was tested earlier.
    EachMember(*pool, [&](kwBBO* o) {
      if (RectsOverlap(o->Position(), box)) box.Include(o->Position());
    });
    EmptyWorkList(*group);
    EachMember(*pool, [&](kwBBO* o) {
      if (RectsOverlap(o->Position(), box)) group->Add(*o);
    });
    if (group->Count() > 0) number(*group);
  }
  // Regions that no saved box reaches are numbered after the last group and
  // stay text regions, so that their text is not lost.
  if (st == kStatusOk && pool->Count() > 0) {
    EmptyWorkList(*group);
    EachMember(*pool, [&](kwBBO* o) { group->Add(*o); });
    number(*group);
  }
  FreeWorkList(pool);
  FreeWorkList(group);
  return st;
}
