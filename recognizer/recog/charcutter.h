// CHAR_CUTTER: touching characters read apart. The cut finder proposes cut
// paths through the object's contours; RR reads the part left and the part
// right of each cut (the image split along the cut path: the contour
// surgery that divides contours at a path is not used, since on touching
// glyphs it may not end); single readings of consecutive parts are strung into
// chains, and each complete chain becomes one reading of several codes,
// each code with its part's box. Characters in italic words are not cut.
#pragma once
#include <cstdint>

#include "recognizer/framework/itemgroup.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/rect.h"
#include "recognizer/layout/lines/charcutfinder.h"
#include "recognizer/recog/requestrecognizer.h"

class KW_CHAR;
class kwCharImage;
class kwContourList;

constexpr int32_t kCharCutterId = 43;
constexpr int32_t kParamMaxCuts = 26;

// One chain of parts, left to right.
struct kwCutChain {
  static constexpr int16_t kMaxParts = 8;
  int16_t partCount = 0;
  int32_t sums[kMaxParts + 1] = {};                  // from 1: the weighted confidences of parts 1..k
  const kwItemRec* cutAfter[kMaxParts + 1] = {};     // from 1: the cut after part k; none after the last
  kwRect boxes[kMaxParts];
  int32_t codes[kMaxParts] = {};
  // No cut after the last part.
  bool IsComplete() const { return partCount > 0 && !cutAfter[partCount]; }
  int32_t Total() const { return sums[partCount]; }
};

// Edges a row of a split part holds at most.
constexpr int16_t kMaxSplitEdges = 64;
// The image's ink left of the cut path and right of it. Ink is parted only
// where one of the path's straight moves crosses a run; each connected piece
// of ink that remains then goes whole to the side of the moves that border
// it, or, when none does, to the side of the cut's column its middle lies
// on (as a contour goes by its box). Ink that moves border on both sides
// goes run by run to the side of the path (its column in the run's row,
// from the moves and the ring edges the path follows between them):
// -100, 9011.
Status SplitAtCut(const kwCharImage& image, const kwItemRec& cut, kwCharImage* left, kwCharImage* right);

class kwCharCutterKS : public kwCharRecKS, public kwRequestRecognizer {
 public:
  static constexpr int16_t kChains = 8;
  // The cut finder and the chains; CHAR_REC_RR from the factory (9012 in the construction status without it).
  explicit kwCharCutterKS(int32_t id = kCharCutterId);
  ~kwCharCutterKS() override = default;
  // 26 (MAX_CUTS): only 1 lets the cutter cut; others the base's.
  Status SetParameter(int32_t parameterId, int32_t value) override;
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;
  Status Recognize(kwBBO* object) override { return RunOnBBO(object); }
  Status RecognizeRequest(kwCandidateList& request) override;

  Status CutChar(KW_CHAR& character);
  // Every cut's two parts read: the character's image (in its own
  // coordinates) split along each cut path in turn.
  Status ScanCuts(kwItemGroup& cuts, const kwCharImage& image);
  // One part read by RR and its single readings strung into the chains.
  Status RecognizePart(kwContourList& part, const kwItemRec* before, const kwItemRec* after);
  // Every complete chain as one reading of the character.
  Status AddChainResults(KW_CHAR& character);

  int16_t GetMaxCuts() const { return maxCuts_; }
  int16_t ChainCount() const { return chainCount_; }
  const kwCutChain& ChainAt(int16_t rank) const { return *chains_[rank]; }

 private:
  // A chain to fill: the next one, or the last-ranked when all are in use (then at the end of the ranking).
  kwCutChain* TakeChain();
  // The chain at the end of the ranking moved forward past those of smaller totals.
  void RankLast();
  // The chain at rank moved to the end of the ranking.
  void MoveToEnd(int16_t rank);
  // Whether a chain has parts 0..k of the model, code at k + 1 and the cut after it.
  bool HasExtension(const kwCutChain& model, int16_t k, int32_t code, const kwItemRec* after) const;

  kwCharCutFinder cutFinder_;
  int16_t chainCount_ = 0;
  kwCutChain* chains_[kChains] = {};
  int16_t baseLine_ = -1;
  int16_t italicness_ = 50;
  int16_t maxCuts_ = 1;
  uint8_t hadSingle_ = 0;
  kwKS* rrKS_ = nullptr;
  kwCutChain chainStore_[kChains];
  // The character's box: parts are cut in its own coordinates.
  kwRect charBox_;
};
