// The neural-net engine and its shared net set.
#include "recognizer/recog/netengine.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/classtable.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/netfeatures.h"
#include "recognizer/recog/netvotes.h"

// The position in this table is the net number used throughout. The runs of five at 2, 7 and 12
// each begin with a selector, which has no confidence file; kEngineTypes and kPunctuationNet
// depend on this order.
const kwNetMembers kNetMembers[kNetCount] = {
    {"in01.db", "wq01.db", "cw01.db"},    {"in02.db", "wq02.db", "cw02.db"},    {"in00i.db", "wq00i.db", nullptr},
    {"in01i.db", "wq01i.db", "cw01i.db"}, {"in02i.db", "wq02i.db", "cw02i.db"}, {"in03i.db", "wq03i.db", "cw03i.db"},
    {"in04i.db", "wq04i.db", "cw04i.db"}, {"in00n.db", "wq00n.db", nullptr},    {"in01n.db", "wq01n.db", "cw01n.db"},
    {"in02n.db", "wq02n.db", "cw02n.db"}, {"in03n.db", "wq03n.db", "cw03n.db"}, {"in04n.db", "wq04n.db", "cw04n.db"},
    {"in00m.db", "wq00m.db", nullptr},    {"in01m.db", "wq01m.db", "cw01m.db"}, {"in02m.db", "wq02m.db", "cw02m.db"},
    {"in03m.db", "wq03m.db", "cw03m.db"}, {"in04m.db", "wq04m.db", "cw04m.db"}, {"in00p.db", "wq00p.db", "cw00p.db"},
};

