// A positioned, growable read/write file over a file map: views move in
// 64 KiB steps, the file grows 64 KiB beyond what is asked while it is open
// and is cut to the data it holds at Close. It is the data stream of the
// stored forms.
#pragma once
#include <cstdint>

#include "recognizer/framework/datastream.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/filemap.h"
#include "recognizer/image/filename.h"

constexpr int64_t kViewStep = 65536;

class kwMappedFile : public kwDataStream {
 public:
  kwMappedFile() = default;
  // Frees only its file name: the owner closes the file first.
  ~kwMappedFile() override;
  kwMappedFile(const kwMappedFile&) = delete;
  kwMappedFile& operator=(const kwMappedFile&) = delete;

  // Each open copies the file name and opens its composed path (a name
  // without a kind names no file: 9019).
  // Exclusively (created when missing) with no data in it.
  virtual Status Create(const kwFileSpec& fileName);
  // An existing file exclusively with its data.
  virtual Status OpenReadWrite(const kwFileSpec& fileName);
  // An existing file for reading; others may read it too.
  virtual Status OpenRead(const kwFileSpec& fileName);
  // Cuts the file to its data and closes it; -100 also when it was not open.
  virtual Status Close();
  // size x count bytes at the position; the position moves past them.
  Status Write(const void* source, size_t size, size_t count) override;
  // size x count bytes from the position; 9016 past the data (the position stays).
  Status Read(void* destination, size_t size, size_t count) override;
  // origin 0: from the start, 1: from the position, 2: offset bytes before the last byte.
  virtual int32_t Seek(int32_t offset, int32_t origin);
  virtual int32_t Tell() const { return position_; }
  // A relative seek (a read past the data then fails); 9016 before the start.
  Status Skip(int32_t bytes) override;
  const char* StreamPath() override { return fileName_.GetPath(); }

  void SetLength(int32_t n) { position_ = length_ = n; }
  int32_t GetLength() const { return length_; }
  bool IsOpen() const { return fileMap_ != nullptr; }
  void SetDirty(bool flag) { dirty_ = flag; }
  bool IsDirty() const { return dirty_; }
  // Writes the mapped view back: 9012 when not open, 9022 when the system fails.
  Status Flush();
  void Rewind() { Seek(0, 0); }
  // Moves count bytes from one place of the data to another (overlap allowed);
  // 9016 when the source lies outside the data.
  Status MoveBlock(int32_t to, int32_t from, int32_t count);
  // The name of the file last opened.
  const kwFileSpec& FileName() const { return fileName_; }
  // The file map, for tests that look at the views.
  const kwFileMap* FileMap() const { return fileMap_; }

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  Status Open(const kwFileSpec& fileName, uint32_t access, uint32_t share, int64_t initialSize, bool keepData);
  // Moves the view so that [at, end) is inside it; a write grows the file to its end.
  Status PlaceView(int64_t at, int64_t end, bool writing);

  kwFileSpec fileName_;
  bool dirty_ = false;
  kwFileMap* fileMap_ = nullptr;
  int32_t length_ = 0;
  int32_t position_ = 0;
};
