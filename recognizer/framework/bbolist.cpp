/*
 * Keeps blackboard objects in a skip list sorted by class id and then by IsLessThan. A search
 * fills an array with the last node before the wanted place on each level, and Add and Detach
 * relink through that array. Lists share one end node, which is recognized by its address and
 * holds no object. The delete mode decides whether objects go with their nodes. Flushing a filled
 * list also frees its head, so InitHead must run before Add can succeed again.
 */
#include "recognizer/framework/bbolist.h"

#include <cstdlib>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/skiplinks.h"

namespace {

// The end of every list: no object, 16 cleared entries, for the whole run.
struct EndNodeStore {
  kwBBOList::Node* entries[kSkipForwardMax] = {};
  kwBBOList::Node node;
  EndNodeStore() { node.forward = entries; }
};
EndNodeStore& TheEnd() {
  static EndNodeStore* store = ::new (std::malloc(sizeof(EndNodeStore))) EndNodeStore();
  return *store;
}

}  // namespace

// The end node's forward array is part of its static store and must not go back to the pool.
kwBBOList::Node::~Node() {
  if (owned && object) delete object;
  if (this != kwBBOList::EndNode()) PoolFree(forward);
}

const kwBBOList::Node* kwBBOList::EndNode() { return &TheEnd().node; }

// The level is clamped to the range 0 through kSkipForwardMax - 1, so the update arrays on the
// stack are large enough.
kwBBOList::kwBBOList(int32_t maxLevel, bool headOnHeap)
    : maxLevel_(maxLevel < 0 ? 0 : (maxLevel >= kSkipForwardMax ? kSkipForwardMax - 1 : maxLevel)),
      end_(&TheEnd().node) {
  deleteMode_ = kDeleteModeKeep;
  InitHead(headOnHeap);
}

kwBBOList::~kwBBOList() {
  // Flush returns early on an empty list and leaves the head standing, which is why the head is
  // checked and destroyed afterwards.
  Flush(kDeleteTypeByMode);
  if (head_) {
    head_->owned = 0;
    DestroyNode(head_);
    head_ = nullptr;
  }
}

// A heap node is one block with the forward array directly behind the node; a pool node is two
// blocks. If the second pool allocation fails, the first is given back, so the caller gets a whole
// node or null.
kwBBOList::Node* kwBBOList::MakeNode(int32_t entries, bool onHeap) const {
  size_t forwardBytes = sizeof(Node*) * static_cast<size_t>(entries);
  if (onHeap) {
    void* block = std::malloc(sizeof(Node) + forwardBytes);
    if (!block) return nullptr;
    Node* node = new (block) Node();
    node->forward = reinterpret_cast<Node**>(static_cast<char*>(block) + sizeof(Node));
    for (int32_t i = 0; i < entries; ++i) node->forward[i] = nullptr;
    return node;
  }
  Pool* pool = PoolGlobals().bbPool;
  void* block = PoolAlloc(sizeof(Node), 0, pool);
  if (!block) return nullptr;
  Node** forward = static_cast<Node**>(PoolAlloc(forwardBytes, 0, pool));
  if (!forward) {
    PoolFree(block);
    return nullptr;
  }
  Node* node = new (block) Node();
  node->forward = forward;
  for (int32_t i = 0; i < entries; ++i) node->forward[i] = nullptr;
  return node;
}

void kwBBOList::DestroyNode(Node* node) const {
  if (node == head_ && headOnHeap_) {
    // Cleared so that the destructor does not hand the inner array to the pool; freeing the block
    // releases both.
    node->forward = nullptr;  // the forward array lies in the same block
    node->~Node();
    std::free(node);
    return;
  }
  node->~Node();
  PoolFree(node);
}

void kwBBOList::InitHead(bool headOnHeap) {
  if (!head_) {
    headOnHeap_ = headOnHeap;
    // Levels count from 0, so a maximum level of 3 needs 4 entries. An existing head is reused,
    // and headOnHeap then has no effect.
    head_ = MakeNode(maxLevel_ == 0 ? kSkipForwardMax : maxLevel_ + 1, headOnHeap);
    if (!head_) return;
  }
  for (int32_t i = 0; i <= maxLevel_; ++i) head_->forward[i] = end_;
  // The generator is shared, so building a head in one list restarts the level sequence for the
  // others too.
  SkipListGlobals().bboRandom.Seed(static_cast<uint32_t>(RecognizerNow()));
}

