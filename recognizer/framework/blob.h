// The blob object: a connected black component of the page stored as compact
// run data. The stored form is read by the image maker and the recognizers:
// group headers {rows, values per row}, then every row's run edges relative
// to the blob's left edge (start, end exclusive); bytes while the blob is
// narrower than 256 pixels (groups of at most 250 rows), little-endian int16
// otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bboclassmem.h"
#include "recognizer/framework/rowmerge.h"

class kwCharImage;

// A run of a run list: the row-column node (row, start column, next) and the
// end column (exclusive); lists are sorted by row, then start.
struct kwRunRecord : kwRowColNode {
  int16_t end;
};

// Rows a group of the small form holds at most.
constexpr int32_t kSmallGroupRows = 250;
// Rows a group of the large form holds at most (its row count is an int16).
constexpr int32_t kLargeGroupRows = 32767;

class kwBlob : public kwBBO {
 public:
  // No child list ever, no run data.
  kwBlob(int32_t type, const kwRect& position) : kwBBO(type, position, kNoChildList) {}
  ~kwBlob() override;
  uint32_t GetClassId() const override { return kClassBlob; }
  // 16 x the left edges' difference + the bottoms', then the smaller serial.
  bool IsLessThan(const kwObject& other) const override;
  // "BLOB " and the rectangle.
  void PrintOn(std::ostream& out) const override;
  void PrintDetails(std::ostream& out) const override;
  kwBBOMemStats* GetMemStats() const override;
  void AccountMemoryOf(bool recurse) const override;
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override;

  // The width is below 256.
  bool IsSmallTrans() const;
  // Black pixels: the sum of every run's length.
  int32_t CountBitsSet() const;
  // The runs of the image (deleted in every case) over the blob's rows:
  // -100; 9011; 9020 when a row has more runs than its form can count.
  Status SetRunsFromImage(kwCharImage* image);
  // The runs of a list sorted by row (runs outside the blob's rows are left
  // out): -100; 9011; 9020 as above.
  Status SetRunsFromRunList(const kwRunRecord* runs);

  const uint8_t* RunData() const { return runData_; }
  int32_t RunDataBytes() const { return runBytes_; }

 private:
  // Groups the rows of the counts, allocates the block from the KS pool and
  // writes the headers; the row data's place in out.
  Status MakeBlock(const int32_t* counts, int32_t rows, uint8_t** block, int32_t* bytes, int32_t* dataOffset) const;
  void ReplaceData(uint8_t* block, int32_t bytes);

  uint8_t* runData_ = nullptr;
  int32_t runBytes_ = 0;
};

// The blob class's memory section "kwBlob" with its counter "transData".
kwStatCounter& BlobTransDataCounter();
void PrintBlobMemory(std::ostream& out);
// Zeroes the section and its counter "transData".
void ResetBlobMemory();
