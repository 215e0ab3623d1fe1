/*
 * Implements a skip list whose chains all run from a head node to one shared end node. The
 * constructor makes the end node and Reset the head; Add, Detach and Find then work on a path of
 * predecessors, one per level, found by Search or Locate and relinked by the shared skip link
 * steps. Node levels come from a generator in global state that all these lists share and each
 * head set-up reseeds. Flush frees the head as well, so a list that held objects needs Reset
 * before it takes new ones.
 */
#include "recognizer/framework/skiplist.h"

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/skiplinks.h"

SkipListState& SkipListGlobals() {
  static SkipListState state;
  return state;
}

void ResetSkipListState() { SkipListGlobals() = SkipListState(); }

void LevelRandom::Seed(uint32_t seed) {
  state = seed;
  // One 15-bit draw holds seven pairs of bits, with one bit left over unused.
  word = static_cast<uint16_t>(Next15());
  pairsLeft = 7;
}

int32_t LevelRandom::Next15() {
  state = state * 1103515245u + 12345u;
  return static_cast<int32_t>((state >> 16) & 0x7FFF);
}

// Each 00 pair raises the level and the first other pair ends the draw. With a fresh word of 16
// the pairs from the low end are 00, 00, 01, so the level is 2. The word is refilled before
// returning, so the next call starts on an unused pair.
int32_t LevelRandom::DrawLevel() {
  int32_t level = 0;
  for (;;) {
    uint32_t bits = word & 3u;
    if (bits == 0) ++level;
    word = static_cast<uint16_t>(word >> 2);
    if (--pairsLeft == 0) {
      word = static_cast<uint16_t>(Next15());
      pairsLeft = 7;
    }
    if (bits != 0) return level;
  }
}

// The maximum is held to 0..15, so the path arrays of 16 entries have room for every level.
kwSkipList::kwSkipList(int32_t maxLevel, bool ordered)
    : maxLevel_(maxLevel < 0 ? 0 : (maxLevel >= kSkipForwardMax ? kSkipForwardMax - 1 : maxLevel)),
      ordered_(ordered ? 1 : 0) {
  deleteMode_ = kDeleteModeKeep;
  end_ = MakeNode(kSkipForwardMax);
  Reset();
}

kwSkipList::~kwSkipList() {
  Flush(kDeleteTypeByMode);
  // Flush returns early on an empty list and leaves the head, which the next line frees; after a
  // full Flush head_ is null and FreeNode ignores it.
  FreeNode(head_);
  FreeNode(end_);
}

kwSkipList::Node* kwSkipList::MakeNode(int32_t entries) {
  Node* node = static_cast<Node*>(PoolAlloc(sizeof(Node), 0, PoolGlobals().utilPool));
  if (!node) return nullptr;
  node->forward = static_cast<Node**>(PoolNew(sizeof(Node*) * static_cast<size_t>(entries)));
  if (!node->forward) {
    PoolFree(node);
    return nullptr;
  }
  node->object = nullptr;
  node->owned = 0;
  for (int32_t i = 0; i < entries; ++i) node->forward[i] = nullptr;
  return node;
}

void kwSkipList::FreeNode(Node* node) {
  if (!node) return;
  // The object goes only when owned is set; Detach and Flush set it afresh just before calling, so
  // the mode at removal counts, not the one at Add.
  if (node->owned && node->object) delete node->object;
  PoolFree(node->forward);
  PoolFree(node);
}

void kwSkipList::Reset() {
  // Without an end node the list takes nothing.
  if (!end_) return;
  if (!head_) head_ = MakeNode(maxLevel_ == 0 ? kSkipForwardMax : maxLevel_ + 1);
  if (!head_) return;
  // Flush leaves listLevel_ as it was, so a later search may start above level 0; every level up
  // to the maximum must therefore lead to the end node.
  for (int32_t i = 0; i <= maxLevel_; ++i) head_->forward[i] = end_;
  SkipListGlobals().skipRandom.Seed(static_cast<uint32_t>(RecognizerNow()));
}

bool kwSkipList::Before(const kwSortable& held, const kwSortable& object) const {
  // In insertion order every held object comes before the new one, so the search runs to the tail
  // and Add appends.
  if (!ordered_) return true;
  return held.GetClassId() == object.GetClassId() && held.IsLessThan(object);
}

void kwSkipList::Search(const kwSortable& object, Node** update) const {
  SkipSearchPath(head_, end_, listLevel_, object,
                 [this](const kwSortable& held, const kwSortable& o) { return Before(held, o); }, update);
}

