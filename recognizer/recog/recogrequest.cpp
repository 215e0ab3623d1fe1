/*
 * Holds one shape to recognise as image, bitmap or contours, and makes the other forms when they
 * are first asked for. For each form one flag says that it is valid and another that the request
 * must delete it. Conversions between bitmap and contours go through the image. kwRecogRequest
 * adds the metrics of the word and a list of results read with a cursor.
 */
#include "recognizer/recog/recogrequest.h"

#include "recognizer/framework/word.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/image/monobitmap.h"
#include "recognizer/layout/lines/contour.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/charimage.h"

// Drops the pointers without deleting, so owned shapes must be freed first.
void kwRecogRequestBase::Reset() {
  image_ = nullptr;
  bitmap_ = nullptr;
  contours_ = nullptr;
  shapeFlags_ = 0;
  box_ = kwRect(0, 0, 0, 0);
}

// Deletes only what the request owns. The valid flags stay set, so a getter returns null until
// Reset or a new shape.
void kwRecogRequestBase::DeleteOwned() {
  if (shapeFlags_ & kShapeOwnsImage) delete image_;
  if (shapeFlags_ & kShapeOwnsBitmap) delete bitmap_;
  if (shapeFlags_ & kShapeOwnsContours) delete contours_;
  image_ = nullptr;
  bitmap_ = nullptr;
  contours_ = nullptr;
  shapeFlags_ &= ~(kShapeOwnsImage | kShapeOwnsBitmap | kShapeOwnsContours);
}

void kwRecogRequestBase::FreeOwned() {
  // Reset clears the ownership flags, so the deletion has to come before it.
  DeleteOwned();
  Reset();
}

// Setting the same image again changes only its ownership and perhaps the box. A null box leaves
// the old one, and a bitmap or contours already held stay as they are.
void kwRecogRequestBase::SetImage(kwCharImage* image, const kwRect* box, bool owned) {
  // An owned image that is replaced goes.
  if ((shapeFlags_ & kShapeOwnsImage) && image_ != image) delete image_;
  image_ = image;
  shapeFlags_ = (shapeFlags_ & ~kShapeOwnsImage) | kShapeImage | (owned ? kShapeOwnsImage : 0);
  if (box) box_ = *box;
}

void kwRecogRequestBase::SetOutline(MonoBitmap* bitmap, bool owned) {
  if ((shapeFlags_ & kShapeOwnsBitmap) && bitmap_ != bitmap) delete bitmap_;
  bitmap_ = bitmap;
  shapeFlags_ = (shapeFlags_ & ~kShapeOwnsBitmap) | kShapeBitmap | (owned ? kShapeOwnsBitmap : 0);
  // A bitmap has no page position, so its box starts at 0, 0.
  box_ = bitmap ? kwRect(0, bitmap->height, 0, bitmap->width) : kwRect(0, 0, 0, 0);
}

void kwRecogRequestBase::SetContours(kwContourList* contours, bool owned) {
  if ((shapeFlags_ & kShapeOwnsContours) && contours_ != contours) delete contours_;
  contours_ = contours;
  shapeFlags_ = (shapeFlags_ & ~kShapeOwnsContours) | kShapeContours | (owned ? kShapeOwnsContours : 0);
}

kwCharImage* kwRecogRequestBase::GetImage() {
  // The flag decides, not the pointer: an image set to null is returned as null without a
  // conversion.
  if (shapeFlags_ & kShapeImage) return image_;
  const bool fromBitmap = (shapeFlags_ & kShapeBitmap) && bitmap_;
  const bool fromContours = (shapeFlags_ & kShapeContours) && contours_;
  if (!fromBitmap && !fromContours) {
    // No shape at all: nothing to make the image from.
    if ((shapeFlags_ & kShapeOwnsImage) && image_) delete image_;
    image_ = nullptr;
    shapeFlags_ &= ~kShapeOwnsImage;
    return nullptr;
  }
  if (!image_) {
    image_ = new kwCharImage();
    if (!image_) return nullptr;
    shapeFlags_ |= kShapeOwnsImage;
  }
  // The bitmap is preferred when both sources are there.
  const Status s = fromBitmap ? image_->SetFromRuns(bitmap_->buffer, bitmap_->height, bitmap_->rowBytes)
                              : image_->SetFromContourList(*contours_);
  // The object stays owned but not valid, so a later call tries again with it and DeleteOwned can
  // free it.
  if (s != kStatusOk) return nullptr;
  shapeFlags_ |= kShapeImage;
  return image_;
}

