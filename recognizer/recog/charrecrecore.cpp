// CHAR_REC_RECORE.
#include "recognizer/recog/charrecrecore.h"

#include <cstring>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/classtable.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charimage.h"

namespace {

// The chosen call table is kept behind a function so that it exists on first use and can be put
// back to its default by the registered state reset. Null stands for the real engine.
struct RecoreCallState {
  const RecoreCalls* calls = nullptr;
};

// Declared ahead because the accessor registers this function, and the function in turn goes
// through the accessor.
void ResetRecoreCallState();

RecoreCallState& RecoreCallGlobals() {
  static RecoreCallState state;
  // The static initializer runs once, so the reset is registered a single time however often the
  // accessor is called.
  static bool registered = (RegisterStateReset(ResetRecoreCallState), true);
  (void)registered;
  return state;
}

void ResetRecoreCallState() { RecoreCallGlobals() = RecoreCallState(); }

// The code is unsigned so that characters from 0x80 up compare equal to the text bytes, which
// callers cast to uint8_t before the lookup.
struct TableEntry {
  uint8_t code;
  int16_t cls;
};

// Table A: the recognizer class of each character of a text that holds a case-marked one.
constexpr TableEntry kTableA[] = {
    {'!', 0},    {'"', 91},   {'#', 1},    {'$', 2},    {'%', 3},    {'&', 4},    {'\'', 318}, {'(', 5},
    {')', 6},    {'*', 7},    {'+', 8},    {',', 87},   {'-', 9},    {'.', 86},   {'/', 10},   {'0', 92},
    {'1', 93},   {'2', 13},   {'3', 14},   {'4', 15},   {'5', 16},   {'6', 17},   {'7', 18},   {'8', 19},
    {'9', 20},   {':', 21},   {';', 22},   {'<', 23},   {'=', 24},   {'>', 25},   {'?', 26},   {'@', 27},
    {'A', 28},   {'B', 29},   {'C', 95},   {'D', 31},   {'E', 32},   {'F', 33},   {'G', 34},   {'H', 35},
    {'I', 97},   {'J', 37},   {'K', 38},   {'L', 39},   {'M', 40},   {'N', 41},   {'O', 100},  {'P', 102},
    {'Q', 43},   {'R', 44},   {'S', 104},  {'T', 46},   {'U', 106},  {'V', 108},  {'W', 110},  {'X', 112},
    {'Y', 114},  {'Z', 116},  {'[', 53},   {'\\', 54},  {']', 55},   {'^', 118},  {'_', 119},  {'`', 89},
    {'a', 94},   {'b', 57},   {'c', 96},   {'d', 58},   {'e', 59},   {'f', 60},   {'g', 98},   {'h', 62},
    {'i', 63},   {'j', 64},   {'k', 65},   {'l', 99},   {'m', 67},   {'n', 68},   {'o', 101},  {'p', 103},
    {'q', 69},   {'r', 70},   {'s', 105},  {'t', 71},   {'u', 107},  {'v', 109},  {'w', 111},  {'x', 113},
    {'y', 115},  {'z', 117},  {'{', 74},   {'|', 75},   {'}', 76},   {'~', 88},   {0x82, 316}, {0x84, 317},
    {0x8b, 89},  {0x8c, 228}, {0x91, 89},  {0x92, 90},  {0x93, 314}, {0x94, 315}, {0x95, 230}, {0x96, 9},
    {0x97, 9},   {0x98, 88},  {0x9b, 90},  {0x9c, 229}, {0x9f, 313}, {0xa1, 271}, {0xa2, 244}, {0xa3, 245},
    {0xa4, 246}, {0xa5, 247}, {0xa7, 248}, {0xab, 249}, {0xb1, 250}, {0xb6, 251}, {0xbb, 252}, {0xbc, 253},
    {0xbd, 254}, {0xbe, 255}, {0xbf, 283}, {0xc0, 256}, {0xc1, 257}, {0xc2, 258}, {0xc3, 259}, {0xc4, 260},
    {0xc5, 261}, {0xc6, 236}, {0xc7, 237}, {0xc8, 263}, {0xc9, 264}, {0xca, 265}, {0xcb, 266}, {0xcc, 267},
    {0xcd, 268}, {0xce, 269}, {0xcf, 270}, {0xd0, 232}, {0xd1, 272}, {0xd2, 273}, {0xd3, 274}, {0xd4, 275},
    {0xd5, 276}, {0xd6, 277}, {0xd7, 312}, {0xd8, 238}, {0xd9, 278}, {0xda, 279}, {0xdb, 280}, {0xdc, 281},
    {0xdd, 282}, {0xde, 234}, {0xdf, 239}, {0xe0, 284}, {0xe1, 285}, {0xe2, 286}, {0xe3, 287}, {0xe4, 288},
    {0xe5, 289}, {0xe6, 240}, {0xe7, 241}, {0xe8, 291}, {0xe9, 292}, {0xea, 293}, {0xeb, 294}, {0xec, 295},
    {0xed, 296}, {0xee, 297}, {0xef, 298}, {0xf0, 233}, {0xf1, 299}, {0xf2, 300}, {0xf3, 301}, {0xf4, 302},
    {0xf5, 303}, {0xf6, 304}, {0xf7, 242}, {0xf8, 243}, {0xf9, 305}, {0xfa, 306}, {0xfb, 307}, {0xfc, 308},
    {0xfd, 309}, {0xfe, 235}, {0xff, 310},
};
// Table B: table A with the classes that hold both cases.
constexpr TableEntry kTableBChanges[] = {
    {'0', 11}, {'C', 30}, {'O', 11}, {'P', 42}, {'S', 45}, {'U', 311}, {'V', 48}, {'W', 49}, {'X', 50}, {'Y', 51},
    {'Z', 52}, {'c', 30}, {'o', 11}, {'p', 42}, {'s', 45}, {'u', 311}, {'v', 48}, {'w', 49}, {'x', 50}, {'y', 51},
    {'z', 52},
};
// Searched with strchr, so a zero byte inside the list would cut it short. B is in it while C and
// o are not: a text "Bo" counts as case-marked, "Co" does not.
constexpr const char kCaseMarked[] =
    "ABDEFGHKLMNQRTabdefhkmnrt\x8c\x9c\xa3\xa5\xbc\xbd\xbe\xbf\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc8\xc9\xca\xcb\xd0\xd1"
    "\xde\xdf\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe8\xe9\xea\xeb\xf0\xf1\xfe";

// Whether the shape is among the one-class alternatives of the entry.
bool InEntry(const kwCharClassEntry& entry, int32_t shape) {
  // Tuples of several classes are skipped here just as ExpandReadings skips them, so a shape
  // counts as present only if it was really expanded from this entry.
  for (int16_t k = 0; k < entry.GetCount(); ++k) {
    const kwNumberTuple& t = entry.GetCodes()[k];
    if (t.GetCount() == 1 && RecoreSameShape(t.values[0], shape)) return true;
  }
  return false;
}

// A character the engine could not read gives kStatusOk and simply gets no result, because
// RunOnList stops at the first other status. Memory trouble and unknown codes do stop the run.
Status EngineStatus(uint16_t code) {
  if (code == kRecoreNoInk || code == kRecoreBadImage || code == kRecoreFailed) return kStatusOk;
  if (code == kRecoreNoMemory || code == kRecoreTooMany) return kStatusNoMemory;
  return kStatusResourceFailed;
}

}  // namespace

