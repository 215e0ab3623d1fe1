// One raster image of 1, 4, 8 or 24 bits per pixel with its pixel store (a
// mapped temporary file when a temporary folder has room, else a heap
// block), geometry, resolution, palette, bounds, window and mask. Other
// subsystems reach bitmaps by handle only (bitmapcache.h).
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/status.h"
#include "recognizer/image/filemap.h"

using BitmapHandle = int16_t;

struct BitmapPalette {
  uint16_t count = 0;
  uint8_t rgb[256][3] = {};
};

// Bounds or window with the row sizes and resolutions, as the info functions give them.
struct kwBitmapInfo {
  kwRect rect;
  uint8_t depth = 0;
  uint32_t rowBytes = 0;
  uint32_t rowBytes16 = 0;
  int32_t rowBytes32 = 0;
  int16_t xResolution = 0;
  int16_t yResolution = 0;
  int32_t reserved = 0;
};

// The window's rows as one block: the pixels of a row (the window widened to
// whole bytes when it is unaligned and not shifted), the rows, the bytes of
// a row and of the block.
struct kwWindowCopyInfo {
  int32_t width = 0;
  int32_t rows = 0;
  uint32_t rowLength = 0;
  uint64_t total = 0;
  uint8_t depth = 0;
};

// The largest pixel store a bitmap gets.
constexpr uint64_t kBitmapMaxBytes = uint64_t{1} << 32;
// Rows of a file-backed image are mapped in windows of at most this many bytes.
constexpr uint32_t kRowWindowBytes = 131072;

class kwBitmap {
 public:
  // The result goes to ConstructionStatus (9011 when a store or buffer is missing).
  kwBitmap(uint16_t width, uint16_t height, uint8_t depth, const kwBitmap* templ);
  // The source's pixels and palette; bounds, window and mask fresh.
  explicit kwBitmap(kwBitmap& source);
  ~kwBitmap();
  kwBitmap(const kwBitmap&) = delete;
  kwBitmap& operator=(const kwBitmap&) = delete;

  Status ReleaseStorage();
  // A unique "qsb…tmp" file (0600) in the work or the system temporary
  // folder when its free space allows; false when neither does.
  static bool MakeTempFileName(uint64_t size, char* name, size_t nameSize);

  Status Lock(bool wholeImage);
  void Unlock();
  // Row 0 is the top of the store; none (and 9019 or 9011 recorded) when out of range or unmappable.
  uint8_t* GetRowAddress(uint32_t row);

  Status InitPalette();
  Status SetPalette(const BitmapPalette& palette);
  const BitmapPalette* GetPalette() const { return palette_; }
  void FindBlackWhite();
  uint8_t GetWhiteIndex();
  int32_t FindPaletteIndex(const uint8_t rgb[3]);
  bool HasPaletteOf(const kwBitmap* other) const;

  // Rows, windows and masks (bitmaprows.cpp).
  Status SetWindow(kwRect* rect, bool allowUnaligned, bool shift);
  Status SetMaskRects(kwRectSet& set, bool allowUnaligned, bool shift);
  const uint8_t* GetWindowRow(int32_t row);
  const uint8_t* GetRowValues(int32_t row);
  const uint8_t* GetRowRGB(int32_t row);
  const uint8_t* GetRowChannel(int32_t channel, int32_t row);
  uint32_t GetPixelRGB(int32_t column, int32_t row);
  Status PutMaskedRow(int32_t row, const uint8_t* windowRow);
  Status PutRowRGB(int32_t row, const uint8_t* rgb);
  Status PutRowChannel(int32_t channel, int32_t row, const uint8_t* values);
  Status CopyRowsFrom(kwBitmap& source);
  // Rows of info.rowLength bytes from data into the window's rows, top to
  // bottom, inside the mask. 9019 when data (info.rows rows, info.total
  // bytes) holds fewer rows than the window or a row longer than a work row.
  Status PutRows(const uint8_t* data, const kwWindowCopyInfo& info);
  // Without a buffer: info describes the window's rows. With one: the rows
  // (mask applied) go into it back to back; info must be what the call
  // without a buffer gave (else 9019). Needs a lock, like the row reads.
  Status CopyWindowTo(uint8_t* buffer, kwWindowCopyInfo* info);
  // Whole-image transforms (bitmaptransforms.cpp). The half turn and the
  // inversion work in place; the others fill a destination made for them
  // (a quarter turn: height wide, width high, the same depth; the
  // conversions: the same size; the duplicate: the window's size, depth and palette).
  Status RotateHalf();
  Status Invert();
  Status RotateQuarterInto(int32_t direction, kwBitmap& destination);
  Status ToGray8(kwBitmap& destination);
  Status ToBilevel(kwBitmap& destination);
  Status Duplicate(kwBitmap& destination);
  void GetInfo(kwBitmapInfo* info) const;
  void GetWindowInfo(kwBitmapInfo* info) const;
  void SetOrigin(int16_t x, int16_t y);
  bool IsGrey() const;
  bool IsBlackZero() const;

