// Segment records of the contour code: an item with two values and its own
// segment list, and a group of items that share equal segments through one
// list of the group.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"
#include "recognizer/framework/segmentlist.h"

class kwItemGroup;

class kwItemRec {
 public:
  kwItemRec() { Init(); }
  ~kwItemRec() { Free(); }
  kwItemRec(const kwItemRec&) = delete;
  kwItemRec& operator=(const kwItemRec&) = delete;

  // Values 0, no group, a new empty list from ksPool (9011 in
  // ConstructionStatus when it cannot be had); what was held goes first.
  void Init();
  // Empties and deletes the list (its segments stay); values and group cleared.
  void Free();

  int16_t GetFirst() const { return first_; }
  int16_t GetSecond() const { return second_; }
  void SetFirst(int16_t value) { first_ = value; }
  void SetSecond(int16_t value) { second_ = value; }
  // The column window a cut was searched in (the character cutter's).
  int16_t GetWindowLeft() const { return windowLeft_; }
  int16_t GetWindowRight() const { return windowRight_; }
  void SetWindow(int16_t left, int16_t right) {
    windowLeft_ = left;
    windowRight_ = right;
  }
  kwSegmentList* GetList() const { return list_; }
  kwItemGroup* GetGroup() const { return group_; }

  // Appends to this item's list the group's segment equal to the given one,
  // the given one first joining the group's list when none is. The group's
  // list then owns it; otherwise the caller keeps it. 9013 without a group,
  // 9011 when a list or node cannot be had.
  Status AddSegmentShared(kwSegment* segment);

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  friend class kwItemGroup;
  int16_t first_ = 0;
  int16_t second_ = 0;
  int16_t windowLeft_ = 0;
  int16_t windowRight_ = 0;
  kwSegmentList* list_ = nullptr;
  kwItemGroup* group_ = nullptr;
};

// The group's shared segment list.
class kwItemSet {
 public:
  kwSegmentList* GetList() const { return list_; }

 private:
  friend class kwItemGroup;
  kwSegmentList* list_ = nullptr;
};

class kwItemNode {
 public:
  kwItemNode* GetNext() const { return next_; }
  kwItemNode* GetPrevious() const { return previous_; }
  kwItemRec* GetItem() const { return item_; }

 private:
  friend class kwItemGroup;
  kwItemNode* next_ = nullptr;
  kwItemNode* previous_ = nullptr;
  kwItemRec* item_ = nullptr;
};

class kwItemGroup {
 public:
  kwItemGroup() { Init(); }
  ~kwItemGroup() { Free(); }
  kwItemGroup(const kwItemGroup&) = delete;
  kwItemGroup& operator=(const kwItemGroup&) = delete;

  // No items and a new shared list from ksPool (9011 in ConstructionStatus
  // when it cannot be had); what was held goes first.
  void Init();
  // Deletes every node with its item, then the shared list with its segments.
  void Free();

  kwItemSet& GetSet() { return set_; }
  kwItemNode* GetFirstNode() const { return first_; }
  kwItemNode* GetLastNode() const { return last_; }
  // Links the item (made in a pool; the group then owns it) at the end and
  // makes this its group. 9011 without a node, a pending construction status
  // (reset to -100) instead, 9012 for no item.
  Status Append(kwItemRec* item);
  // The segment operation of every segment of the item's list, with the
  // shared list as argument; -100 when no item is given.
  Status ApplyShared(kwItemRec* item);

 private:
  kwItemSet set_;
  kwItemNode* first_ = nullptr;
  kwItemNode* last_ = nullptr;
};