namespace {

bool Before(const kwBBO& held, const kwBBO& object) {
  uint32_t h = held.GetClassId(), o = object.GetClassId();
  return h < o || (h == o && held.IsLessThan(object));
}

}  // namespace

void kwBBOList::Search(const kwBBO& object, Node** update) const {
  SkipSearchPath(head_, end_, listLevel_, object, Before, update);
}

// Fills update and returns the equal node, or null. A list with a single level is walked by serial
// and does not depend on the order; with more levels the search trusts it, so a held object's sort
// key must not change. Class ids are compared before IsEqual, so that it only sees objects of the
// same class.
kwBBOList::Node* kwBBOList::Locate(const kwBBO& object, Node** update) const {
  if (!head_) return nullptr;
  if (listLevel_ == 0) {
    Node* x = head_;
    while (x->forward[0] != end_ && x->forward[0]->object->GetSerial() != object.GetSerial()) x = x->forward[0];
    update[0] = x;
  } else {
    Search(object, update);
  }
  Node* c = update[0]->forward[0];
  if (c != end_ && c->object->GetClassId() == object.GetClassId() && c->object->IsEqual(object)) return c;
  return nullptr;
}

bool kwBBOList::Add(kwBBO& object) {
  if (!head_) return false;
  Node* update[kSkipForwardMax];
  Search(object, update);
  Node* c = update[0]->forward[0];
  if (c != end_ && c->object->GetClassId() == object.GetClassId() && c->object->IsEqual(object)) return false;
  int32_t level = SkipNodeLevel(SkipListGlobals().bboRandom.DrawLevel(), maxLevel_, listLevel_);
  Node* node = MakeNode(level == 0 ? kSkipForwardMax : level + 1, false);
  // Nothing has been changed up to here, so a failed allocation leaves the count and the links as
  // they were.
  if (!node) return false;
  ++count_;
  node->object = &object;
  node->owned = deleteMode_ == kDeleteModeOwn ? 1 : 0;
  // May raise listLevel_ when the new node is taller than the list.
  SkipLinkNode(node, level, head_, update, &listLevel_);
  return true;
}

bool kwBBOList::Detach(const kwBBO& object) {
  Node* update[kSkipForwardMax];
  Node* node = Locate(object, update);
  if (!node) return false;
  SkipUnlinkNode(node, update, listLevel_);
  // The mode at this moment counts, not the one at Add. In an owning list the object is deleted
  // here, so the caller must not use it after Detach.
  node->owned = deleteMode_ == kDeleteModeOwn ? 1 : 0;
  DestroyNode(node);
  --count_;
  SkipDropEmptyLevels(head_, end_, &listLevel_);
  return true;
}

kwBBO& kwBBOList::Find(const kwBBO& object) const {
  Node* update[kSkipForwardMax];
  Node* node = Locate(object, update);
  return node ? *node->object : NullBBO;
}

// Compares addresses, as Find answers a miss with the one NullBBO.
bool kwBBOList::HasMember(const kwBBO& object) const { return &Find(object) != &NullBBO; }

kwBBO* kwBBOList::ItemAt(int32_t position) const {
  if (position < 0 || !head_) return &NullBBO;
  Node* x = head_->forward[0];
  if (position == 0) return x->object;
  // In a list of two, position 2 steps to the second node and then to the end, which gives
  // NullBBO.
  for (int32_t i = 0; i < position; ++i) {
    if (x == end_) return &NullBBO;
    x = x->forward[0];
  }
  return x == end_ ? &NullBBO : x->object;
}

void kwBBOList::Flush(int32_t deleteType) {
  if (count_ == 0 || !head_) return;
  bool destroy = deleteType == kDeleteTypeAlways || (deleteType == kDeleteTypeByMode && deleteMode_ == kDeleteModeOwn);
  // The first node must be fetched before the head is destroyed, since the head holds the only way
  // into the chain.
  Node* x = head_->forward[0];
  head_->owned = 0;
  DestroyNode(head_);
  head_ = nullptr;
  while (x != end_) {
    Node* next = x->forward[0];
    // Overwrites the mark set by Add, so this call's deleteType alone decides whether the objects
    // are deleted.
    x->owned = destroy ? 1 : 0;
    DestroyNode(x);
    x = next;
  }
  count_ = 0;
}

