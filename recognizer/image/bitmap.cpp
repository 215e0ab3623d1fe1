// The bitmap's pixel store, locks, row addresses and palette.
#include "recognizer/image/bitmap.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/mappedfile.h"

namespace {

Pool* BitmapPool() { return PoolGlobals().bmpPool; }

// A zeroed block of the pool, or none.
uint8_t* NewBlock(uint64_t bytes) {
  void* p = PoolAlloc(static_cast<size_t>(bytes), 0, BitmapPool());
  if (p) std::memset(p, 0, static_cast<size_t>(bytes));
  return static_cast<uint8_t*>(p);
}

// Makes a unique "qsbXXXXXX.tmp" in the folder (mode 0600); false when it cannot.
bool CreateTempIn(const char* folder, char* name, size_t nameSize) {
  // The tail is 14 characters long, and the >= test keeps one more byte for the terminating null.
  // When the folder already ends in a slash the tail is copied without its own, which leaves one
  // byte spare.
  size_t n = std::strlen(folder);
  const char* tail = "/qsbXXXXXX.tmp";
  if (n + std::strlen(tail) >= nameSize) return false;
  std::memcpy(name, folder, n);
  std::strcpy(name + n, (n > 0 && folder[n - 1] == '/') ? tail + 1 : tail);
  // The 4 is the length of ".tmp", which mkstemps leaves alone while it fills in the six X's
  // before it. The file is created on disk, so closing the descriptor keeps the name taken until
  // MakeStore maps it.
  int fd = mkstemps(name, 4);
  if (fd < 0) {
    name[0] = 0;
    return false;
  }
  close(fd);
  return true;
}

}  // namespace

// Picks where the pixels may be filed. False with an empty name sends MakeStore to pool memory.
// For 8 MB of pixels the work folder needs more than 10 MB free, else the system folder more than
// 24 MB. If creating the file fails in the work folder, the system folder is not tried.
bool kwBitmap::MakeTempFileName(uint64_t size, char* name, size_t nameSize) {
  name[0] = 0;
  const char* work = GetWorkTempFolder();
  // Sizes and free bytes compare in 64 bits: 1.25 x size in the work folder, 3 x size in the system one.
  if (work && *work && static_cast<long double>(GetDiskFreeBytes(work)) > 1.25L * size)
    return CreateTempIn(work, name, nameSize);
  const char* temp = GetTempFolder();
  if (temp && *temp && 3.0L * size < static_cast<long double>(GetDiskFreeBytes(temp)))
    return CreateTempIn(temp, name, nameSize);
  return false;
}

// Tries a mapped temporary file first and falls back to a zeroed pool block. Failure shows as a
// null store_ together with the construction status, and both constructors stop on that null.
void kwBitmap::MakeStore(uint64_t bytes) {
  if (bytes >= kBitmapMaxBytes) {
    ConstructionStatus() = RecordError(kStatusNoMemory);
    return;
  }
  char name[kHostPathChars];
  if (bytes > 0 && MakeTempFileName(bytes, name, sizeof name)) {
    kwFileMap* map = new (BitmapPool()) kwFileMap(name, kFileRead | kFileWrite, kShareNone,
                                                    static_cast<int64_t>(bytes), true, false);
    Status st = map ? TakeConstructionStatus() : kStatusNoMemory;
    if (map && st == kStatusOk) {
      // From here the map owns the file. store_ only has to be non-null for the tests in the
      // constructors and Lock; with fileBacked_ set, the pixels are reached through fileMap_
      // alone.
      fileMap_ = map;
      fileBacked_ = true;
      // A marker: the pixels are in the file.
      store_ = reinterpret_cast<uint8_t*>(map);
      return;
    }
    // A map object that failed to open is deleted with its file. Without any object nothing owns
    // the file, so it is unlinked by name. Both cases go on to the memory block below.
    if (map)
      PoolDelete(map);  // closes and deletes the file
    else
      unlink(name);
  }
  store_ = NewBlock(bytes);
  if (!store_) ConstructionStatus() = RecordError(kStatusNoMemory);
}