// Two shape classes of the same shape: the same character in compatible variants.
bool RecoreSameShape(int32_t a, int32_t b) {
  // Numbers outside the class table cannot be looked up as classes, so they match only when they
  // are equal.
  if (a < 0 || b < 0 || a >= kClassRowCount || b >= kClassRowCount) return a == b;
  kwCharClass ca, cb;
  ca.Init();
  cb.Init();
  ca.SetClass(a);
  cb.SetClass(b);
  return ca.Compare(cb);
}

// Takes effect for instances opened afterwards: an open instance keeps the pointer it was opened
// with. The table is not copied and must outlive those instances.
void SetRecoreCalls(const RecoreCalls* calls) { RecoreCallGlobals().calls = calls; }

const RecoreCalls& CurrentRecoreCalls() {
  return RecoreCallGlobals().calls ? *RecoreCallGlobals().calls : RecoreEngineCalls();
}

// Code 0 is ruled out first because strchr would find the terminating zero and report a match.
bool IsCaseMarkedChar(uint8_t code) { return code != 0 && std::strchr(kCaseMarked, static_cast<char>(code)); }

// Table B holds just the differences, so it is searched first and table A answers for the rest.
// For 'o' the result is 101 in a case-marked text and 11 otherwise; 'a' gives 94 either way.
int32_t RecoreClassOfChar(uint8_t code, bool caseMarked) {
  if (!caseMarked)
    for (const TableEntry& e : kTableBChanges)
      if (e.code == code) return e.cls;
  for (const TableEntry& e : kTableA)
    if (e.code == code) return e.cls;
  return -1;
}

