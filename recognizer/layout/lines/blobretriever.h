// BLOB_RETRIEVER: the blobs of a PAGE, TEXT_REGION or GRAPHIC_REGION placed
// under the text line they fit (bridging neighbours), under a new graphic
// line when they are tall strokes on one, under a text line of their own,
// or in an image region; image regions grow over what lies on them and
// come back as one IMAGE_REGION per group (imageconsolidate.cpp).
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
#include "recognizer/framework/rect.h"

class kwBBO;
class kwBBOList;
class kwRectSet;
class kwRegion;
class kwTextLine;

constexpr int32_t kBlobRetrieverId = 8;

struct BlobWorkNode {
  kwBBO* blob;
  uint8_t unassigned;
  int16_t left, top, right, bottom;
  BlobWorkNode* next;
};

struct LineWorkNode {
  kwTextLine* line;
  uint8_t active;
  uint8_t overlapMark;
  int16_t left, top, right, bottom;
  int16_t height, half;
  LineWorkNode* next;
};

class kwBlobRetrieverKS : public kwKS {
 public:
  kwBlobRetrieverKS();
  ~kwBlobRetrieverKS() override;
  // Retrieve on a PAGE, TEXT_REGION or GRAPHIC_REGION; -100 and nothing done for others.
  Status RunOnBBO(kwBBO* bbo) override;
  // Each in order; the first failure ends the run.
  Status RunOnList(kwBBOList* list) override;

  // Whether the blob fits the line's band; may set the band mark.
  bool BlobFitsLine(const BlobWorkNode& b, const LineWorkNode& l, uint8_t* bandMark) const;
  // Whether the candidate line is to replace the best one for the blob.
  bool PreferLine(const BlobWorkNode& b, const LineWorkNode& c, const LineWorkNode& t) const;
  // Whether new line a comes before the listed line b.
  bool LineBefore(const LineWorkNode& a, const LineWorkNode& b) const;
  void SetResolution(uint16_t x, uint16_t y);
  // Whether the line is to go into the image area (sets its overlap mark).
  bool LineJoinsImage(const kwRectSet& area, LineWorkNode& l) const;
  // Whether a graphic line may go into an image.
  bool GraphicLineJoinsImage(const kwBBO& graphicLine) const;
  // Cuts out of the target the free space around the rectangle up to the image area.
  static Status ClearAroundRect(kwRectSet& target, const kwRectSet& image, const kwRect& r);

 private:
  Status Retrieve(kwBBO* object);
  Status CollectChildren(kwBBO* object);
  Status AssignBlobsToLines(kwBBO* object);
  Status PromoteLargeBlobs(kwBBO* object);
  Status ConsolidateImageRegions(kwBBO* object);
  Status CommitResults(kwBBO* object);
  Status SplitLineAtImage(const kwRect& box, LineWorkNode* l);
  Status MergeLineNodes(LineWorkNode* t, LineWorkNode* n);
  void InsertLineNode(LineWorkNode* n);
  // After a failure: what was taken out goes back under the object.
  void PutBack(kwBBO* object);
  void FreeWork();
  bool AddPending(kwRegion* region);

  int16_t blobCount_ = 0;
  uint16_t xres_ = 0, yres_ = 0;
  uint16_t xEighth_ = 0, yEighth_ = 0;
  BlobWorkNode* blobs_ = nullptr;
  LineWorkNode* lines_ = nullptr;
  // IMAGE_REGIONs waiting for consolidation (owned).
  kwRegion** pending_ = nullptr;
  int32_t pendingCount_ = 0;
  int32_t pendingCapacity_ = 0;
  bool takenOut_ = false;
  int16_t bitmap_ = 0;
};
