// The page object, root of every page's tree on the blackboard, with its
// scanned and work images, their resolution, the position transform and the
// working rasters of page preparation; and the zone object, an area of the
// page with a kind and a colour.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bboclassmem.h"
#include "recognizer/framework/pageimages.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/postransform.h"
#include "recognizer/layout/structure/objects/slope.h"

class kwPageRaster;
class kwJobInfo;

// The image selectors of GetResolution and SetResolution.
constexpr int32_t kScannedImage = 0;
constexpr int32_t kWorkImage = 1;
constexpr int32_t kWhite = 0xFFFFFF;

class kwPageBBO : public kwBBO {
 public:
  kwPageBBO(int32_t type, const kwRect& position);
  // The images the image maker made for the page, both rasters, and the work
  // image when it is set and not the scanned image, go with the page.
  ~kwPageBBO() override;
  uint32_t GetClassId() const override { return kClassPage; }
  const char* GetClassName() const override { return "kwPage_CLASS"; }
  // "Parent: toplevel", then the base print.
  void PrintOn(std::ostream& out) const override;
  void PrintDetails(std::ostream& out) const override;
  kwBBOMemStats* GetMemStats() const override;
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override;

  // Which 1 with a work image: the work image; otherwise the scanned image.
  kwImageHandle GetResolution(int32_t which) const;
  // The handle becomes the work image (1) or the scanned image (0); the
  // resolutions are taken from it.
  void SetResolution(kwImageHandle image, int32_t which);
  int32_t GetBackgroundColor() const { return backgroundColour_; }
  void SetBackgroundColor(int32_t colour) { backgroundColour_ = colour; }
  // A TEXT_REGION per zone of the job, in the zone list's order, numbered
  // from 0, each with its own reference to the job's page image, under the
  // page: -100; 9011 when one cannot be made (those made stay). Defined with
  // the page driver (recdriver), which knows the job information.
  Status AddJobZones(const kwJobInfo& job);

  int16_t XResolution() const { return xResolution_; }
  int16_t YResolution() const { return yResolution_; }
  kwPosTransform& Transform() { return transform_; }
  const kwPosTransform& Transform() const { return transform_; }
  kwSlope& Slant() { return slant_; }
  // The rasters are owned: a raster given replaces (and frees) the one there.
  kwPageRaster* BlackRaster() const { return blackRaster_; }
  kwPageRaster* ColourRaster() const { return colourRaster_; }
  void SetBlackRaster(kwPageRaster* raster);
  void SetColourRaster(kwPageRaster* raster);
  kwRect& Area() { return area_; }
  // Set by page preparation for a page binarized from a grey image.
  bool IsGreyPage() const { return greyPage_; }
  void SetGreyPage(bool grey) { greyPage_ = grey; }

  // The page's box on the page as scanned, in 1/1200 inch (the layout
  // analysis's output coordinates).
  kwRect outputBox;

  // Page preparation's own values.
  void* prepPointer = nullptr;
  int32_t prepValue = 0;
  uint8_t prepFlag = 0;
  int16_t prepShort = 0;
  // 1 once the font segregator has placed the page's words in fonts.
  int16_t fontSegDone = 0;

 private:
  kwPosTransform transform_;
  kwPageRaster* blackRaster_ = nullptr;
  kwPageRaster* colourRaster_ = nullptr;
  kwSlope slant_;
  kwImageHandle image_ = -1;
  kwImageHandle workImage_ = -1;
  int32_t backgroundColour_ = kWhite;
  int16_t xResolution_ = 0;
  int16_t yResolution_ = 0;
  kwRect area_;
  bool greyPage_ = false;
};

// Zone kinds.
constexpr int32_t kTextZone = 0;
constexpr int32_t kMonoZone = 1;
constexpr int32_t kPictureZone = 2;

class kwZone : public kwBBO {
 public:
  kwZone(int32_t type, const kwRect& position) : kwBBO(type, position) {}
  ~kwZone() override;
  uint32_t GetClassId() const override { return kClassZone; }
  const char* GetClassName() const override { return "kwZone_CLASS"; }
  // The kind text and the rectangle (not the base print).
  void PrintOn(std::ostream& out) const override;
  void PrintDetails(std::ostream& out) const override;
  kwBBOMemStats* GetMemStats() const override;
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override;

  // A copy of the set (the zone keeps its own, from the BBO pool): -100, 9011 (the old one stays).
  Status SetLocation(const kwRectSet& location);
  kwRectSet* GetLocation() const { return location_; }
  // "TEXT_ZONE ", "MONO_ZONE " or "PICTURE_ZONE ".
  const char* KindText() const;

  int32_t kind = kPictureZone;
  int32_t colour = kWhite;
  int32_t zoneValue = 0;

 private:
  kwRectSet* location_ = nullptr;
};

// The line of 64 "-" and a line end that ends a details print.
void PrintDetailsRule(std::ostream& out);

// The memory record of the page class ("kwPageBBO").
kwBBOClassMemStats& PageMemStats();
