// The skip list of blackboard objects: ordered by class identity, then
// IsLessThan; "nothing" is NullBBO. Nodes come from the blackboard pool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "recognizer/framework/array.h"
#include "recognizer/framework/skiplist.h"
#include "recognizer/framework/statcounter.h"
#include "recognizer/framework/memobject.h"

class kwBBO;

class kwBBOList : public kwMemObject, public virtual kwOwnership {
 public:
  struct Node : kwMemObject {
    kwBBO* object = nullptr;
    uint8_t owned = 0;
    Node** forward = nullptr;
    ~Node() override;
  };
  explicit kwBBOList(int32_t maxLevel, bool headOnHeap = false);
  ~kwBBOList() override;
  kwBBOList(const kwBBOList&) = delete;
  kwBBOList& operator=(const kwBBOList&) = delete;

  // Builds the head when there is none (after Flush), points it at the end,
  // reseeds the levels.
  void InitHead(bool headOnHeap);
  // False when an equal object is at its place, when the list has no head or
  // when no node can be had (the list is unchanged; the caller reports 9011).
  bool Add(kwBBO& object);
  bool Detach(const kwBBO& object);
  // The held equal object, or NullBBO.
  kwBBO& Find(const kwBBO& object) const;
  bool HasMember(const kwBBO& object) const;
  // Position 0 of an empty list gives null; a position past the end NullBBO.
  kwBBO* ItemAt(int32_t position) const;
  void Flush(int32_t deleteType);
  void GetMemoryUsage(int32_t* size, int32_t* heapSize) const override;
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override;

  int32_t Count() const { return count_; }
  int32_t MaxLevel() const { return maxLevel_; }
  int32_t ListLevel() const { return listLevel_; }
  bool HasHead() const { return head_ != nullptr; }
  int32_t CountAtLevel(int32_t level) const;
  const Node* FirstNode() const;
  static const Node* EndNode();

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  void Search(const kwBBO& object, Node** update) const;
  Node* Locate(const kwBBO& object, Node** update) const;
  Node* MakeNode(int32_t entries, bool onHeap) const;
  void DestroyNode(Node* node) const;

  int32_t count_ = 0;
  int32_t maxLevel_;
  Node* end_;
  int32_t listLevel_ = 0;
  Node* head_ = nullptr;
  bool headOnHeap_ = false;
};

// "Skip List contents...\n", then each object's print and "\n".
void PrintBBOList(std::ostream& out, const kwBBOList& list);
// The memory report's counters of the lists: total, nodes, forward.
struct BBOListMemory {
  kwStatCounter total, nodes, forward;
};
BBOListMemory& BBOListMemoryCounters();
void PrintBBOListMemory(std::ostream& out);
void ResetBBOListMemory();

class kwBBOListIterator : public kwIterator {
 public:
  explicit kwBBOListIterator(const kwBBOList& list);
  // Over an object's children (an empty list when it has none).
  static kwBBOListIterator* FromBBO(const kwBBO& bbo, Pool* pool);
  bool HasMore() const override { return current_ != kwBBOList::EndNode(); }
  kwObject& Current() const override;
  kwObject& Advance() override;
  kwObject& Next() override;
  void Restart() override { current_ = first_; }
  kwBBO& CurrentBBO() const;
  kwBBO& NextBBO();

 private:
  const kwBBOList& list_;
  const kwBBOList::Node* first_;
  const kwBBOList::Node* current_;
};
