// Pictures tidied late in the page run: the page's image regions replaced by
// fewer, larger ones over the united picture ground kept clear of text, and
// the parts of graphic blocks that pictures cover cut out of them.
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/page.h"
#include "recognizer/layout/structure/analyzer/imageareas.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/psmake.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/objects/region.h"

// Works out the new picture areas completely before touching the page. The united picture ground
// is split into connected parts, near parts are merged, and each link of the resulting nextArea
// chain is filled against the text area. A failure up to that point leaves the page and imageList
// as they were. Whichever step fails, the caller gets kStatusNoMemory.
Status kwPageStructureAnalyzerKS::ConsolidateImages() {
  kwRectSet* text = NewArea(false);
  kwRectSet* pictures = NewArea(false);
  Status st = text && pictures ? kStatusOk : kStatusNoMemory;
  if (st == kStatusOk && UniteAreas(*textList, imageList, *text) != kStatusOk) st = kStatusNoMemory;
  if (st == kStatusOk && UniteAreas(*imageList, nullptr, *pictures) != kStatusOk) st = kStatusNoMemory;
  if (st == kStatusOk) {
    pictures->SetInclusive(true);
    if (SplitConnectedParts(*pictures) != kStatusOk || MergeNearParts(*pictures, *text) != kStatusOk)
      st = kStatusNoMemory;
  }
  for (kwRectSet* part = st == kStatusOk ? pictures : nullptr; part && st == kStatusOk; part = part->nextArea)
    st = FillDenseSet(*part, *text, *pictures);
  // From here the old regions go, so this has to wait until the new areas stand. The list is
  // emptied even when the deletion reports a failure, so that it keeps no pointer to a deleted
  // region.
  if (st == kStatusOk) {
    if (TheBlackboard().DeleteChildren(*imageList, page) != kStatusOk) st = kStatusNoMemory;
    EmptyWorkList(*imageList);
  }
  for (kwRectSet* part = st == kStatusOk ? pictures : nullptr; part && st == kStatusOk; part = part->nextArea) {
    // A link without rectangles makes no region.
    if (part->GetCount() == 0) continue;
    // The parts were built with the inclusive setting made above; it is taken back and the set
    // recomputed before GetBox() is read for the region.
    part->SetInclusive(false);
    part->Recompute();
    kwRegion* made = nullptr;
    if (CreateRegion(part, part->GetBox(), nullptr, &made, pageImage, BBO_IMAGE_REGION) != kStatusOk || !made) {
      st = kStatusNoMemory;
      break;
    }
    if (!TheBlackboard().AddChild(made, page) || !imageList->Add(*made)) st = kStatusNoMemory;
  }
  AreaDeleteChain(&text);
  AreaDeleteChain(&pictures);
  return st;
}

// Works in two phases: the loop only collects blocks to remove and blocks to add, so
// graphicBlockList is not changed while it is walked, and both lists are applied at the end.
Status kwPageStructureAnalyzerKS::TrimGraphicBlocks() {
  kwRectSet* pictures = NewArea(false);
  kwBBOList* removed = NewWorkList();
  kwBBOList* added = NewWorkList();
  Status st = pictures && removed && added ? kStatusOk : kStatusNoMemory;
  if (st == kStatusOk && UniteAreas(*imageList, nullptr, *pictures) != kStatusOk) st = kStatusNoMemory;
  for (const kwBBOList::Node* x = st == kStatusOk ? graphicBlockList->FirstNode() : kwBBOList::EndNode();
       x != kwBBOList::EndNode() && st == kStatusOk; x = x->forward[0]) {
    auto* g = dynamic_cast<kwGrBlock*>(x->object);
    if (!g) continue;
    kwRectSet left(4);
    if (left.AddCopy(g->Position()) != kStatusOk || left.SubtractSet(*pictures) != kStatusOk) {
      st = kStatusNoMemory;
      break;
    }
    // The count of rectangles left decides: one with the block's own edges means no picture
    // touched it, and it stays the same object. None means it is wholly covered and goes without a
    // replacement; otherwise each remaining rectangle becomes a block with the same data and
    // blockValue.
    const int32_t n = left.GetCount();
    if (n == 1 && left.GetAt(0)->SameEdges(g->Position())) continue;
    if (!removed->Add(*g)) st = kStatusNoMemory;
    for (int32_t i = 0; i < n && st == kStatusOk; ++i) {
      PoolGlobals().lastPool = EnginePool();
      kwGrBlock* part = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, *left.GetAt(i), g->GetData());
      if (!part) {
        st = kStatusNoMemory;
        break;
      }
      part->blockValue = g->blockValue;
      if (!added->Add(*part)) {
        // The clean-up at the end reaches only members of added, so a block that did not get in is
        // deleted here.
        delete part;
        st = kStatusNoMemory;
      }
    }
  }
  if (st == kStatusOk) {
    EachMember(*removed, [&](kwBBO* g) {
      DetachChild(*g, *page);
      DetachMember(*graphicBlockList, *g);
    });
    EachMember(*added, [&](kwBBO* g) {
      TheBlackboard().AddChild(g, page);
      graphicBlockList->Add(*g);
    });
  } else if (added) {
    // Nothing changes on a failure: the blocks made so far go again.
    EachMember(*added, [&](kwBBO* g) { delete g; });
  }
  AreaDeleteChain(&pictures);
  FreeWorkList(removed);
  FreeWorkList(added);
  return st;
}
