// Interim region of the layout analysis: a region blackboard object (types
// UNKNOWN_REGION to GRAPHIC_REGION) with the zone number a job zone gives it,
// its area (made holding its one rectangle) and its region image, a counted
// reference to a page image that it gives back when it goes.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/pageimages.h"
#include "recognizer/standins/slope.h"

class kwRectSet;

class kwRegion : public kwBBO {
 public:
  // The area comes from the pool of the last allocation (the region's own); 9011 in ConstructionStatus when it cannot be made.
  kwRegion(int32_t type, const kwRect& position, int32_t listLevel = 0);
  ~kwRegion() override;
  uint32_t GetClassId() const override { return kClassRegion; }

  int16_t GetZoneNumber() const { return zoneNumber_; }
  void SetZoneNumber(int16_t number) { zoneNumber_ = number; }
  // A reference of its own to the image (a derived handle), the one it held
  // given back; none for handle 0 or below. The reference's status.
  Status SetRegionImage(kwImageHandle image);
  // The region's own reference, 0 when none.
  kwImageHandle GetRegionImage() const { return image_; }
  // The handle of the region's image (its own reference), 0 when none.
  kwImageHandle GetBitmap() const { return image_; }
  // The region's area; none only when it could not be made.
  kwRectSet* GetArea() const { return area_; }
  uint32_t GetBackgroundColor() const { return 0xFFFFFF; }
  // The slant of the region's lines; level until the layout analysis sets it.
  kwSlope& GetSlant() { return slant_; }

 private:
  kwSlope slant_;
  int16_t zoneNumber_ = -1;
  kwImageHandle image_ = 0;
  kwRectSet* area_ = nullptr;
};
