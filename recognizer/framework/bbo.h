// Blackboard objects: the base kwBBO of everything the recognizer knows about
// a page, with its children, its table of results, the BBO types, NullBBO,
// and the per-type valid flags of the blackboard.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/array.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/statcounter.h"

class kwKSTableEntry;
struct kwBBOMemStats;

enum BBOType : int32_t {
  BBO_NONE = 0,
  BBO_PAGE = 1,
  BBO_UNKNOWN_REGION = 2,
  BBO_TEXT_REGION = 3,
  BBO_IMAGE_REGION = 4,
  BBO_GRAPHIC_REGION = 5,
  BBO_TEXT_LINE = 6,
  BBO_WORD = 7,
  BBO_CHAR = 8,
  BBO_BLOB = 9,
  BBO_GRAPHIC_LINE = 10,
  BBO_GRAPHIC_BLOCK = 11,
  BBO_NOISE = 12,
  BBO_COLOR_ZONE = 13,
};
constexpr int32_t kBBOTypeCount = 14;
// A child-list level with this bit makes no list.
constexpr int32_t kNoChildList = 0x8000;

struct IdName {
  int32_t id;
  const char* name;
};
// The BBO types by id, ended by id 0xFFFF and no name.
extern const IdName kBBOTypeNames[];

// Flags of a BBO.
constexpr uint8_t kBBOResort = 0x02;
constexpr uint8_t kBBOEntryAdded = 0x04;
// Entries a KS table holds at most.
constexpr int32_t kKSTableMax = 49;

class kwBBO : public kwSortable {
 public:
  kwBBO(int32_t type, const kwRect& position, int32_t listLevel = 0, bool noList = false);
  ~kwBBO() override;
  uint32_t GetClassId() const override { return kClassBBO; }
  const char* GetClassName() const override { return "BBO_CLASS"; }
  uint32_t GetHash() const override { return 1; }
  // The same serial.
  bool IsEqual(const kwObject& other) const override;
  void PrintOn(std::ostream& out) const override;
  // Top, left, bottom, right, then the smaller serial.
  bool IsLessThan(const kwObject& other) const override;
  virtual kwKSTableEntry* GetKSEntry(int32_t index);
  virtual kwKSTableEntry* FirstKSEntry() { return GetKSEntry(0); }
  // Takes the entry into the table (or deletes it when it is not better than
  // the worst of a full table): -100. 9011 when the table cannot take it; the
  // caller keeps the entry then.
  virtual Status AddKSEntry(kwKSTableEntry* entry);
  virtual bool IsSolved() const { return false; }
  virtual bool HasResult() const;
  virtual void FlushKSTable(int32_t deleteType);
  virtual Status Validate(int32_t) { return kStatusOk; }
  virtual void PrintDetails(std::ostream&) const {}
  // The memory record of the object's class (the base record for kwBBO).
  virtual kwBBOMemStats* GetMemStats() const;
  virtual void AccountMemory(bool recurse) const;
  virtual void AccountMemoryOf(bool recurse) const { AccountMemory(recurse); }
  virtual void GetOwnSize(int32_t* size, int32_t* heapSize) const;
  virtual void GetChildListMemory(int32_t* size, int32_t* heapSize) const;
  virtual void GetKSTableMemory(int32_t* size, int32_t* heapSize) const;
  virtual void GetKSEntryMemory(int32_t* size, int32_t* heapSize) const;

  // Makes the child list unless bit 0x8000 is set (low 16 bits: maximum level).
  void CreateChildList(int32_t level);
  const char* GetTypeName() const;
  int32_t GetType() const { return type_; }
  Status SetType(int32_t type) {
    type_ = type;
    return kStatusOk;
  }
  SortedArray* GetKSTable() const { return ksTable_; }
  // The child list, or the shared empty list.
  kwBBOList& GetChildren() const;
  bool HasChildList() const { return children_ != nullptr; }
  kwBBOList* ChildList() const { return children_; }
  int32_t GetFirstEntryValue();
  void DetachAllChildren();
  // A new list (level 10, not owning) of the children in order; the own list is emptied.
  kwBBOList* ResortChildren();
  int32_t CountChildrenOfType(int32_t type) const;
  kwBBO* GetParent() const { return parent_; }
  void SetParent(kwBBO* parent) { parent_ = parent; }
  int32_t GetSerial() const { return serial_; }
  const kwRect& Position() const { return position_; }
  kwRect& Position() { return position_; }
  uint8_t Flags() const { return flags_; }
  void SetFlags(uint8_t flags) { flags_ = flags; }

 protected:
  struct NullTag {};
  explicit kwBBO(NullTag);

 private:
  kwBBOList* children_ = nullptr;
  SortedArray* ksTable_ = nullptr;
  kwRect position_;
  kwBBO* parent_ = nullptr;
  int32_t serial_ = 0;
  int32_t type_;
  uint8_t flags_ = 0;

  friend kwBBO& NullBBORef();
};

kwBBO& NullBBORef();
#define NullBBO (NullBBORef())
// The list that objects without children answer.
kwBBOList& EmptyBBOList();
kwBBO* FindAncestorOfType(const kwBBO* bbo, int32_t type);

// The name of an id, or null; the id of a name, or -1.
const char* FindNameById(const IdName* table, int32_t id);
int32_t FindIdByName(const IdName* table, const char* name);

// The memory report of the BBO classes.
struct kwBBOMemStats {
  kwStatCounter total, components, ksTables, ksEntries;
  kwBBOMemStats();
  void Reset();
  // Resets the record and, with a parent, adds the four counters into it.
  void Collect(kwBBOMemStats* parent);
  void PrintOn(std::ostream& out) const;
};

struct BBOState {
  int32_t serial = 0;
  bool validMade = false;
  int32_t valid[kBBOTypeCount] = {};
  kwBBOMemStats memory;
};
BBOState& BBOGlobals();
// Frees the valid flags and restarts the serials (the blackboard's Clear).
void ResetBBOCounters();
void ResetBBOState();
void MarkTypeStale(int32_t type);
int32_t TypeValidFlag(int32_t type);
void SetTypeValid(int32_t type);
// "BBO Memory" with total, components, ksTables and ksEntries.
void PrintBBOMemory(std::ostream& out);
void ResetBBOMemory();
