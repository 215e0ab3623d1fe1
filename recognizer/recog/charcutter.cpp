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

// The cut path as a line of points from below the image to above it. The
// record holds the path's straight moves; between them, and from the
// search's first and last ring points to its ends, the path steps along
// ring edges, which are walked here again: between two moves the ring the
// shorter way round, at an end the way that first comes within the band's
// reach of the end point without leaving the band.
constexpr int16_t kMaxLinePoints = 512;
constexpr int16_t kMaxWalk = 256;

struct CutLine {
  int16_t y[kMaxLinePoints];
  int16_t x[kMaxLinePoints];
  int16_t count = 0;
  void Add(int32_t py, int32_t px) {
    if (count > 0 && y[count - 1] == py && x[count - 1] == px) return;
    if (count < kMaxLinePoints) y[count] = static_cast<int16_t>(py), x[count++] = static_cast<int16_t>(px);
  }
};

int32_t Gap(const kwRingPoint* p, int32_t y, int32_t x) {
  return (p->y > y ? p->y - y : y - p->y) + (p->x > x ? p->x - x : x - p->x);
}

// Steps from p along the ring (forward: next links) to q; -1 when more than kMaxWalk.
int32_t StepsTo(const kwRingPoint* p, const kwRingPoint* q, bool forward) {
  int32_t k = 0;
  for (const kwRingPoint* r = p; r && k <= kMaxWalk; r = forward ? r->next : r->previous, ++k)
    if (r == q) return k;
  return -1;
}

// Steps from p along the ring until a point within reach of (ty, tx), the
// walk keeping to the columns lo..hi; -1 when there is none.
int32_t StepsToward(const kwRingPoint* p, int32_t ty, int32_t tx, int32_t reach, int32_t lo, int32_t hi,
                    bool forward) {
  int32_t k = 0;
  for (const kwRingPoint* r = p; r && k <= kMaxWalk; r = forward ? r->next : r->previous, ++k) {
    if (r->x < lo || r->x > hi) return -1;
    if (Gap(r, ty, tx) <= reach) return k;
  }
  return -1;
}

// The points of the shorter good walk from p (not p itself), in walking order, into buffers.
int16_t Walk(const kwRingPoint* p, int32_t forwardSteps, int32_t backwardSteps, const kwRingPoint** out) {
  if (forwardSteps < 0 && backwardSteps < 0) return 0;
  const bool forward = backwardSteps < 0 || (forwardSteps >= 0 && forwardSteps <= backwardSteps);
  const int32_t steps = forward ? forwardSteps : backwardSteps;
  int16_t n = 0;
  const kwRingPoint* r = p;
  for (int32_t k = 0; k < steps && r; ++k) {
    r = forward ? r->next : r->previous;
    if (r) out[n++] = r;
  }
  return n;
}

void BuildCutLine(const kwItemRec& cut, int32_t below, int32_t above, CutLine* line) {
  const int32_t x = cut.GetFirst();
  const int32_t reach = (cut.GetWindowRight() - cut.GetWindowLeft()) / 2 + 1;
  const int32_t lo = cut.GetWindowLeft() - 1, hi = cut.GetWindowRight() + 1;
  const kwRingPoint* walked[kMaxWalk + 1];
  line->count = 0;
  line->Add(below, x);
  const kwSegment* last = nullptr;
  if (kwSegmentList* list = cut.GetList())
    for (kwSegmentList::Node* n = list->First(); n; n = n->next) {
      const kwSegment* g = n->segment;
      if (!g || !g->firstPoint || !g->secondPoint) continue;
      if (!last && g->firstContour) {
        // From the first ring point near the start to the first move.
        const kwRingPoint* a = g->firstPoint;
        const int16_t m = Walk(a, StepsToward(a, below, x, reach, lo, hi, true),
                               StepsToward(a, below, x, reach, lo, hi, false), walked);
        for (int16_t k = static_cast<int16_t>(m - 1); k >= 0; --k) line->Add(walked[k]->y, walked[k]->x);
      } else if (last && last->secondContour && g->firstContour) {
        const kwRingPoint* b = last->secondPoint;
        const int16_t m = Walk(b, StepsTo(b, g->firstPoint, true), StepsTo(b, g->firstPoint, false), walked);
        for (int16_t k = 0; k + 1 < m; ++k) line->Add(walked[k]->y, walked[k]->x);
      }
      line->Add(g->firstPoint->y, g->firstPoint->x);
      line->Add(g->secondPoint->y, g->secondPoint->x);
      last = g;
    }
  if (last && last->secondContour) {
    const kwRingPoint* b = last->secondPoint;
    const int16_t m = Walk(b, StepsToward(b, above, x, reach, lo, hi, true),
                           StepsToward(b, above, x, reach, lo, hi, false), walked);
    for (int16_t k = 0; k < m; ++k) line->Add(walked[k]->y, walked[k]->x);
  }
  line->Add(above, x);
}

