/*
 * Builds, orders, searches and frees the nodes of four kinds of list, leaving the pointer work to
 * their shared header. A Make call allocates and fills a node, an insert links it, and Remove
 * unlinks it before any freeing, so RemoveAll can keep taking the head. An insert that returns
 * false leaves the node with its caller, while an Add that is refused deletes the node it built.
 * Keyed and named searches only reset the cursor; the cache list's Find resumes from it. The lists
 * have no destructors, so their owner must empty them.
 */
#include "recognizer/framework/keyedlist.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"

namespace {

// An owned copy from the general heap; the empty text for none.
char* CopyName(const char* name) {
  if (!name) name = "";
  size_t n = std::strlen(name);
  char* copy = static_cast<char*>(PoolNew(n + 1));
  if (copy) std::memcpy(copy, name, n + 1);
  return copy;
}

int CompareBytes(const char* a, const char* b) {
  return std::strcmp(a ? a : "", b ? b : "");  // strcmp compares as unsigned char
}

// Case-insensitive comparison that folds only A to Z.
int CompareNoCase(const char* a, const char* b) {
  auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  while (*x && fold(*x) == fold(*y)) ++x, ++y;
  // The loop ends at the first difference or at the end of the left text. "TIFF" against "tif"
  // stops at the fourth byte and gives 'f' - 0 = 102; equal texts give 0 - 0.
  return fold(*x) - fold(*y);
}

}  // namespace

// ---- keyed list -------------------------------------------------------------

kwKeyedNode* kwKeyedNode::Make(intptr_t key, const char* name, void* data) {
  void* block = PoolNew(sizeof(kwKeyedNode));
  if (!block) return nullptr;
  kwKeyedNode* node = new (block) kwKeyedNode;
  node->name_ = CopyName(name);
  if (!node->name_) {
    PoolFree(block);
    return nullptr;
  }
  node->key_ = key;
  node->data_ = data;
  return node;
}

void kwKeyedNode::Delete(kwKeyedNode* node) {
  if (!node) return;
  // The name pointer lives in the node, so it goes first. The data pointer is left alone: it stays
  // the caller's.
  PoolFree(node->name_);
  PoolFree(node);
}

bool kwKeyedNode::SetName(const char* name) {
  // Copying before freeing keeps the old name on failure and lets the argument point into the
  // current one.
  char* copy = CopyName(name);
  if (!copy) return false;
  PoolFree(name_);
  name_ = copy;
  return true;
}

bool kwKeyedList::InsertAfter(kwKeyedNode* node, kwKeyedNode* after) {
  if (!node) return false;
  h_.LinkAfter(node, after);
  return true;
}

bool kwKeyedList::AddHead(intptr_t key, const char* name, void* data) {
  kwKeyedNode* node = kwKeyedNode::Make(key, name, data);
  if (!node) {
    ConstructionStatus() = kStatusNoMemory;
    return false;
  }
  h_.LinkAfter(node, nullptr);
  return true;
}

void kwKeyedList::AddHeadNode(kwKeyedNode* node) {
  if (node) h_.LinkAfter(node, nullptr);
}

void kwKeyedList::AddTailNode(kwKeyedNode* node) {
  if (node) h_.LinkAfter(node, h_.tail);
}

// Relies on the list already being in the same order: the scan stops at the first larger node and
// would miss an equal one beyond it. With keys 1 and 3, a new 2 passes 1, stops at 3 and goes
// before it.
bool kwKeyedList::InsertSortedNode(kwKeyedNode* node, bool byName) {
  if (!node) return false;
  kwKeyedNode* at = h_.head;
  for (; at; at = at->GetNext()) {
    int c = byName ? CompareBytes(at->GetName(), node->GetName())
                   : (at->GetKey() > node->GetKey()) - (at->GetKey() < node->GetKey());
    if (c == 0) return false;
    if (c > 0) break;
  }
  h_.LinkBefore(node, at);
  return true;
}

bool kwKeyedList::AddSorted(intptr_t key, const char* name, void* data) {
  kwKeyedNode* node = kwKeyedNode::Make(key, name, data);
  if (!node) {
    ConstructionStatus() = kStatusNoMemory;
    return false;
  }
  if (!InsertSortedNode(node, true)) {
    kwKeyedNode::Delete(node);
    return false;
  }
  return true;
}

void kwKeyedList::Remove(kwKeyedNode* node, bool deleteIt) {
  if (!node) return;
  h_.Unlink(node);
  if (deleteIt) kwKeyedNode::Delete(node);
}

void kwKeyedList::RemoveAll() {
  while (h_.head) Remove(h_.head, true);
  h_.Clear();
}