  uint16_t Width() const { return width_; }
  uint16_t Height() const { return height_; }
  uint8_t Depth() const { return depth_; }
  uint32_t Stride() const { return stride_; }
  uint32_t ImageBytes() const { return imageBytes_; }
  uint32_t RowBytes() const { return rowBytes_; }
  int32_t RowBytes16() const { return rowBytes16_; }
  uint32_t RowBytes32() const { return rowBytes32_; }
  uint16_t PaletteCount() const { return paletteCount_; }
  int16_t BlackIndex() const { return blackIndex_; }
  uint16_t XResolution() const { return xResolution_; }
  uint16_t YResolution() const { return yResolution_; }
  void SetXResolution(uint16_t dpi) { xResolution_ = dpi; }
  void SetYResolution(uint16_t dpi) { yResolution_ = dpi; }
  bool IsFileBacked() const { return fileBacked_; }
  bool IsLocked() const { return locked_; }
  bool IsWholeLocked() const { return wholeLocked_; }
  int16_t LockCount() const { return lockCount_; }
  bool HasRowTable() const { return rowTable_ != nullptr; }
  const kwFileMap* FileMap() const { return fileMap_; }
  const kwRect& Bounds() const { return bounds_; }
  const kwRect& Window() const { return window_; }
  kwRectSet& Mask() { return mask_; }
  // The window back to the whole bounds, the mask to the window.
  void ResetWindow();

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  void MakeStore(uint64_t bytes);
  Status AllocateWorkRows();
  Status BuildRowIndex(bool wholeImage);
  // The store addressable for a whole copy; unmapped or unlocked by EndAccess.
  uint8_t* BeginAccess();
  void EndAccess();
  const uint8_t* ApplyMask(const uint8_t* row, int32_t pageRow, int32_t left, int32_t right);
  void AlignedEdges(int32_t* left, int32_t* right) const;
  // The quarter turn of a 4-, 8- or 24-bit image, pixel by pixel.
  Status TurnDeepQuarterInto(int32_t direction, kwBitmap& destination);

  kwFileMap* fileMap_ = nullptr;
  int16_t lockCount_ = 0;
  bool windowUnaligned_ = false;
  bool windowShift_ = true;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
  uint8_t depth_ = 0;
  uint32_t imageBytes_ = 0;
  uint16_t yResolution_ = 75;
  uint16_t xResolution_ = 75;
  uint32_t rowBytes_ = 0;
  int32_t rowBytes16_ = 0;
  uint32_t rowBytes32_ = 0;
  uint16_t paletteCount_ = 0;
  bool wholeLocked_ = false;
  int16_t blackIndex_ = -1;
  int16_t whiteIndex_ = -1;
  uint32_t stride_ = 0;
  uint8_t** rowTable_ = nullptr;
  BitmapPalette* palette_ = nullptr;
  uint8_t* windowRow_ = nullptr;
  uint8_t* maskedRow_ = nullptr;
  uint8_t* packRow_ = nullptr;
  uint8_t* valueRow_ = nullptr;
  uint8_t* shiftRow_ = nullptr;
  bool fileBacked_ = false;
  uint8_t* store_ = nullptr;
  bool locked_ = false;
  kwRect bounds_;
  kwRect window_;
  kwRectSet mask_;
};
