// CHAR_CUTTER.
#include "recognizer/recog/charcutter.h"

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/contour.h"
#include "recognizer/layout/lines/ringpoint.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/charrecnoise.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charimage.h"

namespace {

constexpr int32_t kRRKS = 28;
constexpr int16_t kMaxIndex = 6;

// The image moved so that the box's top left corner is (0, 0).
Status OwnImage(const kwCharImage& page, const kwRect& box, kwCharImage* out) {
  const int32_t rows = page.runs.RowCount();
  out->firstRow = static_cast<int16_t>(page.firstRow - box.top);
  if (rows <= 0) return kStatusOk;
  if (Status s = RowStatus(out->runs.AllocRows(rows)); s != kStatusOk) return s;
  for (int32_t r = 0; r < rows; ++r) {
    const int16_t n = page.runs.EdgeCount(r);
    if (Status s = RowStatus(out->runs.ResizeRow(r, n)); s != kStatusOk) return s;
    const int16_t* e = page.runs.Row(r);
    for (int16_t i = 0; i < n; ++i) out->runs.SetEdge(r, i, static_cast<int16_t>(e[i] - box.left));
  }
  return kStatusOk;
}

// The column the cut path takes in row y: where one of its segments crosses
// the row, else the cut's own column.
int32_t CutColumnAt(const kwItemRec& cut, int32_t y) {
  if (kwSegmentList* list = cut.GetList())
    for (kwSegmentList::Node* n = list->First(); n; n = n->next) {
      const kwSegment* g = n->segment;
      if (!g || !g->firstPoint || !g->secondPoint) continue;
      const int32_t y0 = g->firstPoint->y, y1 = g->secondPoint->y;
      if (y0 == y1 || y < (y0 < y1 ? y0 : y1) || y > (y0 > y1 ? y0 : y1)) continue;
      const int32_t x0 = g->firstPoint->x, x1 = g->secondPoint->x;
      return x0 + (x1 - x0) * (y - y0) / (y1 - y0);
    }
  return cut.GetFirst();
}

kwRect Moved(const kwRect& b, const kwRect& origin) {
  return kwRect(static_cast<int16_t>(b.top + origin.top), static_cast<int16_t>(b.bottom + origin.top),
                static_cast<int16_t>(b.left + origin.left), static_cast<int16_t>(b.right + origin.left));
}

}  // namespace

Status SplitAtCut(const kwCharImage& image, const kwItemRec& cut, kwCharImage* left, kwCharImage* right) {
  const int32_t rows = image.runs.RowCount();
  left->firstRow = right->firstRow = image.firstRow;
  if (rows <= 0) return kStatusOk;
  if (Status s = RowStatus(left->runs.AllocRows(rows)); s != kStatusOk) return s;
  if (Status s = RowStatus(right->runs.AllocRows(rows)); s != kStatusOk) return s;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t cx = CutColumnAt(cut, image.firstRow + r);
    const int16_t n = image.runs.EdgeCount(r);
    const int16_t* e = image.runs.Row(r);
    int16_t l[kMaxSplitEdges], g[kMaxSplitEdges];
    int16_t nl = 0, ng = 0;
    for (int16_t k = 0; k + 1 < n && nl + 2 <= kMaxSplitEdges && ng + 2 <= kMaxSplitEdges; k += 2) {
      const int16_t a = e[k], b = e[k + 1];
      if (a < cx) l[nl++] = a, l[nl++] = static_cast<int16_t>(b < cx ? b : cx);
      if (b > cx) g[ng++] = static_cast<int16_t>(a > cx ? a : cx), g[ng++] = b;
    }
    if (Status s = RowStatus(left->runs.ResizeRow(r, nl)); s != kStatusOk) return s;
    if (Status s = RowStatus(right->runs.ResizeRow(r, ng)); s != kStatusOk) return s;
    for (int16_t k = 0; k < nl; ++k) left->runs.SetEdge(r, k, l[k]);
    for (int16_t k = 0; k < ng; ++k) right->runs.SetEdge(r, k, g[k]);
  }
  return kStatusOk;
}

kwCharCutterKS::kwCharCutterKS(int32_t id) : kwCharRecKS(id) {
  for (int16_t i = 0; i < kChains; ++i) chains_[i] = &chainStore_[i];
  rrKS_ = GetKS(kRRKS);
  if (!rrKS_ && ConstructionStatus() == kStatusOk) ConstructionStatus() = kStatusBadArgument;
}

