/*
 * Two knowledge sources here put region objects under a page. The page finder turns colour classes
 * into zones, runs the region engine on the black raster, converts each block it returns into a
 * region and finally merges the graphic ones. The text region source makes a single region from
 * the page rectangle, after turning the working image if asked to. The colour class lists are
 * global and are freed here, but only after both the zones and the engine have read them. An
 * object belongs to the page once AddChild succeeds; until then the code that made it must delete
 * it.
 */
#include "recognizer/layout/regionfind/regionks.h"

#include <algorithm>
#include <new>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/bitmaptransforms.h"
#include "recognizer/image/colorgeometry.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/pageprep/colour/colortypes.h"
#include "recognizer/layout/pageprep/orientation.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginedriver.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/pageturn.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/layout/pageprep/colour/coloranalysis.h"

namespace {

// Code that constructs an object also sets lastPool to this same pool just before, and the two
// must stay in step.
Pool* ObjectPool() { return PoolGlobals().bboPool ? PoolGlobals().bboPool : PoolGlobals().bbPool; }

// Each object of the list in order while keepGoing accepts the result.
template <class Run, class Keep>
Status RunEach(kwBBOList* list, Run run, Keep keepGoing) {
  // A null list counts as success with nothing run, like an empty one.
  if (!list) return kStatusOk;
  auto* it = new (PoolGlobals().ksPool) kwBBOListIterator(*list);
  if (!it) return kStatusNoMemory;
  Status result = kStatusOk;
  while (it->HasMore()) {
    kwBBO& object = it->NextBBO();
    // Each run overwrites the result, so a failure that keepGoing accepts is returned only when it
    // comes from the last object.
    result = run(&object);
    // Leaving by break rather than return lets the iterator be given back to its pool.
    if (!keepGoing(result)) break;
  }
  PoolDelete(it);
  return result;
}

// The zone's colour from a triple (the low byte of each component).
uint32_t ZoneColour(const ColorTriple& t) { return static_cast<uint32_t>(t.ToColorValue()) & 0xFFFFFF; }

// Both colours are stored on the zone; callers with a single colour pass it twice. The zone is
// built from the bounding box alone and then receives the full rectangle set, which the later
// steps read through GetLocation. Any failure deletes the zone, so a caller never has one to clean
// up.
Status AddZone(kwPageBBO* page, int32_t kind, const kwRectSet& area, uint32_t colour, uint32_t second) {
  PoolGlobals().lastPool = ObjectPool();
  auto* zone = new (ObjectPool()) kwZone(BBO_COLOR_ZONE, area.GetBoxRef());
  if (!zone) return kStatusNoMemory;
  zone->kind = kind;
  zone->colour = static_cast<int32_t>(colour);
  // The second colour of a two-colour class.
  zone->zoneValue = static_cast<int32_t>(second);
  const Status s = zone->SetLocation(area);
  if (s != kStatusOk) {
    delete zone;
    return s;
  }
  if (!TheBlackboard().AddChild(zone, page)) {
    delete zone;
    return kStatusNoMemory;
  }
  return kStatusOk;
}

// Two-colour classes become text zones, plain classes mono zones and ink classes picture zones.
// The first failure ends all three loops through their shared status.
Status MakeColorZones(kwPageBBO* page) {
  ColorAnalysisData& c = TheColorAnalysis();
  Status s = kStatusOk;
  for (const ColorCluster* k = c.twoColourClusters; k && s == kStatusOk; k = k->next)
    if (k->area) s = AddZone(page, kTextZone, *k->area, ZoneColour(k->first), ZoneColour(k->second));
  for (const ColorCluster* k = c.plainClusters; k && s == kStatusOk; k = k->next)
    if (k->area) s = AddZone(page, kMonoZone, *k->area, ZoneColour(k->first), ZoneColour(k->first));
  RegionEngineState& e = RegionEngine();
  for (ColorCluster* k = c.inkClusters; k && s == kStatusOk; k = k->next) {
    if (!k->area) continue;
    bool connected = true;
    // A single rectangle is connected by nature, and an area that already has a nextArea chain is
    // taken as split, so neither is tested. The split works on the cluster's own area, and the
    // engine is later handed these same lists.
    if (k->area->Count() > 1 && !k->area->nextArea) {
      if (AreaIsConnected(*k->area, &connected, &e.areaScratch, &e.areaScratchCapacity) != kStatusOk ||
          (!connected && AreaSplitConnected(k->area, &e.areaScratch, &e.areaScratchCapacity) != kStatusOk)) {
        s = kStatusNoMemory;
        // Only the loop is left here, because the scratch buffer still has to be freed below.
        break;
      }
    }
    for (const kwRectSet* part = k->area; part && s == kStatusOk; part = part->nextArea)
      s = AddZone(page, kPictureZone, *part, 0xFFFFFF, 0xFFFFFF);
  }
  FreeAreaScratch(&e.areaScratch, &e.areaScratchCapacity);
  return s;
}

// This frees the lists that FindPageRegions also holds in its local colours, so that copy must not
// be used afterwards.
void FreeColourClasses() {
  ColorAnalysisData& c = TheColorAnalysis();
  FreeColorClusterList(&c.twoColourClusters);
  FreeColorClusterList(&c.plainClusters);
  FreeColorClusterList(&c.inkClusters);
}

Status MakeMonoZoneBlocks(kwPageBBO* page) {
  if (!page->HasChildList()) return kStatusOk;
  // The zones first, so that the blocks attached meanwhile are not walked.
  for (const kwBBOList::Node* n = page->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    auto* zone = dynamic_cast<kwZone*>(n->object);
    // Blocks join the page's children while those children are being walked. This type test passes
    // over any that the walk reaches.
    if (!zone || zone->GetType() != BBO_COLOR_ZONE || zone->kind != kMonoZone || !zone->GetLocation()) continue;
    // Each rectangle of the zone becomes a block of its own in the zone's colour, so a zone of
    // three rectangles yields three blocks. Blocks attached before a failure stay on the page.
    for (int32_t i = 0; i < zone->GetLocation()->Count(); ++i) {
      PoolGlobals().lastPool = ObjectPool();
      kwGrBlock* block = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, *zone->GetLocation()->GetAt(i),
                                                   static_cast<int32_t>(zone->colour));
      if (!block) return kStatusNoMemory;
      if (!TheBlackboard().AddChild(block, page)) {
        delete block;
        return kStatusNoMemory;
      }
    }
  }
  return kStatusOk;
}

