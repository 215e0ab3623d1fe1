// Small doubly linked lists whose nodes carry a key, a name and a data
// pointer: the keyed list, the named list (names in the node, data owned),
// the cache list (sorted, unique or bounded) and the file list with its
// block chains. All share one header layout and one set of link operations.
#pragma once
#include <cstddef>
#include <cstdint>

// Header shared by every list: tail, head, cursor (the last node a
// continuing search found) and the count.
template <class Node>
struct kwListHeader {
  Node* tail = nullptr;
  Node* head = nullptr;
  Node* cursor = nullptr;
  int16_t count = 0;

  void Clear() {
    tail = head = cursor = nullptr;
    count = 0;
  }
  // Links node after the given one, at the head when none is given.
  void LinkAfter(Node* node, Node* after) {
    if (!after) {
      node->prev_ = nullptr;
      node->next_ = head;
      if (head) head->prev_ = node;
      head = node;
      if (!tail) tail = node;
    } else {
      node->prev_ = after;
      node->next_ = after->next_;
      if (after->next_) after->next_->prev_ = node;
      after->next_ = node;
      if (tail == after) tail = node;
    }
    ++count;
  }
  // Links node before the given one, at the tail when none is given.
  void LinkBefore(Node* node, Node* before) {
    if (!before) {
      LinkAfter(node, tail);
      return;
    }
    LinkAfter(node, before->prev_);
  }
  void Unlink(Node* node) {
    if (node->prev_) node->prev_->next_ = node->next_; else head = node->next_;
    if (node->next_) node->next_->prev_ = node->prev_; else tail = node->prev_;
    if (cursor == node) cursor = nullptr;
    node->next_ = node->prev_ = nullptr;
    --count;
  }
};

// ---- keyed list -------------------------------------------------------------

class kwKeyedNode {
 public:
  // Node from the general heap; the name is copied (none gives the empty text).
  static kwKeyedNode* Make(intptr_t key, const char* name, void* data);
  static void Delete(kwKeyedNode* node);
  intptr_t GetKey() const { return key_; }
  void SetKey(intptr_t key) { key_ = key; }
  const char* GetName() const { return name_; }
  // Replaces the owned copy; false when no memory (the old name stays).
  bool SetName(const char* name);
  void* GetData() const { return data_; }
  void SetData(void* data) { data_ = data; }
  kwKeyedNode* GetNext() const { return next_; }
  kwKeyedNode* GetPrev() const { return prev_; }

 private:
  kwKeyedNode() = default;
  kwKeyedNode* next_ = nullptr;
  kwKeyedNode* prev_ = nullptr;
  intptr_t key_ = 0;
  char* name_ = nullptr;
  void* data_ = nullptr;
  friend struct kwListHeader<kwKeyedNode>;
};

class kwKeyedList {
 public:
  int16_t GetCount() const { return h_.count; }
  kwKeyedNode* GetHead() const { return h_.head; }
  kwKeyedNode* GetTail() const { return h_.tail; }
  // After the given node, at the head when none; false for no node.
  bool InsertAfter(kwKeyedNode* node, kwKeyedNode* after);
  // A new node at the head; false and ConstructionStatus 9011 when no memory.
  bool AddHead(intptr_t key, const char* name, void* data);
  bool Prepend(intptr_t key, const char* name, void* data) { return AddHead(key, name, data); }
  void AddHeadNode(kwKeyedNode* node);
  void AddTailNode(kwKeyedNode* node);
  // Before the first node that sorts after it (by key, or by name as
  // unsigned bytes); an equal key or name refuses the node.
  bool InsertSortedNode(kwKeyedNode* node, bool byName);
  bool AddSorted(intptr_t key, const char* name, void* data);
  void Remove(kwKeyedNode* node, bool deleteIt);
  void RemoveAll();
  // Deletes the nodes and their names, leaving the header as it is.
  void FreeAll();
  kwKeyedNode* FindByKey(intptr_t key);
  // Ignores case (A to Z match a to z).
  kwKeyedNode* FindByName(const char* name);

 private:
  kwListHeader<kwKeyedNode> h_;
};

// ---- named list -------------------------------------------------------------

constexpr int32_t kNamedNodeNameChars = 52;

class kwNamedNode {
 public:
  // A node from the "ui" pool; null when no memory.
  static kwNamedNode* Make(int32_t id, const char* name, void* data);
  // Fills the node (the name cut to 51 characters); no links.
  void Init(int32_t id, const char* name, void* data);
  int32_t GetId() const { return id_; }
  const char* GetName() const { return name_; }
  void* GetObject() const { return data_; }
  kwNamedNode* GetNext() const { return next_; }
  kwNamedNode* GetPrev() const { return prev_; }