namespace {

// Must agree with the position of the last entry of kNetMembers and with the first net of types 5
// and 6 in kEngineTypes.
constexpr int32_t kPunctuationNet = 17;
// Also the row length of the answer arrays in Classify, so a net must not be asked for more
// answers than this.
constexpr int16_t kGeneralWanted = 5;
constexpr int16_t kPunctuationWanted = 3;
constexpr int16_t kMergedAnswers = 5;
// The ink area inside the 32 x 32 glyph: with a margin of two it covers rows and columns 2 to 29.
constexpr int16_t kNetGlyphSize = 28;
constexpr int16_t kMaxImageSide = 600;
// What the punctuation net's classes 0-5 stand for, low and high in the line.
constexpr int32_t kLowMarks[6] = {86, 87, 86, 86, 86, 86};
// Indexed like kLowMarks by the net's own class: class 1 is 87 low in the line and 90 high in it.
constexpr int32_t kHighMarks[6] = {91, 90, 89, 89, 91, 91};
// The digit one in its second form, and the asterisk, among the shape classes.
constexpr int32_t kShapeOneSecondForm = 18;
// Compared with the first value of a reading from the class table, not with a recognizer class.
constexpr int32_t kAsteriskShapeClass = 9;

// A group is a run of neighbouring nets, so a start and a length describe it.
struct EngineType {
  int32_t first;
  int32_t count;
};
// Indexed by engine type. Entry 0 only fills the place, as SelectNetGroup takes 1 to 6. Type 3,
// for example, has its selector at net 7 and its specialists at 8 to 11; types 5 and 6 share net
// 17 and differ only in how its classes are mapped.
constexpr EngineType kEngineTypes[7] = {{0, 0}, {0, 2}, {2, 5}, {7, 5}, {12, 5}, {17, 1}, {17, 1}};

Pool* NetPool() { return PoolGlobals().utilPool ? PoolGlobals().utilPool : GetDefaultPool(); }

// The result points into path, so it lives no longer than path does.
const char* BaseName(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A member's path in the data folder; false when it does not fit.
bool MemberPath(char* out, size_t size, const char* member) {
  // snprintf returns the length the whole text would have, so a value of size or more means that
  // the path was cut off.
  int n = std::snprintf(out, size, "%s/%s", GetModuleFolderText(), member);
  return n > 0 && static_cast<size_t>(n) < size;
}

// member may be null when no single file is to blame, as when a path did not fit.
void LogNetLeftOut(int32_t net, Status status, const char* member) {
  char text[200];
  std::snprintf(text, sizeof text, "neural net %d (%s) left out: %s %s, status %d", static_cast<int>(net),
                kNetMembers[net].description, status == kStatusMissing ? "cannot open" : "cannot read",
                member ? member : "its members", static_cast<int>(status));
  WriteErrorLogLine(text, __LINE__, __FILE__);
}

// Sets net i up; its status.
Status SetUpNet(int32_t i, kwNetContext* context) {
  const kwNetMembers& m = kNetMembers[i];
  char description[kHostPathChars], weights[kHostPathChars], confidence[kHostPathChars];
  // The confidence path is built only for nets that have such a file; for a selector the array
  // stays unset and null is passed on instead.
  if (!MemberPath(description, sizeof description, m.description) ||
      !MemberPath(weights, sizeof weights, m.weights) ||
      (m.confidence && !MemberPath(confidence, sizeof confidence, m.confidence))) {
    LogNetLeftOut(i, kStatusWrongObject, nullptr);
    return kStatusWrongObject;
  }
  Status s = kStatusOk;
  if (!InitNetContext(description, weights, m.confidence ? confidence : nullptr, context, &s)) {
    LogNetLeftOut(i, s, BaseName(context->failedFile));
    // The path arrays end with this function, while the context lives on in the set, so it must
    // not keep a pointer to one of them.
    context->failedFile = nullptr;
  }
  return s;
}

// The net set, built: -100, 9011, or the first net's failure when none can be set up.
Status BuildNetSet(kwNNNetSet** out) {
  *out = nullptr;
  Pool* pool = NetPool();
  kwNNNetSet* set = new (pool) kwNNNetSet;
  if (!set) return kStatusNoMemory;
  set->nets = static_cast<void**>(PoolAlloc(sizeof(void*) * kNetCount, 0, pool));
  set->outputMaps = static_cast<void**>(PoolAlloc(sizeof(void*) * kNetCount, 0, pool));
  if (!set->nets || !set->outputMaps) {
    // Deleted through the base class here and at the other exits, the same way the constructor
    // gives up a set it could not register.
    delete static_cast<kwBBResource*>(set);
    return kStatusNoMemory;
  }
  // The destructor passes over null entries, so the slots are cleared before netCount makes it
  // walk them.
  for (int32_t i = 0; i < kNetCount; ++i) set->nets[i] = set->outputMaps[i] = nullptr;
  set->netCount = kNetCount;
  Status firstFailure = kStatusOk;
  int32_t ready = 0;
  for (int32_t i = 0; i < kNetCount; ++i) {
    void* contextBlock = PoolAlloc(sizeof(kwNetContext), 0, pool);
    void* requestBlock = PoolAlloc(sizeof(kwNetRequest), 0, pool);
    set->nets[i] = contextBlock;
    set->outputMaps[i] = requestBlock;
    if (!contextBlock || !requestBlock) {
      delete static_cast<kwBBResource*>(set);
      return kStatusNoMemory;
    }
    kwNetContext* context = new (contextBlock) kwNetContext();
    kwNetRequest* request = new (requestBlock) kwNetRequest();
    bool punctuation = i == kPunctuationNet;
    // The punctuation net knows the classes 0-5 only. The other nets start with candidates 0 to
    // kNetCandidates - 1; Classify overwrites those of the specialists with the selector's choice.
    request->count = punctuation ? 6 : kNetCandidates;
    for (int16_t k = 0; k < request->count; ++k) request->candidates[k] = k;
    request->mode = 1;
    request->wanted = punctuation ? kPunctuationWanted : kGeneralWanted;
    Status s = SetUpNet(i, context);
    if (s == kStatusOk)
      ++ready;
    else if (firstFailure == kStatusOk)
      firstFailure = s;
  }
  // One usable net is enough for a set. With none, the caller gets the failure of the
  // lowest-numbered net, since later failures do not replace it.
  if (ready == 0) {
    delete static_cast<kwBBResource*>(set);
    return firstFailure;
  }
  // The constructor reads these as the active net count and the engine type: two nets of type 1,
  // matching kEngineTypes[1].
  set->engineValue1 = 2;
  set->engineValue2 = 1;
  *out = set;
  return kStatusOk;
}

// The highest bit of a byte is its leftmost column: column 10 is found in byte 1 after a shift by
// 5.
bool Bit(const uint8_t* row, int32_t column) { return (row[column >> 3] >> (7 - (column & 7))) & 1; }

// Glyph column of cell j, bit 31 being column 0.
uint32_t GlyphBit(int32_t column) { return column >= 0 && column < 32 ? 1u << (31 - column) : 0; }

// Whether source index i > 0 (rows, then columns) begins a new glyph row or
// cell when m is reduced to 28: a counter grows by 28 after each index and
// gives up m each time it reaches m.
bool BeginsCell(int32_t i, int32_t m) { return kNetGlyphSize * i / m > kNetGlyphSize * (i - 1) / m; }

struct InkBox {
  int32_t top, bottom, left, right;  // inclusive, bitmap columns
};

// The reduced ink of one glyph row's OR-ed source rows.
uint32_t ReduceRow(const uint8_t* buffer, int32_t bytesPerRow, const InkBox& ink, const int16_t* cells, int16_t cellCount) {
  uint32_t bits = 0;
  for (int16_t j = 0; j < cellCount; ++j) {
    int32_t first = ink.left + cells[j];
    // Cells hold offsets from the left ink edge. A cell ends where the next begins, and the last
    // one takes in the right ink column.
    int32_t end = j + 1 < cellCount ? ink.left + cells[j + 1] : ink.right + 1;
    // Only the cell's columns within the two bytes from its first column's byte.
    int32_t window = ((first >> 3) + 2) * 8;
    // Keeps the reads inside the row buffer. The window matters for wide cells: with m = 600 and
    // ink from column 0, the cell from 22 to 42 has its window end at (2 + 2) * 8 = 32, so columns
    // 32-42 are not looked at.
    if (window > bytesPerRow * 8) window = bytesPerRow * 8;
    if (end > window) end = window;
    for (int32_t x = first; x < end; ++x)
      if (Bit(buffer, x)) {
        bits |= GlyphBit(2 + j);
        break;
      }
  }
  return bits;
}

// Finds the ink box first, then copies ink of up to 28 x 28 bit by bit or reduces larger ink. Both
// directions are divided by the longer side m, which keeps the proportions: 600 x 60 becomes 28
// columns by 3 rows. Without ink the glyph is cleared, but width and height are not written.
Status MakeGlyph(const uint8_t* bitmap, int32_t rows, int32_t bytesPerRow, uint32_t* glyph, int16_t* width,
                 int16_t* height) {
  InkBox ink{-1, -1, -1, -1};
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = bitmap + static_cast<int64_t>(y) * bytesPerRow;
    for (int32_t x = 0; x < bytesPerRow * 8; ++x)
      if (Bit(row, x)) {
        if (ink.top < 0) ink.top = y;
        ink.bottom = y;
        if (ink.left < 0 || x < ink.left) ink.left = x;
        if (x > ink.right) ink.right = x;
      }
  }
  for (int32_t r = 0; r < kGlyphRows; ++r) glyph[r] = 0;
  int32_t w = ink.top < 0 ? 0 : ink.right - ink.left + 1;
  int32_t h = ink.top < 0 ? 0 : ink.bottom - ink.top + 1;
  int32_t m = w > h ? w : h;
  // Only a bitmap without ink gets here with m = 0; leaving now also keeps the division in
  // BeginsCell away from zero.
  if (m <= 0) return kStatusWrongObject;
  *width = static_cast<int16_t>(w);
  *height = static_cast<int16_t>(h);
  if (m <= kNetGlyphSize) {
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = bitmap + static_cast<int64_t>(ink.top + y) * bytesPerRow;
      for (int32_t x = 0; x < w; ++x)
        if (Bit(row, ink.left + x)) glyph[2 + y] |= GlyphBit(2 + x);
    }
    return kStatusOk;
  }
  // The cells: a new one where the counter passes m, none at the right edge column itself.
  int16_t cells[kGlyphRows];
  int16_t cellCount = 0;
  cells[cellCount++] = 0;
  // Stops before the right edge column. For w = 29 the starts are 0 and 2 to 27, which makes 27
  // cells and glyph columns 2 to 28; source column 28 joins the last cell.
  for (int32_t x = 1; x < w - 1 && cellCount < kGlyphRows; ++x)
    if (BeginsCell(x, m)) cells[cellCount++] = static_cast<int16_t>(x);
  uint8_t* buffer = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(bytesPerRow), 0, GetDefaultPool()));
  if (!buffer) return kStatusNoMemory;
  std::memset(buffer, 0, static_cast<size_t>(bytesPerRow));
  int32_t g = 2;
  for (int32_t y = 0; y < h; ++y) {
    // The rows gathered so far are written out before row y is added, because y already belongs to
    // the next glyph row.
    if (y > 0 && BeginsCell(y, m)) {
      // g keeps counting past the end of the glyph, but nothing is written there.
      if (g < kGlyphRows) glyph[g] = ReduceRow(buffer, bytesPerRow, ink, cells, cellCount);
      ++g;
      std::memset(buffer, 0, static_cast<size_t>(bytesPerRow));
    }
    const uint8_t* row = bitmap + static_cast<int64_t>(ink.top + y) * bytesPerRow;
    // Ink outside these bytes cannot exist, as the box spans the whole bitmap. OR-ing keeps a mark
    // that appears in just one of the gathered rows.
    for (int32_t b = ink.left >> 3; b <= ink.right >> 3; ++b) buffer[b] |= row[b];
  }
  // The loop writes a group only when the next one begins, so the last group is still waiting in
  // the buffer.
  if (g < kGlyphRows) glyph[g] = ReduceRow(buffer, bytesPerRow, ink, cells, cellCount);
  PoolFree(buffer);
  return kStatusOk;
}

}  // namespace