// Opens the engine, then sets mode, languages, choice count and character mode in that order. A
// setup step that fails closes the handle again, so the caller has to close it only when open is
// true. A construction status already set is kept, so the first error is the one reported.
RecoreInstance OpenRecoreInstance(int32_t language) {
  RecoreInstance r;
  r.calls = &CurrentRecoreCalls();
  if (r.calls->open(&r.handle) != kRecoreOk) {
    if (ConstructionStatus() == kStatusOk) ConstructionStatus() = kStatusResourceFailed;
    return r;
  }
  r.open = true;
  // Clearing open along with the close keeps the owner's destructor from closing the handle a
  // second time.
  auto close = [&r]() {
    r.calls->close(r.handle);
    r.open = false;
  };
  if (r.calls->setEngineMode(r.handle, 1) != kRecoreOk) {
    close();
    return r;
  }
  // Must come before the mask lookup, whose table ends at index 7.
  if (language > 7) {
    if (ConstructionStatus() == kStatusOk) ConstructionStatus() = kStatusWrongObject;
    close();
    return r;
  }
  // Indexed by language: 0 and 1 both give mask 1, 2 gives 128, 7 gives 32. A negative language
  // falls back to mask 1.
  static const int32_t kMasks[8] = {1, 1, 128, 4, 2, 16, 8, 32};
  r.languageMask = language >= 0 ? kMasks[language] : 1;
  r.calls->setLanguages(r.handle, r.languageMask);
  if (r.calls->setChoiceCount(r.handle, 10) != kRecoreOk || r.calls->setCharMode(r.handle, 1) != kRecoreOk) {
    close();
    return r;
  }
  // A missing class table is reported but leaves the engine open; classTable is then null, and
  // ReadImage expands no readings without it.
  Status s = EnsureBuiltinTableResource();
  if (s == kStatusOk) {
    r.classTable = dynamic_cast<const kwCharClassTable*>(TheBlackboard().GetResource(0));
    if (!r.classTable) s = kStatusWrongObject;
  }
  if (s != kStatusOk && ConstructionStatus() == kStatusOk) ConstructionStatus() = s;
  return r;
}

// The rows must be cleared beforehand, since bits are only ever set. The caller provides at least
// width / 8 bytes in each row.
void DrawRunRows(const kwCharImage& image, int32_t top, int32_t left, uint8_t* const* rows, int32_t rowCount,
                 int32_t width) {
  for (int32_t r = 0; r < image.runs.RowCount(); ++r) {
    const int32_t y = image.firstRow + r - top + 2;
    // Image rows outside the box are dropped, which also keeps the two blank rows at each end free
    // of ink.
    if (y < 2 || y >= rowCount - 2) continue;
    const int16_t n = image.runs.EdgeCount(r);
    const int16_t* e = image.runs.Row(r);
    // Edges come in pairs, the start of a run and the column just past its end; an unpaired last
    // edge is ignored. With left 20, edges 29 and 30 set the single column 9: byte 1, bit 0x80 >>
    // 1 = 0x40.
    for (int16_t k = 0; k + 1 < n; k += 2) {
      int32_t a = e[k] - left, b = e[k + 1] - left;
      if (a < 0) a = 0;
      if (b > width) b = width;
      for (int32_t x = a; x < b; ++x) rows[y][x >> 3] = static_cast<uint8_t>(rows[y][x >> 3] | (0x80 >> (x & 7)));
    }
  }
}

