// CHAR_REC_RRINTERNATIONAL.
#include "recognizer/recog/rrinternational.h"

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charimage.h"

namespace {

constexpr int32_t kRRKS = 28;

// Measures from the first edge to the last, so gaps count: edges 10, 14, 20, 26 give 16. A row
// without edges gives 0.
int32_t RowWidth(const kwCharImage& image, int32_t row) {
  const int16_t n = image.runs.EdgeCount(row);
  if (n <= 0) return 0;
  const int16_t* e = image.runs.Row(row);
  return e[n - 1] - e[0];
}

// The -1 for another entry type or a reading of several shapes equals none of the characters
// RunOnBBO compares it with.
int32_t SingleChar(const kwKSTableEntry* entry) {
  const auto* r = dynamic_cast<const kwCharResult*>(entry);
  if (!r || r->GetCount() != 1) return -1;
  return ClassCharCode(r->GetShapes()[0]);
}

}  // namespace

bool IsStrippableReading(int32_t shapeClass) {
  const int32_t c = ClassCharCode(shapeClass);
  if (c == 'i' || c == 0x9a) return true;
  // The gaps in the ranges keep out 0xe6, 0xe7, 0xf7, 0xf8 and 0xfe.
  return (c >= 0xe0 && c <= 0xe5) || (c >= 0xe8 && c <= 0xf6) || (c >= 0xf9 && c <= 0xfd) || c == 0xff;
}

KW_RRInternationalRecKS::KW_RRInternationalRecKS(int32_t id) : kwCharRecKS(id) {
  SetRecognizerSetting(8);
  rrKS_ = GetKS(kRRKS);
  if (!rrKS_ && ConstructionStatus() == kStatusOk) ConstructionStatus() = 9021;
  const int32_t language = GetLanguage();
  active_ = language >= 2 && language <= 8 ? 1 : 0;
}

// Also sets neckBand_ for StripAccent, so it has to run first, with baseline_ and xHeight_ already
// filled in. With baseline 150 and x-height 40, g is 40 / 16 + 1 = 3: the bottom must lie in 147
// to 153 and the top above row 104.
bool KW_RRInternationalRecKS::Qualifies(const kwRect& box) {
  if (baseline_ < 0 || xHeight_ < 0) return false;
  const int32_t g = xHeight_ / 16 + 1 < 8 ? xHeight_ / 16 + 1 : 8;
  neckBand_ = static_cast<int16_t>(g);
  const int32_t h = box.bottom - box.top, w = box.right - box.left;
  const int32_t off = box.bottom - baseline_;
  return h > w && (off < 0 ? -off : off) <= g && box.top < baseline_ - xHeight_ - 2 * g;
}

Status KW_RRInternationalRecKS::StripAccent(kwCandidateList& scratch) {
  kwCharImage* image = scratch.GetImage();
  if (!image) return kStatusBadArgument;
  const int32_t g = neckBand_;
  const int32_t rows = image->runs.RowCount();
  // The row just above the x-height line, counted from the image's first row: baseline 150,
  // x-height 40 and firstRow 95 give 14.
  const int32_t r = baseline_ - (image->firstRow + xHeight_ + 1);
  // Keeps the walk's reads of rows j - 1 and j + 1 inside the image.
  if (r <= g || r + g >= rows) return kStatusOk;
  for (int32_t k = r - g; k < r + g; ++k)
    if (image->runs.EdgeCount(k) <= 0) return kStatusOk;
  // Walk to the narrowest row near the x-height line; the tolerance grows
  // with each step, so the walk ends.
  int32_t j = r, e = g;
  // A step needs a neighbour narrower by more than e, and the row below is tried first. With g = 3
  // the first step needs a gain over 3, the second over 6.
  while (j >= r - g + 1 && j <= r + g - 1 && e < 65536) {
    const int32_t here = RowWidth(*image, j);
    if (RowWidth(*image, j + 1) + e < here) {
      ++j;
    } else if (RowWidth(*image, j - 1) + e < here) {
      --j;
    } else {
      break;
    }
    e *= 2;
  }
  // Emptying this one row parts the accent from the letter's body in the image that CHAR_REC_RR
  // then reads.
  if (Status s = RowStatus(image->runs.ResizeRow(j, 0)); s != kStatusOk) return s;
  kwRequestRecognizer* rr = AsRequestRecognizer(rrKS_);
  return rr ? rr->RecognizeRequest(scratch) : kStatusOk;
}

