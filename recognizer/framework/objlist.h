// Lists of line items: runs of chain nodes with a box and links to
// neighbouring items, and the operations that build and reshape the item
// graph (add a chain, attach a node to the best item, split, merge).
// kwLineItemList holds items that run top to bottom, kwLineItemList2 items
// that run left to right.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class kwChain;

// A short straight piece of a contour between two points. The base answers
// -1 to its positions and 0 or false to its tests; the line finders' nodes
// give the real answers.
class kwChainNode {
 public:
  kwChainNode() = default;
  virtual ~kwChainNode() = default;
  kwChainNode(const kwChainNode&) = delete;
  kwChainNode& operator=(const kwChainNode&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  virtual kwChainNode* GetNext() const { return next; }
  virtual kwChainNode* GetPrev() const { return prev; }
  virtual const kwPoint& GetStartPoint() const { return start; }
  virtual const kwPoint& GetEndPoint() const { return end; }
  // Start and end along the line, and sideways to it.
  virtual int32_t GetStartPos() const { return -1; }
  virtual int32_t GetEndPos() const { return -1; }
  virtual int32_t GetStartOffset() const { return -1; }
  virtual int32_t GetEndOffset() const { return -1; }
  // Whether other may follow this node, or go before it.
  virtual bool MayBeFollowedBy(const kwChainNode&) const { return false; }
  virtual bool MayBePrecededBy(const kwChainNode&) const { return false; }
  // How far other lies from this node.
  virtual int32_t GapTo(const kwChainNode&) const { return 0; }

  // The outline segments' operations (page pixels, x right, y down). The
  // root answers -1 along and across, false, 0 or -1 to the relations; the
  // segment classes of the layout structure give the real answers.
  virtual void SetEnds(const kwPoint& startPoint, const kwPoint& endPoint) {
    start.y = startPoint.y;
    start.x = startPoint.x;
    end.y = endPoint.y;
    end.x = endPoint.x;
  }
  virtual const kwPoint& GetStart() const { return start; }
  virtual const kwPoint& GetEnd() const { return end; }
  virtual int16_t MinY() const { return start.y < end.y ? start.y : end.y; }
  virtual int16_t MaxY() const { return start.y > end.y ? start.y : end.y; }
  virtual int16_t MinX() const { return start.x < end.x ? start.x : end.x; }
  virtual int16_t MaxX() const { return start.x > end.x ? start.x : end.x; }
  virtual int16_t MinCross() const { return -1; }
  virtual int16_t MaxCross() const { return -1; }
  virtual int16_t StartAlong() const { return -1; }
  virtual int16_t StartCross() const { return -1; }
  virtual int16_t EndAlong() const { return -1; }
  virtual int16_t EndCross() const { return -1; }
  // abs(dy) + abs(dx) of the two ends.
  virtual int16_t Length() const;
  virtual bool IsFollowedBy(const kwChainNode&) const { return false; }
  virtual bool IsPrecededBy(const kwChainNode&) const { return false; }
  virtual int16_t JoinCost(const kwChainNode&) const { return -1; }
  // A new node of this node's class (coordinates unset) linked right before
  // (after) this node of the chain: -100, or 9011 with the chain unchanged.
  virtual Status InsertNewBefore(kwChain& chain);
  virtual Status InsertNewAfter(kwChain& chain);
  virtual bool HasOnLeft(const kwChainNode&) const { return false; }
  virtual int16_t StartOffset(const kwChainNode&) const { return 0; }
  virtual int16_t EndOffset(const kwChainNode&) const { return 0; }
  virtual bool HasOnLeftAligned(const kwChainNode&) const { return false; }

  kwChainNode* next = nullptr;
  kwChainNode* prev = nullptr;
  kwPoint start;
  kwPoint end;
};

// First and last node of a doubly linked run.
class kwChain {
 public:
  kwChainNode* head = nullptr;
  kwChainNode* tail = nullptr;
  void Clear() { head = tail = nullptr; }
  void DeleteAll();
  bool Contains(const kwChainNode* node) const;
  // The other chain's nodes move behind the tail; the other becomes empty.
  void AppendList(kwChain& other);
  // The whole run of the given node goes in front of the head / behind the tail.
  void PrependChain(kwChainNode* anyNode);
  void AppendChain(kwChainNode* anyNode);
  void SpliceAfter(kwChainNode* p, kwChainNode* anyNode);
  void SpliceBefore(kwChainNode* p, kwChainNode* anyNode);
  void Unlink(kwChainNode* node);
  // The chain ends at n's previous node; n starts a run of its own.
  void CutBefore(kwChainNode* n);
  // The chain starts at n's next node; n ends a run of its own.
  void CutAfter(kwChainNode* n);
};

class kwObjList;
class kwLineItem;

class kwObjNode {
 public:
  virtual ~kwObjNode() { next_ = prev_ = nullptr, item_ = nullptr; }
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  virtual kwObjNode* GetNext() const { return next_; }
  virtual kwObjNode* GetPrev() const { return prev_; }
  virtual kwLineItem* GetItem() const { return item_; }
  virtual void SetNext(kwObjNode* n) { next_ = n; }
  virtual void SetPrev(kwObjNode* n) { prev_ = n; }
  virtual void SetItem(kwLineItem* i) { item_ = i; }