// Construction cannot return a status, so failures go into the construction status and open_ stays
// false; the run methods then do nothing. The resolution -1 means not looked up yet.
KW_CharRecRecore::KW_CharRecRecore(int32_t id) : kwCharRecKS(id) {
  const RecoreInstance r = OpenRecoreInstance(GetLanguage());
  calls_ = r.calls;
  engineHandle_ = r.handle;
  open_ = r.open;
  languageMask_ = r.languageMask;
  classTable_ = r.classTable;
  resolution_ = -1;
}

KW_CharRecRecore::~KW_CharRecRecore() {
  FreeRows();
  // Closes through the same call table that opened the handle, even if another one has been chosen
  // since.
  if (open_) calls_->close(engineHandle_);
}

// The two flags tell pool memory from the arrays inside the object, which must not go to PoolFree.
// Calling it again is harmless, as flags and pointers are reset.
void KW_CharRecRecore::FreeRows() {
  if (rowsAllocated_) PoolFree(rowStore_);
  if (tableAllocated_) PoolFree(rowTable_);
  rowStore_ = nullptr;
  rowTable_ = nullptr;
  rowsAllocated_ = tableAllocated_ = 0;
  rowCount_ = 0;
}

// Sets up a row pointer table and one contiguous pixel block, each taken from the object's own
// arrays when it fits and from the pool otherwise. A box 60 high and 100 wide needs 64 rows of 13
// bytes, 832 in total, so nothing is allocated.
Status KW_CharRecRecore::MakeRowBuffers(const kwRect& box) {
  FreeRows();
  const int32_t rows = box.bottom - box.top + 4;
  const int32_t bytes = (box.right - box.left + 7) / 8;
  // The row count must fit the 16-bit rowCount_. A box of width 0 gives 0 bytes and ends here too;
  // ReadImage turns this status into a character without results.
  if (rows <= 0 || bytes <= 0 || rows > 32767 || bytes > 4096) return kStatusLimit;
  if (rows > kInlineRows) {
    rowTable_ = static_cast<uint8_t**>(PoolAlloc(sizeof(uint8_t*) * static_cast<size_t>(rows), 0, PoolGlobals().ksPool));
    if (!rowTable_) return kStatusNoMemory;
    tableAllocated_ = 1;
  } else {
    rowTable_ = inlineRows_;
  }
  const size_t total = static_cast<size_t>(rows) * static_cast<size_t>(bytes);
  if (total <= kInlineBytes) {
    rowStore_ = rowBlock_;
  } else {
    rowStore_ = static_cast<uint8_t*>(PoolAlloc(total, 0, PoolGlobals().ksPool));
    if (!rowStore_) {
      // Gives back the row table, which may already have come from the pool.
      FreeRows();
      return kStatusNoMemory;
    }
    rowsAllocated_ = 1;
  }
  // The inline block still holds the previous character's ink, and drawing only adds bits.
  std::memset(rowStore_, 0, total);
  for (int32_t r = 0; r < rows; ++r) rowTable_[r] = rowStore_ + static_cast<size_t>(r) * static_cast<size_t>(bytes);
  rowCount_ = static_cast<int16_t>(rows);
  bytesPerRow_ = static_cast<uint16_t>(bytes);
  return kStatusOk;
}

void KW_CharRecRecore::FillRows(const kwCharImage& image, const kwRect& box) {
  // Clips at the padded row width, a multiple of 8, not at the box width.
  DrawRunRows(image, box.top, box.left, rowTable_, rowCount_, bytesPerRow_ * 8);
}

// Keeps pointers into the engine's answer, so it is valid only until ReadImage releases the
// answers. The case flag has to be set before expansion because it selects the character table.
// Confidence is high without alternatives, medium with them, and low as soon as one has a
// certainty below 2.
void KW_CharRecRecore::TakeAnswer(const RecoreAnswer& answer) {
  answer_ = &answer;
  text_ = answer.text;
  textLength_ = answer.textLength;
  caseMarked_ = 0;
  // The length test bounds the scan for long texts, which ReadImage does not expand anyway.
  for (int16_t i = 0; text_ && i < textLength_ && i <= kMaxText; ++i)
    if (IsCaseMarkedChar(static_cast<uint8_t>(text_[i]))) caseMarked_ = 1;
  if (answer.alternativeCount == 0 || !answer.alternatives) {
    resultConfidence_ = kConfidenceHigh;
    return;
  }
  resultConfidence_ = kConfidenceMedium;
  for (uint16_t k = 0; k < answer.alternativeCount; ++k)
    if (answer.alternatives[k].certainty < 2) resultConfidence_ = kConfidenceLow;
}