Status kwBitmap::AllocateWorkRows() {
  // Each work row holds a full 24-bit row plus 8 spare bytes, whatever the depth: 308 bytes for a
  // width of 100.
  uint8_t** rows[5] = {&windowRow_, &maskedRow_, &packRow_, &valueRow_, &shiftRow_};
  Status st = kStatusOk;
  for (uint8_t** r : rows) {
    *r = NewBlock(uint64_t{3} * width_ + 8);
    if (!*r) st = kStatusNoMemory;
  }
  if (st != kStatusOk) ConstructionStatus() = RecordError(st);
  return st;
}

kwBitmap::kwBitmap(uint16_t width, uint16_t height, uint8_t depth, const kwBitmap* templ) : mask_(4) {
  ConstructionStatus() = kStatusOk;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
    ConstructionStatus() = RecordError(kStatusWrongObject);
    return;
  }
  // Rows are padded to 32 bits. A 1-bit row of 100 pixels has a stride of 16 bytes, while
  // rowBytes_ is 13 and rowBytes16_, rounded to 16 bits, is 14.
  uint64_t bits = uint64_t{width} * depth;
  uint64_t stride = (bits + 31) / 32 * 4;
  uint64_t bytes = stride * height;
  MakeStore(bytes);
  if (!store_) return;
  depth_ = depth;
  width_ = width;
  height_ = height;
  stride_ = static_cast<uint32_t>(stride);
  imageBytes_ = static_cast<uint32_t>(bytes);
  rowBytes_ = static_cast<uint32_t>((bits + 7) / 8);
  rowBytes16_ = static_cast<int32_t>((bits + 15) / 16 * 2);
  rowBytes32_ = stride_;
  ResetWindow();
  // ResetWindow does not return the result of adding the window to the mask, so a count other than
  // one is how a failed add is noticed here.
  if (mask_.Count() != 1) ConstructionStatus() = RecordError(kStatusNoMemory);
  InitPalette();
  if (templ) {
    if (templ->depth_ == depth_ && templ->palette_) SetPalette(*templ->palette_);
    xResolution_ = templ->xResolution_;
    yResolution_ = templ->yResolution_;
  }
  if (AllocateWorkRows() == kStatusOk && !palette_ && paletteCount_ > 0)
    ConstructionStatus() = RecordError(kStatusNoMemory);
}

// Copies pixels, geometry, resolution and palette, but neither window nor locks: the copy starts
// with its window over the whole image. The source is not const because reading its pixels may map
// its file.
kwBitmap::kwBitmap(kwBitmap& source) : mask_(4) {
  ConstructionStatus() = kStatusOk;
  width_ = source.width_;
  height_ = source.height_;
  depth_ = source.depth_;
  imageBytes_ = source.imageBytes_;
  xResolution_ = source.xResolution_;
  yResolution_ = source.yResolution_;
  rowBytes_ = source.rowBytes_;
  rowBytes16_ = source.rowBytes16_;
  rowBytes32_ = source.rowBytes32_;
  paletteCount_ = source.paletteCount_;
  stride_ = source.stride_;
  MakeStore(uint64_t{height_} * stride_);
  if (!store_) return;
  uint8_t* to = BeginAccess();
  uint8_t* from = to ? source.BeginAccess() : nullptr;
  if (!to || !from) {
    if (to) EndAccess();
    ConstructionStatus() = RecordError(kStatusNoMemory);
    return;
  }
  std::memcpy(to, from, static_cast<size_t>(uint64_t{height_} * stride_));
  EndAccess();
  source.EndAccess();
  ResetWindow();
  if (mask_.Count() != 1) ConstructionStatus() = RecordError(kStatusNoMemory);
  InitPalette();
  if (source.palette_ && palette_) SetPalette(*source.palette_);
  if (AllocateWorkRows() == kStatusOk && !palette_ && paletteCount_ > 0)
    ConstructionStatus() = RecordError(kStatusNoMemory);
}

kwBitmap::~kwBitmap() { ReleaseStorage(); }

void kwBitmap::ResetWindow() {
  bounds_.bottom = static_cast<int16_t>(bounds_.top + height_);
  bounds_.right = static_cast<int16_t>(bounds_.left + width_);
  window_ = bounds_;
  windowUnaligned_ = false;
  mask_.RemoveAll();
  mask_.AddCopy(window_);
}

// Gives the pixels as one contiguous block, for file-backed bitmaps by widening the view to the
// whole file. Pair it with EndAccess.
uint8_t* kwBitmap::BeginAccess() {
  if (fileBacked_) {
    fileMap_->SetViewRange(0, int64_t{height_} * stride_);
    return static_cast<uint8_t*>(fileMap_->Map());
  }
  return store_;
}