// FreeNetContext gives back the data segments of a net, which come from a limited process-wide
// supply.
kwNNNetSet::~kwNNNetSet() {
  for (int32_t i = 0; i < netCount; ++i)
    if (nets && nets[i]) FreeNetContext(Net(i));
}

// Class 11, read as o, O or 0, counts as a letter too. Classify uses this to decide whether a
// letter must still be added.
bool IsLetterClass(int32_t c) { return c == 11 || (c >= 28 && c <= 52) || (c >= 56 && c <= 73) || (c >= 77 && c <= 79); }

// The range is checked before the tables are indexed; Classify drops an answer that comes back as
// -1.
int32_t PunctuationClass(int32_t engineType, int32_t netClass) {
  if (netClass < 0 || netClass > 5 || (engineType != 5 && engineType != 6)) return -1;
  return engineType == 5 ? kLowMarks[netClass] : kHighMarks[netClass];
}

// Resource 0 has to be there before the nets are looked for. A failure cannot be returned from
// here, so it goes to ConstructionStatus, which the creator has to ask for before using the
// engine.
kwNNEngine::kwNNEngine() {
  kwBlackboard& bb = TheBlackboard();
  Status s = EnsureBuiltinTableResource();
  if (s == kStatusOk) {
    classTable_ = dynamic_cast<const kwCharClassTable*>(bb.GetResource(0));
    if (!classTable_) s = kStatusWrongObject;
  }
  if (s == kStatusOk) {
    // The cast gives null for an absent resource as well as for one of another type; in both cases
    // a new set is built.
    nets_ = dynamic_cast<kwNNNetSet*>(bb.GetResource(1));
    if (!nets_) {
      kwNNNetSet* built = nullptr;
      s = BuildNetSet(&built);
      if (s == kStatusOk) {
        // Once registered, the set belongs to the blackboard and outlives this engine. A set that
        // was not accepted has no other owner and is deleted here.
        s = bb.RegisterResource(built);
        if (s == kStatusOk)
          nets_ = built;
        else
          delete static_cast<kwBBResource*>(built);
      }
    }
  }
  // Without a set the members keep their defaults, and RunNet then answers nothing.
  if (nets_) {
    netCount_ = nets_->netCount;
    activeCount_ = nets_->engineValue1;
    engineType_ = nets_->engineValue2;
  }
  firstActive_ = 0;
  if (s != kStatusOk) ConstructionStatus() = s;
}

