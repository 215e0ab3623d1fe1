// Reading the nets' data files.
#include "recognizer/recog/netfiles.h"

#include <bit>
#include <cstring>

#include "recognizer/framework/messages.h"
#include "recognizer/image/datafile.h"

// The rows are read straight into their blocks.
static_assert(std::endian::native == std::endian::little, "the net files are little-endian");

namespace {

// Fills a kwNetContext from three files: the description with counts and maps, the weights, and
// the optional pair scales for confidences. ReadNetDescription comes first, since its counts bound
// the other reads, and it needs the type already set. With id checking on, weights must be read
// before confidences, because the weight id kept in the context is compared there. AllocConfTables
// must precede ReadNetConfidence. Readers open their own file and return a status; on a failure,
// data already read stays in the context.
constexpr int32_t kCountsAt = 20;
constexpr int32_t kNetIdAt = 90;
constexpr int32_t kIdCheckAt = 94;
constexpr int32_t kGroupThresholdsAt = 100;
constexpr int32_t kQuantThresholdsAt = 200;
constexpr int32_t kFeatureIndexAt = 300;
constexpr int32_t kClassMapAt = 1000;
// Sixteen limits divide the values into the seventeen buckets -8 to 8.
constexpr int32_t kQuantThresholds = 16;

// A member opened for one reader and closed on every way out.
class Member {
 public:
  explicit Member(const char* path) : file_(path ? OpenDataFile(path) : nullptr) {}
  ~Member() { CloseDataFile(file_); }
  // A copy would close the same file twice.
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;
  bool IsOpen() const { return file_ != nullptr; }
  int32_t Size() const { return file_ ? file_->MemberSize() : 0; }
  // count bytes at offset (negative: from the end); 9016 when they are not all there.
  Status Bytes(void* out, int32_t offset, int32_t count) {
    // Tested before the pointer, so an empty table succeeds even without a block.
    if (count == 0) return kStatusOk;
    if (!out || count < 0) return kStatusFileFailed;
    return ReadDataFile(out, offset, 1, static_cast<size_t>(count), file_) == kStatusOk ? kStatusOk
                                                                                       : kStatusFileFailed;
  }
  // Builds the value from its bytes, low byte first; on failure *v is left as it was.
  Status I16(int32_t offset, int16_t* v) {
    uint8_t b[2];
    Status s = Bytes(b, offset, 2);
    if (s == kStatusOk) *v = static_cast<int16_t>(b[0] | (b[1] << 8));
    return s;
  }
  Status I32(int32_t offset, int32_t* v) {
    uint8_t b[4];
    Status s = Bytes(b, offset, 4);
    if (s == kStatusOk)
      *v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    return s;
  }