 private:
  kwObjNode* next_ = nullptr;
  kwObjNode* prev_ = nullptr;
  kwLineItem* item_ = nullptr;
};

// The plain item; the line-list items derive from it.
class kwLineItem {
 public:
  kwLineItem();
  virtual ~kwLineItem();
  kwLineItem(const kwLineItem&) = delete;
  kwLineItem& operator=(const kwLineItem&) = delete;
  static void* operator new(size_t size) noexcept;
  static void* operator new(size_t size, bool generalHeap) noexcept;
  static void operator delete(void* block) noexcept;
  int16_t GetLeft() const { return left_; }
  int16_t GetRight() const { return right_; }
  int16_t GetTop() const { return top_; }
  int16_t GetBottom() const { return bottom_; }
  virtual int32_t GetStart() const { return -1; }
  virtual int32_t GetEnd() const { return -1; }
  int32_t GetStartOffset() const { return chain_.head ? chain_.head->GetStartOffset() : -1; }
  int32_t GetEndOffset() const { return chain_.tail ? chain_.tail->GetEndOffset() : -1; }
  kwChain& GetChain() { return chain_; }
  kwObjList* GetLinks() const { return links_; }
  kwObjList* GetPredecessors() const { return preds_; }
  kwObjList* GetSuccessors() const { return succs_; }
  // The box of every node end point.
  void RecomputeBox();
  // Widens the box to the node's two points.
  void Widen(const kwChainNode& node);
  void SetLeft(int16_t v) { left_ = v; }
  void SetRight(int16_t v) { right_ = v; }
  void SetTop(int16_t v) { top_ = v; }
  void SetBottom(int16_t v) { bottom_ = v; }
  virtual kwLineItem* NewLike() const;
  virtual bool IsNear(const kwLineItem&) const { return false; }
  virtual bool IsInLine(const kwLineItem&) const { return false; }
  virtual bool IsBefore(const kwLineItem&) const { return false; }
  virtual bool IsAfter(const kwLineItem&) const { return false; }

 protected:
  int16_t left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
  kwChain chain_;
  kwObjList* links_ = nullptr;
  kwObjList* preds_ = nullptr;
  kwObjList* succs_ = nullptr;
};

// Items of kwLineItemList (top to bottom).
class kwLineItemV : public kwLineItem {
 public:
  int32_t GetStart() const override { return top_; }
  int32_t GetEnd() const override { return bottom_; }
  kwLineItem* NewLike() const override;
  bool IsNear(const kwLineItem& o) const override;
  bool IsInLine(const kwLineItem& o) const override;
};
class kwLineItemVRising : public kwLineItemV {
 public:
  bool IsBefore(const kwLineItem& o) const override { return o.GetTop() < bottom_; }
  bool IsAfter(const kwLineItem& o) const override { return top_ >= o.GetBottom(); }
};
class kwLineItemVFalling : public kwLineItemV {
 public:
  bool IsBefore(const kwLineItem& o) const override { return top_ < o.GetBottom(); }
  bool IsAfter(const kwLineItem& o) const override { return o.GetTop() >= bottom_; }
};
// Items of kwLineItemList2 (left to right).
class kwLineItemH : public kwLineItem {
 public:
  int32_t GetStart() const override { return left_; }
  int32_t GetEnd() const override { return right_; }
  kwLineItem* NewLike() const override;
  bool IsNear(const kwLineItem& o) const override;
  bool IsInLine(const kwLineItem& o) const override;
};
class kwLineItemHRising : public kwLineItemH {
 public:
  bool IsBefore(const kwLineItem& o) const override { return left_ < o.GetRight(); }
  bool IsAfter(const kwLineItem& o) const override { return o.GetLeft() >= right_; }
};
class kwLineItemHFalling : public kwLineItemH {
 public:
  bool IsBefore(const kwLineItem& o) const override { return o.GetLeft() < right_; }
  bool IsAfter(const kwLineItem& o) const override { return left_ >= o.GetRight(); }
};

class kwObjList {
 public:
  kwObjList() = default;
  virtual ~kwObjList();
  kwObjList(const kwObjList&) = delete;
  kwObjList& operator=(const kwObjList&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  virtual kwObjNode* GetHead() const { return head_; }
  virtual kwObjNode* GetTail() const { return tail_; }
  // A node with a new item whose chain is the whole run of the node: -100 or 9011.
  virtual Status AddChain(kwChainNode* node);
  virtual Status InsertNewAfter(kwObjNode* node);
  virtual Status AddHead(kwLineItem* item);
  virtual Status AddTail(kwLineItem* item);
  virtual void DeleteNode(kwObjNode* node);
  // Deletes every node, keeps the items.
  virtual void RemoveAll();
  virtual void RemoveItem(kwLineItem* item);
  virtual void UnlinkNode(kwObjNode* node);
  virtual bool HasItem(const kwLineItem* item) const;
  virtual Status SplitAfterInPlace(kwObjNode* node, kwChainNode* at);
  virtual Status SplitAfter(kwObjNode* node, kwChainNode* at);
  virtual Status SplitBeforeInPlace(kwObjNode* node, kwChainNode* at);
  virtual Status SplitBefore(kwObjNode* node, kwChainNode* at);
  virtual Status AttachNode(kwChainNode* node);
  // Merges B (which follows A) into A; B goes with its node.
  void MergeItems(kwLineItem* a, kwLineItem* b);
  kwObjNode* FindNode(const kwLineItem* item) const;
  int32_t Count() const;

 protected:
  // The item class for a new chain.
  virtual kwLineItem* MakeItem(const kwChainNode& node) const;
  Status Split(kwObjNode* node, kwChainNode* at, bool tailPart, bool inPlace, kwObjNode** made);
  void LinkAfter(kwObjNode* node, kwObjNode* after);

  kwObjNode* head_ = nullptr;
  kwObjNode* tail_ = nullptr;
};

class kwLineItemList : public kwObjList {
 protected:
  kwLineItem* MakeItem(const kwChainNode& node) const override;
};
class kwLineItemList2 : public kwObjList {
 protected:
  kwLineItem* MakeItem(const kwChainNode& node) const override;
};
