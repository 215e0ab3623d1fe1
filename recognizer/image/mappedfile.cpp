// The mapped data file.
#include "recognizer/image/mappedfile.h"

#include <algorithm>
#include <cstring>

#include "recognizer/framework/messageargs.h"

// Reads and writes a file through one movable mapped view. After an open, Write and Read check the
// range, let PlaceView bring the bytes into the view, copy them and advance position_. length_
// counts the data, while the map may be longer because Write grows it ahead; Close cuts the file
// back to length_. A new open closes the file before it.
kwMappedFile::~kwMappedFile() {
  // The owner closes first; a file still open is closed here so that nothing leaks.
  if (fileMap_) Close();
}

Status kwMappedFile::Open(const kwFileSpec& fileName, uint32_t access, uint32_t share, int64_t initialSize,
                          bool keepData) {
  if (fileMap_) Close();
  fileName_ = fileName;
  const char* composed = fileName_.GetPath();
  // A file name whose text could not be copied.
  if (Status copied = TakeConstructionStatus(); copied != kStatusOk) return RecordError(copied);
  char path[kHostPathChars];
  if (!composed[0] || std::strlen(composed) >= sizeof path) return RecordError(kStatusWrongObject);
  std::strcpy(path, composed);
  // Asked before the map is made, since making it may create the file; the 9095 and 9094 cases
  // below concern only files already there.
  bool existed = TestFileExists(path);
  kwFileMap* map = new (PoolGlobals().utilPool) kwFileMap(path, access, share, initialSize, false, false);
  if (!map) return RecordError(kStatusNoMemory);
  Status st = TakeConstructionStatus();
  RecordError(st);
  if (st != kStatusOk) {
    // The map's own status is returned unless an existing file proves unreadable, or unwritable
    // when write access was asked.
    PoolDelete(map);
    if (existed && !TestFileReadable(path)) {
      SetErrorMessageArgs(path, nullptr, nullptr);
      return RecordError(9095);
    }
    if (existed && (access & kFileWrite) && !TestFileWritable(path)) {
      SetErrorMessageArgs(path, nullptr, nullptr);
      return RecordError(9094);
    }
    return st;
  }
  fileMap_ = map;
  position_ = 0;
  if (keepData) {
    int64_t size = map->Size();
    if (size > INT32_MAX) {
      Close();
      return RecordError(kStatusFileFailed);
    }
    length_ = static_cast<int32_t>(size);
    map->SetViewRange(0, std::min<int64_t>(size, kViewStep));
  } else {
    length_ = 0;
    map->SetViewRange(0, 0);
  }
  return kStatusOk;
}

Status kwMappedFile::Create(const kwFileSpec& fileName) {
  return Open(fileName, kFileRead | kFileWrite, kShareNone, kViewStep, false);
}

Status kwMappedFile::OpenReadWrite(const kwFileSpec& fileName) {
  return Open(fileName, kFileRead | kFileWrite, kShareNone, 0, true);
}

Status kwMappedFile::OpenRead(const kwFileSpec& fileName) { return Open(fileName, kFileRead, kShareRead, 0, true); }

Status kwMappedFile::Close() {
  if (!fileMap_) return kStatusOk;
  // Must precede the map's Close: growth runs ahead of the data, so after 100 bytes written to a
  // new file this cuts it back to 100.
  fileMap_->SetFinalSize(length_);
  fileMap_->Close();
  PoolDelete(fileMap_);
  fileMap_ = nullptr;
  return kStatusOk;
}

Status kwMappedFile::PlaceView(int64_t at, int64_t end, bool writing) {
  // Rounds down to a 64 KiB boundary. Reading [70000, 70100) with the view at [0, 65536) gives
  // base 65536 and a wanted end of 131072; in a file of 100000 bytes the view ends at 100000.
  int64_t base = at / kViewStep * kViewStep;
  int64_t viewStart = fileMap_->ViewStart();
  int64_t viewEnd = fileMap_->ViewEnd();
  if (at < viewStart) {
    fileMap_->SetViewRange(base, std::max(viewEnd, end));
    viewEnd = fileMap_->ViewEnd();
  }
  if (writing ? end >= viewEnd : end > viewEnd) {
    int64_t newEnd = std::max(base + kViewStep, end);
    if (fileMap_->Size() < newEnd) {
      // A read never grows the file (it may be open for reading only): the view stops at its end.
      if (!writing)
        newEnd = fileMap_->Size();
      else if (fileMap_->Grow(newEnd) != kStatusOk)
        return 9093;
    }
    fileMap_->SetViewRange(base, newEnd);
  }
  return kStatusOk;
}

