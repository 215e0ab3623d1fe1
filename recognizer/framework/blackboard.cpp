/*
 * Keeps the tree of page objects and, for each object type, a cached list over that tree.
 * Attaching, deleting or removing an object marks its type stale; GetTypeIterator then refills
 * that list by walking down from the root list and marks it valid again. Deleting, removing and
 * moving whole lists goes through EachOf, which works on a copy of the pointers. Setup has to run
 * before pages can be added, and again after Clear.
 */
#include "recognizer/framework/blackboard.h"

#include <cstdlib>

kwBlackboard& TheBlackboard() {
  // Global placement new on malloc memory keeps the instance out of the pools, and it is not
  // destroyed at exit.
  static kwBlackboard* bb = ::new (std::malloc(sizeof(kwBlackboard))) kwBlackboard();
  return *bb;
}

void ResetBlackboardState() {
  kwBlackboard& bb = TheBlackboard();
  bb.Clear();
  bb.DeleteResources();
  bb.SetStatus(kStatusOk);
}

kwBlackboard::~kwBlackboard() {
  Clear();
  DeleteResources();
}

Status kwBlackboard::Setup() {
  if (rootList_) return kStatusOk;
  rootList_ = new (PoolGlobals().lastPool) kwBBOList(3);
  // The list object can exist while its head could not be allocated; both cases count as out of
  // memory.
  if (!rootList_ || !rootList_->HasHead()) {
    delete rootList_;
    rootList_ = nullptr;
    return kStatusNoMemory;
  }
  rootList_->SetDeleteMode(kDeleteModeOwn);
  rootIterator_ = new (PoolGlobals().lastPool) kwBBOListIterator(*rootList_);
  return kStatusOk;
}

void kwBlackboard::Clear() {
  for (int32_t i = 0; i < kTypeListCount; ++i) {
    // An iterator goes before the list it walks, and the type lists go before the root list, whose
    // pages hold the objects they point to.
    delete typeIterators_[i];
    typeIterators_[i] = nullptr;
    delete typeLists_[i];
    typeLists_[i] = nullptr;
    builds_[i] = 0;
  }
  delete rootIterator_;
  rootIterator_ = nullptr;
  delete rootList_;
  rootList_ = nullptr;
  ResetBBOCounters();
}

void kwBlackboard::DeleteResources() {
  for (kwBBResource*& r : resources_) {
    delete r;
    r = nullptr;
  }
}

kwBBOListIterator* kwBlackboard::GetRootIterator() {
  if (!rootList_) return nullptr;
  // The first node changes as pages come; the iterator is made again over the list.
  delete rootIterator_;
  rootIterator_ = new (PoolGlobals().lastPool) kwBBOListIterator(*rootList_);
  if (rootIterator_) rootIterator_->Restart();
  return rootIterator_;
}

void kwBlackboard::Collect(kwBBOList& list, const kwBBO& parent, int32_t type) {
  const kwBBOList& children = parent.GetChildren();
  for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    kwBBO& c = *x->object;
    // A match ends the descent, so an object of the same type beneath it is not collected.
    if (c.GetType() == type)
      list.Add(c);
    else
      Collect(list, c, type);
  }
}

kwBBOListIterator* kwBlackboard::GetTypeIterator(int32_t type) {
  if (type < 0 || type >= kBBOTypeCount) return nullptr;
  kwBBOList*& list = typeLists_[type];
  if (!TypeValidFlag(type) || !list) {
    if (list) {
      // The objects belong to the tree, so the flush keeps them. It also takes the head away, and
      // without a new one the list would refuse every Add.
      list->Flush(kDeleteTypeKeep);
      list->InitHead(false);
    } else {
      list = new (PoolGlobals().lastPool) kwBBOList(10);
      // A list without a head is dropped, so that the next call tries again from the start.
      if (list && !list->HasHead()) {
        delete list;
        list = nullptr;
      }
      if (!list) return nullptr;
    }
    ++builds_[type];
    // With no root list the caller still gets an iterator, over an empty list.
    if (rootList_)
      for (const kwBBOList::Node* x = rootList_->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
        kwBBO& page = *x->object;
        if (page.GetType() == type)
          list->Add(page);
        else
          Collect(*list, page, type);
      }
  }
  delete typeIterators_[type];
  typeIterators_[type] = new (PoolGlobals().lastPool) kwBBOListIterator(*list);
  if (!typeIterators_[type]) return nullptr;
  typeIterators_[type]->Restart();
  // Marked valid only once the iterator exists: a failure after a rebuild leaves the type stale,
  // and the next call builds again.
  SetTypeValid(type);
  return typeIterators_[type];
}

bool kwBlackboard::AddRoot(kwBBO* page) {
  if (!page || !rootList_) return false;
  if (!rootList_->Add(*page)) return false;
  page->SetParent(nullptr);
  MarkTypeStale(page->GetType());
  return true;
}

bool kwBlackboard::AddChild(kwBBO* child, kwBBO* parent) {
  if (!child || !parent || !parent->ChildList()) return false;
  child->SetParent(parent);
  if (!parent->ChildList()->Add(*child)) return false;
  MarkTypeStale(child->GetType());
  return true;
}