// The choice holds until the next call. A refused type leaves the current group as it was, and the
// thresholds are not touched either way.
Status kwNNEngine::SelectNetGroup(int32_t type) {
  if (type < 1 || type > 6) return kStatusWrongObject;
  engineType_ = type;
  firstActive_ = kEngineTypes[type].first;
  activeCount_ = kEngineTypes[type].count;
  return kStatusOk;
}

// Compared with the merged share in types 1, 5 and 6, but with the share weighted by the overall
// confidence in the selector groups.
Status kwNNEngine::SetConfThreshold(int32_t value) {
  if (value < 0 || value > 100) return kStatusWrongObject;
  confThreshold_ = value;
  return kStatusOk;
}

// Used by the selector groups only, against the share before it is weighted.
Status kwNNEngine::SetRelConfThreshold(int32_t value) {
  if (value < 0 || value > 100) return kStatusWrongObject;
  relThreshold_ = value;
  return kStatusOk;
}

// overall_ is not cleared here; the callers set it to 0 themselves.
void kwNNEngine::ClearResults() {
  ClearAlternatives();
  answerCount_ = 0;
}

// Draws the runs into a temporary bitmap just wide enough for them and hands it to MakeGlyph. The
// edges of a row must ascend, since only its first and last are used to find the width.
Status kwNNEngine::RunsToGlyph(const int16_t* const* rows, const int16_t* counts, int16_t rowCount, uint32_t* glyph,
                               int16_t* width, int16_t* height) {
  int32_t left = 0, right = 0;
  bool any = false;
  for (int16_t r = 0; r < rowCount; ++r) {
    if (counts[r] % 2 != 0) return kStatusBadArgument;
    if (counts[r] == 0) continue;
    if (!any || rows[r][0] < left) left = rows[r][0];
    if (!any || rows[r][counts[r] - 1] > right) right = rows[r][counts[r] - 1];
    any = true;
  }
  if (!any || right < left) return kStatusWrongObject;
  // right is excluded, so a width that is a multiple of 8 gets one spare byte: 28 columns take 4
  // bytes, 8 columns take 2.
  int32_t bytesPerRow = (right - left) / 8 + 1;
  size_t bytes = static_cast<size_t>(bytesPerRow) * static_cast<size_t>(rowCount);
  uint8_t* bitmap = static_cast<uint8_t*>(PoolAlloc(bytes, 0, GetDefaultPool()));
  if (!bitmap) return kStatusNoMemory;
  std::memset(bitmap, 0, bytes);
  for (int16_t r = 0; r < rowCount; ++r) {
    uint8_t* row = bitmap + static_cast<size_t>(r) * static_cast<size_t>(bytesPerRow);
    for (int16_t k = 0; k + 1 < counts[r]; k += 2) {
      int32_t start = rows[r][k] - left, end = rows[r][k + 1] - left;
      // Edges out of order could lie outside the bounds found above; clamping keeps the writes
      // inside the row.
      if (start < 0) start = 0;
      if (end > bytesPerRow * 8) end = bytesPerRow * 8;
      for (int32_t x = start; x < end; ++x) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
    }
  }
  Status s = MakeGlyph(bitmap, rowCount, bytesPerRow, glyph, width, height);
  PoolFree(bitmap);
  return s;
}

