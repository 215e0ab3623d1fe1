/*
 * Turns rows of black runs into closed outlines with their holes, in one downward pass. Trace
 * walks the x-ordered list of open branches with cursor_ in step with the row's runs, and the
 * branch operations act at that cursor. An open outline is held as chains of points and of extreme
 * nodes: left edges grow at a chain's tail, right edges at its head. New points and nodes are made
 * in a Pending before anything is linked. A merge may close a hole, which the branches carry until
 * the outline's last branch closes and the contour is emitted.
 */
#include "recognizer/layout/lines/contourtracer.h"

#include <climits>

namespace {

// The points and nodes an operation needs, made before anything is linked,
// so that a failed allocation leaves the open outlines as they were.
class Pending {
 public:
  ~Pending() {
    if (kept_) return;
    for (int i = 0; i < nodeCount_; ++i) delete nodes_[i];
    for (int i = 0; i < pointCount_; ++i) delete points_[i];
  }
  kwRingPoint* Point(int16_t y, int16_t x) {
    kwRingPoint* p = kwRingPoint::Make(y, x);
    if (!p)
      ok_ = false;
    else
      points_[pointCount_++] = p;
    return p;
  }
  kwContourNode* Node(int16_t kind, kwRingPoint* at) {
    if (!at) return nullptr;
    kwContourNode* n = kwContourNode::Make(kind, at);
    if (!n)
      ok_ = false;
    else
      nodes_[nodeCount_++] = n;
    return n;
  }
  bool Ok() const { return ok_; }
  void Keep() { kept_ = true; }

 private:
  // The counts are not checked, so an operation may ask for at most four of each. ContinueBranch
  // reaches four points when both edges move.
  kwRingPoint* points_[4] = {};
  kwContourNode* nodes_[4] = {};
  int pointCount_ = 0;
  int nodeCount_ = 0;
  bool ok_ = true;
  bool kept_ = false;
};

// A right edge moved from column r to column e in row y: the two corner
// points and, where the edge turns, the node on (y, r).
struct RightStep {
  kwRingPoint* atE = nullptr;
  kwRingPoint* atR = nullptr;
  kwContourNode* node = nullptr;
  int16_t turn = 0;
};

// turn is 1 after a move right and 0 after a move left. A node is due only when the direction
// changes, on (y, r), where the vertical edge at r begins in chain order. With r = 6, turn 1 and e
// = 4, the points are (y, 4) and (y, 6), a kNodeRight sits on (y, 6) and the turn becomes 0.
RightStep PrepareRight(Pending& pending, int16_t y, int16_t r, int16_t e, int16_t turn) {
  RightStep step;
  step.turn = turn;
  if (e == r) return step;
  step.atE = pending.Point(y, e);
  step.atR = pending.Point(y, r);
  if (e < r && turn == 1) {
    step.node = pending.Node(kNodeRight, step.atR);
    step.turn = 0;
  } else if (e > r && turn == 0) {
    step.node = pending.Node(kNodeLeftBay, step.atR);
    step.turn = 1;
  }
  return step;
}

// The chain reads (y, e), (y, r), old right point; the node goes before the right node.
void ApplyRight(kwContourBranch& b, const RightStep& step, int16_t e) {
  if (step.atE) {
    kwRingPoint* r0 = b.rightPoint;
    step.atE->next = step.atR;
    step.atR->previous = step.atE;
    step.atR->next = r0;
    r0->previous = step.atR;
    b.rightPoint = step.atE;
    if (step.node) {
      b.rightNode->InsertBefore(step.node);
      b.rightNode = step.node;
    }
  }
  b.rightTurn = step.turn;
  b.right = e;
}

}  // namespace

kwContourTracer::~kwContourTracer() { FreeBranches(); }

void kwContourTracer::FreeBranches() {
  // Every open chain part has its head at the right end of one branch.
  for (kwContourBranch* b = first_; b;) {
    kwContourBranch* next = b->next;
    DeleteRingChain(b->rightPoint);
    if (b->rightNode) b->rightNode->DeleteChain();
    delete b;
    b = next;
  }
  first_ = last_ = cursor_ = nullptr;
}

// With no cursor the branch goes to the end of the list. The cursor moves onto it, so the merge
// loop in Trace works from the new branch.
void kwContourTracer::InsertBeforeCursor(kwContourBranch* branch) {
  branch->next = cursor_;
  branch->previous = cursor_ ? cursor_->previous : last_;
  if (branch->previous)
    branch->previous->next = branch;
  else
    first_ = branch;
  if (cursor_)
    cursor_->previous = branch;
  else
    last_ = branch;
  cursor_ = branch;
}

