// The graphic objects of a page: ruling lines, picture zones with their
// rectangles, and colour rectangles.
#pragma once
#include <cstdint>

#include "recognizer/framework/kwstring.h"
#include "recognizer/image/docobj.h"

// The marker an old file may put before a picture rectangle's name.
constexpr int16_t kImageRectNameMarker = static_cast<int16_t>(0xABCD);

class kwGraphicLine : public kwDocObj {
 public:
  explicit kwGraphicLine(kwDocObjParent* parent);
  ~kwGraphicLine() override;
  // Base record, then the two end points (x, y each) and the thickness.
  Status Read(kwDocReader& reader) override;
  Status Write(kwDataStream& stream) override;
  // Wider than tall: a horizontal line through the vertical middle as thick
  // as the rectangle is high; else a vertical one through the horizontal middle.
  Status SetRect(kwDocView* view, const kwRect& rect) override;
  // The line, and its handles when selected.
  Status DrawSelf(kwDocView* view) override;
  void GetEndPoints(int16_t* x1, int16_t* y1, int16_t* x2, int16_t* y2) const;
  void SetEndPoints(const kwPoint& start, const kwPoint& end) {
    start_ = start;
    end_ = end;
  }
  int16_t GetThickness() const { return thickness_; }
  void SetThickness(int16_t t) { thickness_ = t; }

 private:
  kwPoint start_;
  kwPoint end_;
  int16_t thickness_ = 0;
};

class kwImageRect : public kwDocObj {
 public:
  explicit kwImageRect(kwDocObjParent* parent);
  ~kwImageRect() override;
  // Base record, the image rect, then the name (before 1.01 only after the marker).
  Status Read(kwDocReader& reader) override;
  Status Write(kwDataStream& stream) override;
  // As the base, then the image rect follows the rect.
  Status SetRect(kwDocView* view, const kwRect& rect) override;
  // The picture from the page image (a grey fill without one); pictures
  // of more than 810,000 pixels only where the view draws large images.
  Status DrawSelf(kwDocView* view) override;
  // In pixels of the scanned page image, before deskewing.
  const kwRect& GetPictureRect() const { return imageRect_; }
  void SetPictureRect(const kwRect& r) { imageRect_ = r; }
  const kwString& GetName() const { return name_; }
  void SetName(const char* text) { name_.AssignText(text ? text : ""); }

 private:
  kwRect imageRect_;
  kwString name_;
};

class kwImageZone : public kwDocObjParent {
 public:
  explicit kwImageZone(kwDocObjParent* parent);
  ~kwImageZone() override;
};

class kwColorRect : public kwDocObj {
 public:
  explicit kwColorRect(kwDocObjParent* parent);
  ~kwColorRect() override;
  Status DrawSelf(kwDocView* view) override;
};
