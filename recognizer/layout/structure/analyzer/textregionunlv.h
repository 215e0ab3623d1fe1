// PAGE_TEXT_REGION_UNLV (KS 4): the page's text regions replaced by upright
// rectangles on the working page, their columns widened to multiples of 8,
// numbered in reading order from 0; every overlap of two of them is then
// settled by the ink that lies in it.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
#include "recognizer/framework/status.h"

class kwPageBBO;
class kwRegion;

constexpr int32_t kTextRegionUNLVId = 4;

class kwTextRegionUNLVKS : public kwKS {
 public:
  explicit kwTextRegionUNLVKS(int32_t id = kTextRegionUNLVId) : kwKS(id) {}
  const char* GetClassName() const override { return "kwTextRegionUNLVKS_CLASS"; }
  // 9019 for an object that is not a page.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;
};

// The text regions rebuilt upright; the page's other children stay on it. 9011 when a region cannot be made.
Status RebuildUprightTextRegions(kwPageBBO& page);
Status ResolveTextRegionOverlaps(kwPageBBO& page);
// The overlap of the two regions' areas goes to one or the other, or is
// shared along the ink in it.
Status SplitRegionOverlap(kwRegion& s, kwRegion& o);