// Clears the branch's own links and leaves cursor_ alone, so CloseBranch moves the cursor on
// before calling this.
void kwContourTracer::RemoveBranch(kwContourBranch* branch) {
  if (branch->previous)
    branch->previous->next = branch->next;
  else
    first_ = branch->next;
  if (branch->next)
    branch->next->previous = branch->previous;
  else
    last_ = branch->previous;
  branch->next = branch->previous = nullptr;
}

Status kwContourTracer::Trace() {
  Status s = kStatusOk;
  for (int32_t i = 0; i < rowCount_ && s == kStatusOk; ++i) {
    cursor_ = first_;
    previousEnd_ = INT32_MIN;
    BeginRow(row_);
    int32_t lastEnd = INT32_MIN;
    for (;;) {
      Status run = NextRun();
      if (run == kStatusTooLittleData) break;
      if (run != kStatusOk) {
        s = run;
        break;
      }
      const int16_t start = runStart_, end = runEnd_;
      // Runs come in order, not empty and apart; anything else is a broken source.
      if (end <= start || start <= lastEnd) {
        s = RecordError(kStatusWrongObject);
        break;
      }
      // end is exclusive. A branch with right 4 stays open for a run starting at 4, which touches
      // it diagonally, and closes for one starting at 5.
      lastEnd = end;
      while (s == kStatusOk && cursor_ && cursor_->right < start) s = CloseBranch();
      if (s != kStatusOk) break;
      if (cursor_ && cursor_->left <= end) {
        // previousEnd_ is the old right end of the last branch used in this row. If it reaches
        // start, the run hangs from that branch too and must fork it: a branch 0 to 9 above runs 0
        // to 3 and 5 to 9 is continued by the first and forked by the second, as 9 >= 5.
        if (previousEnd_ < start) {
          previousEnd_ = cursor_->right;
          s = ContinueBranch();
        } else {
          s = ForkBranch();
        }
        while (s == kStatusOk && cursor_->next && cursor_->next->left <= end) s = MergeBranches();
      } else {
        s = previousEnd_ < start ? OpenBranch() : ForkBranch();
      }
      if (s != kStatusOk) break;
      cursor_ = cursor_->next;
    }
    while (s == kStatusOk && cursor_) s = CloseBranch();
    // row_ ends one below the last row, which is the bottom edge of the branches closed after the
    // loop.
    row_ = static_cast<int16_t>(row_ + 1);
  }
  cursor_ = first_;
  while (s == kStatusOk && cursor_) s = CloseBranch();
  // After a failure the open outlines are of no further use.
  if (s != kStatusOk) FreeBranches();
  return s;
}

Status kwContourTracer::OpenBranch() {
  const int16_t y = row_, s = runStart_, e = runEnd_;
  Pending pending;
  kwRingPoint* top = pending.Point(y, e);
  kwRingPoint* tail = pending.Point(y, s);
  kwContourNode* node = pending.Node(kNodeTop, top);
  auto* b = new kwContourBranch();
  if (!pending.Ok() || !b) {
    delete b;
    return RecordError(kStatusNoMemory);
  }
  pending.Keep();
  top->next = tail;
  tail->previous = top;
  b->left = s;
  b->right = e;
  b->leftPoint = tail;
  b->rightPoint = top;
  // The single node is both ends of the node chain. Both turns start outward, so the first inward
  // step, or else closing, adds the left or right node.
  b->leftNode = b->rightNode = node;
  b->leftTurn = 0;
  b->rightTurn = 1;
  InsertBeforeCursor(b);
  return kStatusOk;
}

Status kwContourTracer::ContinueBranch() {
  kwContourBranch& p = *cursor_;
  const int16_t y = row_, s = runStart_, e = runEnd_, l = p.left;
  Pending pending;
  kwRingPoint* atL = nullptr;
  kwRingPoint* atS = nullptr;
  kwContourNode* leftNode = nullptr;
  int16_t leftTurn = p.leftTurn;
  // An edge that stays in its column adds no points. A change of direction puts a node on the old
  // leftPoint, so it is made before leftPoint moves. For left 2 and a run from 5, the chain gains
  // (y, 2) and (y, 5), with a kNodeLeft if leftTurn was 0.
  if (s != l) {
    atL = pending.Point(y, l);
    atS = pending.Point(y, s);
    if (s < l && leftTurn == 1) {
      leftNode = pending.Node(kNodeRightBay, p.leftPoint);
      leftTurn = 0;
    } else if (s > l && leftTurn == 0) {
      leftNode = pending.Node(kNodeLeft, p.leftPoint);
      leftTurn = 1;
    }
  }
  RightStep right = PrepareRight(pending, y, p.right, e, p.rightTurn);
  if (!pending.Ok()) return RecordError(kStatusNoMemory);
  pending.Keep();
  if (atL) {
    p.leftPoint->next = atL;
    atL->previous = p.leftPoint;
    atL->next = atS;
    atS->previous = atL;
    p.leftPoint = atS;
    if (leftNode) {
      p.leftNode->InsertAfter(leftNode);
      p.leftNode = leftNode;
    }
    p.leftTurn = leftTurn;
    p.left = s;
  }
  ApplyRight(p, right, e);
  return kStatusOk;
}