// Where the piece from (y0, x0) to (y1, x1) crosses the middle of row y,
// rounded to the nearest column; false when it does not span it.
bool PieceAt(int32_t y0, int32_t x0, int32_t y1, int32_t x1, int32_t y, int32_t* x) {
  const int32_t t = 2 * y + 1, a = 2 * y0, b = 2 * y1;
  if (a == b || !((a <= t && t <= b) || (b <= t && t <= a))) return false;
  const int64_t num = static_cast<int64_t>(x1 - x0) * (t - a);
  const int64_t den = b - a;
  const int64_t q = (2 * num + (((num >= 0) == (den > 0)) ? den : -den)) / (2 * den);
  *x = static_cast<int32_t>(x0 + q);
  return true;
}

// The column the cut line takes in row y: the first piece of the line that spans it.
int32_t CutColumnAt(const CutLine& line, int32_t y, int32_t fallback) {
  int32_t x = fallback;
  for (int16_t k = 1; k < line.count; ++k)
    if (PieceAt(line.y[k - 1], line.x[k - 1], line.y[k], line.x[k], y, &x)) return x;
  return fallback;
}

// A column strictly inside the run [a, b) where one of the cut's straight
// moves crosses row y, or -1: only there is ink divided.
int32_t MoveThrough(const kwItemRec& cut, int32_t y, int32_t a, int32_t b) {
  if (kwSegmentList* list = cut.GetList())
    for (kwSegmentList::Node* n = list->First(); n; n = n->next) {
      const kwSegment* g = n->segment;
      int32_t x = 0;
      if (g && g->firstPoint && g->secondPoint &&
          PieceAt(g->firstPoint->y, g->firstPoint->x, g->secondPoint->y, g->secondPoint->x, y, &x) && a < x && x < b)
        return x;
    }
  return -1;
}

kwRect Moved(const kwRect& b, const kwRect& origin) {
  return kwRect(static_cast<int16_t>(b.top + origin.top), static_cast<int16_t>(b.bottom + origin.top),
                static_cast<int16_t>(b.left + origin.left), static_cast<int16_t>(b.right + origin.left));
}

}  // namespace

namespace {

// One piece of a row's ink after the cut: a run, or the part of a run on
// one side of a straight move of the path that crosses it.
struct RunPiece {
  int16_t row, a, b;
  int8_t side;  // 1 left of a move, 2 right of it, 0 no move crosses the run
  int32_t parent;
  int8_t goes;  // 1 left, 2 right
};

int32_t Root(RunPiece* p, int32_t i) {
  while (p[i].parent != i) i = p[i].parent = p[p[i].parent].parent;
  return i;
}

}  // namespace