Status KW_RRInternationalRecKS::ReadStripped(kwCharImage& copy, const kwRect& box, int16_t italicness,
                                             kwCandidateList& scratch) {
  scratch.SetImage(&copy, &box, false);
  scratch.baseLine = baseline_;
  scratch.xHeight = xHeight_;
  scratch.italicness = italicness;
  Status s = StripAccent(scratch);
  scratch.Sort();
  return s;
}

Status KW_RRInternationalRecKS::RunOnBBO(kwBBO* object) {
  if (!active_ || !object || object->GetType() != BBO_CHAR) return kStatusOk;
  auto* character = dynamic_cast<KW_CHAR*>(object);
  if (!character) return kStatusOk;
  baseline_ = character->GetBaseLine();
  xHeight_ = character->GetWordXHeight();
  const kwRect box = character->Position();
  if (!Qualifies(box)) return kStatusOk;
  kwImageMaker& maker = TheImageMaker();
  kwMakerImage* made = maker.MakeBBOImage(*character, true);
  if (!made) return kStatusNoMemory;
  kwCharImage copy;
  Status s = copy.CopyFrom(*made);
  // Released before the status is tested, so that a failed copy does not keep the maker's image.
  maker.ReleaseImage(made);
  if (s != kStatusOk) return s;
  auto* word = dynamic_cast<KW_WORD*>(FindAncestorOfType(character, BBO_WORD));
  kwCandidateList scratch;
  s = ReadStripped(copy, box, static_cast<int16_t>(word ? word->GetItalicness() : 50), scratch);
  if (s != kStatusOk) return s;
  const kwKSTableEntry* first = character->FirstKSEntry();
  const int32_t firstChar = first && first->WeightedConfidence() > 0 ? SingleChar(first) : -1;
  for (kwCharResult* r = scratch.FirstResult(); r; r = scratch.NextResult()) {
    if (r->WeightedConfidence() <= 0 || r->GetCount() != 1 || !IsStrippableReading(r->GetShapes()[0])) continue;
    // A plain stem cut near its top can itself look like an i, so that reading is not added to a
    // character first read as 1, l or I.
    if (ClassCharCode(r->GetShapes()[0]) == 'i' && (firstChar == '1' || firstChar == 'l' || firstChar == 'I'))
      continue;
    if ((s = character->AddResultCopy(*r, id_, PoolGlobals().ksPool)) != kStatusOk) return s;
  }
  return kStatusOk;
}

// The first failure ends the walk and leaves the later objects unread.
Status KW_RRInternationalRecKS::RunOnList(kwBBOList* list) {
  if (!active_ || !list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = RunOnBBO(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

Status KW_RRInternationalRecKS::RecognizeRequest(kwCandidateList& request) {
  if (!active_) return kStatusOk;
  baseline_ = request.baseLine;
  xHeight_ = request.xHeight;
  const kwRect box = request.GetBox();
  if (!Qualifies(box)) return kStatusOk;
  kwCharImage* image = request.GetImage();
  if (!image) return kStatusNoMemory;
  // The cut empties a row, so it is made in a copy and the request's own image stays whole.
  kwCharImage copy;
  Status s = copy.CopyFrom(*image);
  if (s != kStatusOk) return s;
  kwCandidateList scratch;
  s = ReadStripped(copy, box, request.italicness, scratch);
  if (s != kStatusOk) return s;
  for (kwCharResult* r = scratch.FirstResult(); r; r = scratch.NextResult()) {
    // Unlike RunOnBBO, this path adds an i whatever the request already holds.
    if (r->WeightedConfidence() <= 0 || r->GetCount() != 1 || !IsStrippableReading(r->GetShapes()[0])) continue;
    s = request.AddCandidate(id_, static_cast<int16_t>(r->WeightedConfidence()), r->GetCount(), r->GetShapes(),
                             r->GetBox(), 1);
    if (s != kStatusOk) return s;
  }
  request.Sort();
  return kStatusOk;
}