Status kwMappedFile::Write(const void* source, size_t size, size_t count) {
  if (!fileMap_ || !fileMap_->IsOpen()) return RecordError(9093);
  // The whole product, checked against what a 32-bit length can hold.
  if (count != 0 && size > static_cast<size_t>(INT32_MAX) / count) return RecordError(kStatusFileFailed);
  int64_t n = static_cast<int64_t>(size * count);
  int64_t end = static_cast<int64_t>(position_) + n;
  // The margin of kViewStep keeps end + kViewStep, the size asked of Grow, within int32_t.
  if (position_ < 0 || end > INT32_MAX - kViewStep) return RecordError(kStatusFileFailed);
  if (fileMap_->Size() < end) {
    Status st = fileMap_->Grow(end + kViewStep);
    if (st != kStatusOk) return RecordError(9093);
    length_ = static_cast<int32_t>(end);
  }
  if (PlaceView(position_, end, true) != kStatusOk) return RecordError(9093);
  char* view = static_cast<char*>(fileMap_->Map());
  if (!view) return RecordError(9093);
  // Offsets count from the view's start: position 70000 in a view from 65536 is byte 4464. A
  // zero-byte write skips memcpy, whose source must not be null.
  if (n > 0) std::memcpy(view + (position_ - fileMap_->ViewStart()), source, static_cast<size_t>(n));
  position_ = static_cast<int32_t>(end);
  length_ = std::max(length_, position_);
  return kStatusOk;
}

Status kwMappedFile::Read(void* destination, size_t size, size_t count) {
  if (!fileMap_ || !fileMap_->IsOpen()) return RecordError(9093);
  if (count != 0 && size > static_cast<size_t>(INT32_MAX) / count) return RecordError(kStatusFileFailed);
  int64_t n = static_cast<int64_t>(size * count);
  int64_t end = static_cast<int64_t>(position_) + n;
  // The map's size can exceed the data after growing ahead, so length_ is tested too; otherwise a
  // read could return bytes never written.
  if (position_ < 0 || fileMap_->Size() < end || length_ < end) return RecordError(kStatusFileFailed);
  if (n == 0) return kStatusOk;
  if (PlaceView(position_, end, false) != kStatusOk) return RecordError(9093);
  const char* view = static_cast<const char*>(fileMap_->Map());
  if (!view) return RecordError(9093);
  std::memcpy(destination, view + (position_ - fileMap_->ViewStart()), static_cast<size_t>(n));
  position_ = static_cast<int32_t>(end);
  return kStatusOk;
}

// Clamps to int32_t but not to the data: a negative position is refused later by Read and Write,
// one past the data by Read. With 100 bytes, origin 2 and offset 0 give 99, and offset -1 gives
// 100, the end.
int32_t kwMappedFile::Seek(int32_t offset, int32_t origin) {
  int64_t p = position_;
  if (origin == 0)
    p = offset;
  else if (origin == 1)
    p = static_cast<int64_t>(position_) + offset;
  else if (origin == 2)
    p = static_cast<int64_t>(length_) - offset - 1;
  position_ = static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
  return position_;
}

Status kwMappedFile::Skip(int32_t bytes) {
  const int64_t to = static_cast<int64_t>(position_) + bytes;
  if (to < 0 || to > INT32_MAX) return kStatusFileFailed;
  position_ = static_cast<int32_t>(to);
  return kStatusOk;
}

Status kwMappedFile::Flush() {
  if (!fileMap_) return RecordError(kStatusBadArgument);
  Status st = fileMap_->FlushView();
  if (st != kStatusOk) return RecordError(st);
  return kStatusOk;
}

// position_ and length_ stay unchanged even if the destination runs past the data, so the caller
// must raise the length to keep those bytes at Close.
Status kwMappedFile::MoveBlock(int32_t to, int32_t from, int32_t count) {
  if (!fileMap_ || !fileMap_->IsOpen()) return RecordError(9093);
  if (from < 0 || to < 0 || count < 0 || from > length_ || static_cast<int64_t>(from) + count > length_)
    return RecordError(kStatusFileFailed);
  int64_t high = static_cast<int64_t>(std::max(to, from)) + count;
  if (high > INT32_MAX - kViewStep) return RecordError(kStatusFileFailed);
  // One view must cover both places: to 70000, from 200000 and count 1000 map [65536, 201000).
  int64_t base = std::min(to, from) / kViewStep * kViewStep;
  if (fileMap_->Size() < high && fileMap_->Grow(high) != kStatusOk) return RecordError(9093);
  // base + 1 keeps the range from being empty, as when to, from and count are all 0.
  fileMap_->SetViewRange(base, std::max(high, base + 1));
  char* view = static_cast<char*>(fileMap_->Map());
  if (!view) return RecordError(9093);
  if (count > 0) std::memmove(view + (to - base), view + (from - base), static_cast<size_t>(count));
  return kStatusOk;
}
