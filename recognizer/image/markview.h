// The mark view: a scrolling image view that keeps coloured marks over the
// image (the rectangles of blackboard objects the strategy points at),
// draws and erases them and repaints them with the image.
#pragma once
#include <cstdint>

#include "recognizer/framework/keyedlist.h"
#include "recognizer/framework/marktarget.h"
#include "recognizer/image/bitmapwindow.h"

constexpr int32_t kMarkNameLength = 31;
constexpr int32_t kSpareMarks = 20;
constexpr int32_t kMaxMarkColours = 256;

// One mark: image pixels, the name it is filed under, and what derived views keep.
struct kwMarkRecord {
  kwRect rect;
  char name[kMarkNameLength + 1] = {};
  int32_t value = 0;
  uint8_t painted = 0;
  int16_t colourIndex = -1;
  int32_t values[3] = {};
  uint8_t extra[20] = {};
};

class kwMarkView : public virtual kwBitmapWindow, public kwMarkTarget {
 public:
  // Reads the mark colours from the screen's context (none: the default
  // palette every context answers). Construction status -100, or 9011.
  explicit kwMarkView(dc::DeviceContext* screen = nullptr);
  // Frees every mark of both lists.
  ~kwMarkView() override;

  // Supplied by derived views: draw and erase a mark on the context, and
  // fill a mark for an object (when one is given), answering its key.
  virtual Status DrawMark(dc::DeviceContext* context, kwMarkRecord* mark) = 0;
  virtual Status EraseMark(dc::DeviceContext* context, kwMarkRecord* mark) = 0;
  virtual intptr_t MakeMark(kwBBO* object, kwMarkRecord* mark) = 0;

  Status AddMark(kwBBO* object, uint32_t colourKey, bool drawNow, bool keep) override;
  Status MarkBBO(kwBBO* object, bool drawNow) override;
  Status UpdateBBOMark(kwBBO* object, bool drawNow) override;
  void ClearMarks(bool painted, bool erase);
  Status PaintMarks(dc::DeviceContext* context);

  int32_t MessageHook(ViewWindowHost* window, const ViewEvent& event) override;
  Status Paint(ViewWindowHost* window, dc::DeviceContext* context, const kwRect& imageRect) override;

  kwKeyedList& Marks() { return marks_; }
  int32_t SpareCount() const { return spareCount_; }
  // Mark records freed since construction.
  int32_t FreedCount() const { return freed_; }
  int32_t ColourCount() const { return colourCount_; }
  dc::Colour Colour(int32_t index) const { return index >= 0 && index < colourCount_ ? colours_[index] : 0; }

 protected:
  // A record from the general pool, zeroed; none without memory.
  kwMarkRecord* NewRecord();
  void FreeRecord(kwMarkRecord* mark);
  // A record given back: to the spares while they number fewer than 20, else freed.
  void Retire(kwMarkRecord* mark);
  // Drawn now on the window's context, or its rectangle invalidated.
  void Show(kwMarkRecord* mark, bool drawNow, bool erase);
  // The mark's rectangle to be repainted (the background erased first when asked); no window: nothing.
  void InvalidateMark(const kwMarkRecord& mark, bool erase);

 private:
  kwKeyedList marks_;
  kwMarkRecord* spares_[kSpareMarks] = {};
  int32_t spareCount_ = 0;
  int32_t freed_ = 0;
  int32_t colourCount_ = 0;
  dc::Colour* colours_ = nullptr;
};

// A mark colour: neither pure white nor pure black, weighted brightness
// 0.30 red + 0.59 green + 0.11 blue (truncated to a byte) below 190.
bool IsMarkColour(dc::Colour colour);