kwSkipList::Node* kwSkipList::Locate(const kwSortable& object, Node** update) const {
  if (!head_) return nullptr;
  Node* node = nullptr;
  if (ordered_) {
    Search(object, update);
    Node* c = update[0]->forward[0];
    // The search stops at the first object not before this one, so only that candidate is
    // compared; an equal object further on is not seen.
    if (c != end_ && c->object->IsEqual(object)) node = c;
  } else {
    // In insertion order only a walk finds the object.
    for (Node* c = head_->forward[0]; c != end_; c = c->forward[0])
      if (c->object->IsEqual(object)) {
        node = c;
        break;
      }
    // The path is filled only when the node is found. On levels above the node's own the walk
    // stops at the end node, which is where unlinking breaks off.
    if (node)
      for (int32_t i = listLevel_; i >= 0; --i) {
        Node* x = head_;
        while (x->forward[i] != end_ && x->forward[i] != node) x = x->forward[i];
        update[i] = x;
      }
  }
  return node;
}

bool kwSkipList::Add(kwSortable& object) {
  if (!head_) return false;
  Node* update[kSkipForwardMax];
  Search(object, update);
  Node* candidate = update[0]->forward[0];
  // An unordered list has the end node as candidate here, so it accepts equal objects.
  if (candidate != end_ && candidate->object->IsEqual(object)) return false;
  // A list at level 0 with maximum 10 that draws 3 gives the node level 1, as the list rises one
  // level at a time.
  int32_t level = SkipNodeLevel(SkipListGlobals().skipRandom.DrawLevel(), maxLevel_, listLevel_);
  Node* node = MakeNode(level == 0 ? kSkipForwardMax : level + 1);
  if (!node) return false;
  ++count_;
  node->object = &object;
  node->owned = deleteMode_ == kDeleteModeOwn ? 1 : 0;
  SkipLinkNode(node, level, head_, update, &listLevel_);
  return true;
}

bool kwSkipList::Detach(const kwSortable& object) {
  Node* update[kSkipForwardMax];
  Node* node = Locate(object, update);
  if (!node) return false;
  SkipUnlinkNode(node, update, listLevel_);
  node->owned = deleteMode_ == kDeleteModeOwn ? 1 : 0;
  // The object passed in may be the held one, so it is not used after this.
  FreeNode(node);
  --count_;
  SkipDropEmptyLevels(head_, end_, &listLevel_);
  return true;
}

kwSortable* kwSkipList::Find(const kwSortable& object) const {
  Node* update[kSkipForwardMax];
  Node* node = Locate(object, update);
  return node ? node->object : nullptr;
}

kwSortable* kwSkipList::ItemAt(int32_t position) const {
  if (position < 0 || !head_) return nullptr;
  Node* x = head_->forward[0];
  for (int32_t i = 0; i < position; ++i) {
    if (x == end_) return nullptr;
    x = x->forward[0];
  }
  return x == end_ ? nullptr : x->object;
}

void kwSkipList::Flush(int32_t deleteType) {
  // An empty list keeps its head and can take objects without Reset.
  if (count_ == 0 || !head_) return;
  bool destroy = deleteType == kDeleteTypeAlways || (deleteType == kDeleteTypeByMode && deleteMode_ == kDeleteModeOwn);
  // The walk starts at the head, whose object is null, so setting owned on it destroys nothing.
  Node* x = head_;
  while (x && x != end_) {
    Node* next = x->forward[0];
    x->owned = destroy ? 1 : 0;
    FreeNode(x);
    x = next;
  }
  head_ = nullptr;
  count_ = 0;
}

int32_t kwSkipList::CountAtLevel(int32_t level) const {
  if (!head_ || level < 0 || level > maxLevel_) return 0;
  int32_t n = 0;
  for (Node* x = head_->forward[level]; x && x != end_; x = x->forward[level]) ++n;
  return n;
}

// Adds to both totals without clearing them, so the caller sets their start values. Held objects
// count only towards heapSize.
void kwSkipList::MemoryUsage(int32_t* size, int32_t* heapSize) const {
  auto node = [&](const Node* x) {
    *size += static_cast<int32_t>(sizeof(Node));
    *heapSize += static_cast<int32_t>(PoolBlockSize(x) + PoolBlockSize(x->forward));
  };
  if (end_) node(end_);
  if (!head_) return;
  node(head_);
  for (Node* x = head_->forward[0]; x != end_; x = x->forward[0]) {
    node(x);
    *heapSize += static_cast<int32_t>(PoolBlockSize(x->object));
  }
}

static kwObject& OrNull(kwSortable* s) { return s ? static_cast<kwObject&>(*s) : NullObject; }

kwObject& kwSkipListIterator::Current() const { return OrNull(current_->object); }

// Steps first and returns the object arrived at, while Next returns the current one and then
// steps. The end node's object is null, so both give NullObject there.
kwObject& kwSkipListIterator::Advance() {
  if (current_ != list_.EndNode()) current_ = current_->forward[0];
  return OrNull(current_->object);
}

kwObject& kwSkipListIterator::Next() { return OrNull(NextItem()); }

kwSortable* kwSkipListIterator::NextItem() {
  kwSortable* s = current_->object;
  if (current_ != list_.EndNode()) current_ = current_->forward[0];
  return s;
}
