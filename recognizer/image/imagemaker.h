// The image maker: turns blackboard objects into the images the
// recognizers, tracers and layout code work on. It collects the run data of
// the blobs at or below an object into a run image (edges per row in page
// x positions), traces contour lists from such images, approximates an
// object's ink by rectangles and packs word-cutter bitmaps. Everything it
// hands out stays its own until given back or until its reset, which the
// page calls when it goes; one spare run image and one spare cut bitmap
// are kept for reuse, and its work arrays only grow.
#pragma once
#include <cstdint>
#include <functional>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/image/contourservices.h"
#include "recognizer/image/monobitmap.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/framework/memobject.h"

// How a run image was built.
constexpr int16_t kFromOneBBO = 1;
constexpr int16_t kFromOther = 2;

// A run image of the maker, with row tables and an edge store of its own
// that its runs read; the tables are made for twice the need and reused.
class kwMakerImage : public kwCharImage {
 public:
  kwMakerImage() = default;
  ~kwMakerImage() override;

  int32_t rowCapacity = -1;
  int32_t edgeCapacity = -1;
  int16_t* rowCounts = nullptr;
  int16_t** rowPointers = nullptr;
  int16_t* edgeStore = nullptr;
  int32_t sourceSerial = -1;
  int16_t origin = kFromOther;
};

// An owning singly linked list of the maker's objects, with its count.
template <class T>
class kwMakerList {
 public:
  struct Node {
    Node* next;
    T* object;
  };
  ~kwMakerList() { DeleteAll(); }
  // False when no node can be had.
  bool Push(T* object);
  // Unlinks the object; false when it is not listed.
  bool Unlink(const T* object);
  bool Contains(const T* object) const;
  // Deletes every object and node.
  void DeleteAll();
  int16_t Count() const { return count_; }
  const Node* First() const { return head_; }

 private:
  Node* head_ = nullptr;
  int16_t count_ = 0;
};

class kwImageMaker : public kwMemObject {
 public:
  kwImageMaker() = default;
  ~kwImageMaker() override { Reset(); }
  kwImageMaker(const kwImageMaker&) = delete;
  kwImageMaker& operator=(const kwImageMaker&) = delete;

  // The run image of the BBO's ink (its box's rows from its top), or none;
  // listed, it stays in the images list until released, otherwise it is the
  // caller's to delete or give back.
  kwMakerImage* MakeBBOImage(const kwBBO& bbo, bool listed);
  // The run image of the union of the blobs (members that are no blob add
  // nothing) over the box that unites theirs.
  kwMakerImage* MakeGroupImage(const kwBBOList& blobs, bool listed);
  // A listed image with the same runs (a failed copy leaves it empty).
  kwMakerImage* MakeImageCopy(const kwCharImage& image);
  // Unlinks it; it becomes the spare, or is deleted when there is one.
  void ReleaseImage(kwMakerImage* image);

  // A listed contour list of every blob at or below the BBO, traced in the
  // mode through the registered contour services; none on failure (the
  // first failing trace ends it) or without the services.
  kwContourList* MakeBBOContours(const kwBBO& bbo, int16_t mode);
  kwContourList* MakeGroupContours(const kwBBOList& blobs, int16_t mode);
  void ReleaseContours(kwContourList* list);

  // Rectangles that cover the BBO's ink: the box of a BBO no wider than the
  // x tolerance + 1 or no higher than the y band + 1, blobs by bands of
  // y band + 1 rows whose runs join across gaps up to the x tolerance + 1,
  // other BBOs by their children. None for a negative argument or on
  // failure. Freed with FreeShapeRects.
  kwRectSet* MakeShapeRects(const kwBBO& bbo, int16_t xTolerance, int16_t yBand);

  // A listed word-cutter bitmap of the BBO's ink over its box (extra blank
  // columns on the left), or of a run image over its run box; none on failure.
  MonoBitmap* MakeCutImage(const kwBBO& bbo, int16_t extra);
  MonoBitmap* MakeCutImageFrom(const kwCharImage& image, int16_t extra);
  // Unlinks it; it becomes the spare cut bitmap, or is deleted.
  void ReleaseCutImage(MonoBitmap* bitmap);

  // Frees the row counters, the spares and every listed object.
  void Reset();

  const kwMakerList<kwMakerImage>& Images() const { return images_; }
  const kwMakerList<kwContourList>& ContourLists() const { return contourLists_; }
  const kwMakerList<MonoBitmap>& CutImages() const { return cutImages_; }
  const kwMakerImage* SpareImage() const { return spareImage_; }
  const MonoBitmap* SpareCutImage() const { return spareCutImage_; }
  int16_t RowFillCapacity() const { return rowFillCapacity_; }

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void operator delete(void* block) noexcept { PoolFree(block); }

 private:
  kwMakerImage* TakeImage();
  // The spare when there is none, else deleted.
  void GiveBack(kwMakerImage* image);
  MonoBitmap* TakeCutImage();
  void GiveBackCut(MonoBitmap* bitmap);
  // An image from the spare or the pool, built, and listed when asked; none
  // when the build fails or the list cannot take it (9011).
  kwMakerImage* MakeImage(const std::function<Status(kwMakerImage&)>& build, bool listed);
  Status BuildBBOImage(kwMakerImage& image, const kwBBO& bbo);
  Status BuildGroupImage(kwMakerImage& image, const kwBBOList& blobs);
  // The rows, the counting pass, the edge store and the filling pass over the blobs.
  template <class ForEachBlob>
  Status BuildRows(kwMakerImage& image, int32_t top, int32_t rows, ForEachBlob forEachBlob);
  Status PrepareRowFill(int32_t rows);
  Status TraceBlob(const kwBlob& blob, int16_t mode, kwContourList& list);
  Status TraceBelow(const kwBBO& bbo, int16_t mode, kwContourList& list);
  Status ShapeOf(const kwBBO& bbo, int32_t a, int32_t b, kwRectSet& set);
  Status BandShapes(const kwBlob& blob, int32_t a, int32_t b, kwRectSet& set);

  kwMakerList<kwMakerImage> images_;
  kwMakerList<kwContourList> contourLists_;
  kwMakerList<MonoBitmap> cutImages_;
  kwMakerImage* spareImage_ = nullptr;
  MonoBitmap* spareCutImage_ = nullptr;
  int16_t* rowFill_ = nullptr;
  int16_t rowFillCapacity_ = -1;
};

// The one image maker, made before the program's main entry runs and
// reset with the recognizer's state.
kwImageMaker& TheImageMaker();
// Resets and destroys the image maker (registered to run at exit; a later
// TheImageMaker makes a new one).
void ShutdownImageMaker();

// Destroys and frees a set made by MakeShapeRects.
void FreeShapeRects(kwRectSet* set);

// Bytes of the blob's run data as its group headers count them: narrow
// blobs 2 + repeat x edges a header (2 for a repeat of 0), wide ones
// 4 + 2 x repeat x edges (4 for a repeat that is not positive); the headers
// end where their repeats cover the blob's rows or its data ends.
int32_t BlobRunDataSize(const kwBlob& blob);