bool kwBlackboard::AddChildren(kwBBOList& list, kwBBO* parent) {
  bool all = true;
  // AddChild stands before the && so that one refusal does not keep the remaining objects from
  // being tried.
  for (const kwBBOList::Node* x = list.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    all = AddChild(x->object, parent) && all;
  return all;
}

Status kwBlackboard::Unlink(kwBBO* child, kwBBO* parent, int32_t mode) {
  if (!child || !parent || !parent->ChildList()) return kStatusWrongObject;
  kwBBOList* list = parent->ChildList();
  int32_t saved = list->GetDeleteMode();
  // Detach follows the list's delete mode, so the mode is switched for this one call: own deletes
  // the child, keep just unlinks it.
  list->SetDeleteMode(mode);
  bool done = list->Detach(*child);
  // A saved mode other than own comes back as keep.
  list->SetDeleteMode(saved == kDeleteModeOwn ? kDeleteModeOwn : kDeleteModeKeep);
  return done ? kStatusOk : kStatusWrongObject;
}

Status kwBlackboard::DeleteChild(kwBBO* child, kwBBO* parent) {
  if (!child) return kStatusWrongObject;
  // The type is read before the unlink, because the child may be gone after it. Marking when the
  // unlink then fails costs no more than a rebuild.
  MarkTypeStale(child->GetType());
  return Unlink(child, parent, kDeleteModeOwn);
}

Status kwBlackboard::RemoveChild(kwBBO* child, kwBBO* parent) {
  if (!child) return kStatusWrongObject;
  MarkTypeStale(child->GetType());
  return Unlink(child, parent, kDeleteModeKeep);
}

namespace {

// Runs the operation on every object of a list that the operation may change.
template <class F>
Status EachOf(kwBBOList& list, F f) {
  // The list may be the parent's own child list, where the operation frees the node the walk
  // stands on, so the pointers are copied first.
  int32_t n = list.Count();
  if (n == 0) return kStatusOk;
  kwBBO** held = static_cast<kwBBO**>(PoolNew(sizeof(kwBBO*) * static_cast<size_t>(n)));
  if (!held) return kStatusNoMemory;
  int32_t k = 0;
  for (const kwBBOList::Node* x = list.FirstNode(); x != kwBBOList::EndNode() && k < n; x = x->forward[0])
    held[k++] = x->object;
  Status result = kStatusOk;
  for (int32_t i = 0; i < k; ++i) {
    Status s = f(held[i]);
    // The first failure is the answer, but the remaining objects are still handled.
    if (s != kStatusOk && result == kStatusOk) result = s;
  }
  PoolFree(held);
  return result;
}

}  // namespace

Status kwBlackboard::DeleteChildren(kwBBOList& list, kwBBO* parent) {
  return EachOf(list, [&](kwBBO* c) { return DeleteChild(c, parent); });
}

Status kwBlackboard::RemoveChildren(kwBBOList& list, kwBBO* parent) {
  return EachOf(list, [&](kwBBO* c) { return RemoveChild(c, parent); });
}

Status kwBlackboard::MoveChild(kwBBO* child, kwBBO* from, kwBBO* to) {
  if (!child || !from || !to || from == to || !to->ChildList() || !from->ChildList()) return kStatusWrongObject;
  if (!from->ChildList()->HasMember(*child)) return kStatusWrongObject;
  // Added to the new list before the old one lets go, so a refusal leaves nothing to undo.
  if (!to->ChildList()->Add(*child)) return kStatusNoMemory;
  // Keep mode is needed here, since own mode would delete the object that the new list now holds.
  // The type is not marked stale: the same objects are still in the tree.
  Unlink(child, from, kDeleteModeKeep);
  child->SetParent(to);
  return kStatusOk;
}

Status kwBlackboard::MoveChildren(kwBBOList& list, kwBBO* from, kwBBO* to) {
  return EachOf(list, [&](kwBBO* c) { return MoveChild(c, from, to); });
}

Status kwBlackboard::RegisterResource(kwBBResource* resource) {
  if (!resource) return kStatusWrongObject;
  int16_t id = resource->GetId();
  if (id < 0 || id >= kResourceCount || resources_[id]) return kStatusWrongObject;
  resources_[id] = resource;
  return kStatusOk;
}

kwBBResource* kwBlackboard::GetResource(int32_t id) const {
  return id >= 0 && id < kResourceCount ? resources_[id] : nullptr;
}

Status kwBlackboard::StartDocResources() {
  // Runs in the order of the ids, not of registration, and stops at the first failure, so later
  // ids are not started.
  for (kwBBResource* r : resources_) {
    if (!r) continue;
    Status s = r->StartDoc();
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

void kwBlackboard::PrintOn(std::ostream& out) const {
  out << GetClassName() << "{ \n" << "Status: " << status_ << "\n" << "Page: ";
  if (rootList_) PrintBBOList(out, *rootList_);
  out << " }\n";
}

bool IsBulletCode(int32_t code) { return code == 144 || code == 149 || code == 155 || code == 164; }

// The result feeds MapWingdingsToAscii: 149 gives 108 and then "o", while an unknown code gives 63
// and then "?".
int32_t MapBulletToWingdings(int32_t code) {
  switch (code) {
    case 144: return 113;
    case 149: return 108;
    case 155: return 228;
    case 164: return 110;
    default: return 63;
  }
}

const char* MapWingdingsToAscii(int32_t glyph) {
  switch (glyph) {
    case 108: return "o";
    case 110: return "*";
    case 113: return "O";
    case 228: return ">";
    default: return "?";
  }
}
