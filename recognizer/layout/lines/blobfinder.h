// BLOB_FINDER: the connected black components (8-connected) of the image
// inside an object of a TEXT_REGION or GRAPHIC_REGION become BLOB children
// of the object; picture-like components are gathered into a picture area
// from which IMAGE_REGION children are made (blobemit.cpp). The scan keeps
// one strand per black run of the previous row and follows forks, merges
// and closed loops of each component's strands.
#pragma once
#include <cstdint>

#include "recognizer/framework/blob.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rect.h"

class kwRectSet;
class kwBBOList;

constexpr int32_t kBlobFinderId = 13;
constexpr int32_t kParamSmoothing = 24;
constexpr int32_t kParamBlobMinArea = 25;
// Areas below this many black pixels are counted one by one.
constexpr int32_t kAreaHistogramSize = 60;
// A target with more children sheds its smallest blobs.
constexpr int32_t kMaxTargetChildren = 20000;
// A component of more runs is cut at every 64-row mark.
constexpr int32_t kMaxComponentRuns = 4000;
constexpr int32_t kBookmarkRows = 64;

// The values every BLOB_FINDER shares for the whole program (0 at start).
struct BlobFinderState {
  int16_t blobMinArea = 0;
  int16_t smoothing = 0;
};
BlobFinderState& BlobFinderGlobals();

// The runs of the previous row that are still open, one strand each.
struct BlobStrand {
  int16_t x0, x1;
  int32_t runCount;
  int16_t holeCount;
  kwRunRecord* firstRun;
  kwRunRecord* lastRun;
  // The last run at the latest and at the previous 64-row mark.
  kwRunRecord* bookmark1;
  kwRunRecord* bookmark2;
  // The strands of one component, left to right.
  BlobStrand* chainPrev;
  BlobStrand* chainNext;
  BlobStrand* activeNext;
  BlobStrand* activePrev;
};

class kwBlobFinderKS : public kwKS {
 public:
  // 9011 in ConstructionStatus when the picture area cannot be made.
  kwBlobFinderKS();
  ~kwBlobFinderKS() override;
  // 25 BLOB_MIN_AREA, 24 SMOOTHING; others as every KS.
  Status SetParameter(int32_t parameterId, int32_t value) override;
  // 9019 outside a TEXT_REGION or GRAPHIC_REGION; the failures of the
  // bitmap, the pools and the records; -100.
  Status RunOnBBO(kwBBO* object) override;
  // Each in order; the first status other than -100 ends the run.
  Status RunOnList(kwBBOList* list) override;
  // Stops at the row after the limit-th kept blob; no minimum-area
  // adjustment; picture regions only with limit 0.
  virtual Status RunLimited(kwBBO* object, int16_t limit);
  virtual Status BeginRow(int16_t y);
  // The next run [runStart, runEnd) of the row; 9013 when it has none.
  virtual Status NextRun();
  virtual Status ContinueStrand();
  virtual Status ForkStrand();
  virtual Status NewComponent();
  virtual Status MergeNext(int16_t* prevEnd);
  virtual Status CloseStrand();
  // A finished component: a BLOB, or picture area when it looks like a picture.
  virtual Status EmitComponent(BlobStrand* component);

  static int16_t GetMinArea() { return BlobFinderGlobals().blobMinArea; }

  // What the last run found (its statistics and the area of pictures).
  int32_t BlobCount() const { return blobCount_; }
  int32_t TotalArea() const { return totalArea_; }
  int32_t LargestArea() const { return largestArea_; }
  const int32_t* AreaHistogram() const { return histogram_; }
  int16_t MinimumArea() const { return minimumArea_; }

  // 9005 when the component looks like a picture, -100 when it is a blob.
  static Status IsTexture(const kwRect& box, const BlobStrand& component);

 protected:
  // After the scan: the whole target as texture, IMAGE_REGIONs grown from
  // the picture area, the smallest blobs shed.
  Status BuildPictureRegions();
  // 1 when the small-blob step has a limit to apply, else 0.
  int32_t SmallBlobLimit() const;

 private:
  Status Run(kwBBO* object, int16_t limit, bool adjust);
  void AdjustMinArea(kwBBO* object);
  Status ScanComponents();
  Status ScanRows();
  void CapChildren();
  kwRunRecord* TakeRun();
  void GiveRun(kwRunRecord* run);
  BlobStrand* TakeStrand();
  Status NewStrand(bool ownChain);
  // The runs, run count and holes of from go to into.
  void MergeRuns(BlobStrand* into, BlobStrand* from);
  void Unlink(BlobStrand* strand);
  Status CloseCursor();
  Status CutPicture(BlobStrand* component);
  Status MakePictureRegion(kwRect box, kwRectSet* work, kwBBO* enclosing, kwBBO** made);

  BlobStrand* activeHead_ = nullptr;
  BlobStrand* activeTail_ = nullptr;
  BlobStrand* cursor_ = nullptr;
  kwBBO* target_ = nullptr;
  int16_t row_ = 0;
  int16_t runStart_ = 0;
  int16_t runEnd_ = 0;
  int16_t rowCount_ = 0;
  int16_t minimumArea_ = 0;
  int16_t limit_ = 0;
  int16_t windowLeft_ = 0;
  int16_t windowRight_ = 0;
  int16_t lastByteX_ = 0;
  int16_t leftRemainder_ = 0;
  int16_t rightRemainder_ = 0;
  int16_t byteX_ = 0;
  int16_t consumed_ = 0;
  const int16_t* firstBlack_ = nullptr;
  const int16_t* firstWhite_ = nullptr;
  const int16_t* endOfBlack_ = nullptr;
  int16_t bitmap_ = 0;
  const uint8_t* rowStart_ = nullptr;
  const uint8_t* rowPointer_ = nullptr;
  kwRunRecord* freeRuns_ = nullptr;
  BlobStrand* freeStrands_ = nullptr;
  Pool* runPool_ = nullptr;
  Pool* strandPool_ = nullptr;
  int32_t blobCount_ = 0;
  int32_t totalArea_ = 0;
  int32_t largestArea_ = 0;
  int32_t histogram_[kAreaHistogramSize] = {};
  kwRectSet* pictureArea_ = nullptr;
  uint16_t horizontalEighth_ = 0;
  uint16_t verticalEighth_ = 0;
  uint16_t horizontalHalf_ = 0;
  uint16_t verticalHalf_ = 0;
  uint8_t (*whiteOut_)(uint8_t byte, int32_t n) = nullptr;
  uint8_t (*whiteOutInverse_)(uint8_t byte, int32_t n) = nullptr;
};

// The first TEXT_REGION or GRAPHIC_REGION from the object up, or none.
kwBBO* EnclosingTextOrGraphicRegion(kwBBO* object);
