/*
 * Keeps the segments of a group in one shared list, so that equal ones are held once. An item
 * reaches that list through group_, which Append sets, so it must join a group before
 * AddSegmentShared takes anything. Item lists only refer to segments and are emptied with
 * RemoveAll; the group's list owns them and is emptied with DeleteAll. The group's Free therefore
 * takes down the items first and the shared segments last.
 */
#include "recognizer/framework/itemgroup.h"

void kwItemRec::Init() {
  Free();
  list_ = new (PoolGlobals().ksPool) kwSegmentList();
  if (!list_) ConstructionStatus() = kStatusNoMemory;
}

void kwItemRec::Free() {
  if (list_) {
    list_->RemoveAll();
    delete list_;
    list_ = nullptr;
  }
  first_ = second_ = 0;
  windowLeft_ = windowRight_ = 0;
  group_ = nullptr;
}

Status kwItemRec::AddSegmentShared(kwSegment* segment) {
  if (!group_) return kStatusTooLittleData;
  if (!segment) return kStatusBadArgument;
  kwSegmentList* shared = group_->GetSet().GetList();
  if (!shared || !list_) return kStatusNoMemory;
  kwSegment* found = shared->FindEqual(*segment);
  if (!found) {
    Status s = shared->Append(segment);
    if (s != kStatusOk) return s;
    found = segment;
  }
  return list_->Append(found);
}

void kwItemGroup::Init() {
  Free();
  set_.list_ = new (PoolGlobals().ksPool) kwSegmentList();
  if (!set_.list_) ConstructionStatus() = kStatusNoMemory;
}

void kwItemGroup::Free() {
  for (kwItemNode* n = first_; n;) {
    kwItemNode* next = n->next_;
    if (n->item_) {
      n->item_->Free();
      delete n->item_;
    }
    PoolDelete(n);
    n = next;
  }
  first_ = last_ = nullptr;
  if (set_.list_) {
    set_.list_->DeleteAll();
    delete set_.list_;
    set_.list_ = nullptr;
  }
}

Status kwItemGroup::Append(kwItemRec* item) {
  if (!item) return kStatusBadArgument;
  kwItemNode* node = new (PoolGlobals().bboPool) kwItemNode();
  if (!node) return kStatusNoMemory;
  Status pending = TakeConstructionStatus();
  if (pending != kStatusOk) {
    // The item is not linked yet, so dropping the node leaves it with the caller.
    PoolDelete(node);
    return pending;
  }
  node->previous_ = last_;
  node->item_ = item;
  if (last_)
    last_->next_ = node;
  else
    first_ = node;
  last_ = node;
  item->group_ = this;
  return kStatusOk;
}

Status kwItemGroup::ApplyShared(kwItemRec* item) {
  if (!item || !item->GetList()) return kStatusOk;
  // Stops at the first segment that fails and returns its status.
  return item->GetList()->ForEachApply(set_.list_);
}