Status AttachRegion(kwPageBBO* page, const RegionInitRecord& record) {
  PoolGlobals().lastPool = ObjectPool();
  auto* region = new (ObjectPool()) kwRegion(record);
  if (!region) return kStatusNoMemory;
  // A constructor cannot return a status, so its outcome is fetched separately, right after
  // construction and before the region is attached.
  const Status s = TakeConstructionStatus();
  if (s != kStatusOk) {
    delete region;
    return s;
  }
  if (!TheBlackboard().AddChild(region, page)) {
    delete region;
    return kStatusNoMemory;
  }
  return kStatusOk;
}

// Unlike the mono zones, a picture zone gives one region for its whole rectangle set, however many
// rectangles it has.
Status MakePictureZoneRegions(kwPageBBO* page, BitmapHandle loaded) {
  if (!page->HasChildList()) return kStatusOk;
  for (const kwBBOList::Node* n = page->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    auto* zone = dynamic_cast<kwZone*>(n->object);
    if (!zone || zone->GetType() != BBO_COLOR_ZONE || zone->kind != kPictureZone || !zone->GetLocation()) continue;
    RegionInitRecord r;
    r.bboType = BBO_IMAGE_REGION;
    r.position = zone->GetLocation()->GetBox();
    r.kind = 6;
    r.confidence = 100;
    r.image = loaded;
    r.area = zone->GetLocation();
    r.slant = page->Slant();
    r.readingOrder = -1;
    const Status s = AttachRegion(page, r);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

// The text flag is tested first, so a text block of type 8 still becomes a text region. Whatever
// matches no test ends as an image region.
int32_t RegionTypeOf(const kwLayoutBlock& b) {
  if (b.isText) return BBO_TEXT_REGION;
  if (b.type == 8) return BBO_GRAPHIC_REGION;
  if (b.type == 2) return BBO_NOISE;
  return BBO_IMAGE_REGION;
}

void ReleaseRaster(kwPageBBO* page) { page->SetBlackRaster(nullptr); }

}  // namespace

// The first graphic region found absorbs the others: its box always grows, its area only if it has
// one. A region without an area contributes its box. With three graphic regions, the first remains
// and two are deleted.
Status MergeGraphicRegions(kwBBO* page) {
  if (!page->HasChildList()) return kStatusOk;
  kwBBOList collected(4);
  kwRegion* first = nullptr;
  Status s = kStatusOk;
  for (const kwBBOList::Node* n = page->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    auto* region = dynamic_cast<kwRegion*>(n->object);
    if (!region || region->GetType() != BBO_GRAPHIC_REGION) continue;
    if (!first) {
      first = region;
      continue;
    }
    first->Position().Include(region->Position());
    if (first->area)
      s = region->area ? first->area->UniteSet(*region->area) : first->area->UniteRect(region->Position());
    if (s != kStatusOk) break;
    // Absorbed regions are only noted here and deleted after the walk, since removing them now
    // would change the list under the loop.
    if (!collected.Add(*region)) {
      s = kStatusNoMemory;
      break;
    }
  }
  // This also runs after a failure, because the collected regions are already contained in the
  // first and would otherwise be present twice. The earlier status takes precedence over that of
  // the deletion.
  if (collected.FirstNode() != kwBBOList::EndNode()) {
    const Status d = TheBlackboard().DeleteChildren(collected, page);
    if (s == kStatusOk) s = d;
  }
  return s;
}

Status FindPageRegions(kwPageBBO* page) {
  kwPageRaster* raster = page->BlackRaster();
  // Without a working raster (page preparation did not run) there is
  // nothing to find regions in: the page is left as it is.
  if (!raster || !raster->black) return kStatusWrongObject;
  const BitmapHandle O = page->GetResolution(kScannedImage);
  BitmapHandle W = page->GetResolution(kWorkImage);
  // Without a working image both handles are equal, which the test further down uses to recognise
  // a colour page that has only its loaded image.
  if (W <= 0) W = O;
  kwBitmapInfo info;
  // If the image information cannot be read, the page is treated as not being in colour.
  const bool colourPage = BGetInfo(O, &info) == kStatusOk && info.depth != 1;
  ColorAnalysisData& c = TheColorAnalysis();
  EngineColourClasses colours{c.twoColourClusters, c.plainClusters, c.inkClusters};
  // The colour classes are read by the engine before their lists go.
  Status s = MakeColorZones(page);
  if (s != kStatusOk) {
    FreeColourClasses();
    return s;
  }
  if (colourPage) page->SetBackgroundColor(c.backgroundPacked);
  // This path never runs the engine. Only the colour zones yield objects, blocks from the mono
  // zones and regions from the picture zones, and the black raster stays with the page.
  if (colourPage && W == O) {
    FreeColourClasses();
    s = MakeMonoZoneBlocks(page);
    if (s == kStatusOk) s = MakePictureZoneRegions(page, O);
    return s;
  }
  kwLayoutBlock* blocks = nullptr;
  s = RunRegionEngine(raster, page->Slant(), &blocks, colours);
  // Freed before the status is tested, so that the error path releases the lists too.
  FreeColourClasses();
  if (s != kStatusOk) return s;
  if (page->Transform().noRotation == 0) {
    // The box of every block found, for the transform of a turned page.
    kwRect box(32767, 0, 32767, 0);
    // The starting values 32767 and 0 give way to the first real coordinates: blocks with tops 40
    // and 10 leave a top of 10.
    for (const kwLayoutBlock* b = blocks; b; b = b->next) {
      const kwRect& r = b->area->GetBoxRef();
      box.top = std::min(box.top, r.top);
      box.left = std::min(box.left, r.left);
      box.bottom = std::max(box.bottom, r.bottom);
      box.right = std::max(box.right, r.right);
    }
    page->Transform().FitToPage(box);
  }
  // The record points into the block for its area and baseline points, so the block has to live
  // until AttachRegion returns. Moving the head on before deleting keeps the list equal to the
  // blocks not yet converted, which is exactly what is destroyed on failure.
  while (blocks) {
    kwLayoutBlock* b = blocks;
    RegionInitRecord r;
    r.bboType = RegionTypeOf(*b);
    r.position = b->area->GetBox();
    r.kind = b->type;
    r.confidence = b->confidence;
    // On a colour page, pictures and noise refer to the loaded image, while text and type 8 use
    // the working one. On other pages all regions use the working image.
    r.image = colourPage && !b->isText && b->type != 8 ? O : W;
    r.area = b->area;
    r.vertical = b->vertical;
    r.slant = b->slant;
    r.textHeight = b->textHeight;
    r.baselineCount = b->baselineCount;
    r.baselinePoints = b->baselinePoints;
    r.linePitch = b->bandPitch;
    r.cutFlag = b->headGroupFlag;
    r.readingOrder = b->readingOrder;
    s = AttachRegion(page, r);
    blocks = b->next;
    b->next = nullptr;
    PoolDelete(b);
    if (s != kStatusOk) {
      DestroyBlockList(&blocks);
      return s;
    }
  }
  s = MergeGraphicRegions(page);
  if (s != kStatusOk) return s;
  // Reached only when everything succeeded; the error returns above leave the raster on the page.
  ReleaseRaster(page);
  return kStatusOk;
}

Status kwPageKS::RunOnBBO(kwBBO* bbo) {
  auto* page = dynamic_cast<kwPageBBO*>(bbo);
  if (!page || bbo->GetType() != BBO_PAGE) return kStatusWrongObject;
  return FindPageRegions(page);
}

// A bad argument on one page does not stop the others, but any other failure does, including the
// wrong-object status of a page without a raster.
Status kwPageKS::RunOnList(kwBBOList* list) {
  return RunEach(list, [this](kwBBO* b) { return RunOnBBO(b); },
                 [](Status s) { return s == kStatusOk || s == kStatusBadArgument; });
}

Status kwTextRegionKS::SetParameter(int32_t id, int32_t value) {
  switch (id) {
    case kTextRegionRotateParam:
      rotate = value;
      return kStatusOk;
    case kTextRegionBorderParam:
      // A negative border would make the region larger than the page.
      border = value < 0 ? 0 : value;
      return kStatusOk;
    case kTextRegionTypeParam:
      // The values 0 to 2 are offsets from BBO_TEXT_REGION. Others leave the type as it was and
      // still report success.
      if (value >= 0 && value <= 2) regionType = BBO_TEXT_REGION + value;
      return kStatusOk;
    default:
      return kwKS::SetParameter(id, value);
  }
}

// Each side is moved in by the border and cut down to a multiple of 8: a page top of 3 with border
// 10 gives 13, then 8, and a bottom of 1000 gives 990, then 984. Each direction is judged by
// itself. For a page from 0 to 20 with border 10 both sides become 8, so that direction keeps its
// full length.
kwRect PageTextRect(const kwRect& page, int32_t border) {
  kwRect r = page;
  const int16_t top = static_cast<int16_t>(((page.top + border) / 8) * 8);
  const int16_t left = static_cast<int16_t>(((page.left + border) / 8) * 8);
  const int16_t bottom = static_cast<int16_t>(((page.bottom - border) / 8) * 8);
  const int16_t right = static_cast<int16_t>(((page.right - border) / 8) * 8);
  if (top < bottom) {
    r.top = top;
    r.bottom = bottom;
  }
  if (left < right) {
    r.left = left;
    r.right = right;
  }
  return r;
}

namespace {

// The region comes back unattached, and the caller must attach or delete it. On failure the out
// pointer stays null.
Status NewPageRegion(kwPageBBO* page, int32_t type, const kwRect& rect, BitmapHandle image, kwRegion** out) {
  *out = nullptr;
  PoolGlobals().lastPool = ObjectPool();
  auto* region = new (ObjectPool()) kwRegion(type, rect);
  if (!region) return kStatusNoMemory;
  Status s = TakeConstructionStatus();
  if (s == kStatusOk) {
    s = region->SetRegionImage(image);
    // Only lack of memory counts as a failure here, so a page whose image cannot be set still gets
    // its region.
    if (s != kStatusNoMemory) s = kStatusOk;
  }
  if (s != kStatusOk) {
    delete region;
    return s;
  }
  (void)page;
  *out = region;
  return kStatusOk;
}

// Takes over the region in either case: after a failure it is already deleted and must not be
// touched.
Status Attach(kwPageBBO* page, kwRegion* region) {
  if (!TheBlackboard().AddChild(region, page)) {
    delete region;
    return kStatusNoMemory;
  }
  return kStatusOk;
}

}  // namespace

Status kwTextRegionKS::RunOnBBO(kwBBO* bbo) {
  auto* page = dynamic_cast<kwPageBBO*>(bbo);
  if (!page || bbo->GetType() != BBO_PAGE) return kStatusWrongObject;
  BitmapHandle W = page->GetResolution(kWorkImage);
  kwRect rect = PageTextRect(page->Position(), border);
  kwRegion* region = nullptr;
  // The orientation test reads text: it scores a text region whatever kind
  // is configured (an image region would fail it with 9019), and the
  // region this path makes is a text region anyway.
  Status s = NewPageRegion(page, rotate ? BBO_TEXT_REGION : regionType, rect, W, &region);
  if (s != kStatusOk) return s;
  if (!rotate) return Attach(page, region);

  OrientOptions options;
  // Without a current job the default options apply.
  if (const kwJobInfo* job = RecognitionJobGlobals().job) options.CopyFrom(job->orientOptions);
  int16_t code = kOrientNoResult;
  s = TestRegionOrientation(*region, options, &code);
  // This region served only as the subject of the test and was never attached. It goes before the
  // status is checked, so no return path leaks it.
  delete region;
  if (s != kStatusOk) return s;
  kwBitmapInfo before;
  // The size has to be read before the turn, because the page transform needs both the old and the
  // new one.
  if (s = BGetInfo(W, &before); s != kStatusOk) return s;
  BitmapHandle turned = 0;
  Status r = kStatusOk;
  if (code == kOrientTurn90)
    r = BRotate90(W, &turned);
  else if (code == kOrientTurn270)
    r = BRotate270(W, &turned);
  else if (code == kOrientHalfTurn)
    r = BRotate180(W);
  // A refused turn is tolerated: the block below is skipped, the transform stays unchanged and the
  // region is made on the image as it is.
  if (r != kStatusOk && r != kStatusBadArgument) return r;
  if (r == kStatusOk) {
    // Quarter turns deliver a new bitmap, whereas the half turn works on W itself and leaves
    // turned at 0.
    if (turned > 0) {
      page->SetResolution(turned, kWorkImage);
      W = page->GetResolution(kWorkImage);
    }
    kwBitmapInfo after;
    s = BGetInfo(W, &after);
    if (s != kStatusOk) return s;
    // The page transform learns the turn, so that what is found on the
    // turned image maps back to the image as it came in.
    TurnPageTransform(page->Transform(), code, before, after);
    // A quarter turn swaps the sides, 600 by 800 becoming 800 by 600, so the page position and the
    // text rectangle must be taken anew. A half turn keeps both.
    if (turned > 0) {
      page->Position() = after.rect;
      rect = PageTextRect(page->Position(), border);
    }
    UpdateJobStatus(W);
  }
  s = NewPageRegion(page, BBO_TEXT_REGION, rect, W, &region);
  if (s != kStatusOk) return s;
  return Attach(page, region);
}

// Stricter than the page finder's list run: a bad argument ends this one too.
Status kwTextRegionKS::RunOnList(kwBBOList* list) {
  return RunEach(list, [this](kwBBO* b) { return RunOnBBO(b); }, [](Status s) { return s == kStatusOk; });
}

namespace {

kwKS* MakeRegionFinder(int32_t, Pool* pool) { return new (pool) kwPageKS(); }
kwKS* MakePageTextRegion(int32_t, Pool* pool) { return new (pool) kwTextRegionKS(); }

}  // namespace

bool RegisterRegionKnowledgeSources() {
  // Both results are stored before they are combined, so a failed first registration does not keep
  // the second from being tried.
  const bool a = RegisterKSMaker(kRegionFinderKS, MakeRegionFinder);
  const bool b = RegisterKSMaker(kPageTextRegionKS, MakePageTextRegion);
  return a && b;
}