Status SplitAtCut(const kwCharImage& image, const kwItemRec& cut, kwCharImage* left, kwCharImage* right) {
  const int32_t rows = image.runs.RowCount();
  left->firstRow = right->firstRow = image.firstRow;
  if (rows <= 0) return kStatusOk;
  if (Status s = RowStatus(left->runs.AllocRows(rows)); s != kStatusOk) return s;
  if (Status s = RowStatus(right->runs.AllocRows(rows)); s != kStatusOk) return s;
  const int32_t x = cut.GetFirst();
  CutLine line;
  BuildCutLine(cut, image.firstRow + rows + 1, image.firstRow - 1, &line);
  // The pieces, row by row; rowStart[r] is the first of row r.
  int32_t capacity = 0;
  for (int32_t r = 0; r < rows; ++r) capacity += image.runs.EdgeCount(r) + 2;
  auto* pieces = static_cast<RunPiece*>(PoolAlloc(sizeof(RunPiece) * static_cast<size_t>(capacity), 0, PoolGlobals().bbPool));
  auto* rowStart = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * static_cast<size_t>(rows + 1), 0, PoolGlobals().bbPool));
  if (!pieces || !rowStart) {
    PoolFree(pieces);
    PoolFree(rowStart);
    return RecordError(kStatusNoMemory);
  }
  int32_t count = 0;
  for (int32_t r = 0; r < rows; ++r) {
    rowStart[r] = count;
    const int16_t n = image.runs.EdgeCount(r);
    const int16_t* e = image.runs.Row(r);
    for (int16_t k = 0; k + 1 < n && count + 2 <= capacity; k += 2) {
      const int16_t a = e[k], b = e[k + 1];
      const int32_t m = MoveThrough(cut, image.firstRow + r, a, b);
      if (m >= 0) {
        pieces[count] = {static_cast<int16_t>(r), a, static_cast<int16_t>(m), 1, count, 0};
        ++count;
        pieces[count] = {static_cast<int16_t>(r), static_cast<int16_t>(m), b, 2, count, 0};
        ++count;
      } else {
        pieces[count] = {static_cast<int16_t>(r), a, b, 0, count, 0};
        ++count;
      }
    }
  }
  rowStart[rows] = count;
  // Pieces of neighbouring rows that share a column are one piece of ink,
  // unless they lie on the two sides of the path's moves.
  for (int32_t r = 0; r + 1 < rows; ++r)
    for (int32_t i = rowStart[r]; i < rowStart[r + 1]; ++i)
      for (int32_t j = rowStart[r + 1]; j < rowStart[r + 2]; ++j) {
        const RunPiece& p = pieces[i];
        const RunPiece& q = pieces[j];
        if (p.a >= q.b || q.a >= p.b) continue;
        if (p.side && q.side && p.side != q.side) continue;
        pieces[Root(pieces, i)].parent = Root(pieces, j);
      }
  // Each piece of ink goes whole to one side: the side of the moves that
  // border it, else the side of the cut's column its middle lies on. Ink
  // that borders moves on both sides (the path did not part it) goes piece
  // by piece to the side of the path.
  for (int32_t i = 0; i < count; ++i) pieces[i].goes = 0;
  for (int32_t i = 0; i < count; ++i) {
    RunPiece& root = pieces[Root(pieces, i)];
    const int8_t side = pieces[i].side;
    if (side) root.goes = static_cast<int8_t>(root.goes == 0 || root.goes == side ? side : 3);
  }
  auto* box = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * 2 * static_cast<size_t>(count > 0 ? count : 1), 0, PoolGlobals().bbPool));
  if (!box) {
    PoolFree(pieces);
    PoolFree(rowStart);
    return RecordError(kStatusNoMemory);
  }
  for (int32_t i = 0; i < count; ++i) box[2 * i] = 32767, box[2 * i + 1] = -32768;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t g = Root(pieces, i);
    if (pieces[i].a < box[2 * g]) box[2 * g] = pieces[i].a;
    if (pieces[i].b > box[2 * g + 1]) box[2 * g + 1] = pieces[i].b;
  }
  Status status = kStatusOk;
  for (int32_t r = 0; r < rows && status == kStatusOk; ++r) {
    const int32_t cx = CutColumnAt(line, image.firstRow + r, x);
    int16_t l[kMaxSplitEdges], g[kMaxSplitEdges];
    int16_t nl = 0, ng = 0;
    for (int32_t i = rowStart[r]; i < rowStart[r + 1] && nl + 2 <= kMaxSplitEdges && ng + 2 <= kMaxSplitEdges; ++i) {
      const RunPiece& p = pieces[i];
      const int32_t root = Root(pieces, i);
      int8_t goes = pieces[root].goes;
      if (goes == 0) goes = box[2 * root] + box[2 * root + 1] < 2 * x ? 1 : 2;
      if (goes == 3) goes = p.side ? p.side : (p.a + p.b < 2 * cx ? 1 : 2);
      int16_t* out = goes == 1 ? l : g;
      int16_t& n = goes == 1 ? nl : ng;
      // Two pieces of one run on the same side join again.
      if (n > 0 && out[n - 1] == p.a) {
        out[n - 1] = p.b;
      } else {
        out[n++] = p.a;
        out[n++] = p.b;
      }
    }
    status = RowStatus(left->runs.ResizeRow(r, nl));
    if (status == kStatusOk) status = RowStatus(right->runs.ResizeRow(r, ng));
    for (int16_t k = 0; k < nl && status == kStatusOk; ++k) left->runs.SetEdge(r, k, l[k]);
    for (int16_t k = 0; k < ng && status == kStatusOk; ++k) right->runs.SetEdge(r, k, g[k]);
  }
  PoolFree(box);
  PoolFree(pieces);
  PoolFree(rowStart);
  return status;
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
