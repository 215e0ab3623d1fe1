// The line finder: straight black bars among a set of blobs become
// graphic lines. Every long, nearly straight side of the blobs' contours
// becomes an edge segment; segments that continue each other form edge
// chains; a chain along the lower (left) side of a black area is paired with
// one along its upper (right) side; a pair that is long, thin and well
// covered becomes a GRAPHIC_LINE, and its pixels are cut out of the blobs it
// crossed so that characters touching it keep their own parts.
//
// One engine serves one parent and one candidate list: construct, check
// ConstructionStatus, enable the orientations, set the parameters, Run,
// MakeLines, destroy.
#pragma once
#include <cstdint>

#include "recognizer/framework/objlist.h"
#include "recognizer/framework/status.h"
#include "recognizer/layout/lines/edgesegment.h"

class kwBBO;
class kwBBOList;
class kwContour;
class kwGrLine;

class kwLineFinder {
 public:
  kwLineFinder() = default;
  ~kwLineFinder() = default;
  kwLineFinder(const kwLineFinder&) = delete;
  kwLineFinder& operator=(const kwLineFinder&) = delete;

  void EnableHorizontal() { horizontal_ = true; }
  void EnableVertical() { vertical_ = true; }
  // The least along extent of a line, both orientations.
  void SetMinLength(int32_t n) { minLengthH_ = minLengthV_ = n; }
  // The edge pixels two sides must show in every window of the least length.
  void SetCoverage(int32_t n) { coverage_ = n; }

  // Edges of every candidate's contours, chains paired and reduced to one
  // partner: -100, 9011, or the first failure of a step.
  Status Run(kwBBOList* candidates);
  // Graphic lines under the parent from the paired chains: -100, 9011, or
  // the failure of a separation.
  Status MakeLines(kwBBO* parent);

  // Steps, open for tests and the drivers.
  Status ExtractContourEdges(const kwContour& contour);
  // The segment joins the chains of its kind (the list then owns it).
  Status AddSegment(kwEdgeSegment* segment);
  Status PairChains(kwObjList& a, kwObjList& b, bool vertical);
  // -100 when u and v are partners (after any splits), 9005 when not.
  Status TryPair(kwObjList& a, kwObjList& b, kwObjNode* un, kwObjNode* vn, bool vertical);
  Status ResolvePartners(kwObjList& a, kwObjList& b, bool vertical);
  // Settles two partners r and s of o: drops one of them from o, or cuts
  // the stretch where both face o off r and s (new chains at the end of the
  // partners' list that ResolvePartners works on).
  Status ResolvePartnerPair(kwLineItem* o, kwLineItem* r, kwLineItem* s, bool vertical);
  // -100 with the candidate's along start and end set, or 9005.
  Status VerifyCandidate(kwObjNode* an, bool vertical);
  // 0 unchanged, -2 changed (verify again), -1 give up.
  int32_t FindCoveredStretch(kwObjNode* an, bool vertical);
  int32_t CutAtSteps(kwObjNode* an, bool vertical);
  Status SeparateLine(kwLineItem* a, kwLineItem* b, bool vertical);
  bool IsContourInLine(const kwContour& contour, kwLineItem* a, kwLineItem* b, bool vertical) const;

  kwLineItemList& LowerEdges() { return lower_; }
  kwLineItemList& UpperEdges() { return upper_; }
  kwLineItemList2& LeftEdges() { return left_; }
  kwLineItemList2& RightEdges() { return right_; }
  int32_t AlongStart() const { return alongStart_; }
  int32_t AlongEnd() const { return alongEnd_; }

 private:
  Status MakeLinesOf(kwObjList& a, kwObjList& b, bool vertical);
  // A new graphic line for chain a and partner b over the verified stretch:
  // -100 (made or skipped), 9011, or a separation's failure.
  Status MakeLine(kwObjNode* an, bool vertical);
  // Splits the candidate's two chains where the part after `from` begins;
  // the two new parts become each other's only new partners.
  Status SplitCandidate(kwObjNode* an, int32_t from, int32_t until, bool vertical);
  // The line's ends brought in to from..to.
  void ClipLineTo(int32_t from, int32_t to, bool vertical);

  bool horizontal_ = false;
  bool vertical_ = false;
  int32_t minLengthH_ = 100;
  int32_t minLengthV_ = 100;
  int32_t coverage_ = 140;
  kwLineItemList lower_;
  kwLineItemList upper_;
  kwLineItemList2 left_;
  kwLineItemList2 right_;
  kwObjList* chains_ = nullptr;
  kwObjList* partners_ = nullptr;
  int32_t alongStart_ = 0;
  int32_t alongEnd_ = 0;
  int32_t width_ = 0;
  kwGrLine* line_ = nullptr;
  kwBBOList* candidates_ = nullptr;
  kwBBO* parent_ = nullptr;
};