void kwKeyedList::FreeAll() {
  for (kwKeyedNode* n = h_.head; n;) {
    kwKeyedNode* next = n->GetNext();
    kwKeyedNode::Delete(n);
    n = next;
  }
}

kwKeyedNode* kwKeyedList::FindByKey(intptr_t key) {
  h_.cursor = nullptr;
  for (kwKeyedNode* n = h_.head; n; n = n->GetNext())
    if (n->GetKey() == key) return n;
  return nullptr;
}

kwKeyedNode* kwKeyedList::FindByName(const char* name) {
  h_.cursor = nullptr;
  for (kwKeyedNode* n = h_.head; n; n = n->GetNext())
    if (CompareNoCase(n->GetName(), name) == 0) return n;
  return nullptr;
}

// ---- named list -------------------------------------------------------------

kwNamedNode* kwNamedNode::Make(int32_t id, const char* name, void* data) {
  void* block = PoolAlloc(sizeof(kwNamedNode), 0, PoolGlobals().ui);
  if (!block) return nullptr;
  kwNamedNode* node = new (block) kwNamedNode;
  node->Init(id, name, data);
  return node;
}

void kwNamedNode::Init(int32_t id, const char* name, void* data) {
  id_ = id;
  data_ = data;
  // Clearing all 52 bytes leaves a terminator in the last one, because strncpy writes none when
  // the name fills its 51.
  std::memset(name_, 0, sizeof name_);
  if (name) std::strncpy(name_, name, kNamedNodeNameChars - 1);
}

bool kwNamedList::InsertAfter(kwNamedNode* node, kwNamedNode* after) {
  if (!node) return false;
  h_.LinkAfter(node, after);
  return true;
}

bool kwNamedList::Add(int32_t id, const char* name, void* data) {
  kwNamedNode* node = kwNamedNode::Make(id, name, data);
  if (!node) return false;
  h_.LinkAfter(node, nullptr);
  return true;
}

void kwNamedList::Remove(kwNamedNode* node, bool deleteIt) {
  if (!node) return;
  h_.Unlink(node);
  if (deleteIt) {
    // The data pointer is read from the node, so it is freed first. A data block must hang on one
    // node only.
    PoolFree(node->GetObject());
    PoolFree(node);
  }
}

void kwNamedList::RemoveAll() {
  while (h_.head) Remove(h_.head, true);
  h_.Clear();
}

kwNamedNode* kwNamedList::FindById(int32_t id) {
  h_.cursor = nullptr;
  for (kwNamedNode* n = h_.head; n; n = n->GetNext())
    if (n->GetId() == id) return n;
  return nullptr;
}

bool kwNamedList::InsertSorted(kwNamedNode* node, bool byName) {
  if (!node) return false;
  kwNamedNode* at = h_.head;
  for (; at; at = at->GetNext()) {
    int c = byName ? CompareNoCase(at->GetName(), node->GetName())
                   : (at->GetId() > node->GetId()) - (at->GetId() < node->GetId());
    if (c == 0) return false;
    if (c > 0) break;
  }
  h_.LinkBefore(node, at);
  return true;
}

bool kwNamedList::InsertByName(kwNamedNode* node) { return node && InsertSorted(node, true); }

kwNamedNode* kwNamedList::FindByName(const char* name) {
  h_.cursor = nullptr;
  for (kwNamedNode* n = h_.head; n; n = n->GetNext())
    if (CompareNoCase(n->GetName(), name) == 0) return n;
  return nullptr;
}

// ---- cache list -------------------------------------------------------------

kwCacheNode* kwCacheNode::Make(int32_t key, const char* name, void* data) {
  void* block = PoolNew(sizeof(kwCacheNode));
  if (!block) return nullptr;
  kwCacheNode* node = new (block) kwCacheNode;
  node->name_ = CopyName(name);
  if (!node->name_) {
    delete node;
    return nullptr;
  }
  node->key_ = key;
  node->data_ = data;
  return node;
}

kwCacheNode::~kwCacheNode() { PoolFree(name_); }

void kwCacheNode::operator delete(void* block) noexcept { PoolFree(block); }

void kwCacheList::Init(int16_t flags, int32_t capacity) {
  // Only forgets the links and frees nothing, so empty a used list with RemoveAll first.
  h_.Clear();
  flags_ = flags;
  // -1 means no limit; lists sorted by name or key ignore the value.
  capacity_ = capacity;
}

bool kwCacheList::Add(int32_t key, const char* name, void* data) {
  kwCacheNode* node = kwCacheNode::Make(key, name, data);
  if (!node) return false;
  if (!InsertSorted(node)) {
    delete node;
    return false;
  }
  return true;
}

