// Edge segments: the straight sides of contours as nodes of the line
// finders' edge chains. A lower or upper edge runs along x with its cross
// position in y, a left or right edge along y with its cross position in x;
// the ink lies on the side of smaller cross positions for lower and right
// edges and of larger ones for upper and left edges. The relations between
// segments are written for a lower edge and hold for the other kinds in
// their own frame (along positions turned for upper and right edges, which
// the ring runs backwards, cross positions turned for upper and left edges).
#pragma once
#include <cstdint>

#include "recognizer/framework/objlist.h"
#include "recognizer/framework/status.h"

class kwEdgeSegment : public kwChainNode {
 public:
  kwEdgeSegment() = default;
  ~kwEdgeSegment() override = default;

  // x, y, x, y for the horizontal kinds; y, x, y, x for the vertical ones.
  virtual int16_t AlongStart() const = 0;
  virtual int16_t CrossStart() const = 0;
  virtual int16_t AlongEnd() const = 0;
  virtual int16_t CrossEnd() const = 0;
  int16_t MinCross() const override { return CrossStart() < CrossEnd() ? CrossStart() : CrossEnd(); }
  int16_t MaxCross() const override { return CrossStart() > CrossEnd() ? CrossStart() : CrossEnd(); }

  // The other continues this one: it starts at most 32 along after this one
  // ends, within 2 across.
  bool IsContinuedBy(const kwEdgeSegment& o) const;
  // The other precedes this one in the same way.
  bool IsPrecededBy(const kwEdgeSegment& o) const;
  using kwChainNode::IsPrecededBy;
  // 5 x the cross gap + the along gap from this end to the other's start.
  int32_t JoinScore(const kwEdgeSegment& o) const;
  // The other, an edge of the opposite kind, lies on this one's ink side.
  bool Faces(const kwEdgeSegment& o) const;
  // The other, of the same kind, lies on this one's ink side.
  bool Inside(const kwEdgeSegment& o) const;
  int32_t StartOffsetTo(const kwEdgeSegment& o) const;
  int32_t EndOffsetTo(const kwEdgeSegment& o) const;
  // An identical copy linked after (before) this one in the chain; 9011 out of memory.
  Status CloneAfter(kwChain& chain) const;
  Status CloneBefore(kwChain& chain) const;

  // The chain-node answers: positions along and across, who may follow or
  // precede, and the gap as the join score.
  int32_t GetStartPos() const override { return AlongStart(); }
  int32_t GetEndPos() const override { return AlongEnd(); }
  int32_t GetStartOffset() const override { return CrossStart(); }
  int32_t GetEndOffset() const override { return CrossEnd(); }
  bool MayBeFollowedBy(const kwChainNode& o) const override;
  bool MayBePrecededBy(const kwChainNode& o) const override;
  int32_t GapTo(const kwChainNode& o) const override;

 protected:
  // The frame of the kind: -1 where along (cross) positions are turned.
  virtual int AlongSign() const = 0;
  virtual int CrossSign() const = 0;
  virtual kwEdgeSegment* MakeLike() const = 0;
};

class kwHorizontalEdge : public kwEdgeSegment {
 public:
  int16_t AlongStart() const override { return start.x; }
  int16_t CrossStart() const override { return start.y; }
  int16_t AlongEnd() const override { return end.x; }
  int16_t CrossEnd() const override { return end.y; }
};

class kwVerticalEdge : public kwEdgeSegment {
 public:
  int16_t AlongStart() const override { return start.y; }
  int16_t CrossStart() const override { return start.x; }
  int16_t AlongEnd() const override { return end.y; }
  int16_t CrossEnd() const override { return end.x; }
};

class kwLowerEdge final : public kwHorizontalEdge {
 protected:
  int AlongSign() const override { return 1; }
  int CrossSign() const override { return 1; }
  kwEdgeSegment* MakeLike() const override { return new kwLowerEdge(); }
};

class kwUpperEdge final : public kwHorizontalEdge {
 protected:
  int AlongSign() const override { return -1; }
  int CrossSign() const override { return -1; }
  kwEdgeSegment* MakeLike() const override { return new kwUpperEdge(); }
};

class kwLeftEdge final : public kwVerticalEdge {
 protected:
  int AlongSign() const override { return 1; }
  int CrossSign() const override { return -1; }
  kwEdgeSegment* MakeLike() const override { return new kwLeftEdge(); }
};

class kwRightEdge final : public kwVerticalEdge {
 protected:
  int AlongSign() const override { return -1; }
  int CrossSign() const override { return 1; }
  kwEdgeSegment* MakeLike() const override { return new kwRightEdge(); }
};
