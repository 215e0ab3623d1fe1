// The one blackboard: the page BBOs, one list per BBO type rebuilt on demand,
// the shared resources, and the only place where BBOs are attached, moved and
// removed. Also the bullet character maps of the output.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/bbo.h"

class kwSpeller;

constexpr int32_t kResourceCount = 20;
constexpr int32_t kTypeListCount = 30;

// A resource that knowledge sources share, owned by the blackboard.
class kwBBResource {
 public:
  explicit kwBBResource(int16_t id) : id_(id) {}
  virtual ~kwBBResource() = default;
  // At the start of each document.
  virtual Status StartDoc() { return kStatusOk; }
  int16_t GetId() const { return id_; }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  int16_t id_;
};

class kwBlackboard : public kwObject {
 public:
  kwBlackboard() = default;
  ~kwBlackboard() override;
  uint32_t GetClassId() const override { return kClassBlackboard; }
  const char* GetClassName() const override { return "BB_CLASS"; }
  uint32_t GetHash() const override { return 0; }
  bool IsEqual(const kwObject&) const override { return true; }
  void PrintOn(std::ostream& out) const override;

  // The set-up, again after every Clear: the root list and its iterator; 9011.
  Status Setup();
  // Every type list and iterator, the root list with every page, the serials, the valid flags.
  void Clear();
  void DeleteResources();
  kwBBOList* GetRootList() const { return rootList_; }
  kwBBOListIterator* GetRootIterator();
  // Every BBO of the type (0 to 13), page, region, line order; the blackboard
  // owns it and deletes it at the next call for the type. Null for another
  // type or out of memory.
  kwBBOListIterator* GetTypeIterator(int32_t type);
  // False when the object cannot be attached (no root list or child list, or no node).
  bool AddRoot(kwBBO* page);
  bool AddChild(kwBBO* child, kwBBO* parent);
  bool AddChildren(kwBBOList& list, kwBBO* parent);
  Status DeleteChild(kwBBO* child, kwBBO* parent);
  Status DeleteChildren(kwBBOList& list, kwBBO* parent);
  Status RemoveChild(kwBBO* child, kwBBO* parent);
  Status RemoveChildren(kwBBOList& list, kwBBO* parent);
  // 9019 when the child is not under from or the same parent is given twice;
  // 9011 when the new list cannot take it (the child stays where it was).
  Status MoveChild(kwBBO* child, kwBBO* from, kwBBO* to);
  Status MoveChildren(kwBBOList& list, kwBBO* from, kwBBO* to);
  // Stores it under its id; 9019 when the slot is taken or the id is not 0 to 19.
  Status RegisterResource(kwBBResource* resource);
  kwBBResource* GetResource(int32_t id) const;
  Status StartDocResources();
  // A new speller from the blackboard pool, opened for the job's language
  // (the one there closed first): its status, 9011. Closing deletes it.
  Status OpenSpeller();
  void CloseSpeller();
  kwSpeller* GetSpeller() const { return static_cast<kwSpeller*>(speller_); }
  // The speller's answers; "no" when there is no speller. An alternate's
  // text stays valid until the next request.
  bool IsWordSpelled(const char* word);
  bool CheckWord(const char* word);
  bool GetFirstAlternate(int32_t mode, const char* word, const char** out);
  bool GetNextAlternate(const char* word, const char** out);
  int16_t GetStatus() const { return status_; }
  void SetStatus(int16_t s) { status_ = s; }
  // Times a type list was rebuilt (the test of GetTypeIterator's reuse).
  int32_t TypeListBuilds(int32_t type) const { return type >= 0 && type < kTypeListCount ? builds_[type] : 0; }

 private:
  void Collect(kwBBOList& list, const kwBBO& parent, int32_t type);
  Status Unlink(kwBBO* child, kwBBO* parent, int32_t mode);

  kwBBOList* rootList_ = nullptr;
  kwBBOListIterator* rootIterator_ = nullptr;
  kwBBOList* typeLists_[kTypeListCount] = {};
  kwBBOListIterator* typeIterators_[kTypeListCount] = {};
  int16_t status_ = kStatusOk;
  kwBBResource* resources_[kResourceCount] = {};
  void* speller_ = nullptr;
  int32_t builds_[kTypeListCount] = {};
};

kwBlackboard& TheBlackboard();
// Clears the blackboard and deletes its resources.
void ResetBlackboardState();

bool IsBulletCode(int32_t code);
int32_t MapBulletToWingdings(int32_t code);
const char* MapWingdingsToAscii(int32_t glyph);