bool kwCacheList::InsertSorted(kwCacheNode* node) {
  if (!node) return false;
  if (!(flags_ & (kCacheByName | kCacheByKey))) return InsertNode(node, h_.tail);
  bool byName = flags_ & kCacheByName;
  kwCacheNode* after = nullptr;
  for (kwCacheNode* at = h_.head; at; at = at->GetNext()) {
    int c = byName ? CompareBytes(at->GetName(), node->GetName())
                   : (at->GetKey() > node->GetKey()) - (at->GetKey() < node->GetKey());
    // With duplicates allowed the scan runs past equals, so a new 3 in 1, 3, 3 lands after the
    // last 3 and equal nodes keep their order of arrival.
    if (c == 0 && !(flags_ & kCacheDuplicates)) return false;
    if (c > 0) break;
    after = at;
  }
  return InsertNode(node, after);
}

// Scans for duplicates itself because callers may come here directly with a position of their own,
// which is not checked against the sort order. Every refusal comes before the eviction, so false
// leaves the list unchanged.
bool kwCacheList::InsertNode(kwCacheNode* node, kwCacheNode* position) {
  if (!node) return false;
  bool dup = flags_ & kCacheDuplicates;
  if (flags_ & kCacheByName) {
    if (node->GetName()[0] && !dup)
      for (kwCacheNode* n = h_.head; n; n = n->GetNext())
        if (CompareBytes(n->GetName(), node->GetName()) == 0) return false;
  } else if (flags_ & kCacheByKey) {
    if (!dup)
      for (kwCacheNode* n = h_.head; n; n = n->GetNext())
        if (n->GetKey() == node->GetKey()) return false;
  } else if (capacity_ != -1 && h_.count >= capacity_) {
    // A full list makes room only in recent-use mode, by dropping its tail. With capacity 0 there
    // is no tail to drop, so every node is refused.
    if (!(flags_ & (kCacheMru | kCacheMru2)) || !h_.tail) return false;
    kwCacheNode* old = h_.tail;
    if (position == old) position = old->GetPrev();
    Remove(old, true);
  }
  // New nodes enter recent-use lists at the head whatever position was asked, so the tail stays
  // the oldest: capacity 2 with adds 1, 2, 3 ends as 3, 2.
  if (Mru()) position = nullptr;
  h_.LinkAfter(node, position);
  return true;
}

kwCacheNode* kwCacheList::Find(int32_t key, const char* name, bool byName) {
  // Resumes after the last hit, so switching to another key or name here would skip the earlier
  // nodes. A miss clears the cursor, and the next call starts at the head.
  kwCacheNode* n = h_.cursor ? h_.cursor->GetNext() : h_.head;
  for (; n; n = n->GetNext()) {
    if (byName) {
      int c = CompareBytes(n->GetName(), name);
      if (c == 0) break;
      if ((flags_ & kCacheByName) && c > 0) {
        n = nullptr;
        break;
      }
    } else {
      if (n->GetKey() == key) break;
      if ((flags_ & kCacheByKey) && n->GetKey() > key) {
        n = nullptr;
        break;
      }
    }
  }
  h_.cursor = n;
  return n;
}

kwCacheNode* kwCacheList::Lookup(int32_t key) {
  h_.cursor = nullptr;
  kwCacheNode* n = Find(key, nullptr, false);
  if (n && Mru() && n != h_.head) {
    // Moving the hit to the head marks it as last used. Unlink also clears the cursor, so a later
    // Find starts over.
    h_.Unlink(n);
    h_.LinkAfter(n, nullptr);
  }
  return n;
}

void kwCacheList::Unlink(kwCacheNode* node) {
  if (node) h_.Unlink(node);
}

void kwCacheList::Remove(kwCacheNode* node, bool deleteIt) {
  if (!node) return;
  h_.Unlink(node);
  if (deleteIt) delete node;
}

void kwCacheList::RemoveAll() {
  while (h_.head) Remove(h_.head, true);
  h_.Clear();
}

// ---- file list --------------------------------------------------------------

void kwBlockChain::FreeAll() {
  while (first) {
    // The link lies inside the block, so it is read before the block is freed. The chain ends
    // empty, and a second call does nothing.
    void* next = *static_cast<void**>(first);
    PoolFree(first);
    first = next;
  }
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor. Derived nodes arrive with their own size.
void* kwFileNode::operator new(size_t size) noexcept { return PoolNew(size); }
void kwFileNode::operator delete(void* block) noexcept { PoolFree(block); }

void kwFileList::Remove(kwFileNode* node, bool deleteIt) {
  if (!node) return;
  h_.Unlink(node);
  if (deleteIt) {
    // The node's destructor does not free the chain, so it goes here, while the node still holds
    // it.
    node->blocks.FreeAll();
    delete node;
  }
}

void kwFileList::RemoveAll() {
  while (h_.head) Remove(h_.head, true);
  h_.Clear();
}
