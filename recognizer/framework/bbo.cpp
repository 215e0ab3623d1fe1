/*
 * Implements kwBBO, a typed rectangle node that owns a list of child nodes and a table of
 * kwKSTableEntry results, along with name lookup and memory counters. A process-wide state holds
 * the serial counter, a valid flag per type and the memory sums. Creating a child list and
 * detaching or re-sorting children mark the types concerned stale, and SetTypeValid sets a flag
 * again. The child list is made in the constructor unless refused, the result table only when the
 * first entry is added.
 */
#include "recognizer/framework/bbo.h"

#include <cstdlib>
#include <cstring>

#include "recognizer/framework/ksentry.h"

// A null name ends the table, not the id, so new rows must go before the last one.
const IdName kBBOTypeNames[] = {
    {0, "No BBO name"},   {1, "PAGE"},           {13, "COLOR_ZONE"},   {2, "UNKNOWN_REGION"},
    {3, "TEXT_REGION"},   {4, "IMAGE_REGION"},   {5, "GRAPHIC_REGION"}, {6, "TEXT_LINE"},
    {7, "WORD"},          {8, "CHAR"},           {9, "BLOB"},          {10, "GRAPHIC_LINE"},
    {11, "GRAPHIC_BLOCK"}, {12, "NOISE"},        {0xFFFF, nullptr}};

// Only the low 16 bits are compared: 65537 finds the name of 1.
const char* FindNameById(const IdName* table, int32_t id) {
  for (const IdName* e = table; e->name; ++e)
    if (static_cast<int16_t>(e->id) == static_cast<int16_t>(id)) return e->name;
  return nullptr;
}

int32_t FindIdByName(const IdName* table, const char* name) {
  if (!name) return -1;
  for (const IdName* e = table; e->name; ++e)
    if (std::strcmp(e->name, name) == 0) return static_cast<int16_t>(e->id);
  return -1;
}

kwBBOMemStats::kwBBOMemStats() {
  components.SetParent(&total);
  ksTables.SetParent(&total);
  ksEntries.SetParent(&total);
}

void kwBBOMemStats::Reset() {
  total.Reset();
  components.Reset();
  ksTables.Reset();
  ksEntries.Reset();
}

// Hands each sum to its counterpart in the parent and then clears this object, so a second call
// does not pass the same amounts on twice. With a null parent the sums are dropped.
void kwBBOMemStats::Collect(kwBBOMemStats* parent) {
  if (parent) {
    parent->total.AddLocal(total.GetSizeSum(), total.GetValueSum());
    parent->components.AddLocal(components.GetSizeSum(), components.GetValueSum());
    parent->ksTables.AddLocal(ksTables.GetSizeSum(), ksTables.GetValueSum());
    parent->ksEntries.AddLocal(ksEntries.GetSizeSum(), ksEntries.GetValueSum());
  }
  Reset();
}

void kwBBOMemStats::PrintOn(std::ostream& out) const {
  kwBBOMemStats& self = const_cast<kwBBOMemStats&>(*this);
  self.total.Dump(out, "total", 1);
  self.components.Dump(out, "components", 1);
  self.ksTables.Dump(out, "ksTables", 1);
  self.ksEntries.Dump(out, "ksEntries", 1);
}

// Built on first use and never destroyed, so it can still be used while other static objects are
// torn down.
BBOState& BBOGlobals() {
  static BBOState* state = ::new (std::malloc(sizeof(BBOState))) BBOState();
  return *state;
}

// The next kwBBO gets serial 1 again. As IsEqual compares serials alone, one that outlives the
// reset can equal a new one.
void ResetBBOCounters() {
  BBOState& g = BBOGlobals();
  g.serial = 0;
  g.validMade = false;
  for (int32_t& v : g.valid) v = 0;
}

void ResetBBOState() {
  ResetBBOCounters();
  BBOGlobals().memory.Reset();
  BBOListMemory& m = BBOListMemoryCounters();
  m.total.Reset();
  m.nodes.Reset();
  m.forward.Reset();
}

