// The container classes over kwObject: kwContainer, kwCollection, the slot
// array kwAbstractArray and its one concrete form SortedArray; the iterators;
// and kwTodo, the queued work item.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/object.h"

// The delete mode that every container's bases share.
class kwOwnership {
 public:
  int32_t GetDeleteMode() const { return deleteMode_; }
  void SetDeleteMode(int32_t mode) { deleteMode_ = mode; }
  // Whether a removal with this delete type destroys the member.
  bool Destroys(int32_t deleteType) const {
    return deleteType == kDeleteTypeAlways || (deleteType == kDeleteTypeByMode && deleteMode_ == kDeleteModeOwn);
  }

 protected:
  int32_t deleteMode_ = kDeleteModeOwn;
};

class kwIterator {
 public:
  virtual ~kwIterator() = default;
  virtual bool HasMore() const = 0;
  virtual kwObject& Current() const = 0;
  virtual kwObject& Advance() = 0;
  virtual kwObject& Next() = 0;
  virtual void Restart() = 0;

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }
};

class kwContainer : public kwObject {
 public:
  uint32_t GetHash() const override;
  bool IsEqual(const kwObject& other) const override;
  int32_t ForEach(kwObjectFunction function) override;
  kwObject& FindFirst(kwObjectFunction test) override;
  kwObject& FindLast(kwObjectFunction test) override;
  void PrintOn(std::ostream& out) const override;
  virtual void Flush(int32_t deleteType) = 0;
  virtual bool IsEmpty() const { return GetCount() == 0; }
  virtual int32_t GetCount() const = 0;
  virtual void PrintHeader(std::ostream& out) const;
  virtual void PrintSeparator(std::ostream& out) const;
  virtual void PrintTrailer(std::ostream& out) const;
  // A new iterator at the first member that the caller destroys; null when out of memory.
  virtual kwIterator* NewIterator() const = 0;
  virtual void MemoryUsage(int32_t* size, int32_t* heapSize) const;
};

class kwCollection : public kwContainer {
 public:
  virtual void Add(kwObject& object) = 0;
  virtual void Detach(kwObject& object, int32_t deleteType) = 0;
  virtual bool HasMember(const kwObject& object) const;
  virtual kwObject& FindMember(const kwObject& object) const;
};

class kwAbstractArray : public kwCollection, public virtual kwOwnership {
 public:
  ~kwAbstractArray() override;
  bool IsEqual(const kwObject& other) const override;
  void Flush(int32_t deleteType) override;
  int32_t GetCount() const override { return count_; }
  kwIterator* NewIterator() const override;
  void MemoryUsage(int32_t* size, int32_t* heapSize) const override;
  virtual void DetachAt(int32_t index, int32_t deleteType);
  virtual void PrintContents(std::ostream& out) const;

  int32_t LowerBound() const { return lower_; }
  int32_t UpperBound() const { return upper_; }
  int32_t SlotCount() const { return upper_ - lower_ + 1; }
  int32_t LastIndex() const { return last_; }
  int32_t Delta() const { return delta_; }
  // The object in a slot; the null object outside the bounds.
  kwObject& At(int32_t index) const;

 protected:
  kwAbstractArray(int32_t upper, int32_t lower, int32_t delta);
  // Grows to at least newSize slots in steps of the delta; false (with error 2 or 4) when it cannot.
  bool ReallocateArray(int32_t newSize);
  void SetSlot(int32_t index, kwObject& object) { slots_[index - lower_] = &object; }
  // Members from the index up move one slot up (the last slot must be free).
  void OpenGap(int32_t index);
  // Members after the index move one slot down; the last used slot gets the null object.
  void CloseGap(int32_t index);
  // The index of the first used slot holding an object equal to this one; lower - 1 when none.
  int32_t FindIndex(const kwObject& object) const;

  int32_t count_ = 0;
  int32_t delta_;
  int32_t lower_;
  int32_t upper_;
  int32_t last_;
  kwObject** slots_ = nullptr;
  Pool* pool_;  // the pool of the slot array
};

class SortedArray : public kwAbstractArray {
 public:
  SortedArray(int32_t upper, int32_t lower, int32_t delta);
  uint32_t GetClassId() const override { return kClassSortedArray; }
  const char* GetClassName() const override { return "SortedArray"; }
  void Add(kwObject& object) override;
  void Detach(kwObject& object, int32_t deleteType) override;
};

class kwArrayIterator : public kwIterator {
 public:
  explicit kwArrayIterator(const kwAbstractArray& array);
  bool HasMore() const override;
  kwObject& Current() const override;
  kwObject& Advance() override;
  kwObject& Next() override;
  void Restart() override;

 private:
  void SkipEmpty();
  int32_t index_;
  const kwAbstractArray& array_;
};

class kwTodo : public kwSortable {
 public:
  kwTodo(kwObject* object, kwObject* second, void* context) : object_(object), second_(second), context_(context) {}
  uint32_t GetClassId() const override { return kClassTodo; }
  const char* GetClassName() const override { return "todo"; }
  uint32_t GetHash() const override { return 0; }
  bool IsEqual(const kwObject&) const override { return true; }
  bool IsLessThan(const kwObject&) const override { return true; }
  void PrintOn(std::ostream&) const override {}
  kwObject* GetObject() const { return object_; }
  kwObject* GetSecond() const { return second_; }
  void* GetContext() const { return context_; }

 private:
  kwObject* object_;
  kwObject* second_;
  void* context_;
};
