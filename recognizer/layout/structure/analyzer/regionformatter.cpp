/*
 * Cuts text lines in two where a steep rule of the same region separates their words.
 * FormatRegionLines collects the region's rules and applies them one after another; for each,
 * PartitionByGraphicLine shares a line's children between left and right, and MakeSplitLines
 * builds the two halves when both sides have some. Cut lines and new halves wait in toDelete and
 * toAdd, which the methods share through the object, and the region's own child list changes only
 * after the last rule.
 */
#include "recognizer/layout/structure/analyzer/regionformatter.h"

#include <cstdlib>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/psengine.h"

namespace {

// Edges inclusive.
bool Meets(const kwRect& a, const kwRect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The added 1 rounds the middle up for positive edges: rows 10 and 15 give 13.
int32_t MidRow(const kwRect& r) { return (r.top + r.bottom + 1) / 2; }
int32_t MidColumn(const kwRect& r) { return (r.left + r.right + 1) / 2; }

// Makes one half of a cut line from its children, of which there must be at least one. The
// children get the new line as parent, but the old line still lists them until MakeSplitLines has
// it let go. Gives null when the line cannot be made.
kwTextLine* SplitLineAfter(kwTextLine& old, kwBBOList& children) {
  PoolGlobals().lastPool = EnginePool();
  auto* line = new (EnginePool()) kwTextLine(BBO_TEXT_LINE, children.ItemAt(0)->Position());
  if (!line) return nullptr;
  if (TakeConstructionStatus() != kStatusOk) {
    delete line;
    return nullptr;
  }
  kwRect box = children.ItemAt(0)->Position();
  EachMember(children, [&](kwBBO* c) {
    box.Include(c->Position());
    TheBlackboard().AddChild(c, line);
  });
  line->Position() = box;
  line->slant = old.slant;
  line->projHeight = old.projHeight;
  line->sortValue = old.GetSortValue();
  // The baseline is moved along the slant from the old left edge to the new one: with baseline
  // 500, rise 10 over run 1000 and a half starting 600 columns further right, it becomes 506. A
  // run of 0 keeps the old baseline.
  const int32_t run = old.slant.run;
  line->baseLine = static_cast<int16_t>(
      old.GetBaseLine() + (run != 0 ? (int32_t{box.left} - old.Position().left) * old.slant.rise / run : 0));
  return line;
}

}  // namespace

Status MakeSplitLines(kwBBO& old, kwBBOList& left, kwBBOList& right, kwBBOList& out) {
  auto* o = dynamic_cast<kwTextLine*>(&old);
  if (!o || left.Count() == 0 || right.Count() == 0) return kStatusWrongObject;
  kwTextLine* a = SplitLineAfter(*o, left);
  if (!a) return kStatusNoMemory;
  kwTextLine* b = SplitLineAfter(*o, right);
  if (!b) {
    // The left children go back to the old line.
    EachMember(left, [&](kwBBO* c) { c->SetParent(&old); });
    // The half must let go of the children before it is deleted, as they belong to the old line
    // again.
    a->DetachAllChildren();
    delete a;
    return kStatusNoMemory;
  }
  // The children now belong to the halves, so the old line has to drop them before a caller
  // deletes it.
  old.DetachAllChildren();
  if (!out.Add(*a) || !out.Add(*b)) return kStatusNoMemory;
  return kStatusOk;
}

Status kwRegionFormatterKS::RunOnBBO(kwBBO* object) {
  if (!object || (object->GetType() != BBO_TEXT_REGION && object->GetType() != BBO_GRAPHIC_REGION)) return kStatusOk;
  return FormatRegionLines(*object);
}

Status kwRegionFormatterKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (Status st = RunOnBBO(x->object); st != kStatusOk) return st;
  return kStatusOk;
}

// Shares the parent's children between left and right of the rule. A child line that the rule runs
// through is itself partitioned by a recursive call and, if both sides get something, replaced by
// its halves in the parent.
Status kwRegionFormatterKS::PartitionByGraphicLine(const kwGrLine& rule, kwBBO& parent, kwBBOList& left,
                                                   kwBBOList& right) {
  const kwPoint S = rule.GetStart(), E = rule.GetEnd();
  // This test depends on the rule alone and returns before the lists are touched, so lists a
  // caller passes empty stay empty for every line it tries.
  if (std::abs(S.x - E.x) >= std::abs(S.y - E.y)) return kStatusOk;
  const int32_t top = S.y < E.y ? S.y : E.y, bottom = S.y < E.y ? E.y : S.y;
  const int32_t m = MidRow(parent.Position());
  const int32_t column = S.x == E.x ? S.x : (S.x - E.x) * (S.y - m) / (S.y - E.y) + S.x;
  kwBBOList* aside = NewWorkList();
  kwBBOList* subLeft = NewWorkList();
  kwBBOList* subRight = NewWorkList();
  kwBBOList* made = NewWorkList();
  Status st = aside && subLeft && subRight && made ? kStatusOk : kStatusNoMemory;
  for (bool again = st == kStatusOk; again && st == kStatusOk;) {
    again = false;
    EmptyWorkList(left);
    EmptyWorkList(right);
    EmptyWorkList(*aside);
    for (const kwBBOList::Node* x = parent.GetChildren().FirstNode(); x != kwBBOList::EndNode() && st == kStatusOk;
         x = x->forward[0]) {
      kwBBO* c = x->object;
      const kwRect& p = c->Position();
      const int32_t row = MidRow(p);
      // A child whose middle row is not strictly within the rule's rows is set aside. For a rule
      // from row 100 to 200, a word on rows 80 to 100 has middle row 90 and cannot by itself cause
      // a cut.
      if (row <= top || row >= bottom) {
        if (!aside->Add(*c)) st = kStatusNoMemory;
        continue;
      }
      if (c->GetType() == BBO_TEXT_LINE && p.left < column && column < p.right) {
        EmptyWorkList(*subLeft);
        EmptyWorkList(*subRight);
        EmptyWorkList(*made);
        if ((st = PartitionByGraphicLine(rule, *c, *subLeft, *subRight)) != kStatusOk) break;
        if (subLeft->Count() > 0 && subRight->Count() > 0) {
          if ((st = MakeSplitLines(*c, *subLeft, *subRight, *made)) != kStatusOk) break;
          // The parent's child list changes under the walk here, so the walk stops and starts
          // again with emptied lists.
          TheBlackboard().DeleteChild(c, &parent);
          TheBlackboard().AddChildren(*made, &parent);
          again = true;
          break;
        }
      }
      // A middle exactly on the column goes right. Child lines that could not be divided are
      // placed here too.
      if (!(MidColumn(p) < column ? left : right).Add(*c)) st = kStatusNoMemory;
    }
  }
  // Children set aside are shared out only when the others already justify a cut, so that no child
  // is lost from the halves.
  if (st == kStatusOk && left.Count() > 0 && right.Count() > 0)
    EachMember(*aside, [&](kwBBO* c) {
      if (!(MidColumn(c->Position()) < column ? left : right).Add(*c)) st = kStatusNoMemory;
    });
  for (kwBBOList* l : {aside, subLeft, subRight, made}) FreeWorkList(l);
  return st;
}

