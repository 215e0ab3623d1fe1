// One file with one memory mapping and one mapped view whose byte range can
// be moved; the temporary files of bitmaps and the mapped data files use it.
// An exclusive open takes an exclusive flock (a conflict gives 9004), a
// shared one a shared flock.
#pragma once
#include <cstdint>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"

// Access bits.
constexpr uint32_t kFileRead = 1;
constexpr uint32_t kFileWrite = 2;
// Share modes: nobody else may open the file, or others may read it.
constexpr uint32_t kShareNone = 0;
constexpr uint32_t kShareRead = 1;

class kwFileMap {
 public:
  // Opens or creates the file, sets its size (0: keeps it) and makes the
  // mapping; the result goes to ConstructionStatus (-100 success).
  kwFileMap(const char* fileName, uint32_t access, uint32_t shareMode, int64_t initialSize, bool deleteOnClose,
            bool namedMapping);
  ~kwFileMap();
  kwFileMap(const kwFileMap&) = delete;
  kwFileMap& operator=(const kwFileMap&) = delete;

  // The view of [viewStart, viewEnd), mapped when there is none; none on failure.
  void* Map();
  // 0 when nothing was mapped, else the system's result.
  int32_t Unmap();
  // A new range unmaps the current view; the next Map maps it.
  void SetViewRange(int64_t start, int64_t end);
  // Extends the file to newSize and maps it anew; smaller sizes do nothing.
  Status Grow(int64_t newSize);
  // The length the file is cut to at Close.
  void SetFinalSize(int64_t n);
  // Unmaps, cuts, closes and deletes as set; also the destructor's work.
  void Close();
  // Writes the mapped view back to the file: -100, 9022 on failure.
  Status FlushView();

  int64_t Size() const { return size_; }
  int64_t ViewStart() const { return viewStart_; }
  int64_t ViewEnd() const { return viewEnd_; }
  bool IsMapped() const { return view_ != nullptr; }
  bool IsOpen() const { return fd_ >= 0; }
  const char* FileName() const { return fileName_; }

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  Status SizeAndMap();
  void CloseHandles();

  uint32_t access_ = 0;
  uint32_t shareMode_ = 0;
  bool deleteOnClose_ = false;
  int64_t size_ = 0;
  bool namedMapping_ = false;
  int64_t viewStart_ = 0;
  int64_t viewEnd_ = 0;
  int fd_ = -1;
  bool mapping_ = false;
  void* view_ = nullptr;
  int64_t viewLength_ = 0;
  char fileName_[kHostPathChars] = {};
  int64_t finalSize_ = 0;
};