Status kwContourTracer::ForkBranch() {
  kwContourBranch* a = cursor_ ? cursor_->previous : last_;
  if (!a) return RecordError(kStatusWrongObject);
  const int16_t y = row_, s = runStart_, e = runEnd_;
  // A's right edge was just continued leftwards: its right point is
  // followed by (y, r) and then by the old right point R0.
  kwRingPoint* moved = a->rightPoint->next;
  kwRingPoint* r0 = moved ? moved->next : nullptr;
  if (!moved || !r0 || moved->y != y) return RecordError(kStatusWrongObject);
  const int16_t r = moved->x;
  // A's right edge came to R0 moving right: the rightmost node just made on
  // (y, r) is no extreme, the edge goes on below R0 in N.
  const bool cameRight = r0->next && r0->next->x < r0->x;
  kwContourNode* wrongNode = cameRight && a->rightNode->GetPoint() == moved ? a->rightNode : nullptr;
  const int16_t nTurn = cameRight ? 1 : 0;
  Pending pending;
  kwContourNode* gapTop = pending.Node(kNodeTopBay, a->rightPoint);
  RightStep right = PrepareRight(pending, y, r, e, nTurn);
  auto* n = new kwContourBranch();
  if (!pending.Ok() || !n) {
    delete n;
    return RecordError(kStatusNoMemory);
  }
  pending.Keep();
  InsertBeforeCursor(n);
  n->leftPartner = a;
  n->rightPartner = a->rightPartner;
  if (n->rightPartner) n->rightPartner->leftPartner = n;
  a->rightPartner = n;
  // The point at the old right end is reused as the new run's top left corner, and the cut
  // separates the gap's chain from R0's. For runs 0 to 3 and 5 to 9 under 0 to 9, the gap top is
  // (y, 3), (y, 5), and N's right edge goes on from R0.
  moved->x = s;
  moved->CutNext();
  n->leftPoint = moved;
  n->rightPoint = r0;
  n->left = s;
  n->right = r;
  if (wrongNode) {
    n->rightNode = wrongNode->next;
    wrongNode->Unlink();
    delete wrongNode;
  } else {
    n->rightNode = a->rightNode;
  }
  n->rightTurn = nTurn;
  a->rightNode = gapTop;
  n->leftNode = gapTop;
  a->rightTurn = 0;
  n->leftTurn = 1;
  ApplyRight(*n, right, e);
  return kStatusOk;
}

Status kwContourTracer::MergeBranches() {
  kwContourBranch& p = *cursor_;
  kwContourBranch* q = p.next;
  const int16_t y = row_, e = p.right, qr = q->right;
  kwRingPoint* moved = p.rightPoint;
  if (moved->y != y) return RecordError(kStatusWrongObject);
  // Partners that meet again enclose the gap between them, which becomes a hole; otherwise two
  // separate outlines become one.
  const bool hole = p.rightPartner == q;
  Pending pending;
  kwContourNode* bay = q->leftTurn == 1 ? pending.Node(kNodeRightBay, q->leftPoint) : nullptr;
  kwContourNode* gapBottom = pending.Node(kNodeBottomBay, moved);
  RightStep right = PrepareRight(pending, y, qr, e, q->rightTurn);
  kwContour* contour = hole ? new kwContour() : nullptr;
  if (!pending.Ok() || (hole && !contour)) {
    delete contour;
    return RecordError(kStatusNoMemory);
  }
  pending.Keep();
  // The chain runs down Q's left edge, along the bottom of the gap and up P's right edge.
  moved->x = q->left;
  q->leftPoint->next = moved;
  moved->previous = q->leftPoint;
  if (bay) {
    q->leftNode->InsertAfter(bay);
    q->leftNode = bay;
  }
  kwContourNode* oldRightNode = p.rightNode;
  gapBottom->next = oldRightNode;
  oldRightNode->previous = gapBottom;
  q->leftNode->next = gapBottom;
  gapBottom->previous = q->leftNode;
  // P takes over Q's right edge. This happens even if the hole then fails to build, so that
  // FreeBranches still finds Q's right chains through P once Q is gone.
  p.rightNode = q->rightNode;
  p.rightPoint = q->rightPoint;
  p.right = qr;
  ApplyRight(p, right, e);
  // A later run in this row that still lies under Q must fork this branch, so Q's old right end is
  // kept.
  previousEnd_ = qr;
  p.holes.TakeAll(q->holes);
  Status s = kStatusOk;
  if (hole) {
    s = contour->BuildFromNodes(oldRightNode, mode_);
    if (s != kStatusOk) {
      // No branch holds the hole's chains any more, so the contour gets them before it is deleted.
      contour->nodes = oldRightNode;
      contour->ring = oldRightNode->GetPoint();
      delete contour;
    } else if ((s = p.holes.Append(contour)) != kStatusOk) {
      delete contour;
    }
  } else {
    // One outline may lie in a gap of the other, between two of its partners. Its outermost branch
    // is then linked to the partner beyond the gap, which keeps the partners in x order.
    if (q->leftPartner) {
      kwContourBranch* leftmost = &p;
      while (leftmost->leftPartner) leftmost = leftmost->leftPartner;
      leftmost->leftPartner = q->leftPartner;
      q->leftPartner->rightPartner = leftmost;
    }
    if (p.rightPartner) {
      kwContourBranch* rightmost = q;
      while (rightmost->rightPartner) rightmost = rightmost->rightPartner;
      rightmost->rightPartner = p.rightPartner;
      p.rightPartner->leftPartner = rightmost;
    }
  }
  p.rightPartner = q->rightPartner;
  if (p.rightPartner) p.rightPartner->leftPartner = &p;
  RemoveBranch(q);
  delete q;
  return s;
}