 private:
  kwDataArchive* file_;
};

int16_t* Int16s(void* block) { return static_cast<int16_t*>(block); }

// The row bytes, rows and bias count of each type.
struct WeightShape {
  int32_t rowBytes;
  int32_t rows;
  int32_t biasBytes;
  int32_t biasTables;
};

// Sizes follow from the counts in the context, not from the file. Type 3 stores two units in each
// 4-byte word, so 4 units and 10 inputs make rows of 80 bytes. Type 4 stores two outputs per row,
// so 5 outputs need 3 rows. Type 1 has float biases and a second table of them.
WeightShape ShapeOf(const kwNetContext& c) {
  switch (c.type) {
    case 1: return {4 * c.nUnits * c.nIn, c.nOut, 4 * c.nGroups * c.nOut * c.nUnits, 2};
    case 2: return {2 * c.nUnits * c.nIn, c.nOut, 2 * c.nGroups * c.nOut * c.nUnits, 1};
    case 3: return {4 * (c.nUnits / 2) * c.nIn, c.nOut, 2 * c.nGroups * c.nOut * c.nUnits, 1};
    default: return {4 * c.nIn, (c.nOut + 1) / 2, 2 * c.nGroups * c.nOut, 1};
  }
}

// The messages of a weight file that does not fit, per type.
const char* CountMismatchText(int16_t type) {
  switch (type) {
    case 1: return "Weight data file is not compatible\n";
    case 4: return "ERROR QNTZED WEIGHT FILE.\n";
    default: return "ERROR IN QNTZED WEIGHT FILE.\n";
  }
}

// The layout is four int16 counts, the rows, the biases, for type 1 the second biases, and a
// 10-byte id trailer at the end. The row and bias blocks must exist beforehand, as data is read
// straight into them.
Status ReadWeights(kwNetContext* c) {
  Member m(c->weightFile);
  if (!m.IsOpen()) return kStatusMissing;
  int16_t head[4];
  for (int32_t i = 0; i < 4; ++i)
    if (m.I16(2 * i, &head[i]) != kStatusOk) return kStatusFileFailed;
  // Checked before any row is read, because the read sizes come from the context and would
  // misplace all that follows in a file of another shape.
  if (head[0] != c->nIn || head[1] != c->nOut || head[2] != c->nUnits || head[3] != c->nGroups ||
      (c->type == 4 && head[2] != 1)) {
    DebugTrace(CountMismatchText(c->type));
    return kStatusBadFormat;
  }
  WeightShape shape = ShapeOf(*c);
  int32_t at = 8;
  void** rows = static_cast<void**>(c->weightRows);
  for (int32_t i = 0; i < shape.rows; ++i) {
    if (m.Bytes(rows[i], at, shape.rowBytes) != kStatusOk) return kStatusFileFailed;
    at += shape.rowBytes;
  }
  if (m.Bytes(c->biases, at, shape.biasBytes) != kStatusOk) return kStatusFileFailed;
  at += shape.biasBytes;
  if (shape.biasTables == 2) {
    if (m.Bytes(c->biases2, at, shape.biasBytes) != kStatusOk) return kStatusFileFailed;
    at += shape.biasBytes;
  }
  if (c->idCheck == 1) {
    int32_t netId = 0, weightId = 0;
    int16_t typeId = 0;
    // The trailer is found from the end of the file: net id, weight id, then a two-byte type id.
    if (m.I32(-10, &netId) != kStatusOk || m.I32(-6, &weightId) != kStatusOk || m.I16(-2, &typeId) != kStatusOk)
      return kStatusFileFailed;
    // The ids follow the data; they may not overlap it.
    if (m.Size() - 10 < at) {
      DebugTrace(CountMismatchText(c->type));
      return kStatusBadFormat;
    }
    if (netId != c->netId) {
      DebugTrace("ERROR IN MAIN ID CHECKING.\n");
      return kStatusBadFormat;
    }
    // The top byte of the weight id names the type, for example 0x12 for type 2.
    if (((static_cast<uint32_t>(weightId) >> 24) & 0xFF) != static_cast<uint32_t>(0x10 + c->type)) {
      DebugTrace("ERROR IN WEIGHT ID CHECKING.\n");
      return kStatusBadFormat;
    }
    // Float weights carry type id 0, the quantised ones 1.
    if (typeId != (c->type == 1 ? 0 : 1)) {
      DebugTrace("ERROR IN TYPE ID FOR WEIGHT FILE.\n");
      return kStatusBadFormat;
    }
    // Kept for ReadNetConfidence, which checks that its file belongs to these weights.
    c->weightId = weightId;
  }
  return kStatusOk;
}

}  // namespace

// The limits are tested before the casts to 16 bits, where 65537 rows would become 1.
Status RecordBlock(int32_t bytes, int32_t rows, void** target) {
  if (bytes < 0 || bytes > kSegmentBytes || rows < 0 || rows > 0xFFFF) return kStatusLimit;
  return AddDataBlock(static_cast<uint16_t>(bytes), static_cast<uint16_t>(rows), target);
}

// The third byte from the end is the top byte of the weight id, whose low four bits are the type:
// 0x13 gives 3. An unopened file gives 7 and an unreadable byte 15, neither of them one of the
// types 1 to 4.
int16_t ReadNetType(const char* weightFile) {
  Member m(weightFile);
  if (!m.IsOpen()) return 7;
  uint8_t b = 0;
  if (m.Bytes(&b, -3, 1) != kStatusOk) return 15;
  return static_cast<int16_t>(b & 0x0F);
}

