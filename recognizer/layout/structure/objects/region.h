// The region object: the blackboard object of a page region (types
// UNKNOWN_REGION to GRAPHIC_REGION) with the ground it covers (its area),
// a counted reference to the page image it was found on, its colours, the
// slant and baselines of its lines, its place in the reading order, the
// means of its lines, the layout kind it was classified as with each
// kind's percentage, and its place in output coordinates.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/pageimages.h"
#include "recognizer/framework/rect.h"
#include "recognizer/layout/structure/objects/slope.h"

class kwRectSet;
class kwStatCounter;

// What a finished layout block hands to the region made from it.
struct RegionInitRecord {
  int32_t bboType = BBO_TEXT_REGION;
  kwRect position;
  int32_t kind = 0;
  int16_t confidence = 100;
  kwImageHandle image = 0;
  // Copied; null means an area of the position alone.
  const kwRectSet* area = nullptr;
  int32_t vertical = 0;
  kwSlope slant;
  int16_t textHeight = 0;
  int16_t baselineCount = 0;
  int16_t linePitch = 0;
  uint8_t cutFlag = 0;
  // 2 x baselineCount points, copied.
  const kwPoint* baselinePoints = nullptr;
  int16_t readingOrder = -1;
};

// Bits of a region's flags.
constexpr int16_t kRegionTextKind = 1;
constexpr int16_t kRegionLeftAligned = 2;
constexpr int16_t kRegionRightAligned = 4;
constexpr int16_t kRegionFirstLineIndented = 16;
// Layout kinds, one percentage each.
constexpr int32_t kRegionKindCount = 12;

class kwRegion : public kwBBO {
 public:
  // A region of the rectangle: kind 3 for TEXT_REGION, else 0; the area
  // holds the rectangle (from the region's pool). 9011 in
  // ConstructionStatus when the area cannot be made.
  kwRegion(int32_t type, const kwRect& position, int32_t listLevel = 10);
  // A region from a finished layout block's record: the area and the
  // baseline points are copied, the image referenced. When a copy cannot be
  // made the failure is recorded as 9011 (also in ConstructionStatus) and
  // construction stops; such a region can still be destroyed.
  explicit kwRegion(const RegionInitRecord& record);
  // The image reference, the area, the points and the rectangles go with it.
  ~kwRegion() override;
  uint32_t GetClassId() const override { return kClassRegion; }
  const char* GetClassName() const override { return "kwRegion_CLASS"; }
  // "Parent: Page", a line break, then the blackboard object's dump.
  void PrintOn(std::ostream& out) const override;
  // Regions with a reading order first, by it; then by position; then by
  // serial number.
  bool IsLessThan(const kwObject& other) const override;
  void PrintDetails(std::ostream&) const override {}
  kwBBOMemStats* GetMemStats() const override;
  // The object's memory as for every blackboard object, its area's under
  // "regionLocationData" and 16 bytes a baseline under
  // "baseLineEndPointsData".
  void AccountMemoryOf(bool recurse) const override;
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override;
  static void ResetMemStats();
  // "kwTextRegion", the four base counters and the two of the region.
  static void ReportMemoryUse(std::ostream& out);
  static kwStatCounter& LocationCounter();
  static kwStatCounter& BaselineCounter();

  uint32_t GetForegroundColor() const { return foreColour; }
  uint32_t GetBackgroundColor() const { return backColour; }
  void SetBackgroundColor(uint32_t colour) { backColour = colour; }
  // The kind into *out; flag bit 0 set or cleared from it, and returned.
  int32_t GetKind(int32_t* out);
  int16_t GetKindPercent() const;
  int32_t GetVertical() const { return vertical; }
  void CopySlant(kwSlope* out) const { *out = slant; }
  // The slant of the region's lines; level until the layout analysis sets it.
  kwSlope& GetSlant() { return slant; }
  int16_t GetTextHeight() const { return textHeight; }
  int16_t GetBaselineCount() const { return baselineCount; }
  int16_t GetCapHeight() const { return capHeight; }
  int16_t GetXHeight() const { return xHeight; }
  int16_t GetEWidth() const { return eWidth; }

  int16_t GetZoneNumber() const { return zoneNumber_; }
  void SetZoneNumber(int16_t number) { zoneNumber_ = number; }
  // A reference of its own to the image (a derived handle), the one it held
  // given back; none for handle 0 or below. The reference's status.
  Status SetRegionImage(kwImageHandle handle);
  kwImageHandle GetRegionImage() const { return image; }
  // The handle of the region's image (its own reference), 0 when none.
  kwImageHandle GetBitmap() const { return image; }

  // The area (the region keeps it); none only when it could not be made.
  kwRectSet* GetArea() const { return area; }
  // A copy of the set from the region's pool: -100; 9011 (the old one stays).
  Status SetArea(const kwRectSet& source);
  // The region's box in output coordinates.
  const kwRect& GetLocationRect() const { return outputBox; }
  void SetLocationRect(const kwRect& rect) { outputBox = rect; }
  // The area's rectangles in output coordinates, or none.
  const kwRect* GetLocationRects() const { return outputRects; }
  int16_t GetLocationRectCount() const { return outputRectCount; }
  // A copy of count rectangles (none for 0): -100; 9011 (the old ones stay).
  Status SetLocationRects(const kwRect* rects, int16_t count);

  kwRect* outputRects = nullptr;
  int16_t outputRectCount = 0;
  int16_t linePitch = 0;
  uint8_t cutFlag = 0;
  kwPoint* baselinePoints = nullptr;
  uint32_t foreColour = 0;
  uint32_t backColour = 0xFFFFFF;
  int32_t kind = 0;
  int16_t confidence = 100;
  int16_t flags = 0;
  kwImageHandle image = 0;
  int16_t readingOrder = -1;
  kwRectSet* area = nullptr;
  int32_t vertical = 0;
  kwSlope slant;
  int16_t textHeight = 0;
  int16_t capHeight = -1;
  int16_t descender = -1;
  int16_t xHeight = -1;
  int16_t eWidth = -1;
  kwRect outputBox;
  int16_t baselineCount = 0;
  int16_t italicness = -999;
  int16_t kindPercent[kRegionKindCount] = {0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

 private:
  void SetTextBit();
  int16_t zoneNumber_ = -1;
};