Status kwContourTracer::CloseBranch() {
  kwContourBranch* p = cursor_;
  const int16_t y = row_, l = p->left, r = p->right;
  const bool alone = !p->leftPartner && !p->rightPartner;
  Pending pending;
  kwRingPoint* atL = pending.Point(y, l);
  kwRingPoint* atR = pending.Point(y, r);
  // An edge whose last move was outward ends on an extreme and gets its node here; one that last
  // moved inward does not.
  kwContourNode* leftNode = p->leftTurn == 0 ? pending.Node(kNodeLeft, p->leftPoint) : nullptr;
  kwContourNode* rightNode = p->rightTurn == 1 ? pending.Node(kNodeRight, atR) : nullptr;
  kwContourNode* bottom = pending.Node(kNodeBottom, atL);
  kwContour* contour = alone ? new kwContour() : nullptr;
  if (!pending.Ok() || (alone && !contour)) {
    delete contour;
    return RecordError(kStatusNoMemory);
  }
  pending.Keep();
  // The bottom runs from (y, l) to (y, r), with y the row below the branch's last run. A lone
  // pixel at row 0, column 0 gives the ring (0, 1), (0, 0), (1, 0), (1, 1).
  p->leftPoint->next = atL;
  atL->previous = p->leftPoint;
  atL->next = atR;
  atR->previous = atL;
  atR->next = p->rightPoint;
  p->rightPoint->previous = atR;
  if (leftNode) {
    p->leftNode->InsertAfter(leftNode);
    p->leftNode = leftNode;
  }
  if (rightNode) {
    p->rightNode->InsertBefore(rightNode);
    p->rightNode = rightNode;
  }
  p->leftNode->next = bottom;
  bottom->previous = p->leftNode;
  bottom->next = p->rightNode;
  p->rightNode->previous = bottom;
  // The holes closed so far pass to a neighbour, the left one first, so they stay with the outline
  // until its last branch closes.
  if (kwContourBranch* lp = p->leftPartner) {
    lp->rightPartner = p->rightPartner;
    lp->holes.TakeAll(p->holes);
  }
  if (kwContourBranch* rp = p->rightPartner) {
    rp->leftPartner = p->leftPartner;
    rp->holes.TakeAll(p->holes);
  }
  // The branch leaves the list before the contour is built: if that fails, FreeBranches must not
  // reach chains already handed to the contour.
  cursor_ = p->next;
  RemoveBranch(p);
  Status s = alone ? FinishContour(p, contour) : kStatusOk;
  delete p;
  return s;
}

Status kwContourTracer::FinishContour(kwContourBranch* branch, kwContour* contour) {
  kwContourNode* start = branch->leftNode;
  Status s = contour->BuildFromNodes(start, mode_);
  if (s != kStatusOk) {
    contour->nodes = start;
    contour->ring = start->GetPoint();
    delete contour;
    return s;
  }
  contour->inner.TakeAll(branch->holes);
  for (kwContourList::Node* n = contour->inner.First(); n; n = n->next) n->contour->parent = contour;
  return EmitContour(contour);
}

// Takes ownership whatever the outcome: the contour is appended or deleted. An override must keep
// to that, because FinishContour does not look at the contour again.
Status kwContourTracer::EmitContour(kwContour* contour) {
  Status s = output_ ? output_->Append(contour) : RecordError(kStatusWrongObject);
  if (s != kStatusOk) delete contour;
  return s;
}