// kStatusOk with no answers means that the net has no vote, which the callers treat differently
// from a failure. The net's own overall figure is dropped; Classify works with the merged one.
Status kwNNEngine::RunNet(int32_t net, int16_t* classes, int16_t* confidences, int16_t* answered) {
  *answered = 0;
  if (!nets_ || net < 0 || net >= netCount_) return kStatusOk;
  kwNetContext* context = nets_->Net(net);
  if (!context || !context->ready) return kStatusOk;
  int16_t overall = 0;
  Status s = ClassifyWithNet(classes, confidences, &overall, *nets_->Request(net), context, answered);
  // A glyph that the clean-up left blank gives this net no vote.
  if (s == kStatusTooLittleData) {
    *answered = 0;
    return kStatusOk;
  }
  return s;
}

// Notes the net's own class as an answer first, even if no reading follows. The two classes differ
// for punctuation: net class 1 is looked up as 87 or 90 but noted as 1.
Status kwNNEngine::AddReadings(int32_t recognizerClass, int32_t answerClass, int32_t confidence, int16_t height) {
  if (answerCount_ < kMaxAnswers) answers_[answerCount_++] = {answerClass, confidence};
  if (!classTable_ || recognizerClass < 0 || recognizerClass >= kRecClassCount) return kStatusOk;
  const kwCharClassEntry& entry = classTable_->GetEntry(recognizerClass);
  bool asteriskRule = engineType_ == 1 || engineType_ == 5 || engineType_ == 6;
  // Readings beyond kMaxAlternatives are dropped without an error.
  for (int16_t t = 0; t < entry.GetCount() && count_ < kMaxAlternatives; ++t) {
    const kwNumberTuple& reading = entry.GetCodes()[t];
    if (reading.GetCount() < 1) continue;
    kwCharResult& slot = results_[count_];
    Status s = reading.GetCount() == 1 ? slot.Clear(reading.values[0])
                                       : slot.SetCandidates(reading.values, nullptr, reading.GetCount());
    if (s != kStatusOk) return s;
    int32_t c = confidence;
    int32_t first = reading.values[0];
    if (first == kShapeOneSecondForm)
      c /= 2;
    else if (asteriskRule && first == kAsteriskShapeClass && height < 10 && c > 49)
      c = height == 9 ? c / 2 : c / 8;
    slot.SetConfidence(c);
    // Counted only once the slot is complete, so a failure above leaves no half-filled result
    // among the counted ones.
    ++count_;
  }
  return kStatusOk;
}