void kwBitmap::EndAccess() {
  if (fileBacked_) fileMap_->Unmap();
}

// Locks are undone before the map is deleted, because the last Unlock may still call fileMap_. A
// file-backed store_ is only a marker and must not go to PoolFree.
Status kwBitmap::ReleaseStorage() {
  PoolFree(palette_);
  palette_ = nullptr;
  for (uint8_t** r : {&windowRow_, &maskedRow_, &packRow_, &valueRow_, &shiftRow_}) {
    PoolFree(*r);
    *r = nullptr;
  }
  while (locked_) Unlock();
  if (fileBacked_) {
    PoolDelete(fileMap_);
    fileMap_ = nullptr;
    fileBacked_ = false;
  } else {
    PoolFree(store_);
  }
  store_ = nullptr;
  return kStatusOk;
}

Status kwBitmap::BuildRowIndex(bool wholeImage) {
  rowTable_ = static_cast<uint8_t**>(PoolAlloc(sizeof(uint8_t*) * (height_ + 1u), 0, BitmapPool()));
  if (!rowTable_) return RecordError(kStatusNoMemory);
  // For a windowed lock the table stays unfilled: row addresses change as the view moves, so
  // GetRowAddress works them out per call.
  if (fileBacked_ && !wholeImage) return kStatusOk;
  uint8_t* base = nullptr;
  if (fileBacked_) {
    fileMap_->SetViewRange(0, int64_t{height_} * stride_);
    base = static_cast<uint8_t*>(fileMap_->Map());
  } else {
    base = store_;
  }
  if (!base) {
    PoolFree(rowTable_);
    rowTable_ = nullptr;
    return RecordError(kStatusNoMemory);
  }
  for (uint32_t r = 0; r < height_; ++r) rowTable_[r] = base + size_t{r} * stride_;
  return kStatusOk;
}

// Locks nest by count. Asking for the whole image under a windowed lock rebuilds the row table,
// and the lock then stays whole until the last Unlock.
Status kwBitmap::Lock(bool wholeImage) {
  if (!store_) return RecordError(kStatusWrongObject);
  if (!locked_ || (wholeImage && !wholeLocked_)) {
    if (locked_) {
      PoolFree(rowTable_);
      rowTable_ = nullptr;
    }
    Status st = BuildRowIndex(wholeImage);
    if (st != kStatusOk) return st;
    locked_ = true;
    wholeLocked_ = wholeImage;
  }
  ++lockCount_;
  return kStatusOk;
}

void kwBitmap::Unlock() {
  if (!locked_) return;
  if (--lockCount_ > 0) return;
  lockCount_ = 0;
  PoolFree(rowTable_);
  rowTable_ = nullptr;
  if (fileBacked_ && wholeLocked_) fileMap_->Unmap();
  locked_ = false;
  wholeLocked_ = false;
}

// Under a windowed lock of a file-backed bitmap, a call for another row can move the view, so do
// not keep an earlier row's pointer across calls.
uint8_t* kwBitmap::GetRowAddress(uint32_t row) {
  if (row >= height_ || !locked_) {
    RecordError(kStatusWrongObject);
    return nullptr;
  }
  if (!fileBacked_ || wholeLocked_) return rowTable_[row];
  int64_t total = int64_t{height_} * stride_;
  int64_t offset = int64_t{row} * stride_;
  // At least one row per window, however long the rows are.
  int64_t rowsPerWindow = std::max<int64_t>(1, kRowWindowBytes / stride_);
  int64_t start = fileMap_->ViewStart();
  int64_t end = fileMap_->ViewEnd();
  // A view over the whole file, such as BeginAccess sets, is cut back to one window at the start
  // of the file.
  if (start == 0 && end == total) {
    end = std::min(rowsPerWindow * stride_, total);
    fileMap_->SetViewRange(0, end);
  }
  if (!(start <= offset && offset + stride_ <= end)) {
    // The start is rounded down to a multiple of kViewStep. If the step were 4096, a row at offset
    // 10000 would start the view at 8192 and lie 1808 bytes into it. The max below keeps the row's
    // end inside despite the rounding.
    start = offset / kViewStep * kViewStep;
    end = std::min(std::max(start + rowsPerWindow * stride_, offset + stride_), total);
    fileMap_->SetViewRange(start, end);
  }
  uint8_t* view = static_cast<uint8_t*>(fileMap_->Map());
  if (!view) {
    RecordError(kStatusNoMemory);
    return nullptr;
  }
  return view + (offset - start);
}

