// The page of a document with its image and position transform, and its
// three layers: pictures and colour rectangles, ruling lines, text frames.
#pragma once
#include <cstdint>

#include "recognizer/image/bitmap.h"
#include "recognizer/image/docobj.h"
#include "recognizer/image/filename.h"
#include "recognizer/image/inputrequest.h"
#include "recognizer/framework/postransform.h"

// The record tag of a page: 01 6E 63 6A.
constexpr int32_t kPageRecordTag = 0x6A636E01;
// Bytes of a page record before its image file: tag, page number, link.
constexpr int32_t kPageRecordHead = 10;

// Opens one page of an image file for a request (the image input's
// OpenInputImage): on success the request's bitmap holds a new handle.
using kwPageImageOpener = Status (*)(kwInputImageRequest* request);
// The opener pages use; none puts back the image input's OpenInputImage
// (a missing file: 9040).
void SetPageImageOpener(kwPageImageOpener opener);

class kwPageLayer : public kwDocObjParent {
 public:
  explicit kwPageLayer(kwDocObjParent* parent);
  ~kwPageLayer() override;
  // The children's overlays, then the children, then the layer's own reading order.
  Status Draw(kwDocView* view) override;
  // The reading order of its text frames: arrows and number boxes.
  Status DrawSelf(kwDocView* view) override;
};

class kwPage : public kwDocObjParent {
 public:
  explicit kwPage(kwDocObjParent* parent);
  // Does not free the image: ResetPage does, before the document destroys the page.
  ~kwPage() override;

  // The page record: tag, page number, link, the image file's full path as a
  // counted text, the page within that file, the transform (from 1.01), then
  // base record and children. Reading needs the three layers first (9019)
  // and makes the third the current layer; a wrong tag gives 9086.
  Status Read(kwDocReader& reader) override;
  Status Write(kwDataStream& stream) override;
  // The page filled with its colour.
  Status DrawSelf(kwDocView* view) override;

  // Opens the page image of the image file; a file missing there is looked
  // for in the document's folder (the page then takes that folder and is
  // marked modified); still missing: message 9089 and 9026.
  virtual Status LoadImage(bool showWindow, const kwFileSpec& documentName);
  // The image handle; with load asked, a page of a document without one opens it first.
  BitmapHandle GetPageImage(bool load);
  // Frees an opened image when asked, then destroys every child and clears
  // the layers, the rect and the loaded mark. -100.
  Status ResetPage(bool freeImage);
  void InverseTransformRect(const kwRect& rect, kwRect* out) const { transform_.InverseTransformRect(rect, out); }

  // Makes the three layers as children (9011 when one cannot be had) and
  // makes the third the current layer.
  Status MakeLayers();
  // Layer 1 to 3; none before they exist.
  kwPageLayer* GetLayer(int32_t n) const;
  kwPageLayer* GetCurrentLayer() const { return currentLayer_; }

  int16_t GetPageNumber() const { return pageNumber_; }
  void SetPageNumber(int16_t n) { pageNumber_ = n; }
  kwFileSpec& ImageFile() { return imageFile_; }
  const kwFileSpec& ImageFile() const { return imageFile_; }
  int16_t GetPageInFile() const { return pageInFile_; }
  void SetPageInFile(int16_t n) { pageInFile_ = n; }
  int16_t GetXResolution() const { return xResolution_; }
  int16_t GetYResolution() const { return yResolution_; }
  void SetResolution(int16_t x, int16_t y) {
    xResolution_ = x;
    yResolution_ = y;
  }
  const kwPosTransform& GetTransform() const { return transform_; }
  void SetTransform(const kwPosTransform& t) { transform_ = t; }
  BitmapHandle GetImageHandle() const { return imageHandle_; }
  bool IsImageOpen() const { return imageOpen_ != 0; }
  int32_t GetRecordLink() const { return recordLink_; }
  void SetRecordLink(int32_t link) { recordLink_ = link; }
  bool IsFromFile() const { return fromFile_ != 0; }
  void SetFromFile(bool v) { fromFile_ = v ? 1 : 0; }
  bool IsImageLoaded() const { return imageLoaded_ != 0; }
  void SetImageLoaded(bool v) { imageLoaded_ = v ? 1 : 0; }

 private:
  void FreeImage();

  int16_t pageNumber_ = 0;
  kwPageLayer* layer1_ = nullptr;
  kwPageLayer* layer2_ = nullptr;
  kwPageLayer* layer3_ = nullptr;
  kwPageLayer* currentLayer_ = nullptr;
  kwFileSpec imageFile_;
  BitmapHandle imageHandle_ = 0;
  uint8_t imageOpen_ = 0;
  int16_t pageInFile_ = 0;
  int16_t xResolution_ = 0;
  int16_t yResolution_ = 0;
  kwPosTransform transform_;
  int32_t recordLink_ = 0;
  uint8_t fromFile_ = 0;
  uint8_t imageLoaded_ = 0;
};