void MarkTypeStale(int32_t type) {
  BBOState& g = BBOGlobals();
  if (g.validMade && type >= 0 && type < kBBOTypeCount) g.valid[type] = 0;
}

int32_t TypeValidFlag(int32_t type) {
  BBOState& g = BBOGlobals();
  return g.validMade && type >= 0 && type < kBBOTypeCount ? g.valid[type] : 0;
}

void SetTypeValid(int32_t type) {
  BBOState& g = BBOGlobals();
  if (!g.validMade) {
    g.validMade = true;
    for (int32_t& v : g.valid) v = 0;
  }
  if (type >= 0 && type < kBBOTypeCount) g.valid[type] = 1;
}

kwBBO& NullBBORef() {
  static kwBBO* null = ::new (std::malloc(sizeof(kwBBO))) kwBBO(kwBBO::NullTag{});
  return *null;
}

// Shared by every kwBBO without a child list, so callers of GetChildren must not add to it.
kwBBOList& EmptyBBOList() {
  static kwBBOList* empty = ::new (std::malloc(sizeof(kwBBOList))) kwBBOList(0, true);
  return *empty;
}

kwBBO::kwBBO(NullTag) : type_(BBO_NONE) {}

kwBBO::kwBBO(int32_t type, const kwRect& position, int32_t listLevel, bool noList)
    : position_(position), serial_(++BBOGlobals().serial), type_(type) {
  if (!noList) CreateChildList(listLevel);
}

// The child list is set to own its members, so deleting it destroys the children too.
kwBBO::~kwBBO() {
  delete children_;
  if (ksTable_) delete ksTable_;
}

// level carries two things: the low 16 bits are the list level, and kNoChildList is a flag that
// refuses the list. An existing list is kept, though the type is still marked stale.
void kwBBO::CreateChildList(int32_t level) {
  if (level & kNoChildList) return;
  BBOState& g = BBOGlobals();
  if (!g.validMade) {
    g.validMade = true;
    for (int32_t& v : g.valid) v = 0;
  }
  MarkTypeStale(type_);
  if (children_) return;
  children_ = new (PoolGlobals().lastPool) kwBBOList(level & 0xFFFF);
  if (!children_ || !children_->HasHead()) {
    delete children_;
    children_ = nullptr;
    // Neither the constructor nor this method returns a status, so the failure is left here for
    // the creator to check.
    ConstructionStatus() = kStatusNoMemory;
    return;
  }
  children_->SetDeleteMode(kDeleteModeOwn);
}

const char* kwBBO::GetTypeName() const {
  const char* name = FindNameById(kBBOTypeNames, type_);
  return name ? name : "";
}

kwBBOList& kwBBO::GetChildren() const { return children_ ? *children_ : EmptyBBOList(); }

bool kwBBO::IsEqual(const kwObject& other) const {
  const kwBBO* o = dynamic_cast<const kwBBO*>(&other);
  return o && o->serial_ == serial_;
}

// Orders by top, then left, bottom and right. The serial breaks the tie, so two nodes at the same
// position still have a definite order: of serials 3 and 7 the first is less.
bool kwBBO::IsLessThan(const kwObject& other) const {
  const kwBBO* o = dynamic_cast<const kwBBO*>(&other);
  if (!o) return false;
  const kwRect& a = position_;
  const kwRect& b = o->position_;
  if (a.top != b.top) return a.top < b.top;
  if (a.left != b.left) return a.left < b.left;
  if (a.bottom != b.bottom) return a.bottom < b.bottom;
  if (a.right != b.right) return a.right < b.right;
  return serial_ < o->serial_;
}

bool kwBBO::HasResult() const { return ksTable_ && ksTable_->GetCount() > 0; }