 private:
  kwNamedNode* next_ = nullptr;
  kwNamedNode* prev_ = nullptr;
  int32_t id_ = 0;
  char name_[kNamedNodeNameChars] = {};
  void* data_ = nullptr;
  friend struct kwListHeader<kwNamedNode>;
};

class kwNamedList {
 public:
  void Init() { h_.Clear(); }
  int16_t GetCount() const { return h_.count; }
  kwNamedNode* GetHead() const { return h_.head; }
  kwNamedNode* GetTail() const { return h_.tail; }
  bool InsertAfter(kwNamedNode* node, kwNamedNode* after);
  // New node at the head; false when out of memory.
  bool Add(int32_t id, const char* name, void* data);
  // With the flag the data block (a pool block) and the node are freed.
  void Remove(kwNamedNode* node, bool deleteIt);
  void RemoveAll();
  kwNamedNode* FindById(int32_t id);
  // Ascending key order, or ascending name order ignoring case; an equal
  // key or name is refused.
  bool InsertSorted(kwNamedNode* node, bool byName);
  bool InsertByName(kwNamedNode* node);
  kwNamedNode* FindByName(const char* name);

 private:
  kwListHeader<kwNamedNode> h_;
};

// ---- cache list -------------------------------------------------------------

constexpr int16_t kCacheByName = 1;
constexpr int16_t kCacheByKey = 2;
constexpr int16_t kCacheMru = 4;
constexpr int16_t kCacheMru2 = 8;
constexpr int16_t kCacheDuplicates = 16;

class kwCacheNode {
 public:
  // A node from the general heap; null when no memory.
  static kwCacheNode* Make(int32_t key, const char* name, void* data);
  virtual ~kwCacheNode();
  static void operator delete(void* block) noexcept;
  int32_t GetKey() const { return key_; }
  const char* GetName() const { return name_; }
  void* GetData() const { return data_; }
  kwCacheNode* GetNext() const { return next_; }
  kwCacheNode* GetPrev() const { return prev_; }

 private:
  kwCacheNode() = default;
  kwCacheNode* next_ = nullptr;
  kwCacheNode* prev_ = nullptr;
  int32_t key_ = 0;
  char* name_ = nullptr;
  void* data_ = nullptr;
  friend struct kwListHeader<kwCacheNode>;
};

class kwCacheList {
 public:
  void Init(int16_t flags, int32_t capacity);
  int16_t GetCount() const { return h_.count; }
  kwCacheNode* GetHead() const { return h_.head; }
  kwCacheNode* GetTail() const { return h_.tail; }
  // A refused node is deleted; false then.
  bool Add(int32_t key, const char* name, void* data);
  bool InsertSorted(kwCacheNode* node);
  bool InsertNode(kwCacheNode* node, kwCacheNode* position);
  // Continues after the cursor; the found node becomes the cursor.
  kwCacheNode* Find(int32_t key, const char* name, bool byName);
  kwCacheNode* Lookup(int32_t key);
  void Unlink(kwCacheNode* node);
  void Remove(kwCacheNode* node, bool deleteIt);
  void RemoveAll();

 private:
  bool Mru() const { return !(flags_ & (kCacheByName | kCacheByKey)) && (flags_ & (kCacheMru | kCacheMru2)); }
  kwListHeader<kwCacheNode> h_;
  int32_t capacity_ = -1;
  int16_t flags_ = 0;
};

// ---- file list --------------------------------------------------------------

// A singly linked chain of blocks; each block begins with the link to the next.
struct kwBlockChain {
  void* first = nullptr;
  // Frees every block (pool blocks) of the chain.
  void FreeAll();
};

class kwFileNode {
 public:
  virtual ~kwFileNode() = default;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  kwFileNode* GetNext() const { return next_; }
  kwFileNode* GetPrev() const { return prev_; }
  kwBlockChain blocks;

 private:
  kwFileNode* next_ = nullptr;
  kwFileNode* prev_ = nullptr;
  friend struct kwListHeader<kwFileNode>;
};

class kwFileList {
 public:
  void Init() { h_.Clear(); }
  int16_t GetCount() const { return h_.count; }
  kwFileNode* GetHead() const { return h_.head; }
  void AddTail(kwFileNode* node) { h_.LinkAfter(node, h_.tail); }
  // Unlinks; with the flag frees the node's block chain and deletes the node.
  void Remove(kwFileNode* node, bool deleteIt);
  void RemoveAll();

 private:
  kwListHeader<kwFileNode> h_;
};