Status kwCharCutterKS::SetParameter(int32_t parameterId, int32_t value) {
  if (parameterId == kParamMaxCuts) {
    maxCuts_ = static_cast<int16_t>(value);
    return kStatusOk;
  }
  return kwKS::SetParameter(parameterId, value);
}

Status kwCharCutterKS::RunOnBBO(kwBBO* object) {
  auto* c = object && object->GetType() == BBO_CHAR ? dynamic_cast<KW_CHAR*>(object) : nullptr;
  return c ? CutChar(*c) : kStatusOk;
}

Status kwCharCutterKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = RunOnBBO(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

Status kwCharCutterKS::CutChar(KW_CHAR& character) {
  italicness_ = CharItalicness(character);
  if (italicness_ >= 70) return kStatusOk;
  charBox_ = character.Position();
  // The contours in the character's own coordinates, as the cut finder takes them.
  kwImageMaker& maker = TheImageMaker();
  kwMakerImage* image = maker.MakeBBOImage(character, true);
  if (!image) return kStatusNoMemory;
  kwCharImage own;
  Status s = OwnImage(*image, charBox_, &own);
  maker.ReleaseImage(image);
  if (s != kStatusOk) return s;
  kwContourList contours;
  if ((s = contours.TraceCharImage(own)) != kStatusOk) return s;
  kwItemGroup cuts;
  if (Status pending = TakeConstructionStatus(); pending != kStatusOk) return pending;
  s = cutFinder_.FindCharCuts(cuts, character, contours);
  if (s != kStatusOk) return s;
  chainCount_ = 0;
  baseLine_ = static_cast<int16_t>(character.GetBaseLine() - charBox_.top);
  if (maxCuts_ == 1) {
    s = ScanCuts(cuts, own);
    if (s != kStatusOk) return s;
  }
  return AddChainResults(character);
}

Status kwCharCutterKS::ScanCuts(kwItemGroup& cuts, const kwCharImage& image) {
  for (kwItemNode* node = cuts.GetFirstNode(); node; node = node->GetNext()) {
    const kwItemRec* cut = node->GetItem();
    // The ink left and right of the cut path, each part traced on its own.
    kwCharImage leftImage, rightImage;
    Status s = SplitAtCut(image, *cut, &leftImage, &rightImage);
    if (s != kStatusOk) return s;
    kwContourList left, right;
    if (leftImage.runs.RowCount() > 0 && (s = left.TraceCharImage(leftImage)) != kStatusOk) return s;
    if (rightImage.runs.RowCount() > 0 && (s = right.TraceCharImage(rightImage)) != kStatusOk) return s;
    if (!left.IsEmpty() && !right.IsEmpty()) {
      s = RecognizePart(left, nullptr, cut);
      if (s == kStatusOk && hadSingle_) s = RecognizePart(right, cut, nullptr);
      if (s != kStatusOk) return s;
    }
  }
  return kStatusOk;
}

kwCutChain* kwCharCutterKS::TakeChain() {
  kwCutChain* c = chainCount_ < kChains ? chains_[chainCount_++] : chains_[kChains - 1];
  *c = kwCutChain();
  return c;
}

void kwCharCutterKS::RankLast() {
  for (int16_t i = static_cast<int16_t>(chainCount_ - 1); i > 0 && chains_[i - 1]->Total() < chains_[i]->Total(); --i) {
    kwCutChain* t = chains_[i - 1];
    chains_[i - 1] = chains_[i];
    chains_[i] = t;
  }
}

void kwCharCutterKS::MoveToEnd(int16_t rank) {
  kwCutChain* c = chains_[rank];
  for (int16_t i = rank; i + 1 < chainCount_; ++i) chains_[i] = chains_[i + 1];
  chains_[chainCount_ - 1] = c;
}

bool kwCharCutterKS::HasExtension(const kwCutChain& model, int16_t k, int32_t code, const kwItemRec* after) const {
  for (int16_t i = 0; i < chainCount_; ++i) {
    const kwCutChain& c = *chains_[i];
    if (c.partCount < k + 2 || c.codes[k + 1] != code || c.cutAfter[k + 2] != after) continue;
    bool same = true;
    for (int16_t p = 0; p <= k && same; ++p) same = c.codes[p] == model.codes[p];
    if (same) return true;
  }
  return false;
}

Status kwCharCutterKS::RecognizePart(kwContourList& part, const kwItemRec* before, const kwItemRec* after) {
  hadSingle_ = 0;
  kwRect box;
  bool first = true;
  for (kwContourList::Node* n = part.First(); n; n = n->next) {
    const kwRect& b = n->contour->box;
    if (first) {
      box = b;
      first = false;
    } else {
      box = kwRect(b.top < box.top ? b.top : box.top, b.bottom > box.bottom ? b.bottom : box.bottom,
                   b.left < box.left ? b.left : box.left, b.right > box.right ? b.right : box.right);
    }
  }
  kwRequestRecognizer* rr = AsRequestRecognizer(rrKS_);
  if (!rr || first) return kStatusOk;
  kwCandidateList request;
  request.SetContours(&part, false);
  request.SetBox(box);
  request.italicness = italicness_;
  request.baseLine = baseLine_;
  Status s = rr->RecognizeRequest(request);
  if (s != kStatusOk) {
    request.Release();
    return s;
  }
  for (kwCharResult* c = request.FirstResult(); c; c = request.NextResult()) {
    if (c->GetCount() != 1) continue;
    hadSingle_ = 1;
    const int32_t w = c->WeightedConfidence();
    const int32_t code = c->GetShapes()[0];
    if (!before) {
      kwCutChain* chain = TakeChain();
      chain->partCount = 1;
      chain->sums[1] = w;
      chain->cutAfter[1] = after;
      chain->boxes[0] = box;
      chain->codes[0] = code;
      RankLast();
      continue;
    }
    for (int16_t i = 0; i < chainCount_; ++i) {
      kwCutChain* chain = chains_[i];
      int16_t k = -1;
      for (int16_t j = 0; j < kMaxIndex && j < chain->partCount; ++j)
        if (chain->cutAfter[j + 1] == before) k = j;
      if (k < 0) continue;
      kwCutChain* extended = chain;
      if (k + 1 == chain->partCount) {
        // The chain itself grows; the one that moves into its place waits for the next reading.
        MoveToEnd(i);
      } else {
        if (HasExtension(*chain, k, code, after)) continue;
        const kwCutChain model = *chain;
        extended = TakeChain();
        for (int16_t p = 0; p <= k; ++p) {
          extended->sums[p + 1] = model.sums[p + 1];
          extended->cutAfter[p + 1] = model.cutAfter[p + 1];
          extended->boxes[p] = model.boxes[p];
          extended->codes[p] = model.codes[p];
        }
      }
      extended->partCount = static_cast<int16_t>(k + 2);
      extended->sums[k + 2] = extended->sums[k + 1] + w;
      extended->cutAfter[k + 2] = after;
      extended->boxes[k + 1] = box;
      extended->codes[k + 1] = code;
      RankLast();
    }
  }
  request.Release();
  return kStatusOk;
}

Status kwCharCutterKS::AddChainResults(KW_CHAR& character) {
  for (int16_t i = 0; i < chainCount_; ++i) {
    kwCutChain& c = *chains_[i];
    const int16_t n = c.partCount;
    if (n <= 0 || !c.IsComplete()) continue;
    c.sums[n] /= n;
    auto* r = new (PoolGlobals().bbPool) kwCharResult(id_, c.sums[n]);
    if (!r) return kStatusNoMemory;
    Status s = TakeConstructionStatus();
    kwRect boxes[kwCutChain::kMaxParts];
    for (int16_t p = 0; p < n; ++p) boxes[p] = Moved(c.boxes[p], charBox_);
    if (s == kStatusOk) s = r->SetCandidates(c.codes, boxes, n);
    if (s == kStatusOk) s = character.AddKSEntry(r);
    if (s != kStatusOk) {
      delete r;
      return s;
    }
  }
  return kStatusOk;
}

Status kwCharCutterKS::RecognizeRequest(kwCandidateList& request) {
  if (request.italicness < 70) {
    if (!request.GetContours()) return kStatusNoMemory;
    chainCount_ = 0;
    baseLine_ = request.baseLine;
    // A request has no character to measure, so no cut is sought and no chain made.
  }
  request.Sort();
  return kStatusOk;
}