kwKSTableEntry* kwBBO::GetKSEntry(int32_t index) {
  if (!ksTable_ || ksTable_->GetCount() == 0) return nullptr;
  // A pending re-sort is done on the next read. The entries are parked in a temporary array and
  // added again one by one, since Add finds the place. If that array cannot be had, the old order
  // is served and the flag stays for the next call.
  if (flags_ & kBBOResort) {
    int32_t n = ksTable_->GetCount();
    kwObject** held = static_cast<kwObject**>(PoolNew(sizeof(kwObject*) * static_cast<size_t>(n)));
    if (held) {
      int32_t k = 0;
      for (int32_t i = ksTable_->LowerBound(); i <= ksTable_->UpperBound() && k < n; ++i)
        if (!IsNullObject(ksTable_->At(i))) held[k++] = &ksTable_->At(i);
      ksTable_->Flush(kDeleteTypeKeep);
      // The slots stay, so every entry finds its place again.
      for (int32_t i = 0; i < k; ++i) ksTable_->Add(*held[i]);
      PoolFree(held);
      flags_ = static_cast<uint8_t>(flags_ & ~kBBOResort);
    }
  }
  kwObject& o = ksTable_->At(index);
  if (IsNullObject(o)) return nullptr;
  return static_cast<kwKSTableEntry*>(&o);
}

int32_t kwBBO::GetFirstEntryValue() {
  kwKSTableEntry* e = GetKSEntry(0);
  return e ? e->WeightedConfidence() : 0;
}

// On kStatusOk the entry has been taken over and may already be deleted, so the caller must not
// use it again; on kStatusNoMemory it stays with the caller.
Status kwBBO::AddKSEntry(kwKSTableEntry* entry) {
  if (!entry) return kStatusWrongObject;
  if (!ksTable_) {
    ksTable_ = new (PoolGlobals().lastPool) SortedArray(4, 0, 2);
    if (!ksTable_ || ksTable_->SlotCount() == 0) {
      delete ksTable_;
      ksTable_ = nullptr;
      return kStatusNoMemory;
    }
  }
  while (ksTable_->GetCount() >= kKSTableMax) {
    int32_t lowestIndex = -1;
    int32_t lowest = 0;
    for (int32_t i = ksTable_->LowerBound(); i <= ksTable_->LastIndex(); ++i) {
      kwObject& o = ksTable_->At(i);
      if (IsNullObject(o)) continue;
      int32_t w = static_cast<kwKSTableEntry&>(o).WeightedConfidence();
      if (lowestIndex < 0 || w < lowest) {
        lowestIndex = i;
        lowest = w;
      }
    }
    // An entry must weigh more than the lowest one held: with a lowest of 40, another 40 is
    // deleted at once, and still reported as success.
    if (entry->WeightedConfidence() <= lowest) {
      delete entry;
      return kStatusOk;
    }
    ksTable_->DetachAt(lowestIndex, kDeleteTypeAlways);
  }
  // Add returns nothing, so an unchanged count is the sign that it refused the entry.
  int32_t before = ksTable_->GetCount();
  ksTable_->Add(*entry);
  if (ksTable_->GetCount() == before) return kStatusNoMemory;
  flags_ = static_cast<uint8_t>(flags_ | kBBOEntryAdded);
  return kStatusOk;
}

void kwBBO::FlushKSTable(int32_t deleteType) {
  if (ksTable_) ksTable_->Flush(deleteType);
}

