// Outline segments: straight fragments of a traced outline as nodes of a
// chain, mostly horizontal (along x, across y) or mostly vertical (along y,
// across x), and by the direction the outline runs through them. For a
// segment S and another O of the same kind: d is the sign of travel along
// the axis, sigma the cross direction of the left-hand side of travel as
// the page is seen (y down), p = d x along the position in the direction
// of travel. The relations decide continuation, join cost, which side the
// other lies on, and offsets between ends.
#pragma once
#include <cstdint>

#include "recognizer/framework/objlist.h"

class kwHorzSegment : public kwChainNode {
 public:
  int16_t MinCross() const override { return start.y < end.y ? start.y : end.y; }
  int16_t MaxCross() const override { return start.y > end.y ? start.y : end.y; }
  int16_t StartAlong() const override { return start.x; }
  int16_t StartCross() const override { return start.y; }
  int16_t EndAlong() const override { return end.x; }
  int16_t EndCross() const override { return end.y; }
};

class kwVertSegment : public kwChainNode {
 public:
  int16_t MinCross() const override { return start.x < end.x ? start.x : end.x; }
  int16_t MaxCross() const override { return start.x > end.x ? start.x : end.x; }
  int16_t StartAlong() const override { return start.y; }
  int16_t StartCross() const override { return start.x; }
  int16_t EndAlong() const override { return end.y; }
  int16_t EndCross() const override { return end.x; }
};

namespace segment_detail {
// The relations of one directed kind, on the along and cross coordinates.
struct Frame {
  int32_t d, sigma;
  bool horizontal;
};
bool IsFollowedBy(const Frame& f, const kwChainNode& s, const kwChainNode& o);
bool IsPrecededBy(const Frame& f, const kwChainNode& s, const kwChainNode& o);
int16_t JoinCost(const Frame& f, const kwChainNode& s, const kwChainNode& o);
bool HasOnLeft(const Frame& f, const kwChainNode& s, const kwChainNode& o);
bool HasOnLeftAligned(const Frame& f, const kwChainNode& s, const kwChainNode& o);
int16_t StartOffset(const Frame& f, const kwChainNode& s, const kwChainNode& o);
int16_t EndOffset(const Frame& f, const kwChainNode& s, const kwChainNode& o);
}  // namespace segment_detail

// A directed kind: Base the undirected class, its frame d and sigma.
template <class Base, bool Horizontal, int D, int Sigma, class Self>
class kwDirectedSegment : public Base {
 public:
  bool IsFollowedBy(const kwChainNode& o) const override { return segment_detail::IsFollowedBy(kFrame, *this, o); }
  bool IsPrecededBy(const kwChainNode& o) const override { return segment_detail::IsPrecededBy(kFrame, *this, o); }
  int16_t JoinCost(const kwChainNode& o) const override { return segment_detail::JoinCost(kFrame, *this, o); }
  bool HasOnLeft(const kwChainNode& o) const override { return segment_detail::HasOnLeft(kFrame, *this, o); }
  bool HasOnLeftAligned(const kwChainNode& o) const override {
    return segment_detail::HasOnLeftAligned(kFrame, *this, o);
  }
  int16_t StartOffset(const kwChainNode& o) const override { return segment_detail::StartOffset(kFrame, *this, o); }
  int16_t EndOffset(const kwChainNode& o) const override { return segment_detail::EndOffset(kFrame, *this, o); }
  // A new segment of the same kind, coordinates unset: -100, or 9011.
  Status InsertNewBefore(kwChain& chain) override {
    kwChainNode* fresh = new Self();
    if (!fresh) return RecordError(kStatusNoMemory);
    chain.SpliceBefore(this, fresh);
    return kStatusOk;
  }
  Status InsertNewAfter(kwChain& chain) override {
    kwChainNode* fresh = new Self();
    if (!fresh) return RecordError(kStatusNoMemory);
    chain.SpliceAfter(this, fresh);
    return kStatusOk;
  }

 private:
  static constexpr segment_detail::Frame kFrame{D, Sigma, Horizontal};
};

// Right to left; the left-hand side lies below.
class kwLeftwardSegment final : public kwDirectedSegment<kwHorzSegment, true, -1, 1, kwLeftwardSegment> {};
// Left to right; the left-hand side lies above.
class kwRightwardSegment final : public kwDirectedSegment<kwHorzSegment, true, 1, -1, kwRightwardSegment> {};
// Top to bottom; the left-hand side lies right.
class kwDownwardSegment final : public kwDirectedSegment<kwVertSegment, false, 1, 1, kwDownwardSegment> {};
// Bottom to top; the left-hand side lies left.
class kwUpwardSegment final : public kwDirectedSegment<kwVertSegment, false, -1, -1, kwUpwardSegment> {};