Status kwNNEngine::Classify(int16_t width, int16_t height, const uint32_t* glyph) {
  ClearResults();
  overall_ = 0;
  bool punctuation = engineType_ == 5 || engineType_ == 6;
  int16_t limit = punctuation ? 1 : 5;
  // Refused only when both sides are within the limit: 6 x 1 passes for the general nets, 5 x 5
  // does not.
  if (width <= limit && height <= limit) return kStatusWrongObject;
  kwNetFeatureSource* source = GetNetFeatureSource();
  if (!source) return kStatusWrongObject;
  // Done once per glyph; all nets of the group then work on the same prepared features.
  Status s = source->Prepare(glyph);
  if (s != kStatusOk) return s;

  int16_t merged[kMergedAnswers] = {}, mergedConf[kMergedAnswers] = {};
  int16_t mergedCount = 0, overall = 0;
  int16_t classes[5][kGeneralWanted] = {}, confidences[5][kGeneralWanted] = {}, answered[5] = {};
  const int16_t* classRows[5] = {classes[0], classes[1], classes[2], classes[3], classes[4]};
  const int16_t* confRows[5] = {confidences[0], confidences[1], confidences[2], confidences[3], confidences[4]};
  if (punctuation) {
    s = RunNet(firstActive_, classes[0], confidences[0], &answered[0]);
    if (s != kStatusOk) return s;
    mergedCount = answered[0] < kPunctuationWanted ? answered[0] : kPunctuationWanted;
    for (int16_t k = 0; k < mergedCount; ++k) merged[k] = classes[0][k], mergedConf[k] = confidences[0][k];
    // A single net needs no merging and counts as full agreement, even when it gave no answer.
    overall = 100;
  } else if (engineType_ == 1) {
    for (int32_t i = 0; i < activeCount_; ++i) {
      s = RunNet(firstActive_ + i, classes[i], confidences[i], &answered[i]);
      if (s != kStatusOk) return s;
    }
    MergeNetVotes(classRows, confRows, answered, static_cast<int16_t>(activeCount_), kMergedAnswers, merged,
                  mergedConf, &overall, &mergedCount);
  } else {
    int16_t selectorClasses[kGeneralWanted] = {}, selectorConf[kGeneralWanted] = {}, chosen = 0;
    s = RunNet(firstActive_, selectorClasses, selectorConf, &chosen);
    if (s != kStatusOk) return s;
    // Without the selector's choice its group answers nothing.
    if (chosen == 0) return kStatusOk;
    // The selector itself has no vote in the merging.
    int16_t specialists = static_cast<int16_t>(activeCount_ - 1);
    for (int16_t i = 0; i < specialists; ++i) {
      // The request belongs to the shared set, so its candidates are written anew on each call
      // before the net runs. chosen is above 0 only when RunNet found a set, so nets_ is not null
      // here.
      kwNetRequest* request = nets_->Request(firstActive_ + 1 + i);
      for (int16_t k = 0; k < chosen; ++k) request->candidates[k] = selectorClasses[k];
      request->count = chosen;
      s = RunNet(firstActive_ + 1 + i, classes[i], confidences[i], &answered[i]);
      if (s != kStatusOk) return s;
    }
    MergeNetVotes(classRows, confRows, answered, specialists, kMergedAnswers, merged, mergedConf, &overall,
                  &mergedCount);
  }

  bool scaled = !punctuation && engineType_ != 1;
  int32_t letters = 0;
  for (int16_t k = 0; k < mergedCount; ++k) {
    int32_t n = mergedConf[k];
    if (scaled) {
      // A share of 84 under an overall confidence of 71 counts as 5964 / 100 = 59. The share must
      // pass the relative threshold and the weighted value the other one.
      int32_t weighted = n * overall / 100;
      if (n < relThreshold_ || weighted < confThreshold_) continue;
      n = weighted;
    } else if (n < confThreshold_) {
      continue;
    }
    if (IsLetterClass(merged[k])) ++letters;
    int32_t cls = merged[k];
    if (punctuation) {
      cls = PunctuationClass(engineType_, cls);
      if (cls < 0) continue;
    }
    s = AddReadings(cls, merged[k], n, height);
    if (s != kStatusOk) return s;
  }
  // If no letter was accepted, the first letter in merged order is added with its unweighted
  // share, whatever the thresholds say. Punctuation is unaffected, as its classes 0-5 are no
  // letters.
  if (letters == 0)
    for (int16_t k = 0; k < mergedCount; ++k)
      if (IsLetterClass(merged[k])) {
        s = AddReadings(merged[k], merged[k], mergedConf[k], height);
        if (s != kStatusOk) return s;
        break;
      }
  // Set only at the end, so a failure on the way leaves the 0 from the start.
  overall_ = overall;
  return kStatusOk;
}