int32_t KW_CharRecRecore::ClassOfChar(uint8_t code) const { return RecoreClassOfChar(code, caseMarked_ != 0); }

// Stores the combination now in readingCodes_, as a candidate of the request if there is one, else
// as a result of the character. The count goes up before storing, so a reading that could not be
// stored still uses up one of the kMaxReadings places.
Status KW_CharRecRecore::AddReading(KW_CHAR* character, kwCandidateList* request) {
  ++readingCount_;
  if (request) return request->AddCandidate(id_, resultConfidence_, textLength_, readingCodes_, nullptr, 1);
  auto* r = new (PoolGlobals().bbPool) kwCharResult(id_, resultConfidence_);
  if (!r) return kStatusOk;
  Status s = r->SetCandidates(readingCodes_, nullptr, textLength_);
  if (s == kStatusOk) s = character->AddKSEntry(r);
  // The result is deleted here only when the character did not take it. The failure is not passed
  // on, so the remaining combinations are still tried.
  if (s != kStatusOk) delete r;
  return kStatusOk;
}

// Works depth first: each level writes its own position in readingCodes_ and recurses for the
// next, and past the last position the reading is stored. For "oo" the entry of o has three
// one-class codes, giving 3 x 3 = 9 readings. The main character's codes go before the
// alternatives, so the limit cuts off alternatives of early positions first.
Status KW_CharRecRecore::ExpandReadings(int16_t p, KW_CHAR* character, kwCandidateList* request) {
  // Many doubtful positions would multiply out: the first readings are enough.
  if (readingCount_ >= kMaxReadings) return kStatusOk;
  if (p >= textLength_) return AddReading(character, request);
  const kwCharClassEntry& main = classTable_->GetEntry(ClassOfChar(static_cast<uint8_t>(text_[p])));
  for (int16_t k = 0; k < main.GetCount() && readingCount_ < kMaxReadings; ++k) {
    const kwNumberTuple& t = main.GetCodes()[k];
    if (t.GetCount() != 1) continue;
    readingCodes_[p] = t.values[0];
    if (Status s = ExpandReadings(static_cast<int16_t>(p + 1), character, request); s != kStatusOk) return s;
  }
  const RecoreAlternative* alt = nullptr;
  // The first record for this position is used; further ones for the same position are ignored.
  for (uint16_t k = 0; answer_->alternatives && k < answer_->alternativeCount && !alt; ++k)
    if (answer_->alternatives[k].position == static_cast<uint16_t>(p)) alt = &answer_->alternatives[k];
  if (!alt || !alt->firstPresent) return kStatusOk;
  const kwCharClassEntry& first = classTable_->GetEntry(ClassOfChar(alt->first));
  for (int16_t k = 0; k < first.GetCount() && readingCount_ < kMaxReadings; ++k) {
    const kwNumberTuple& t = first.GetCodes()[k];
    // A shape the main character already gave would only repeat the same readings, so O as
    // alternative to o adds nothing.
    if (t.GetCount() != 1 || InEntry(main, t.values[0])) continue;
    readingCodes_[p] = t.values[0];
    if (Status s = ExpandReadings(static_cast<int16_t>(p + 1), character, request); s != kStatusOk) return s;
  }
  if (!alt->secondPresent) return kStatusOk;
  const kwCharClassEntry& second = classTable_->GetEntry(ClassOfChar(alt->second));
  for (int16_t k = 0; k < second.GetCount() && readingCount_ < kMaxReadings; ++k) {
    const kwNumberTuple& t = second.GetCodes()[k];
    // The second alternative is checked against both earlier entries for the same reason.
    if (t.GetCount() != 1 || InEntry(main, t.values[0]) || InEntry(first, t.values[0])) continue;
    readingCodes_[p] = t.values[0];
    if (Status s = ExpandReadings(static_cast<int16_t>(p + 1), character, request); s != kStatusOk) return s;
  }
  return kStatusOk;
}

