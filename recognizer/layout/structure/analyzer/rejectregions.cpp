// Text regions that are not text: judged by their recognition quality, and
// small ones also by their shape, their place on the page and their
// neighbours; rejected regions become image regions with their children.
#include "recognizer/framework/page.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/objects/region.h"

// The verdict of the quality rules alone (large regions and rule a of small
// ones): 1 reject, 0 keep, -1 the shape and neighbour rules decide.
int32_t RejectRegionByQuality(int16_t threshold, int16_t badWordLimit, int16_t charBad, int16_t charWeight,
                              int16_t wordBad, int16_t wordWeight, bool noMetrics) {
  // Regions without character or word points, or with over 90 percent bad characters, go whatever
  // their size.
  if (charWeight == 0 || wordWeight == 0 || int32_t{charWeight} * 9 < int32_t{charBad} * 10) return 1;
  if (charWeight >= 30) {
    // Both limits are percentages. With a threshold of 40, 41 bad of 100 rejects (4000 < 4100). A
    // long region without metrics is held to half of that: at weight 500 the limit is 20 percent,
    // and 101 bad rejects.
    if (charWeight > 450 && noMetrics) threshold = static_cast<int16_t>(threshold >> 1);
    if (int32_t{threshold} * charWeight < int32_t{charBad} * 100) return 1;
    return int32_t{badWordLimit} * wordWeight >= int32_t{wordBad} * 100 ? 0 : 1;
  }
  const int32_t bad = int32_t{wordBad} + charBad, total = int32_t{wordWeight} + charWeight;
  // A small region is never kept on quality alone: up to half bad gives -1.
  if (bad * 2 > total) return 1;
  return -1;
}

// Quality decides first, then shape, then neighbours. The list others holds the regions not
// rejected so far, so a region rejected early is no neighbour to later ones and the order of
// textList affects the result.
Status kwPageStructureAnalyzerKS::RejectBadTextRegions() {
  kwBBOList* others = NewWorkList();
  kwBBOList* rejected = NewWorkList();
  if (!others || !rejected) {
    FreeWorkList(others);
    FreeWorkList(rejected);
    return kStatusNoMemory;
  }
  EachMember(*textList, [&](kwBBO* r) { others->Add(*r); });
  const kwRect& pg = page->Position();
  const int32_t pageWidth = pg.right - pg.left;
  EachMember(*textList, [&](kwBBO* o) {
    auto* region = dynamic_cast<kwRegion*>(o);
    if (!region) return;
    int16_t cb = 0, cw = 0, wb = 0, ww = 0;
    CountQualityPoints(*o, &cb, &cw, &wb, &ww);
    const bool noMetrics = region->capHeight < 0 && region->xHeight < 0 && region->eWidth < 0;
    int32_t verdict = RejectRegionByQuality(badRegionThreshold, badWordLimit, cb, cw, wb, ww, noMetrics);
    if (verdict == 1) {
      DetachMember(*others, *o);
      rejected->Add(*o);
      return;
    }
    if (verdict == 0) return;
    kwRect box(32767, 0, 32767, 0);
    EachMember(o->GetChildren(), [&](kwBBO* l) {
      const kwRect& p = l->Position();
      if (p.top < box.top) box.top = p.top;
      if (p.left < box.left) box.left = p.left;
      if (p.bottom > box.bottom) box.bottom = p.bottom;
      if (p.right > box.right) box.right = p.right;
    });
    const int32_t H = box.bottom - box.top, W = box.right - box.left;
    const int32_t bad = int32_t{wb} + cb, total = int32_t{ww} + cw;
    auto reject = [&] {
      DetachMember(*others, *o);
      rejected->Add(*o);
    };
    const bool nearEdge = box.left - pg.left < xResolution / 50 || box.top - pg.top < yResolution / 50 ||
                          pg.right - box.right < xResolution / 50 || pg.bottom - box.bottom < yResolution / 50;
    if (nearEdge && cw == 3 && (W < 10 || H < 10 || (W < 20 && W * 5 < H))) return reject();
    // At a resolution of 300, a strip 20 wide goes when it is over 160 high. The next rule allows
    // up to 49 wide and a ratio of 4, but asks for over 40 percent bad points as well.
    if (xResolution / 10 > W && W * 8 < H) return reject();
    if (xResolution / 6 > W && W * 4 < H && bad * 5 > total * 2) return reject();
    // Under 30 percent bad keeps the region before its neighbours are asked: 5 of 20 gives 60 >
    // 50.
    if (total * 3 > bad * 10) return;
    // Taken out for the searches below, or the region could be found as its own neighbour; it is
    // put back at the end if it stays.
    DetachMember(*others, *o);
    int16_t vgap = 32767, hgap = 32767, gap = 32767, igap = 32767;
    kwBBO* above = NearestVertically(*others, box, &vgap);
    if (!above) return reject();
    if (W * 5 < H && int32_t{cw} * 7 < int32_t{cb} * 10) return reject();
    kwBBO* side = NearestHorizontally(*others, box, &hgap);
    if (!side && pageWidth * 2 > W * 5) return reject();
    kwBBO* near = NearestByGap(*others, box, &gap);
    if (!near) return reject();
    // Isolated in both directions: for a box 20 high and 60 wide the nearest gap must exceed 100,
    // the sideways one 600 and the vertical one 200. A very long box is excused the gap along one
    // direction.
    if ((H < W ? H : W) * 5 < gap && (hgap > W * 10 || H * 10 < W) && (vgap > H * 10 || W * 10 < H))
      return reject();
    kwBBO* image = NearestByGap(*imageList, box, &igap);
    // A picture more than ten times nearer than any text tips the balance only when the bad
    // characters also exceed the threshold.
    if (image && int32_t{igap} * 10 < gap && int32_t{badRegionThreshold} * cw < int32_t{cb} * 100) return reject();
    others->Add(*o);
  });
  // The lists are changed only now, because the walk above runs over textList.
  EachMember(*rejected, [&](kwBBO* r) {
    DetachMember(*textList, *r);
    r->SetType(BBO_IMAGE_REGION);
    imageList->Add(*r);
  });
  FreeWorkList(others);
  FreeWorkList(rejected);
  return kStatusOk;
}