// The common end of the three public ways in: rows to glyph, glyph to results.
Status kwNNEngine::ClassifyRuns(const kwCharImage& image) {
  const int16_t* const* rows = nullptr;
  const int16_t* counts = nullptr;
  int16_t rowCount = 0;
  Status s = image.GetRows(&rows, &counts, &rowCount);
  if (s != kStatusOk) return s;
  uint32_t glyph[kGlyphRows];
  int16_t w = 0, h = 0;
  s = RunsToGlyph(rows, counts, rowCount, glyph, &w, &h);
  // Rows that were fetched are given back on failure too; the glyph is a copy and no longer needs
  // them.
  image.ReleaseRows(rows, counts);
  if (s == kStatusOk) s = Classify(w, h, glyph);
  // With so little agreement the results stay in the list, but with confidence 0.
  if (s == kStatusOk && overall_ < 30)
    for (int16_t i = 0; i < count_; ++i) results_[i].SetConfidence(0);
  return s;
}

Status kwNNEngine::ClassifyChar(KW_CHAR* character) {
  ClearResults();
  overall_ = 0;
  if (!character) return kStatusOk;
  const kwRect& box = character->Position();
  int32_t h = box.bottom - box.top, w = box.right - box.left;
  // A box of 100 x 20 is such a bar, as 100 > 80 and 20 > 15; it is skipped if its line is less
  // than 80 high. Without a line above it in the tree it is classified as usual.
  if (w > 4 * h && h > 15) {
    // A long bar: no character unless its line is high enough.
    auto* line = dynamic_cast<kwTextLine*>(FindAncestorOfType(character, BBO_TEXT_LINE));
    if (line && line->GetProjHeight() < 4 * h) return kStatusOk;
  }
  kwImageMaker& maker = TheImageMaker();
  kwMakerImage* image = maker.MakeBBOImage(*character, true);
  if (!image) return kStatusOk;
  Status s = ClassifyRuns(*image);
  // The image goes back to the maker whatever the classification returned.
  maker.ReleaseImage(image);
  return s;
}

Status kwNNEngine::ClassifyImage(kwCharImage* image, kwRect* box, int16_t, int16_t) {
  ClearResults();
  overall_ = 0;
  if (!image) return kStatusOk;
  // A side of exactly 600 still passes. Larger boxes give kStatusOk with no results, and without a
  // box the size is not checked.
  if (box && (box->bottom - box->top > kMaxImageSide || box->right - box->left > kMaxImageSide)) return kStatusOk;
  return ClassifyRuns(*image);
}

// Like ClassifyImage, but the image is made from the objects here and therefore also released
// here.
Status kwNNEngine::ClassifyGroup(kwBBOList* objects, kwRect* box, int16_t, int16_t) {
  ClearResults();
  overall_ = 0;
  if (!objects) return kStatusOk;
  if (box && (box->bottom - box->top > kMaxImageSide || box->right - box->left > kMaxImageSide)) return kStatusOk;
  kwImageMaker& maker = TheImageMaker();
  kwMakerImage* image = maker.MakeGroupImage(*objects, true);
  if (!image) return kStatusOk;
  Status s = ClassifyRuns(*image);
  maker.ReleaseImage(image);
  return s;
}
