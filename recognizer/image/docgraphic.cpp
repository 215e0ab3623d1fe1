// Ruling lines, picture zones and rectangles, colour rectangles.
#include "recognizer/image/docgraphic.h"

#include "recognizer/framework/object.h"
#include "recognizer/image/mappedfile.h"

// Reads, writes, places and counts a page's ruling lines, picture rectangles, picture zones and
// colour rectangles. Records start with the base record and stop at the first failure, so reading
// and writing must keep the same field order. Setting a rectangle also goes through the base
// first, and what is derived from it, a line's end points or a picture's image rect, is renewed
// only when the base accepted the change. Zones and colour rectangles add just a type code and a
// count here.
kwGraphicLine::kwGraphicLine(kwDocObjParent* parent) : kwDocObj(parent) {
  SetTypeCode(kDocTypeGraphicLine);
  CountObjectCreated(kCountGraphicLine);
}

kwGraphicLine::~kwGraphicLine() { CountObjectDestroyed(kCountGraphicLine); }

Status kwGraphicLine::Read(kwDocReader& reader) {
  Status st = ReadBase(reader);
  if (st == kStatusOk) st = start_.ReadFrom(reader.stream);
  if (st == kStatusOk) st = end_.ReadFrom(reader.stream);
  if (st == kStatusOk) st = ReadInt16(reader.stream, &thickness_);
  return st;
}

Status kwGraphicLine::Write(kwDataStream& stream) {
  Status st = WriteBase(stream);
  if (st == kStatusOk) st = start_.WriteTo(stream);
  if (st == kStatusOk) st = end_.WriteTo(stream);
  if (st == kStatusOk) st = WriteInt16(stream, thickness_);
  return st;
}

Status kwGraphicLine::SetRect(kwDocView* view, const kwRect& rect) {
  Status st = kwDocObj::SetRect(view, rect);
  if (st != kStatusOk) return st;
  int32_t width = static_cast<int32_t>(rect_.right) - rect_.left;
  int32_t height = static_cast<int32_t>(rect_.bottom) - rect_.top;
  // The shorter side becomes the thickness, and a square counts as vertical. With top 100, bottom
  // 110, left 0 and right 500 the thickness is 10 and y is (100 + 110 + 1) / 2 = 105.
  if (height < width) {
    thickness_ = static_cast<int16_t>(height);
    int16_t y = static_cast<int16_t>((rect_.top + rect_.bottom + 1) / 2);
    start_ = kwPoint(y, rect_.left);
    end_ = kwPoint(y, rect_.right);
  } else {
    thickness_ = static_cast<int16_t>(width);
    int16_t x = static_cast<int16_t>((rect_.left + rect_.right + 1) / 2);
    start_ = kwPoint(rect_.top, x);
    end_ = kwPoint(rect_.bottom, x);
  }
  return kStatusOk;
}

void kwGraphicLine::GetEndPoints(int16_t* x1, int16_t* y1, int16_t* x2, int16_t* y2) const {
  if (x1) *x1 = start_.x;
  if (y1) *y1 = start_.y;
  if (x2) *x2 = end_.x;
  if (y2) *y2 = end_.y;
}

kwImageRect::kwImageRect(kwDocObjParent* parent) : kwDocObj(parent) {
  SetTypeCode(kDocTypeImageRect);
  CountObjectCreated(kCountImageRect);
}

kwImageRect::~kwImageRect() { CountObjectDestroyed(kCountImageRect); }

Status kwImageRect::Read(kwDocReader& reader) {
  kwMappedFile& s = reader.stream;
  Status st = ReadBase(reader);
  if (st == kStatusOk) st = imageRect_.ReadFrom(s);
  if (st != kStatusOk) return st;
  // The marker, when there is one, comes before the name; a name length is never negative.
  int32_t at = s.Tell();
  int16_t marker = 0;
  bool marked = ReadInt16(s, &marker) == kStatusOk && marker == kImageRectNameMarker;
  // Without the marker these two bytes belong to the name or, in an old file, to the next record,
  // so they are given back.
  if (!marked) s.Seek(at, 0);
  if (!marked && reader.version < 101) {
    name_.Clear();
    return kStatusOk;
  }
  return name_.ReadFrom(s);
}

Status kwImageRect::Write(kwDataStream& stream) {
  Status st = WriteBase(stream);
  if (st == kStatusOk) st = imageRect_.WriteTo(stream);
  if (st == kStatusOk) st = name_.WriteTo(stream);
  return st;
}

Status kwImageRect::SetRect(kwDocView* view, const kwRect& rect) {
  Status st = kwDocObj::SetRect(view, rect);
  // GetImageRect answers with a shared rect that its next call overwrites, so the value is copied.
  // A refused rect leaves the old picture rect.
  if (st == kStatusOk) imageRect_ = GetImageRect();
  return st;
}

kwImageZone::kwImageZone(kwDocObjParent* parent) : kwDocObjParent(parent) {
  SetTypeCode(kDocTypeImageZone);
  CountObjectCreated(kCountImageZone);
}

kwImageZone::~kwImageZone() { CountObjectDestroyed(kCountImageZone); }

kwColorRect::kwColorRect(kwDocObjParent* parent) : kwDocObj(parent) {
  SetTypeCode(kDocTypeColorRect);
  CountObjectCreated(kCountColorRect);
}

kwColorRect::~kwColorRect() { CountObjectDestroyed(kCountColorRect); }