void kwBBO::DetachAllChildren() {
  MarkTypeStale(type_);
  if (!children_) return;
  // Types are marked before the flush, while the children can still be reached.
  for (const kwBBOList::Node* x = children_->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    MarkTypeStale(x->object->GetType());
  children_->Flush(kDeleteTypeKeep);
  children_->InitHead(false);
}

// Builds a new list and returns it to the caller, who owns it; children_ is left empty, not
// replaced. Null means failure, while a node without a child list gives an empty list.
kwBBOList* kwBBO::ResortChildren() {
  kwBBOList* sorted = new (PoolGlobals().lastPool) kwBBOList(10);
  if (!sorted) return nullptr;
  if (!sorted->HasHead()) {
    delete sorted;
    return nullptr;
  }
  MarkTypeStale(type_);
  if (!children_) return sorted;
  for (const kwBBOList::Node* x = children_->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    MarkTypeStale(x->object->GetType());
    if (!sorted->Add(*x->object)) {
      // Nothing is lost: the children stay where they were.
      delete sorted;
      return nullptr;
    }
  }
  // Keep, since the same objects are now in sorted.
  children_->Flush(kDeleteTypeKeep);
  children_->InitHead(false);
  return sorted;
}

int32_t kwBBO::CountChildrenOfType(int32_t type) const {
  if (!children_) return 0;
  int32_t n = 0;
  for (const kwBBOList::Node* x = children_->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (x->object->GetType() == type) ++n;
  return n;
}

// Starts at the parent, so the node itself is never the answer even if its type fits.
kwBBO* FindAncestorOfType(const kwBBO* bbo, int32_t type) {
  for (kwBBO* p = bbo ? bbo->GetParent() : nullptr; p; p = p->GetParent())
    if (p->GetType() == type) return p;
  return nullptr;
}

void kwBBO::PrintOn(std::ostream& out) const {
  out << GetClassName() << "\n";
  out << "{ \n";
  out << "name: " << GetTypeName() << "\n";
  out << "Position: ";
  position_.PrintOn(out);
  out << "\n";
  out << "Shadow State: " << TypeValidFlag(type_) << "\n";
  if (ksTable_) {
    out << "KS Table: ";
    ksTable_->PrintOn(out);
  } else {
    out << "KS Table: " << "Empty" << "\n";
  }
  out << "Children Bag: ";
  PrintBBOList(out, GetChildren());
  out << "}\n";
}

void kwBBO::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(kwBBO));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

void kwBBO::GetChildListMemory(int32_t* size, int32_t* heapSize) const {
  *size = 0;
  *heapSize = 0;
  if (children_) children_->GetMemoryUsage(size, heapSize);
}

void kwBBO::GetKSTableMemory(int32_t* size, int32_t* heapSize) const {
  *size = 0;
  *heapSize = 0;
  if (ksTable_) ksTable_->MemoryUsage(size, heapSize);
}

// Entries are counted here because the table's own MemoryUsage covers its slots but not the
// objects in them.
void kwBBO::GetKSEntryMemory(int32_t* size, int32_t* heapSize) const {
  *size = 0;
  *heapSize = 0;
  if (!ksTable_) return;
  for (int32_t i = ksTable_->LowerBound(); i <= ksTable_->LastIndex(); ++i) {
    kwObject& o = ksTable_->At(i);
    if (IsNullObject(o)) continue;
    *size += static_cast<int32_t>(sizeof(kwKSTableEntry));
    *heapSize += static_cast<int32_t>(PoolBlockSize(&o));
  }
}

kwBBOMemStats* kwBBO::GetMemStats() const { return &BBOGlobals().memory; }

// Adds to the running sums rather than setting them, so a second pass counts everything twice
// unless ResetBBOMemory comes between. Only the node's own size goes straight to total; the other
// three counters have total as their parent.
void kwBBO::AccountMemory(bool recurse) const {
  kwBBOMemStats& m = *GetMemStats();
  int32_t size = 0, heap = 0;
  GetOwnSize(&size, &heap);
  m.total.Add(size, heap);
  GetChildListMemory(&size, &heap);
  m.components.Add(size, heap);
  GetKSTableMemory(&size, &heap);
  m.ksTables.Add(size, heap);
  GetKSEntryMemory(&size, &heap);
  m.ksEntries.Add(size, heap);
  if (recurse && children_)
    for (const kwBBOList::Node* x = children_->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
      x->object->AccountMemoryOf(recurse);
}

void PrintBBOMemory(std::ostream& out) {
  DumpStatsTitle(out, "BBO Memory");
  BBOGlobals().memory.PrintOn(out);
}

void ResetBBOMemory() { BBOGlobals().memory.Reset(); }
