/*
 * Turns the program's compiled pictures into bitmaps that can be drawn on the current device
 * context, and shares them by name. A kwResBitmap looks its name up in the cache and makes a
 * kwNamedBmp only on a miss. That bitmap copies its pixels on the first draw and copies them again
 * once MarkBitmapsForRecolour has flagged it. Constructors report failure through
 * ConstructionStatus, which the caller has to take before the next construction. Cached bitmaps
 * outlive their references and go only with ClearBitmapCache.
 */
#include "recognizer/app/namedbmp.h"

#include <cstring>

#include "recognizer/app/drawing.h"
#include "recognizer/framework/keyedlist.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/pools.h"

namespace {

struct BitmapState {
  kwNamedBmp* all = nullptr;  // every named bitmap
  kwNamedList cache;          // by name, without regard to case
  bool cacheReady = false;
  int32_t references = 0;
};

BitmapState& Bitmaps() {
  static BitmapState state;
  if (!state.cacheReady) {
    state.cache.Init();
    state.cacheReady = true;
  }
  return state;
}

}  // namespace

void* kwNamedBmp::operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().bmpPool); }
void kwNamedBmp::operator delete(void* block) noexcept { PoolFree(block); }

kwNamedBmp::kwNamedBmp(const char* name) : name_(name ? name : "") {
  CountObjectCreated(kClassNamedBmp);
  picture_ = FindProgramPicture(name);
  if (!picture_) {
    ConstructionStatus() = kStatusResourceFailed;
    return;
  }
  width_ = static_cast<int16_t>(picture_->width);
  height_ = static_cast<int16_t>(picture_->height);
  BitmapState& b = Bitmaps();
  next_ = b.all;
  if (b.all) b.all->prev_ = this;
  b.all = this;
}

// Only a bitmap that found its picture was linked into the list, so only such a one is unlinked.
// The head is changed only if it still points here, which it does not after ResetBitmapState.
kwNamedBmp::~kwNamedBmp() {
  PoolFree(pixels_);
  if (picture_) {
    BitmapState& b = Bitmaps();
    if (prev_) prev_->next_ = next_; else if (b.all == this) b.all = next_;
    if (next_) next_->prev_ = prev_;
  }
  CountObjectDestroyed(kClassNamedBmp);
}

Status kwNamedBmp::FillWithBrush(const kwRect& rect, int32_t brush) { return kwDrawingFill().FillWithBrush(rect, brush); }
Status kwNamedBmp::FillWithColor(const kwRect& rect, uint32_t colour) {
  return kwDrawingFill().FillWithColor(rect, colour);
}

Status kwNamedBmp::Reload() {
  if (!picture_) return kStatusResourceFailed;
  const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  if (!pixels_) pixels_ = static_cast<uint32_t*>(PoolAlloc(count * sizeof(uint32_t), 0, PoolGlobals().bmpPool));
  if (!pixels_) return kStatusResourceFailed;
  std::memcpy(pixels_, picture_->pixels, count * sizeof(uint32_t));
  // Only the private copy is re-coloured, so the program's picture keeps its key colours for the
  // next Reload. 90 x 90 gives 8,100 pixels and is re-coloured, 100 x 100 gives 10,000 and is not.
  if (static_cast<int32_t>(count) < kRecolourPixelLimit)
    RecolorSystemPixels(pixels_, width_, kwRect(0, height_, 0, width_));
  recolour_ = 0;
  return kStatusOk;
}

bool kwNamedBmp::Draw(const kwPoint& point) {
  dc::DeviceContext* context = GetDrawingDC();
  if (!context) return true;
  if (ConstructionStatus() != kStatusOk) {
    ConstructionStatus() = kStatusOk;
    return true;
  }
  if (!picture_) return false;
  // The flag starts at 1, so the first draw loads the pixels; later draws reuse them until the
  // bitmap is marked again.
  if ((recolour_ || !pixels_) && Reload() != kStatusOk) return false;
  // 24-bit rows, blue, green, red, padded to four bytes.
  dc::Band band;
  band.width = width_;
  band.height = height_;
  band.depth = 24;
  // A width of 90 needs 270 bytes, and (270 + 3) & ~3 makes the row 272.
  band.rowBytes = (width_ * 3 + 3) & ~3;
  auto* bits = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(band.rowBytes) * height_, 0, nullptr));
  if (!bits) return false;
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* row = bits + static_cast<size_t>(y) * band.rowBytes;
    for (int32_t x = 0; x < width_; ++x) {
      const uint32_t p = pixels_[y * width_ + x];
      // Blue sits in bits 16 to 23 of the stored colour and comes first in the row.
      row[3 * x] = static_cast<uint8_t>(p >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(p);
    }
  }
  band.bits = bits;
  const int32_t drawn = context->SetDIBitsToDevice(point.x, point.y, width_, height_, 0, 0, band);
  PoolFree(bits);
  return drawn > 0;
}

void* kwResBitmap::operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().bmpPool); }
void kwResBitmap::operator delete(void* block) noexcept { PoolFree(block); }

kwResBitmap::kwResBitmap(const char* name) {
  CountObjectCreated(kClassResBitmap);
  BitmapState& b = Bitmaps();
  ++b.references;
  if (kwNamedNode* n = b.cache.FindByName(name ? name : "")) {
    picture_ = static_cast<kwNamedBmp*>(n->GetObject());
    return;
  }
  auto* bmp = new kwNamedBmp(name);
  if (!bmp) {
    ConstructionStatus() = kStatusNoMemory;
    return;
  }
  // A status left over from an earlier construction would also end here and discard a good bitmap.
  if (ConstructionStatus() != kStatusOk) {
    delete bmp;  // the status stays for the caller
    return;
  }
  kwNamedNode* node = kwNamedNode::Make(0, name, bmp);
  if (!node || !b.cache.InsertSorted(node, true)) {
    PoolFree(node);
    delete bmp;
    ConstructionStatus() = kStatusNoMemory;
    return;
  }
  picture_ = bmp;
}

kwResBitmap::~kwResBitmap() {
  --Bitmaps().references;
  CountObjectDestroyed(kClassResBitmap);
}

void kwResBitmap::GetSize(int16_t* width, int16_t* height) const {
  if (picture_) {
    picture_->GetSize(width, height);
  } else {
    *width = 0;
    *height = 0;
  }
}

bool kwResBitmap::Draw(const kwPoint& point) { return picture_ && picture_->Draw(point); }

void ClearBitmapCache() {
  BitmapState& b = Bitmaps();
  // Deleting the bitmap also takes it off the list of all bitmaps. A kwResBitmap still alive keeps
  // its pointer, so it must not be drawn or measured after this.
  while (kwNamedNode* n = b.cache.GetHead()) {
    delete static_cast<kwNamedBmp*>(n->GetObject());
    b.cache.Remove(n, false);
    PoolFree(n);
  }
}

void MarkBitmapsForRecolour() {
  // This only sets the flag; the pixels are loaded at each bitmap's next draw.
  for (kwNamedBmp* p = Bitmaps().all; p; p = p->next_) p->recolour_ = 1;
}

int32_t LiveBitmapReferences() { return Bitmaps().references; }

void ResetBitmapState() {
  // The pools go with the reset: forget what lived in them.
  ClearBitmapCache();
  BitmapState& b = Bitmaps();
  b.all = nullptr;
  b.cache.Init();
  b.references = 0;
  ResetProgramPictures();
}
