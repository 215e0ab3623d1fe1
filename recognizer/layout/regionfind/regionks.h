// The two knowledge sources that divide a prepared page into regions:
// REGION_FINDER runs the region engine over the page's working raster and
// makes a region of every block (with the colour zones of the colour
// analysis); PAGE_TEXT_REGION makes one region of the whole page less a
// border, turning the page image first when asked.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
#include "recognizer/framework/rect.h"

class kwBBO;
class kwBBOList;
class kwPageBBO;

constexpr int32_t kRegionFinderKS = 2;
constexpr int32_t kPageTextRegionKS = 3;
constexpr int32_t kTextRegionRotateParam = 46;
constexpr int32_t kTextRegionBorderParam = 47;
constexpr int32_t kTextRegionTypeParam = 48;

class kwPageKS : public kwKS {
 public:
  kwPageKS() : kwKS(kRegionFinderKS) {}
  const char* GetClassName() const override { return "kwPageKS_CLASS"; }
  // A PAGE object's regions; 9019 for another object or a page without a
  // working raster (nothing changed).
  Status RunOnBBO(kwBBO* bbo) override;
  // Each object in order while the result is -100 or 9012; the last result.
  Status RunOnList(kwBBOList* list) override;
};

class kwTextRegionKS : public kwKS {
 public:
  kwTextRegionKS() : kwKS(kPageTextRegionKS) {}
  const char* GetClassName() const override { return "kwTextRegionKS_CLASS"; }
  Status SetParameter(int32_t parameterId, int32_t value) override;
  Status RunOnBBO(kwBBO* bbo) override;
  // Each object in order; the first result other than -100.
  Status RunOnList(kwBBOList* list) override;

  int32_t rotate = 0;
  int32_t border = 0;
  int32_t regionType = 3;
};

// REGION_FINDER's run on a page.
Status FindPageRegions(kwPageBBO* page);
// PAGE_TEXT_REGION's region rectangle for the page rectangle and border.
kwRect PageTextRect(const kwRect& page, int32_t border);
// One GRAPHIC_REGION left under the page, holding every one's area.
Status MergeGraphicRegions(kwBBO* page);
// REGION_FINDER (2) and PAGE_TEXT_REGION (3) in the factory's maker slots.
bool RegisterRegionKnowledgeSources();