// Counts are stored before they are checked, so after kStatusWrongObject the context holds refused
// values and must not be used.
Status ReadNetDescription(kwNetContext* c) {
  Member m(c->descriptionFile);
  if (!m.IsOpen()) return kStatusMissing;
  int16_t counts[8];
  for (int32_t i = 0; i < 8; ++i)
    if (m.I16(kCountsAt + 2 * i, &counts[i]) != kStatusOk) return kStatusFileFailed;
  int16_t idCheck = 0;
  if (m.I32(kNetIdAt, &c->netId) != kStatusOk || m.I16(kIdCheckAt, &idCheck) != kStatusOk) return kStatusFileFailed;
  c->nFeatures = counts[0];
  c->nIn = counts[1];
  c->nOut = counts[2];
  c->nUnits = counts[3];
  c->nGroups = counts[4];
  c->nRes = counts[5];
  c->nClasses = counts[7];
  c->idCheck = idCheck == 1 ? 1 : 0;
  // Inputs may be a subset of the features, so there can be no more of them than features.
  if (c->nIn < 1 || c->nIn > kNetMaxInputs || c->nFeatures < c->nIn) return kStatusWrongObject;
  if (c->nOut < 1 || c->nOut > kNetMaxOutputs || c->nClasses < c->nOut || c->nClasses > kNetMaxClasses)
    return kStatusWrongObject;
  if (c->nUnits < 1 || c->nGroups < 1 || c->nGroups > kNetMaxGroups) return kStatusWrongObject;
  if (c->nRes < 1 || c->nRes > c->nOut) return kStatusWrongObject;
  // Type 3 packs its units in pairs, type 4 has one unit per output.
  if ((c->type == 3 && c->nUnits % 2 != 0) || (c->type == 4 && c->nUnits != 1)) return kStatusWrongObject;
  return kStatusOk;
}

// The file is consulted only when the net uses fewer inputs than there are features; otherwise
// input i is feature i.
Status LoadFeatureIndex(kwNetContext* c) {
  int16_t* index = Int16s(c->featureIndex);
  if (c->nIn < c->nFeatures) {
    Member m(c->descriptionFile);
    if (!m.IsOpen()) return kStatusMissing;
    for (int16_t i = 0; i < c->nIn; ++i)
      if (m.I16(kFeatureIndexAt + 2 * i, &index[i]) != kStatusOk) return kStatusFileFailed;
  } else {
    for (int16_t i = 0; i < c->nIn; ++i) index[i] = i;
  }
  return kStatusOk;
}

Status LoadClassMaps(kwNetContext* c) {
  int16_t* toOutput = Int16s(c->classToOutput);
  int16_t* toClass = Int16s(c->outputToClass);
  if (c->nOut < c->nClasses) {
    Member m(c->descriptionFile);
    if (!m.IsOpen()) return kStatusMissing;
    for (int16_t k = 0; k < c->nClasses; ++k)
      if (m.I16(kClassMapAt + 2 * k, &toOutput[k]) != kStatusOk) return kStatusFileFailed;
    // -1 marks an output without a class, and stays if no class maps to it.
    for (int16_t o = 0; o < c->nOut; ++o) toClass[o] = -1;
    for (int16_t k = 0; k < c->nClasses; ++k) {
      int16_t o = toOutput[k];
      // The first class found wins: if classes 3 and 9 both map to output 5, output 5 is reported
      // as class 3. Entries outside the outputs are passed over.
      if (o >= 0 && o < c->nOut && toClass[o] == -1) toClass[o] = k;
    }
  } else {
    for (int16_t k = 0; k < c->nOut; ++k) toOutput[k] = toClass[k] = k;
  }
  return kStatusOk;
}

