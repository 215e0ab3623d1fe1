// The skip list of sortable objects (kwSkipList, sorted or in insertion
// order) with its iterator, and the random levels that it and the list of
// blackboard objects draw.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recognizer/framework/array.h"

// Levels: level n with probability (1/4)^n, two bits of a 15-bit
// linear congruential generator at a time. One per list class, reseeded from
// the clock's seconds at every head set-up.
struct LevelRandom {
  uint32_t state = 1;
  uint16_t word = 0;
  int32_t pairsLeft = 0;
  void Seed(uint32_t seed);
  int32_t Next15();
  int32_t DrawLevel();
};
struct SkipListState {
  LevelRandom skipRandom;
  LevelRandom bboRandom;
};
SkipListState& SkipListGlobals();
void ResetSkipListState();
// Forward entries of a level-0 node and of the end node.
constexpr int32_t kSkipForwardMax = 16;

class kwSkipList : public virtual kwOwnership {
 public:
  struct Node {
    kwSortable* object;
    uint8_t owned;
    Node** forward;
  };
  kwSkipList(int32_t maxLevel, bool ordered);
  virtual ~kwSkipList();
  kwSkipList(const kwSkipList&) = delete;
  kwSkipList& operator=(const kwSkipList&) = delete;

  // Head set-up (again after Flush); reseeds the levels.
  void Reset();
  // False when an equal object is at the object's place, when the list has no
  // head (after Flush) or when no node can be had: the list is unchanged and
  // the caller keeps the object.
  bool Add(kwSortable& object);
  // Unlinks an equal object's node and destroys it (the object too when the
  // delete mode is 2); false when absent.
  bool Detach(const kwSortable& object);
  // The held object equal to this one; null when none.
  kwSortable* Find(const kwSortable& object) const;
  // The object at a 0-based position; null when there is none.
  kwSortable* ItemAt(int32_t position) const;
  void Flush(int32_t deleteType);
  virtual void MemoryUsage(int32_t* size, int32_t* heapSize) const;

  int32_t Count() const { return count_; }
  int32_t MaxLevel() const { return maxLevel_; }
  int32_t ListLevel() const { return listLevel_; }
  bool HasHead() const { return head_ != nullptr; }
  bool IsOrdered() const { return ordered_ != 0; }
  // Nodes linked at a level (a check of the links).
  int32_t CountAtLevel(int32_t level) const;
  const Node* FirstNode() const { return head_ ? head_->forward[0] : end_; }
  const Node* EndNode() const { return end_; }

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  bool Before(const kwSortable& held, const kwSortable& object) const;
  // The last node before the object at every level; the candidate after update[0].
  void Search(const kwSortable& object, Node** update) const;
  // The node holding this object at level 0 with its predecessor at every level.
  Node* Locate(const kwSortable& object, Node** update) const;
  Node* MakeNode(int32_t entries);
  static void FreeNode(Node* node);

  int32_t count_ = 0;
  int32_t maxLevel_;
  Node* end_ = nullptr;
  int32_t listLevel_ = 0;
  uint8_t ordered_;
  Node* head_ = nullptr;
};

class kwSkipListIterator : public kwIterator {
 public:
  explicit kwSkipListIterator(const kwSkipList& list) : list_(list), first_(list.FirstNode()), current_(first_) {}
  bool HasMore() const override { return current_ != list_.EndNode(); }
  kwObject& Current() const override;
  kwObject& Advance() override;
  kwObject& Next() override;
  void Restart() override { current_ = first_; }
  // The current object; null at the end.
  kwSortable* CurrentItem() const { return current_->object; }
  kwSortable* NextItem();

 private:
  const kwSkipList& list_;
  const kwSkipList::Node* first_;
  const kwSkipList::Node* current_;
};
