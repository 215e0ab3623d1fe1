// CHAR_REC_NOISE.
#include "recognizer/recog/charrecnoise.h"

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/contour.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/core/character.h"

namespace {

constexpr int32_t kNoiseRRKS = 28;
constexpr int32_t kSuperRecognizerKS = 62;
constexpr int32_t kShapeR = 250;
constexpr int32_t kShapeI = 208;

// Nothing here treats an empty rect as special: uniting with (0, 0, 0, 0) would stretch the box to
// the origin. That is why the loops below start from the first part's own box instead of a cleared
// or earlier mainBox_.
kwRect Union(const kwRect& a, const kwRect& b) {
  return kwRect(a.top < b.top ? a.top : b.top, a.bottom > b.bottom ? a.bottom : b.bottom,
                a.left < b.left ? a.left : b.left, a.right > b.right ? a.right : b.right);
}

// The count is tested first, so the shape is only looked up in a one-shape reading. Comparing
// through ClassCharCode accepts whichever shape code stands for the character 'n'.
bool IsN(const kwCharResult& r) { return r.GetCount() == 1 && ClassCharCode(r.GetShapes()[0]) == 'n'; }

}  // namespace

int16_t CharItalicness(const KW_CHAR& character) {
  auto* word = dynamic_cast<KW_WORD*>(FindAncestorOfType(&character, BBO_WORD));
  return static_cast<int16_t>(word ? word->GetItalicness() : 50);
}

kwCharRecNoiseKS::kwCharRecNoiseKS(int32_t id) : kwCharRecKS(id), mainParts_(0), specks_(0) {
  SetRecognizerSetting(8);
}

kwCharRecNoiseKS::~kwCharRecNoiseKS() {
  // The lists never own their blobs.
  mainParts_.Flush(0);
  specks_.Flush(0);
}

// Bottom and right are one past the last row and column, so a box that merely touches the main box
// counts as apart. Against rows 80-100, a speck with bottom 80 is outside and one with bottom 81
// may not be.
bool kwCharRecNoiseKS::Outside(const kwRect& b) const {
  return b.bottom <= mainBox_.top || b.top >= mainBox_.bottom || b.right <= mainBox_.left || b.left >= mainBox_.right;
}

// The dot must end at or above the main box's top and start right of its middle, rounded up. For
// columns 10-24 the middle is (10 + 24 + 1) / 2 = 17: a dot starting at 19 passes, one at 17 does
// not. Only *widened grows; mainBox_ stays as it is, so each speck is measured against the same
// box.
bool kwCharRecNoiseKS::WidenByDot(const kwRect& b, kwRect* widened) const {
  if (b.bottom > mainBox_.top || b.left <= (mainBox_.left + mainBox_.right + 1) / 2) return false;
  *widened = Union(*widened, b);
  return true;
}

