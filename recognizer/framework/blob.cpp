/*
 * Stores a blob's pixels as one packed block of runs and counts the set bits from it. Group
 * headers come first, giving a number of rows and the values per row; the start and end columns
 * follow, relative to the blob's left edge. Both setters count the values per row, let MakeBlock
 * allocate the block and write the headers, then add the values and hand the block to ReplaceData.
 * The field size follows from the blob's width, so the block can be read only while that width
 * still selects the same form.
 */
#include "recognizer/framework/blob.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "recognizer/framework/page.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/framework/dumproutines.h"

namespace {

kwBBOClassMemStats& BlobStats() { return BBOClassMemStats(kClassBlob, "kwBlob"); }

int32_t Rows(const kwRect& r) { return std::max(0, r.bottom - r.top); }

// A value of a row, relative to the left edge and kept inside the blob.
int32_t Relative(int32_t x, int32_t left, int32_t width) { return std::clamp(x - left, 0, width); }

// The stored form's reader: small or large fields.
struct RunReader {
  const uint8_t* p;
  bool small;
  int32_t Next() {
    if (small) return *p++;
    // Low byte first, as PutField writes it, with the sign restored.
    int32_t v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    p += 2;
    return v;
  }
};

// Moves the caller's pointer past the field. In the small form the value must lie in 0 to 255, or
// its upper bits are lost.
void PutField(uint8_t*& p, bool small, int32_t v) {
  if (small) {
    *p++ = static_cast<uint8_t>(v);
  } else {
    uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
    *p++ = static_cast<uint8_t>(u & 0xFF);
    *p++ = static_cast<uint8_t>(u >> 8);
  }
}

}  // namespace

kwStatCounter& BlobTransDataCounter() {
  static kwStatCounter* counter = MakeSectionCounter(BlobStats());
  return *counter;
}

void ResetBlobMemory() {
  BlobStats().Reset();
  BlobTransDataCounter().Reset();
}

void PrintBlobMemory(std::ostream& out) {
  BlobStats().PrintOn(out);
  BlobTransDataCounter().Dump(out, "transData", 1);
}

kwBlob::~kwBlob() { PoolFree(runData_); }

kwBBOMemStats* kwBlob::GetMemStats() const { return &BlobStats(); }

void kwBlob::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(kwBlob));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

void kwBlob::AccountMemoryOf(bool recurse) const {
  // The run block is an allocation of its own, so it is counted apart from the object.
  if (runData_) BlobTransDataCounter().Add(runBytes_, static_cast<int32_t>(PoolBlockSize(runData_)));
  AccountMemory(recurse);
}

// Stored columns run from 0 to the width itself, so 255 is the widest blob whose values fit one
// byte.
bool kwBlob::IsSmallTrans() const { return Position().right - Position().left < 256; }

bool kwBlob::IsLessThan(const kwObject& other) const {
  const kwBBO* o = dynamic_cast<const kwBBO*>(&other);
  if (!o) return false;
  // One column weighs as much as 16 rows. Left 10, bottom 40 against left 11, bottom 20 gives -16
  // + 20 = 4, so the second comes first.
  int32_t value = 16 * (Position().left - o->Position().left) + (Position().bottom - o->Position().bottom);
  if (value != 0) return value < 0;
  // The serial decides between equal weights, so different objects do not compare as equal.
  return GetSerial() < o->GetSerial();
}

void kwBlob::PrintOn(std::ostream& out) const {
  out << "BLOB " << "\n";
  Position().PrintOn(out);
  out << "\n";
}

void kwBlob::PrintDetails(std::ostream& out) const {
  DumpBool(out, IsSmallTrans(), "isSmallTrans:", 0);
  DumpInt(out, CountBitsSet(), "numBitsSet:", 0);
  PrintDetailsRule(out);
}

int32_t kwBlob::CountBitsSet() const {
  if (!runData_) return 0;
  const bool small = IsSmallTrans();
  const int32_t headerBytes = small ? 2 : 4;
  const int32_t valueBytes = small ? 1 : 2;
  const int32_t rows = Rows(Position());
  // The headers run until their rows cover the blob's.
  int32_t covered = 0, groups = 0, values = 0;
  RunReader h{runData_, small};
  // The number of groups is not stored. The second test keeps the next header within the block.
  while (covered < rows && (groups + 1) * headerBytes <= runBytes_) {
    int32_t rowCount = h.Next();
    int32_t perRow = h.Next();
    if (rowCount <= 0 || perRow < 0) return 0;  // not a form this class writes
    covered += rowCount;
    values += rowCount * perRow;
    ++groups;
  }
  // Headers that cover too few rows, or values that would reach past the block, give 0. The 64-bit
  // product keeps the check from overflowing.
  if (covered < rows || groups * headerBytes + int64_t{values} * valueBytes > runBytes_) return 0;
  RunReader d{runData_ + groups * headerBytes, small};
  int32_t bits = 0;
  for (int32_t i = 0; i + 1 < values; i += 2) {
    int32_t start = d.Next();
    int32_t end = d.Next();
    // The end column is exclusive: a run from 3 to 7 has 4 bits.
    bits += end - start;
  }
  return bits;
}

