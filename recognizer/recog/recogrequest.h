// Recognition requests: what a recognizer is handed in place of a
// blackboard object. The shape part holds the object's image, a 1-bit
// bitmap of it or its contours, whichever it was given, and makes the other
// forms from it on first use; the request adds the word's metrics, option
// and state words and the answers in the order they are to be read.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class kwCharImage;
class kwCharResult;
class kwContourList;
class MonoBitmap;
class KW_WORD;

// Shape flags: which forms are valid, and which the request owns.
constexpr uint32_t kShapeImage = 0x01;
constexpr uint32_t kShapeBitmap = 0x04;
constexpr uint32_t kShapeContours = 0x08;
constexpr uint32_t kShapeOwnsImage = 0x20;
constexpr uint32_t kShapeOwnsBitmap = 0x80;
constexpr uint32_t kShapeOwnsContours = 0x100;

// Answers a request holds at most.
constexpr int16_t kRequestResults = 20;

class kwRecogRequestBase {
 public:
  kwRecogRequestBase() { kwRecogRequestBase::Reset(); }
  virtual ~kwRecogRequestBase() = default;
  kwRecogRequestBase(const kwRecogRequestBase&) = delete;
  kwRecogRequestBase& operator=(const kwRecogRequestBase&) = delete;
  // No shapes (nothing is deleted), no flags, box 0.
  virtual void Reset();
  // Deletes the shapes the request owns, then resets.
  void FreeOwned();
  // The image (owned or not) with the object's box when one is given.
  void SetImage(kwCharImage* image, const kwRect* box, bool owned);
  // The bitmap (owned or not); the box becomes 0, height, 0, width.
  void SetOutline(MonoBitmap* bitmap, bool owned);
  void SetContours(kwContourList* contours, bool owned);
  void SetBox(const kwRect& box) { box_ = box; }
  const kwRect& GetBox() const { return box_; }
  uint32_t GetShapeFlags() const { return shapeFlags_; }
  // Each form as given, or made from the others on first use (the image
  // from the bitmap or the contours, the bitmap and the contours from the
  // image); null when it cannot be made.
  kwCharImage* GetImage();
  MonoBitmap* GetBitmap();
  kwContourList* GetContours();

 private:
  void DeleteOwned();
  // The form in shape, made once from the image (and owned when made here).
  template <class Shape, class Make>
  Shape* Derive(Shape*& shape, uint32_t valid, uint32_t owns, Make make);
  kwCharImage* image_ = nullptr;
  MonoBitmap* bitmap_ = nullptr;
  kwContourList* contours_ = nullptr;
  kwRect box_;
  uint32_t shapeFlags_ = 0;
};

class kwRecogRequest : public kwRecogRequestBase {
 public:
  kwRecogRequest() { kwRecogRequest::Reset(); }
  // Deletes the owned shapes.
  ~kwRecogRequest() override;
  void Reset() override;
  // Deletes the owned shapes, then resets.
  virtual void Release() { FreeOwned(); }
  // Puts the answers in reading order.
  virtual void Sort() = 0;

  // The word's metrics, then its image (owned, the word's box): -100, 9012 without an image.
  Status SetFromWord(KW_WORD& word);
  // The word's metrics (its own or its text line's): -100.
  Status SetMetricsFromWord(KW_WORD& word);
  // Baseline to font index, case flag and line height from the other request.
  void CopyMetrics(const kwRecogRequest& other);
  // The first answer (sorted first when it must be), null without answers; then the next ones.
  kwCharResult* FirstResult();
  kwCharResult* NextResult();
  int16_t GetResultCount() const { return resultCount; }
  bool IsUnsorted() const { return unsorted != 0; }
  // Answers were changed in place: the next read sorts them again.
  void MarkUnsorted() { unsorted = 1; }

  uint32_t requestFlags;
  int32_t matchState;
  int16_t baseLine;
  int16_t italicness;
  int16_t xHeight;
  int16_t capHeight;
  int16_t descender;
  int16_t fontIndex;
  int16_t lineHeight;
  int32_t caseFlag;

 protected:
  kwCharResult* results[kRequestResults];
  int16_t resultCount;
  int16_t cursor;
  uint8_t unsorted;
};
