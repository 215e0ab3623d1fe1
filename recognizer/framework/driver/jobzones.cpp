// The job's zones under the page: kwPageBBO::AddJobZones, which reads the job
// information and therefore lives with the page driver.
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pageimages.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// A coordinate of the own image in the pixels of the bitmap the page reads.
int16_t InWorkingPixels(int16_t v, const kwJobInfo& job, bool across) {
  const int32_t own = across ? job.inputPage.imageInfo.xResolution : job.inputPage.imageInfo.yResolution;
  const int32_t read = across ? PageImageXRes(job.inputPage.bitmap) : PageImageYRes(job.inputPage.bitmap);
  if (own <= 0 || read <= 0 || own == read) return v;
  const int64_t scaled = (2 * int64_t{v} * read + own) / (2 * int64_t{own});
  return static_cast<int16_t>(scaled < 0 ? 0 : scaled > 32767 ? 32767 : scaled);
}

}  // namespace

Status kwPageBBO::AddJobZones(const kwJobInfo& job) {
  if (!job.zoneList) return kStatusOk;
  // The regions come from the page's pool for blackboard objects (the blackboard
  // pool when none is set), never from where the last allocation happened to go.
  Pool* pool = PoolGlobals().bboPool ? PoolGlobals().bboPool : PoolGlobals().bbPool;
  int16_t number = 0;
  for (const kwSkipList::Node* n = job.zoneList->FirstNode(); n != job.zoneList->EndNode(); n = n->forward[0]) {
    // Zones are in the pixels of the page's own image; the recognizer may
    // read a copy of it at other resolutions.
    const kwRect& given = static_cast<const kwRect&>(*n->object);
    const kwRect zone(InWorkingPixels(given.top, job, false), InWorkingPixels(given.bottom, job, false),
                      InWorkingPixels(given.left, job, true), InWorkingPixels(given.right, job, true));
    kwRegion* region = new (pool) kwRegion(BBO_TEXT_REGION, zone);
    if (!region) return kStatusNoMemory;
    Status s = TakeConstructionStatus();
    if (s == kStatusOk) s = region->SetRegionImage(job.inputPage.bitmap);
    // A page image that is no bitmap gives the region none; only memory fails the zones.
    if (s != kStatusOk && s != kStatusNoMemory) s = kStatusOk;
    if (s != kStatusOk) {
      delete region;
      return s;
    }
    region->SetZoneNumber(number++);
    if (!TheBlackboard().AddChild(region, this)) {
      delete region;
      return kStatusNoMemory;
    }
  }
  return kStatusOk;
}
