// Text regions split at the bounds of shaded boxes (graphic blocks): runs of
// lines that lie in one box become text regions of their own, runs of lines
// that straddle box edges become image regions.
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// What a block test found: the value and tag of the block met.
struct BlockMark {
  // The default is what a mark holds until a block is met; an area that touches no block leaves
  // the mark as it was.
  int32_t value = kGrBlockGrey;
  int32_t tag = 0;
  bool operator==(const BlockMark&) const = default;
};

BlockMark MarkOf(const kwGrBlock& g) { return {g.GetData(), g.blockValue}; }

// Whether the area lies in one block: no block meets it (the mark stays), or
// blocks of one value and tag cover it whole (the mark takes them).
Status MatchBlock(const kwBBOList& blocks, const kwRectSet& area, bool* inOne, BlockMark* mark) {
  // A working copy from which each matching block is subtracted, so whatever is left at the end
  // lies outside them.
  kwRectSet rest(area, 4);
  if (TakeConstructionStatus() != kStatusOk) return kStatusNoMemory;
  *inOne = true;
  const kwGrBlock* first = nullptr;
  Status st = kStatusOk;
  for (const kwBBOList::Node* x = blocks.FirstNode(); x != kwBBOList::EndNode() && st == kStatusOk;
       x = x->forward[0]) {
    auto* g = dynamic_cast<kwGrBlock*>(x->object);
    // Blocks are tested against what is still uncovered, not the full area. A block lying wholly
    // over an already covered part is passed over, even if its mark differs, so list order
    // matters.
    if (!g || !rest.IntersectsRect(g->Position())) continue;
    if (!first) {
      first = g;
      *mark = MarkOf(*g);
    } else if (!(MarkOf(*g) == MarkOf(*first))) {
      *inOne = false;
      return kStatusOk;
    }
    st = rest.SubtractRect(g->Position());
  }
  if (st != kStatusOk) return st;
  // Partly covered means straddling an edge: an area 100 wide with a block over 60 of it leaves
  // 40. With no block met the answer stays true.
  if (first && rest.GetCount() > 0) *inOne = false;
  return kStatusOk;
}

Status MatchRect(const kwBBOList& blocks, const kwRect& r, bool* inOne, BlockMark* mark) {
  kwRectSet one(4);
  if (Status st = one.AddCopy(r); st != kStatusOk) return st;
  return MatchBlock(blocks, one, inOne, mark);
}

}  // namespace

// Splits each text region that is not in one block by peeling runs of children off its front. A
// run starting with a child in one block takes the following children of the same mark; a run
// starting with a straddling child takes further straddling ones. List changes wait until the walk
// is over, as it runs over textList itself.
Status kwPageStructureAnalyzerKS::RejectTextRegionsBounds() {
  kwBBOList* newTexts = NewWorkList();
  kwBBOList* split = NewWorkList();
  kwBBOList* group = NewWorkList();
  Status st = newTexts && split && group ? kStatusOk : kStatusNoMemory;
  int16_t newCount = 0;
  BlockMark stageMark;
  for (const kwBBOList::Node* x = st == kStatusOk ? textList->FirstNode() : kwBBOList::EndNode();
       x != kwBBOList::EndNode() && st == kStatusOk; x = x->forward[0]) {
    auto* r = dynamic_cast<kwRegion*>(x->object);
    if (!r || !r->GetArea()) continue;
    bool inOne = true;
    if ((st = MatchBlock(*graphicBlockList, *r->GetArea(), &inOne, &stageMark)) != kStatusOk) break;
    // inOne does not change inside the loop; it ends because each round moves at least the first
    // child away.
    while (!inOne && st == kStatusOk && r->GetChildren().Count() > 0) {
      EmptyWorkList(*group);
      kwBBO* first = r->GetChildren().ItemAt(0);
      kwRect box = first->Position();
      bool firstInOne = true;
      if ((st = MatchRect(*graphicBlockList, box, &firstInOne, &stageMark)) != kStatusOk) break;
      if (!group->Add(*first)) st = kStatusNoMemory;
      BlockMark groupMark;
      for (int32_t i = 1; i < r->GetChildren().Count() && st == kStatusOk; ++i) {
        kwBBO* m = r->GetChildren().ItemAt(i);
        bool mInOne = true;
        if ((st = MatchRect(*graphicBlockList, m->Position(), &mInOne, &groupMark)) != kStatusOk) break;
        const bool joins = firstInOne ? mInOne && groupMark == stageMark : !mInOne;
        if (!joins) break;
        box.Include(m->Position());
        if (!group->Add(*m)) st = kStatusNoMemory;
      }
      if (st != kStatusOk) break;
      const int32_t type = firstInOne ? BBO_TEXT_REGION : BBO_IMAGE_REGION;
      PoolGlobals().lastPool = EnginePool();
      auto* made = new (EnginePool()) kwRegion(type, box);
      if (!made || TakeConstructionStatus() != kStatusOk) {
        delete made;
        st = kStatusNoMemory;
        break;
      }
      if (type == BBO_TEXT_REGION) {
        made->foreColour = r->foreColour;
        made->backColour = r->backColour;
        made->SetRegionImage(r->GetRegionImage());
      }
      // Orders are shifted to make room: a region of order 5 split in three gives 5, 6 and 7, and
      // a following region of order 6 becomes 9.
      if (r->readingOrder >= 0) made->readingOrder = static_cast<int16_t>(r->readingOrder + newCount);
      ++newCount;
      // The box spanning the children may reach beyond the old region, so it is cut back to that
      // region's area.
      if ((st = made->GetArea()->IntersectSet(*r->GetArea())) != kStatusOk) {
        delete made;
        break;
      }
      if (!(type == BBO_TEXT_REGION ? newTexts : imageList)->Add(*made)) {
        delete made;
        st = kStatusNoMemory;
        break;
      }
      // Taking the group off the old region makes the next unassigned child item 0 for the
      // following round.
      TheBlackboard().RemoveChildren(*group, r);
      TheBlackboard().AddChildren(*group, made);
      TheBlackboard().AddChild(made, page);
    }
    if (st != kStatusOk) break;
    // Only regions left without children are dropped, including straddling ones that had none to
    // begin with.
    if (!inOne && r->GetChildren().Count() == 0 && !split->Add(*r)) st = kStatusNoMemory;
    if (newCount > 0 && r->readingOrder >= 0) r->readingOrder = static_cast<int16_t>(r->readingOrder + newCount);
  }
  if (st == kStatusOk) {
    // The emptied regions leave textList before they are deleted, so that it keeps no pointers to
    // dead objects.
    EachMember(*split, [&](kwBBO* r) { DetachMember(*textList, *r); });
    st = TheBlackboard().DeleteChildren(*split, page);
  }
  if (st == kStatusOk && newCount > 0) {
    // Reading orders moved: the page's children and textList, kept by them, are ordered again.
    st = ResortChildList(*page);
    EmptyWorkList(*group);
    EachMember(*textList, [&](kwBBO* r) {
      if (!group->Add(*r)) st = kStatusNoMemory;
    });
    if (st == kStatusOk) {
      EmptyWorkList(*textList);
      EachMember(*group, [&](kwBBO* r) { textList->Add(*r); });
    }
    // New text regions join only now, so the walk above does not meet and test them again.
    EachMember(*newTexts, [&](kwBBO* r) {
      if (st == kStatusOk && !textList->Add(*r)) st = kStatusNoMemory;
    });
  }
  FreeWorkList(newTexts);
  FreeWorkList(split);
  FreeWorkList(group);
  return st;
}
