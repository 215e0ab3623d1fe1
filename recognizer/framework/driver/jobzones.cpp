// The job's zones under the page: kwPageBBO::AddJobZones, which reads the job
// information and therefore lives with the page driver.
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/page.h"
#include "recognizer/layout/structure/objects/region.h"

Status kwPageBBO::AddJobZones(const kwJobInfo& job) {
  if (!job.zoneList) return kStatusOk;
  // The regions come from the page's pool for blackboard objects (the blackboard
  // pool when none is set), never from where the last allocation happened to go.
  Pool* pool = PoolGlobals().bboPool ? PoolGlobals().bboPool : PoolGlobals().bbPool;
  int16_t number = 0;
  for (const kwSkipList::Node* n = job.zoneList->FirstNode(); n != job.zoneList->EndNode(); n = n->forward[0]) {
    const kwRect& zone = static_cast<const kwRect&>(*n->object);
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