// Shared path of GetBitmap and GetContours. With only contours set, GetBitmap first has GetImage
// build the image from them, then cuts the bitmap from that.
template <class Shape, class Make>
Shape* kwRecogRequestBase::Derive(Shape*& shape, uint32_t valid, uint32_t owns, Make make) {
  if (shapeFlags_ & valid) return shape;
  if (!shape) {
    shape = new Shape();
    if (!shape) return nullptr;
    // Ownership is noted before the conversion, so a failed one does not leak the object.
    shapeFlags_ |= owns;
  }
  kwCharImage* image = GetImage();
  if (!image || make(*shape, *image) != kStatusOk) return nullptr;
  shapeFlags_ |= valid;
  return shape;
}

MonoBitmap* kwRecogRequestBase::GetBitmap() {
  return Derive(bitmap_, kShapeBitmap, kShapeOwnsBitmap,
                [this](MonoBitmap& bitmap, const kwCharImage& image) { return bitmap.AllocateForRect(image, box_, 0); });
}

kwContourList* kwRecogRequestBase::GetContours() {
  return Derive(contours_, kShapeContours, kShapeOwnsContours,
                [](kwContourList& list, const kwCharImage& image) { return list.TraceCharImage(image); });
}

kwRecogRequest::~kwRecogRequest() { FreeOwned(); }

void kwRecogRequest::Reset() {
  kwRecogRequestBase::Reset();
  requestFlags = 0;
  matchState = 2;
  baseLine = italicness = xHeight = capHeight = descender = fontIndex = lineHeight = -1;
  caseFlag = 12;
  // The results are forgotten here, not deleted.
  for (kwCharResult*& r : results) r = nullptr;
  resultCount = 0;
  cursor = 0;
  unsorted = 0;
}

Status kwRecogRequest::SetMetricsFromWord(KW_WORD& word) {
  baseLine = word.GetBaseline();
  italicness = static_cast<int16_t>(word.GetItalicness());
  xHeight = word.GetXHeight();
  capHeight = word.GetCapHeight();
  descender = word.GetDescender();
  fontIndex = word.scannedFontID;
  caseFlag = word.caseFlag;
  // The cast gives null when the parent is not a text line, and lineHeight is then -1.
  const kwTextLine* line = dynamic_cast<const kwTextLine*>(word.GetParent());
  lineHeight = line ? line->GetProjHeight() : -1;
  return kStatusOk;
}

Status kwRecogRequest::SetFromWord(KW_WORD& word) {
  // The metrics are set first and stay set even when no image can be made.
  SetMetricsFromWord(word);
  kwCharImage* image = TheImageMaker().MakeBBOImage(word, false);
  if (!image) return kStatusBadArgument;
  SetImage(image, &word.Position(), true);
  return kStatusOk;
}

// Shapes, flags and results are not copied.
void kwRecogRequest::CopyMetrics(const kwRecogRequest& other) {
  baseLine = other.baseLine;
  italicness = other.italicness;
  xHeight = other.xHeight;
  capHeight = other.capHeight;
  descender = other.descender;
  fontIndex = other.fontIndex;
  caseFlag = other.caseFlag;
  lineHeight = other.lineHeight;
}

kwCharResult* kwRecogRequest::FirstResult() {
  cursor = 0;
  if (resultCount == 0) return nullptr;
  // Sorting waits until the results are read. NextResult does not sort, so a reading pass has to
  // begin here.
  if (unsorted) Sort();
  return NextResult();
}

kwCharResult* kwRecogRequest::NextResult() {
  // At the end this keeps returning null until FirstResult rewinds the cursor or results are
  // added.
  if (cursor >= resultCount) return nullptr;
  return results[cursor++];
}
