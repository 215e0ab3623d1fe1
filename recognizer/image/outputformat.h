// The base of the document's output formats (the plain-text writer, the PDF
// export): the export loop drives every format page by page through the
// same operations and reports progress over the format's range.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/image/bitmap.h"

class kwDoc;
class kwDocObj;

class kwOutputFormat {
 public:
  // Sets ConstructionStatus to -100.
  explicit kwOutputFormat(kwDoc* target);
  virtual ~kwOutputFormat() = default;
  kwOutputFormat(const kwOutputFormat&) = delete;
  kwOutputFormat& operator=(const kwOutputFormat&) = delete;

  // The format's name, its file filter and a third text.
  virtual void GetFormatInfo(const char** name, const char** filter, const char** extra) = 0;
  // The format table: (name, filter) pairs in output-type order, ended by a
  // null entry; a format of one type gives GetFormatInfo's pair.
  virtual const char* const* GetFormatTable();
  virtual Status Open(const char* path) = 0;
  // Opens the file for an output type, the position in the format table;
  // a format of one type takes type 0 only (9019 for another).
  virtual Status OpenForType(const char* path, int32_t type);
  // One page; progress goes from `progress` by `step` over the page.
  virtual Status WritePage(kwDocObj* page, int16_t progress, int16_t step) = 0;
  virtual Status Close() = 0;
  virtual int16_t GetProgressRange() { return 100; }
  virtual void SetUserValue(int16_t value) { userValue_ = value; }

  // The image of the object's page (the object itself or its page ancestor),
  // whose resolutions the format takes: -1 for none given, 0 outside a page.
  BitmapHandle SelectPage(kwDocObj* object);

  int16_t GetUserValue() const { return userValue_; }
  int16_t GetXResolution() const { return xResolution_; }
  int16_t GetYResolution() const { return yResolution_; }
  kwDoc* GetTarget() const { return target_; }

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 protected:
  int16_t userValue_ = 0;
  int16_t xResolution_ = 0;
  int16_t yResolution_ = 0;
  kwDoc* target_;

 private:
  const char* table_[3] = {};
};
