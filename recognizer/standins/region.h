// Interim region of the layout analysis: a region blackboard object (types
// UNKNOWN_REGION to GRAPHIC_REGION) with the zone number a job zone gives it
// and its region image, a counted reference to a page image that it gives
// back when it goes.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/pageimages.h"

class kwRegion : public kwBBO {
 public:
  kwRegion(int32_t type, const kwRect& position, int32_t listLevel = 0) : kwBBO(type, position, listLevel) {}
  ~kwRegion() override;
  uint32_t GetClassId() const override { return kClassRegion; }

  int16_t GetZoneNumber() const { return zoneNumber_; }
  void SetZoneNumber(int16_t number) { zoneNumber_ = number; }
  // A reference of its own to the image (a derived handle), the one it held
  // given back; none for handle 0 or below. The reference's status.
  Status SetRegionImage(kwImageHandle image);
  // The region's own reference, 0 when none.
  kwImageHandle GetRegionImage() const { return image_; }
  uint32_t GetBackgroundColor() const { return 0xFFFFFF; }

 private:
  int16_t zoneNumber_ = -1;
  kwImageHandle image_ = 0;
};