// Works on mainBox_ and specks_ as RecognizeChar left them, so it must run after both are final.
// Without a dot in the right place nothing is added and the status is still kStatusOk.
Status kwCharRecNoiseKS::AddRIResult(KW_CHAR& character, int32_t confidence) {
  kwRect b = mainBox_;
  bool any = false;
  // WidenByDot stands first in the || so that it runs for each speck; the other way round, the
  // dots after the first match would not widen the box.
  for (const kwBBOList::Node* n = specks_.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    any = WidenByDot(n->object->Position(), &b) || any;
  if (!any) return kStatusOk;
  auto* r = new (PoolGlobals().bbPool) kwCharResult(id_, confidence);
  if (!r) return kStatusNoMemory;
  const int32_t codes[2] = {kShapeR, kShapeI};
  // The r takes the whole widened box and the i an empty one, since no cut between the two letters
  // is known.
  const kwRect boxes[2] = {b, kwRect(0, 0, 0, 0)};
  Status s = r->SetCandidates(codes, boxes, 2);
  if (s == kStatusOk) s = character.AddKSEntry(r);
  // The reading passes to the character only when AddKSEntry succeeds; until then it has to be
  // deleted here.
  if (s != kStatusOk) delete r;
  return s;
}

// Counts the character's black pixels, adds the noise reading if there are few, then splits the
// blobs into main parts and specks and has the main parts read alone. The noise reading does not
// end the work: a faint character can get both kinds of reading.
Status kwCharRecNoiseKS::RecognizeChar(KW_CHAR& c) {
  // The lists are members and still hold the previous character's blobs, so they are emptied
  // before anything is collected.
  mainParts_.Flush(0);
  specks_.Flush(0);
  mainParts_.InitHead(false);
  specks_.InitHead(false);
  int32_t b = 0;
  if (c.HasChildList())
    for (const kwBBOList::Node* n = c.ChildList()->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      if (n->object->GetType() == BBO_BLOB)
        if (auto* blob = dynamic_cast<kwBlob*>(n->object)) b += blob->CountBitsSet();
  auto* line = dynamic_cast<kwTextLine*>(FindAncestorOfType(&c, BBO_TEXT_LINE));
  if (!line) return kStatusWrongObject;
  const int32_t h = line->GetProjHeight();
  // With a height of 40, 10 pixels give (40 - 10) * 90 / 50 = 54, no pixels give 90, and 40 or
  // more give no noise reading. Since b is below h, the divisor cannot be zero.
  if (b < h) {
    auto* r = new (PoolGlobals().bbPool) kwCharResult(id_, (h - b) * kConfidenceHigh / (h + b));
    if (!r) return kStatusNoMemory;
    Status s = r->Clear(kCandidateSeparator);
    if (s == kStatusOk) s = c.AddKSEntry(r);
    if (s != kStatusOk) {
      delete r;
      return s;
    }
  }
  if (c.HasChildList())
    for (const kwBBOList::Node* n = c.ChildList()->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      auto* blob = n->object->GetType() == BBO_BLOB ? dynamic_cast<kwBlob*>(n->object) : nullptr;
      if (!blob) continue;
      // A blob is a main part when it holds more than an eighth of all the pixels. For an n of 132
      // pixels and a dot of 4 the limit is 136 / 8 = 17, so the dot is a speck.
      const bool ok = blob->CountBitsSet() > b / 8 ? mainParts_.Add(*blob) : specks_.Add(*blob);
      if (!ok) return kStatusNoMemory;
    }
  // Without specks there is nothing to strip, and without a main part nothing would be left to
  // read.
  if (mainParts_.FirstNode() == kwBBOList::EndNode() || specks_.FirstNode() == kwBBOList::EndNode()) return kStatusOk;
  bool first = true;
  for (const kwBBOList::Node* n = mainParts_.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    mainBox_ = first ? n->object->Position() : Union(mainBox_, n->object->Position());
    first = false;
  }
  bool outside = false;
  for (const kwBBOList::Node* n = specks_.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    // Specks are compared with the box of the large parts only, which does not grow during this
    // loop, so their order does not matter. One that overlaps the box is taken as part of the
    // shape. It also stays in specks_, but cannot pass for a dot later, because the box computed
    // next includes it.
    if (Outside(n->object->Position())) {
      outside = true;
    } else if (!mainParts_.Add(*n->object)) {
      return kStatusNoMemory;
    }
  }
  if (!outside) return kStatusOk;
  // The box is taken again because merged specks may reach beyond the first one.
  first = true;
  for (const kwBBOList::Node* n = mainParts_.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    mainBox_ = first ? n->object->Position() : Union(mainBox_, n->object->Position());
    first = false;
  }
  // Three boxes, the first one real: a reading of several shapes gets the main box for its first
  // shape and empty boxes for the others.
  mainPositions_[0] = mainBox_;
  mainPositions_[1] = mainPositions_[2] = kwRect(0, 0, 0, 0);

  kwRequestRecognizer* rr = AsRequestRecognizer(GetKS(kNoiseRRKS));
  if (!rr) return kStatusOk;
  kwImageMaker& maker = TheImageMaker();
  kwMakerImage* image = maker.MakeGroupImage(mainParts_, true);
  if (!image) return kStatusNoMemory;
  kwCandidateList request;
  request.SetImage(image, &mainBox_, false);
  request.italicness = CharItalicness(c);
  request.baseLine = c.GetBaseLine();
  Status s = rr->RecognizeRequest(request);
  // The request must let go of the image before the maker takes it back; its results are still
  // read below.
  request.SetImage(nullptr, &mainBox_, false);
  maker.ReleaseImage(image);
  // Reaching the limit counts as having no readings, not as a failure of this character.
  if (s == kStatusLimit) return kStatusOk;
  if (s != kStatusOk) return s;
  for (kwCharResult* r = request.FirstResult(); r; r = request.NextResult()) {
    // mainPositions_ has room for three shapes, so longer readings are passed over.
    if (r->GetCount() > 3) continue;
    currentResult_ = r;
    auto* copy = new (PoolGlobals().bbPool) kwCharResult(id_, *r);
    if (!copy) return kStatusNoMemory;
    // A constructor cannot return a status, so a failed copy shows only here and must be caught
    // before the copy is used.
    s = TakeConstructionStatus();
    if (s == kStatusOk) s = copy->SetPositions(mainPositions_);
    if (s == kStatusOk) s = c.AddKSEntry(copy);
    if (s != kStatusOk) {
      delete copy;
      return s;
    }
    if (IsN(*r)) {
      s = AddRIResult(c, r->WeightedConfidence());
      if (s != kStatusOk) return s;
    }
  }
  currentResult_ = nullptr;
  return kStatusOk;
}

Status kwCharRecNoiseKS::RunOnBBO(kwBBO* object) {
  auto* c = object && object->GetType() == BBO_CHAR ? dynamic_cast<KW_CHAR*>(object) : nullptr;
  return c ? RecognizeChar(*c) : kStatusOk;
}

Status kwCharRecNoiseKS::RunOnList(kwBBOList* list) {
  Status s = kStatusOk;
  if (!list) return s;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode() && s == kStatusOk; n = n->forward[0])
    s = RunOnBBO(n->object);
  return s;
}

// The contour counterpart of the search in AddRIResult. It needs the final mainBox_, and it sets
// riPositions_ even when it returns false, the first then being the plain main box.
bool kwCharRecNoiseKS::FindDotsAbove(const kwContourList& specks) {
  kwRect b = mainBox_;
  bool any = false;
  for (kwContourList::Node* n = specks.First(); n; n = n->next) any = WidenByDot(n->contour->box, &b) || any;
  riPositions_[0] = b;
  riPositions_[1] = riPositions_[2] = kwRect(0, 0, 0, 0);
  return any;
}

// The same split as in RecognizeChar, but on the request's contours and without a noise reading.
// The main shape is read through a second, local request, and its results are added to the
// caller's as candidates.
Status kwCharRecNoiseKS::RecognizeRequest(kwCandidateList& request) {
  // The super recognizer is looked up on every call: it may be made again between pages.
  auto* super = dynamic_cast<kwSuperPassReader*>(GetKS(kSuperRecognizerKS));
  kwContourList* contours = request.GetContours();
  if (!contours) return kStatusNoMemory;
  int32_t total = 0;
  for (kwContourList::Node* n = contours->First(); n; n = n->next) total += n->contour->GetNetArea();
  kwContourList mainList, speckList;
  Status s = kStatusOk;
  for (kwContourList::Node* n = contours->First(); n && s == kStatusOk; n = n->next)
    s = 8 * n->contour->GetNetArea() > total ? mainList.Append(n->contour) : speckList.Append(n->contour);
  // Once the split has begun, exits go through here so that the nodes of both lists are freed; the
  // contours themselves came from the request's list.
  auto done = [&](Status status) {
    mainList.FreeNodes();
    speckList.FreeNodes();
    return status;
  };
  if (s != kStatusOk) return done(s);
  if (mainList.IsEmpty() || speckList.IsEmpty()) return done(kStatusOk);
  bool first = true;
  for (kwContourList::Node* n = mainList.First(); n; n = n->next) {
    mainBox_ = first ? n->contour->box : Union(mainBox_, n->contour->box);
    first = false;
  }
  bool outside = false;
  kwContourList::Node* n = speckList.First();
  while (n) {
    // The successor is fetched first because RemoveNode may take n out of the list. Unlike specks_
    // in RecognizeChar, speckList ends up with only the specks outside the box.
    kwContourList::Node* next = n->next;
    if (Outside(n->contour->box)) {
      outside = true;
    } else {
      if ((s = mainList.Append(n->contour)) != kStatusOk) return done(s);
      speckList.RemoveNode(n);
    }
    n = next;
  }
  if (!outside || !super) return done(kStatusOk);
  first = true;
  for (kwContourList::Node* m = mainList.First(); m; m = m->next) {
    mainBox_ = first ? m->contour->box : Union(mainBox_, m->contour->box);
    first = false;
  }
  mainPositions_[0] = mainBox_;
  mainPositions_[1] = mainPositions_[2] = kwRect(0, 0, 0, 0);
  kwCandidateList local;
  // The local request takes over the caller's metrics but has its own contours and box, so the
  // specks do not reach the super recognizer.
  local.CopyMetrics(request);
  local.SetContours(&mainList, false);
  local.SetBox(mainBox_);
  s = super->RecognizeInPass(kNoisePassFlag, local);
  if (s == kStatusOk) {
    for (kwCharResult* r = local.FirstResult(); r && s == kStatusOk; r = local.NextResult()) {
      if (r->GetCount() > 3) continue;
      s = request.AddCandidate(id_, static_cast<int16_t>(r->WeightedConfidence()), r->GetCount(), r->GetShapes(),
                               mainPositions_, r->IsFresh() ? 1 : 0);
      if (s == kStatusOk && IsN(*r) && FindDotsAbove(speckList)) {
        const int32_t codes[2] = {kShapeR, kShapeI};
        s = request.AddCandidate(id_, static_cast<int16_t>(r->WeightedConfidence()), 2, codes, riPositions_, 1);
      }
    }
    // A request already at 0 keeps it; otherwise it takes the outcome of the local reading.
    if (request.matchState != 0) request.matchState = local.matchState;
    request.Sort();
  }
  // The local request refers to mainList, so it is released before done frees that list's nodes.
  local.Release();
  return done(s);
}
