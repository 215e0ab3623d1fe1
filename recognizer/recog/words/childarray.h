// The children of a blackboard object held in a pool array, so that a walk
// can go on while the child lists change under it.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/pools.h"

class kwChildArray {
 public:
  // The children of the object in child order, only those of the type when type > 0.
  explicit kwChildArray(const kwBBO& bbo, int32_t type = 0) {
    const kwBBOList& children = bbo.GetChildren();
    capacity_ = children.Count();
    if (capacity_ > 0) items_ = static_cast<kwBBO**>(PoolNew(sizeof(kwBBO*) * static_cast<size_t>(capacity_)));
    if (!items_) {
      failed_ = capacity_ > 0;
      capacity_ = 0;
      return;
    }
    for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode() && count_ < capacity_;
         x = x->forward[0])
      if (type <= 0 || x->object->GetType() == type) items_[count_++] = x->object;
  }
  // An empty array for up to capacity objects.
  explicit kwChildArray(int32_t capacity) : capacity_(capacity) {
    if (capacity_ > 0) items_ = static_cast<kwBBO**>(PoolNew(sizeof(kwBBO*) * static_cast<size_t>(capacity_)));
    if (!items_) {
      failed_ = capacity_ > 0;
      capacity_ = 0;
    }
  }
  ~kwChildArray() {
    if (items_) PoolFree(items_);
  }
  kwChildArray(const kwChildArray&) = delete;
  kwChildArray& operator=(const kwChildArray&) = delete;

  // The array could not be had.
  bool Failed() const { return failed_; }
  int32_t Count() const { return count_; }
  kwBBO* operator[](int32_t i) const { return items_[i]; }
  bool Push(kwBBO* bbo) {
    if (count_ >= capacity_) return false;
    items_[count_++] = bbo;
    return true;
  }

 private:
  kwBBO** items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  bool failed_ = false;
};
