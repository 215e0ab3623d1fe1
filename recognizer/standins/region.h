// Interim region of the layout analysis: a region blackboard object (types
// UNKNOWN_REGION to GRAPHIC_REGION) with the zone number a job zone gives it
// its area (made holding its one rectangle) and its region image, a counted reference to a page image that it gives
// back when it goes; its background colour (white unless given), its area
// in page pixels, and its place in document units as the layout analysis
// gives it: one rectangle for the region and one for each rectangle of the
// area, in the area's order.
#pragma once
#include <cstdint>

#include <ostream>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bboclassmem.h"
#include "recognizer/framework/pageimages.h"
#include "recognizer/standins/slope.h"

class kwRectSet;

class kwRegion : public kwBBO {
 public:
  // The area comes from the region's pool, holding its one rectangle; 9011 in ConstructionStatus when it cannot be made.
  kwRegion(int32_t type, const kwRect& position, int32_t listLevel = 0);
  // The image reference, the area and the rectangles go with the region.
  ~kwRegion() override;
  uint32_t GetClassId() const override { return kClassRegion; }
  kwBBOMemStats* GetMemStats() const override;
  // The BBO counters and the area's memory in "regionLocationData".
  void AccountMemoryOf(bool recurse) const override;
  // Zeroes the class's counters, "regionLocationData" and "baseLineEndPointsData".
  static void ResetMemStats();
  // "kwTextRegion", its four counters, "regionLocationData" and "baseLineEndPointsData".
  static void ReportMemoryUse(std::ostream& out);

  int16_t GetZoneNumber() const { return zoneNumber_; }
  void SetZoneNumber(int16_t number) { zoneNumber_ = number; }
  // A reference of its own to the image (a derived handle), the one it held
  // given back; none for handle 0 or below. The reference's status.
  Status SetRegionImage(kwImageHandle image);
  // The region's own reference, 0 when none.
  kwImageHandle GetRegionImage() const { return image_; }
  uint32_t GetBackgroundColor() const { return background_; }
  void SetBackgroundColor(uint32_t colour) { background_ = colour; }

  // The area; none only when it could not be made.
  kwRectSet* GetArea() const { return area_; }
  // A copy of the set from the region's pool: -100; 9011 (the old one stays).
  Status SetArea(const kwRectSet& area);
  const kwRect& GetLocationRect() const { return location_; }
  void SetLocationRect(const kwRect& rect) { location_ = rect; }
  // The rectangles of the area's members in document units, or none.
  const kwRect* GetLocationRects() const { return locations_; }
  int16_t GetLocationRectCount() const { return locationCount_; }
  // A copy of count rectangles (none for 0): -100; 9011 (the old ones stay).
  Status SetLocationRects(const kwRect* rects, int16_t count);
  // The handle of the region's image (its own reference), 0 when none.
  kwImageHandle GetBitmap() const { return image_; }
  // The slant of the region's lines; level until the layout analysis sets it.
  kwSlope& GetSlant() { return slant_; }

 private:
  kwSlope slant_;
  int16_t zoneNumber_ = -1;
  kwImageHandle image_ = 0;
  uint32_t background_ = 0xFFFFFF;
  kwRectSet* area_ = nullptr;
  kwRect location_;
  kwRect* locations_ = nullptr;
  int16_t locationCount_ = 0;
};