int32_t kwBBOList::CountAtLevel(int32_t level) const {
  if (!head_ || level < 0 || level > maxLevel_) return 0;
  int32_t n = 0;
  for (Node* x = head_->forward[level]; x && x != end_; x = x->forward[level]) ++n;
  return n;
}

// Without a head the end is returned, so iterating over a flushed list simply finds nothing.
const kwBBOList::Node* kwBBOList::FirstNode() const { return head_ ? head_->forward[0] : end_; }

void kwBBOList::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(kwBBOList));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

void kwBBOList::GetMemoryUsage(int32_t* size, int32_t* heapSize) const {
  BBOListMemory& m = BBOListMemoryCounters();
  *size = 0;
  *heapSize = 0;
  int32_t own = 0, ownHeap = 0;
  GetOwnSize(&own, &ownHeap);
  m.total.Add(own, ownHeap);
  *size += own;
  *heapSize += ownHeap;
  const Node* x = head_;
  for (int32_t i = 0; x && x != end_ && i < count_; ++i, x = x->forward[0]) {
    int32_t nodeSize = static_cast<int32_t>(sizeof(Node));
    int32_t nodeHeap = static_cast<int32_t>(PoolBlockSize(x));
    int32_t forwardHeap = static_cast<int32_t>(PoolBlockSize(x->forward));
    m.nodes.Add(nodeSize, nodeHeap);
    m.forward.Add(0, forwardHeap);
    *size += nodeSize;
    *heapSize += nodeHeap + forwardHeap;
  }
}

BBOListMemory& BBOListMemoryCounters() {
  static BBOListMemory* m = [] {
    BBOListMemory* made = ::new (std::malloc(sizeof(BBOListMemory))) BBOListMemory();
    // Nodes and forward arrays pass their sums on to total, so they must not be added to it
    // separately.
    made->nodes.SetParent(&made->total);
    made->forward.SetParent(&made->total);
    return made;
  }();
  return *m;
}

void ResetBBOListMemory() {
  BBOListMemory& m = BBOListMemoryCounters();
  m.total.Reset();
  m.nodes.Reset();
  m.forward.Reset();
}

void PrintBBOListMemory(std::ostream& out) {
  BBOListMemory& m = BBOListMemoryCounters();
  DumpStatsTitle(out, "kwBBOList");
  m.total.Dump(out, "total", 1);
  m.nodes.Dump(out, "nodes", 1);
  m.forward.Dump(out, "forward", 1);
}

void PrintBBOList(std::ostream& out, const kwBBOList& list) {
  out << "Skip List contents...\n";
  for (const kwBBOList::Node* x = list.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    x->object->PrintOn(out);
    out << "\n";
  }
}

// The first node is read once, so Restart does not see an object added in front of it later.
kwBBOListIterator::kwBBOListIterator(const kwBBOList& list)
    : list_(list), first_(list.FirstNode()), current_(first_) {}

kwBBOListIterator* kwBBOListIterator::FromBBO(const kwBBO& bbo, Pool* pool) {
  return new (pool) kwBBOListIterator(bbo.GetChildren());
}

kwBBO& kwBBOListIterator::CurrentBBO() const { return current_->object ? *current_->object : NullBBO; }
kwObject& kwBBOListIterator::Current() const { return CurrentBBO(); }

// Steps first and answers the new place, while NextBBO answers the old place and then steps.
// Standing on A in a list A, B, Advance gives B and NextBBO gives A. At the end both stay put and
// give NullBBO.
kwObject& kwBBOListIterator::Advance() {
  if (current_ != kwBBOList::EndNode()) current_ = current_->forward[0];
  return CurrentBBO();
}

kwBBO& kwBBOListIterator::NextBBO() {
  kwBBO& b = CurrentBBO();
  if (current_ != kwBBOList::EndNode()) current_ = current_->forward[0];
  return b;
}
kwObject& kwBBOListIterator::Next() { return NextBBO(); }