// Expands the thresholds into a table with one bucket per value, so quantising an input is a
// single lookup. A value gets bucket k - 8 for the first threshold k it does not exceed: one equal
// to t[3] gets -5, and one above all sixteen gets 8.
Status LoadQuantTables(kwNetContext* c) {
  Member m(c->descriptionFile);
  if (!m.IsOpen()) return kStatusMissing;
  int16_t t[kQuantThresholds];
  for (int32_t k = 0; k < kQuantThresholds; ++k)
    if (m.I16(kQuantThresholdsAt + 2 * k, &t[k]) != kStatusOk) return kStatusFileFailed;
  int16_t* table = Int16s(c->quantTable);
  for (int32_t v = kQuantLow; v < kQuantLow + kQuantValues; ++v) {
    int16_t bucket = 8;
    for (int32_t k = 0; k < kQuantThresholds; ++k)
      if (v <= t[k]) {
        bucket = static_cast<int16_t>(k - 8);
        break;
      }
    table[v - kQuantLow] = bucket;
  }
  int16_t* groups = Int16s(c->groupThresholds);
  // One threshold is read per group, though the group choice compares just the first nGroups - 1.
  for (int16_t g = 0; g < c->nGroups; ++g)
    if (m.I16(kGroupThresholdsAt + 2 * g, &groups[g]) != kStatusOk) return kStatusFileFailed;
  return kStatusOk;
}

// The four readers do the same work; the layout follows c->type, not the function called.
Status ReadFloatWeights(kwNetContext* c) { return ReadWeights(c); }
Status ReadQuantizedWeights2(kwNetContext* c) { return ReadWeights(c); }
Status ReadQuantizedWeights3(kwNetContext* c) { return ReadWeights(c); }
Status ReadQuantizedWeights4(kwNetContext* c) { return ReadWeights(c); }

// Reads just the leading count and sizes the tables from it. nPairs counts int16 values, hence two
// bytes for each.
Status AllocConfTables(kwNetContext* c) {
  Member m(c->confidenceFile);
  if (!m.IsOpen()) return kStatusMissing;
  int16_t nPairs = 0;
  if (m.I16(0, &nPairs) != kStatusOk) return kStatusFileFailed;
  if (nPairs < 0) return kStatusBadFormat;
  c->nPairs = nPairs;
  Status s = RecordBlock(2 * c->nOut, 0, &c->confRows);
  if (s == kStatusOk) s = RecordBlock(2 * nPairs, 0, &c->confPairs);
  if (s == kStatusOk) s = RecordBlock(2 * c->nRes, 0, &c->resultConf);
  return s;
}

// The layout is the count, one row index per output, the pair values and, with id checking, a
// 10-byte trailer.
Status ReadNetConfidence(kwNetContext* c) {
  Member m(c->confidenceFile);
  if (!m.IsOpen()) return kStatusMissing;
  int16_t nPairs = 0;
  if (m.I16(0, &nPairs) != kStatusOk) return kStatusFileFailed;
  // The tables were sized by the count read first.
  if (nPairs != c->nPairs) return kStatusBadFormat;
  if (m.Bytes(c->confRows, 2, 2 * c->nOut) != kStatusOk) return kStatusFileFailed;
  if (m.Bytes(c->confPairs, 2 + 2 * c->nOut, 2 * nPairs) != kStatusOk) return kStatusFileFailed;
  if (c->idCheck == 1) {
    // This trailer is located from the front: 10 outputs and 40 values put it at byte 102.
    int32_t at = 2 + 2 * (c->nOut + nPairs);
    int32_t netId = 0, weightId = 0;
    int16_t typeId = 0;
    if (m.I32(at, &netId) != kStatusOk || m.I32(at + 4, &weightId) != kStatusOk || m.I16(at + 8, &typeId) != kStatusOk)
      return kStatusFileFailed;
    if (netId != c->netId) {
      DebugTrace("ERROR IN CONF ID.\n");
      return kStatusBadFormat;
    }
    // The top four bits are left out of the comparison, but the type in the next four still has to
    // match.
    if ((static_cast<uint32_t>(weightId) & 0x0FFFFFFF) != (static_cast<uint32_t>(c->weightId) & 0x0FFFFFFF)) {
      DebugTrace("Error in confidence file ID,\n");
      DebugTrace("or weight file is not loaded in advance.\n");
      return kStatusBadFormat;
    }
    if (typeId != 3) {
      DebugTrace("ERROR IN CONF ID.\n");
      return kStatusBadFormat;
    }
  }
  return kStatusOk;
}