// Builds the default grey ramp from white at index 0 to black at the last. With 16 entries, index
// 1 is 255 / 16 * 15, cut to 239. The last entry is set to 0 directly, since the formula would
// give 15. 24-bit images get no palette.
Status kwBitmap::InitPalette() {
  PoolFree(palette_);
  palette_ = nullptr;
  paletteCount_ = depth_ == 24 ? 0 : static_cast<uint16_t>(1u << depth_);
  if (paletteCount_ == 0) return kStatusOk;
  whiteIndex_ = 0;
  blackIndex_ = static_cast<int16_t>(paletteCount_ - 1);
  palette_ = static_cast<BitmapPalette*>(PoolAlloc(sizeof(BitmapPalette), 0, BitmapPool()));
  if (!palette_) return RecordError(kStatusNoMemory);
  new (palette_) BitmapPalette;
  palette_->count = paletteCount_;
  for (int32_t i = 0; i < paletteCount_; ++i) {
    uint8_t v = 0;
    if (i == 0)
      v = 255;
    else if (i < paletteCount_ - 1)
      v = static_cast<uint8_t>(255.0f / static_cast<float>(paletteCount_) * static_cast<float>(paletteCount_ - i));
    palette_->rgb[i][0] = palette_->rgb[i][1] = palette_->rgb[i][2] = v;
  }
  return kStatusOk;
}

Status kwBitmap::SetPalette(const BitmapPalette& palette) {
  if (depth_ == 24 || !palette_ || palette.count != paletteCount_) return RecordError(kStatusWrongObject);
  // Resetting both indexes to -1 makes the next FindBlackWhite search the new colours.
  blackIndex_ = whiteIndex_ = -1;
  palette_->count = palette.count;
  std::memcpy(palette_->rgb, palette.rgb, size_t{3} * palette.count);
  return kStatusOk;
}

// An index of -1 means either not yet searched or not present, so a palette lacking pure black or
// white is scanned again on each call. Among duplicates the lowest index wins.
void kwBitmap::FindBlackWhite() {
  if (blackIndex_ != -1 && whiteIndex_ != -1) return;
  if (!palette_ || palette_->count == 0) {
    whiteIndex_ = 255;
    blackIndex_ = 0;
    return;
  }
  blackIndex_ = whiteIndex_ = -1;
  for (int32_t i = 0; i < palette_->count && (blackIndex_ == -1 || whiteIndex_ == -1); ++i) {
    const uint8_t* e = palette_->rgb[i];
    if (e[0] == 255 && e[1] == 255 && e[2] == 255 && whiteIndex_ == -1) whiteIndex_ = static_cast<int16_t>(i);
    if (e[0] == 0 && e[1] == 0 && e[2] == 0 && blackIndex_ == -1) blackIndex_ = static_cast<int16_t>(i);
  }
}

uint8_t kwBitmap::GetWhiteIndex() {
  FindBlackWhite();
  return static_cast<uint8_t>(whiteIndex_);
}

// Matches exactly, never by nearest colour; -1 means no palette or no such entry.
int32_t kwBitmap::FindPaletteIndex(const uint8_t rgb[3]) {
  if (!palette_) return -1;
  FindBlackWhite();
  if (rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255 && whiteIndex_ >= 0) return whiteIndex_;
  if (rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0 && blackIndex_ >= 0) return blackIndex_;
  for (int32_t i = 0; i < palette_->count; ++i)
    if (std::memcmp(palette_->rgb[i], rgb, 3) == 0) return i;
  return -1;
}

// A null bitmap counts as one without a palette, so it matches a 24-bit image.
bool kwBitmap::HasPaletteOf(const kwBitmap* other) const {
  const BitmapPalette* b = other ? other->palette_ : nullptr;
  if (!palette_ && !b) return true;
  if (!palette_ || !b) return false;
  return palette_->count == b->count && std::memcmp(palette_->rgb, b->rgb, size_t{3} * b->count) == 0;
}