Status kwBlob::MakeBlock(const int32_t* counts, int32_t rows, uint8_t** block, int32_t* bytes,
                         int32_t* dataOffset) const {
  const bool small = IsSmallTrans();
  const int32_t limit = small ? kSmallGroupRows : kLargeGroupRows;
  // A row's count has to fit one header field, a byte or a signed 16-bit value.
  const int32_t maxValues = small ? 255 : 32767;
  int64_t groups = 0, values = 0;
  for (int32_t r = 0; r < rows; ++r) {
    if (counts[r] > maxValues) return RecordError(kStatusLimit);
    values += counts[r];
  }
  // Grouping: a new group when the count changes or the group is full.
  int32_t inGroup = 0;
  for (int32_t r = 0; r < rows; ++r) {
    // Must split exactly as the writing loop below does, since the block's size comes from this
    // count.
    if (r == 0 || counts[r] != counts[r - 1] || inGroup == limit) {
      ++groups;
      inGroup = 0;
    }
    ++inGroup;
  }
  // Rows with 2, 2 and 4 values make two groups and 8 values: 2 * 2 + 8 = 12 bytes small, 2 * 4 +
  // 8 * 2 = 24 large.
  int64_t size = small ? groups * 2 + values : groups * 4 + values * 2;
  if (size > INT32_MAX) return RecordError(kStatusLimit);
  uint8_t* p = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(size), 0, PoolGlobals().ksPool));
  if (!p) return RecordError(kStatusNoMemory);
  *block = p;
  *bytes = static_cast<int32_t>(size);
  for (int32_t r = 0; r < rows;) {
    int32_t n = 1;
    while (r + n < rows && counts[r + n] == counts[r] && n < limit) ++n;
    PutField(p, small, n);
    PutField(p, small, counts[r]);
    r += n;
  }
  *dataOffset = static_cast<int32_t>(p - *block);
  return kStatusOk;
}

// Takes over the block. The setters call this after the new block is filled, so a failed set
// leaves the old runs in place.
void kwBlob::ReplaceData(uint8_t* block, int32_t bytes) {
  PoolFree(runData_);
  runData_ = block;
  runBytes_ = bytes;
}

// Takes over the image and deletes it on success and on failure alike.
Status kwBlob::SetRunsFromImage(kwCharImage* image) {
  if (!image) return kStatusWrongObject;
  const kwRect& pos = Position();
  const int32_t rows = Rows(pos);
  const int32_t width = pos.right - pos.left;
  const bool small = IsSmallTrans();
  // At least one element is asked for, so that a blob with no rows does not request zero bytes.
  int32_t* counts = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * static_cast<size_t>(std::max(rows, 1)), 0,
                                                    PoolGlobals().ksPool));
  if (!counts) {
    delete image;
    return RecordError(kStatusNoMemory);
  }
  // Blob row r is the image's row top + r - its first row; whole runs only.
  const int32_t shift = pos.top - image->GetFirstRow();
  // An unpaired last edge is dropped: 5 edges count as 4. With a blob top of 120 and a first image
  // row of 100, blob row 0 reads image row 20.
  for (int32_t r = 0; r < rows; ++r) counts[r] = image->runs.EdgeCount(r + shift) & ~1;
  uint8_t* block = nullptr;
  int32_t bytes = 0, offset = 0;
  Status s = MakeBlock(counts, rows, &block, &bytes, &offset);
  if (s == kStatusOk) {
    uint8_t* p = block + offset;
    for (int32_t r = 0; r < rows; ++r) {
      const int16_t* edges = image->runs.Row(r + shift);
      // With left 100 and width 40, an edge at 95 is stored as 0 and one at 150 as 40.
      for (int32_t i = 0; i < counts[r]; ++i) PutField(p, small, Relative(edges[i], pos.left, width));
    }
    ReplaceData(block, bytes);
  }
  PoolFree(counts);
  delete image;
  return s;
}

// Walks the list twice, first to count and then to write. Values are written in list order, so the
// records must come sorted by row, from the top down. The list stays with the caller.
Status kwBlob::SetRunsFromRunList(const kwRunRecord* runs) {
  const kwRect& pos = Position();
  const int32_t rows = Rows(pos);
  const int32_t width = pos.right - pos.left;
  const bool small = IsSmallTrans();
  int32_t* counts = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * static_cast<size_t>(std::max(rows, 1)), 0,
                                                    PoolGlobals().ksPool));
  if (!counts) return RecordError(kStatusNoMemory);
  for (int32_t r = 0; r < rows; ++r) counts[r] = 0;
  auto next = [](const kwRunRecord* run) { return static_cast<const kwRunRecord*>(run->next); };
  for (const kwRunRecord* run = runs; run; run = next(run)) {
    int32_t r = run->row - pos.top;
    if (r >= 0 && r < rows) counts[r] += 2;
  }
  uint8_t* block = nullptr;
  int32_t bytes = 0, offset = 0;
  Status s = MakeBlock(counts, rows, &block, &bytes, &offset);
  if (s == kStatusOk) {
    uint8_t* p = block + offset;
    for (const kwRunRecord* run = runs; run; run = next(run)) {
      int32_t r = run->row - pos.top;
      // Skips the same records as the counting loop; otherwise the values would not match the
      // headers or the block's size.
      if (r < 0 || r >= rows) continue;
      PutField(p, small, Relative(run->col, pos.left, width));
      PutField(p, small, Relative(run->end, pos.left, width));
    }
    ReplaceData(block, bytes);
  }
  PoolFree(counts);
  return s;
}