// Needs region, toDelete and toAdd as FormatRegionLines sets them. The first walk cuts the
// region's own lines and only notes the old ones, which keeps the child list steady; lines an
// earlier rule has cut are skipped, and their halves get their turn in the second loop.
Status kwRegionFormatterKS::SplitLinesAtGraphicLine(const kwGrLine& rule) {
  const kwRect& b = rule.Position();
  kwBBOList* left = NewWorkList();
  kwBBOList* right = NewWorkList();
  Status st = left && right ? kStatusOk : kStatusNoMemory;
  for (const kwBBOList::Node* x = st == kStatusOk ? region->GetChildren().FirstNode() : kwBBOList::EndNode();
       x != kwBBOList::EndNode() && st == kStatusOk; x = x->forward[0]) {
    kwBBO* p = x->object;
    if (p->GetType() != BBO_TEXT_LINE || !Meets(p->Position(), b) || Holds(*toDelete, *p)) continue;
    if ((st = PartitionByGraphicLine(rule, *p, *left, *right)) != kStatusOk) break;
    if (left->Count() == 0 || right->Count() == 0) continue;
    if ((st = MakeSplitLines(*p, *left, *right, *toAdd)) != kStatusOk) break;
    if (!toDelete->Add(*p)) st = kStatusNoMemory;
  }
  // The new lines the rule still runs through are cut again; the walk starts over after each cut.
  for (bool again = st == kStatusOk; again && st == kStatusOk;) {
    again = false;
    for (const kwBBOList::Node* x = toAdd->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
      kwBBO* n = x->object;
      if (n->GetType() != BBO_TEXT_LINE || !Meets(n->Position(), b)) continue;
      if ((st = PartitionByGraphicLine(rule, *n, *left, *right)) != kStatusOk) break;
      if (left->Count() == 0 || right->Count() == 0) continue;
      if ((st = MakeSplitLines(*n, *left, *right, *toAdd)) != kStatusOk) break;
      // Taken off the list before it is deleted, so toAdd holds no dead line; the list has
      // changed, hence the fresh walk.
      DetachMember(*toAdd, *n);
      delete n;  // never on the blackboard
      again = true;
      break;
    }
  }
  FreeWorkList(left);
  FreeWorkList(right);
  return st;
}

Status kwRegionFormatterKS::FormatRegionLines(kwBBO& r) {
  region = &r;
  toDelete = NewWorkList();
  toAdd = NewWorkList();
  kwBBOList* rules = NewWorkList();
  Status st = toDelete && toAdd && rules ? kStatusOk : kStatusNoMemory;
  if (st == kStatusOk)
    EachMember(r.GetChildren(), [&](kwBBO* c) {
      if (c->GetType() == BBO_GRAPHIC_LINE && !rules->Add(*c)) st = kStatusNoMemory;
    });
  for (const kwBBOList::Node* x = st == kStatusOk ? rules->FirstNode() : kwBBOList::EndNode();
       x != kwBBOList::EndNode() && st == kStatusOk; x = x->forward[0])
    if (auto* g = dynamic_cast<kwGrLine*>(x->object)) st = SplitLinesAtGraphicLine(*g);
  if (st == kStatusOk) {
    const bool cut = toAdd->Count() > 0;
    // The old lines go before their halves come in, and both steps wait until all rules have been
    // applied.
    if ((st = TheBlackboard().DeleteChildren(*toDelete, &r)) == kStatusOk) {
      TheBlackboard().AddChildren(*toAdd, &r);
      // The halves of a cut line carry the old line's sort value: the region's
      // lines are numbered again so that each line has its own.
      if (cut) st = SortRegionLines(r);
    }
  }
  FreeWorkList(toDelete);
  FreeWorkList(toAdd);
  FreeWorkList(rules);
  toDelete = toAdd = nullptr;
  region = nullptr;
  return st;
}