// One full engine pass, shared by page characters and requests; exactly one of character and
// request is expected to be set, as AddReading picks the target by request. The engine is handed
// the row pointers, so the buffers stay in place until it has recognized.
Status KW_CharRecRecore::ReadImage(const kwCharImage& image, const kwRect& box, int16_t dpi, KW_CHAR* character,
                                   kwCandidateList* request) {
  calls_->setResolution(engineHandle_, dpi);
  if (box.right < box.left) return kStatusOk;
  Status s = MakeRowBuffers(box);
  // A box too large or too narrow for the bitmap is no error for the page: the character stays
  // unread.
  if (s == kStatusLimit) return kStatusOk;
  if (s != kStatusOk) return s;
  FillRows(image, box);
  if (calls_->setRows(engineHandle_, rowTable_, rowCount_, bytesPerRow_) != kRecoreOk ||
      calls_->setImageSize(engineHandle_, static_cast<int16_t>(bytesPerRow_ * 8), rowCount_) != kRecoreOk) {
    FreeRows();
    return kStatusOk;
  }
  if (uint16_t code = calls_->recognize(engineHandle_); code != kRecoreOk) {
    FreeRows();
    return EngineStatus(code);
  }
  int16_t count = 0;
  RecoreAnswer* answers = nullptr;
  if (calls_->getAnswers(engineHandle_, &count, &answers) != kRecoreOk) {
    FreeRows();
    return kStatusResourceFailed;
  }
  s = kStatusOk;
  // Anything but a single answer is not expanded, and the confidence is set to 0.
  if (count == 1 && answers) {
    TakeAnswer(answers[0]);
    readingCount_ = 0;
    // The length limit protects readingCodes_, which is indexed by text position: a text of 65
    // characters yields no readings.
    if (textLength_ >= 1 && textLength_ <= kMaxText && text_ && classTable_) s = ExpandReadings(0, character, request);
  } else {
    resultConfidence_ = 0;
  }
  FreeRows();
  // Comes after the expansion, which still reads text and alternatives from the answers; the two
  // pointers into them are then cleared.
  calls_->releaseAnswers(engineHandle_, count, answers);
  answer_ = nullptr;
  text_ = nullptr;
  return s;
}

Status KW_CharRecRecore::RunOnBBO(kwBBO* object) {
  auto* character = object && object->GetType() == BBO_CHAR ? dynamic_cast<KW_CHAR*>(object) : nullptr;
  if (!character) return kStatusWrongObject;
  if (!open_) return kStatusOk;
  // Looked up once, from the region of the first character read, and kept for later ones. Without
  // a bitmap or a positive resolution it is 300.
  if (resolution_ < 0) {
    auto* region = dynamic_cast<kwRegion*>(FindAncestorOfType(character, BBO_TEXT_REGION));
    if (!region) return kStatusWrongObject;
    const int32_t dpi = region->GetBitmap() ? BGetXRes(region->GetBitmap()) : 0;
    resolution_ = static_cast<int16_t>(dpi > 0 ? dpi : 300);
  }
  const kwRect box = character->Position();
  if (box.right < box.left) return kStatusOk;
  kwImageMaker& maker = TheImageMaker();
  kwMakerImage* image = maker.MakeBBOImage(*character, true);
  if (!image) return kStatusNoMemory;
  Status s = ReadImage(*image, box, resolution_, character, nullptr);
  // The maker's image is given back whatever ReadImage returned, so a failed read does not keep
  // it.
  maker.ReleaseImage(image);
  return s;
}

// Stops at the first status other than kStatusOk. Objects other than a CHAR give
// kStatusWrongObject, so the list should hold characters only. The end is a sentinel node, not
// null.
Status KW_CharRecRecore::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = RunOnBBO(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

Status KW_CharRecRecore::RecognizeRequest(kwCandidateList& request) {
  if (!open_) return kStatusOk;
  kwCharImage* image = request.GetImage();
  if (!image) return kStatusNoMemory;
  // A request offers no region to ask for a resolution, so 300 is used unless an earlier RunOnBBO
  // has set one.
  Status s = ReadImage(*image, request.GetBox(), resolution_ < 0 ? 300 : resolution_, nullptr, &request);
  // Sorted even after a failed read, so candidates added before the failure are in order too.
  request.Sort();
  return s;
}
