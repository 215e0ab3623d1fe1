/*
 * Builds small object graphs, collects, and then judges the result by bitmap marks, allocation
 * pointers, name lookups and tracked-object events. The objects are mostly rooted by pushing them
 * on the operand stack; the C++ variables that also name them keep nothing alive. The fixture
 * first runs whatever collection start-up asked for, then registers an end procedure whose two
 * counters tell local runs from global ones. Tests that replace the context hooks or the polling
 * mode put the usual setting back before they end.
 */
#include "interp/vm/gc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/memory/arbiter.h"
#include "interp/names.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "interp/vm/bitmap.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmops.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/pstext.h"
#include "tests/testsupport.h"

namespace {

int32_t g_localRuns = 0;
int32_t g_globalRuns = 0;

// Called at the end of each VM's collection. A local VM inside a global collection has kind
// kGCLocalInGlobal and matches neither test, so one global collection adds 1 to g_globalRuns and
// nothing to g_localRuns.
void CountRuns(void*, GCState* st) {
  if (GCCollectingGlobal(st) == kGCLocal) ++g_localRuns;
  if (GCCollectingGlobal(st) == kGCGlobal) ++g_globalRuns;
}

class GCTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PageArbiter()->EnableReclaim(PageArbiter());
    SetCollectAtEveryPoll(0);
    // What the start-up allocated may have asked for a collection already.
    RunDueCollections();
    // Zeroed after the drain above, so that a collection left over from start-up is not counted.
    g_localRuns = g_globalRuns = 0;
    RegisterGCEndProc(CountRuns, nullptr);
  }
};

PSObject Array(uint32_t n) {
  PSObject a;
  NewArray(n, &a);
  return a;
}

// Goes through the undo-recording store, so a Put after a save can be undone by RestoreTo. The
// object is taken by value because the store receives a pointer to it.
void Put(const PSObject& a, uint32_t i, PSObject o) { StoreIntoComposite(a.tag, a.value, i, &o); }

PSObject Elem(const PSObject& a, uint32_t i) { return RefTo<PSObject>(a.value)[i]; }

bool Marked(VMRecord* vm, const PSObject& o, uint32_t bytes) { return VMBytesMarked(vm, o.value, bytes); }

// Only outer is on the operand stack; inner and the string must be found by tracing two array
// slots.
TEST_F(GCTest, ObjectsReachableOnlyThroughArraysSurvive) {
  PSObject outer = Array(2), inner = Array(1);
  PSObject s = Str("kept through two arrays");
  Put(inner, 0, s);
  Put(outer, 0, inner);
  PushOperand(outer);
  EndScratchRegion(g_localVM);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CollectLocal(g_localVM);
    EXPECT_TRUE(Marked(g_localVM, s, ObjLength(s)));
    EXPECT_TRUE(Marked(g_localVM, inner, 8));
    EXPECT_EQ(StringText(Elem(inner, 0)), "kept through two arrays");
    // The slot looks new again for the next collection, which traces it anew.
    bool inverted = !(g_localVM->flags & kVMMarkSense);
    EXPECT_EQ((Elem(inner, 0).tag & kTagGCMark) != 0, inverted);
  }
  EXPECT_EQ(g_localRuns, 2);
}

TEST_F(GCTest, UnreachableObjectsAreReclaimed) {
  // The layout is live, hole, later, tail. The string after the hole keeps the top from dropping
  // below it, so the hole can come back only through the gap allocator.
  PSObject live = Array(1);
  PushOperand(live);
  EndScratchRegion(g_localVM);
  PSObject hole = Array(40);  // 320 bytes nothing keeps
  PSObject later = Str("a live string after the hole");
  PushOperand(later);
  EndScratchRegion(g_localVM);
  PSObject tail = Array(100);  // garbage above the last live object
  (void)tail;
  CollectLocal(g_localVM);
  // The top drops to the end of the last live object at once.
  EXPECT_LE(g_localVM->allocPtr, later.value + ObjLength(later) + 8);
  EXPECT_FALSE(Marked(g_localVM, hole, 8));
  // The hole is found again by the gap allocator.
  Ref gap = VMAllocGap(160, false);
  // A 160-byte piece of the 320-byte hole need not begin at its start, so only the range is
  // checked.
  EXPECT_GE(gap, hole.value);
  EXPECT_LT(gap, hole.value + 320);
}

TEST_F(GCTest, MarkingFollowsDictionariesPackedArraysAndUndo) {
  PSObject d;
  NewDict(4, &d);
  PSObject key = Name("kept"), value = Str("dictionary value");
  DictPut(d, &key, &value);
  PushOperand(Str("packed element"));
  PushInts({1, 2});
  PSObject packed;
  MakePackedArray(3, &packed);
  PSObject holder = Array(2);
  Put(holder, 0, d);
  Put(holder, 1, packed);
  PushOperand(holder);
  // A value that only an undo record still holds survives: restore needs it.
  OpenSaveLevel();
  PSObject a = Array(1);
  (void)a;
  // The slot is stamped level 0 and the current level is 1, so this store first writes an
  // ObjectUndo with the packed array. From here on that record is the only thing that leads to it.
  Put(holder, 1, MakeInteger(0));
  EndScratchRegion(g_localVM);
  CollectLocal(g_localVM);
  PSObject v;
  ASSERT_TRUE(DictFindNoCheck(d, key, &v));
  EXPECT_TRUE(Marked(g_localVM, v, ObjLength(v)));
  EXPECT_TRUE(Marked(g_localVM, packed, 1));
  RestoreTo(0);
  PSObject back = Elem(holder, 1);
  ASSERT_EQ(ObjType(back), PSObjectType::PackedArray);
  PSObject first;
  DecodePackedElement(&back, &first);
  EXPECT_EQ(StringText(first), "packed element");
  EXPECT_TRUE(Marked(g_localVM, first, ObjLength(first)));
}

TEST_F(GCTest, SavePointsOutliveCollections) {
  PSObject keep = Array(1);
  PushOperand(keep);
  EndScratchRegion(g_localVM);
  OpenSaveLevel();
  // The top as it stood before the save record was made; the restore must bring it back exactly.
  Ref savePoint = CurrentSaveRecord()->allocPtr;
  for (int i = 0; i < 50; ++i) Array(200);  // garbage across segments at level 1
  CollectLocal(g_localVM);
  EXPECT_GE(g_localVM->allocPtr, savePoint);
  // Overwrites a level 0 slot at level 1, so the restore has to bring back the null the new array
  // held.
  Put(keep, 0, MakeInteger(7));
  RestoreTo(0);
  EXPECT_EQ(g_localVM->allocPtr, savePoint);
  EXPECT_EQ(ObjType(Elem(keep, 0)), PSObjectType::Null);
}

// The operator only files a request; the collection happens in RunDueCollections, which stands in
// here for the execution loop.
TEST_F(GCTest, VMReclaimForms) {
  struct Case {
    const char* name;
    int32_t operand;
    int32_t locals, globals;
  };
  const Case cases[] = {{"vmreclaim 1", 1, 1, 0}, {"vmreclaim 2", 2, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_localRuns = g_globalRuns = 0;
    PushInts({c.operand});
    ASSERT_EQ(CallOperator(VMReclaimOperator), 0);
    ASSERT_TRUE(CollectionDue());
    RunDueCollections();
    EXPECT_FALSE(CollectionDue());
    // The first run must have cleared the request: were it still set, the counts below would be 2.
    RunDueCollections();
    EXPECT_EQ(g_localRuns, c.locals);
    EXPECT_EQ(g_globalRuns, c.globals);
  }
  // -2 lets no threshold ask for a collection; -1 only the global one.
  PushInts({-2});
  ASSERT_EQ(CallOperator(VMReclaimOperator), 0);
  // 100 arrays of 100 objects at 8 bytes each make 80,000 bytes, which must raise no request here;
  // the same amount must raise one after operand 0 below.
  for (int i = 0; i < 100; ++i) Array(100);
  EXPECT_FALSE(CollectionDue());
  PushInts({0});
  ASSERT_EQ(CallOperator(VMReclaimOperator), 0);
  for (int i = 0; i < 100; ++i) Array(100);
  EXPECT_TRUE(CollectionDue());
  RunDueCollections();
  EXPECT_FALSE(CollectionDue());
  PushInts({3});
  // CallOperator gives 0 for success and otherwise the error code plus one.
  EXPECT_EQ(CallOperator(VMReclaimOperator), static_cast<int32_t>(PSError::rangecheck) + 1);
}

// Here the interpreter itself polls: nothing calls RunDueCollections, yet the counts must have
// moved and no request may remain when the text ends.
TEST_F(GCTest, VMReclaimRunsAtTheNextOperatorBoundary) {
  struct Case {
    const char* text;
    int32_t locals, globals;
  };
  const Case cases[] = {{"1 vmreclaim 1 pop", 1, 0}, {"2 vmreclaim 1 pop 2 pop", 0, 1}, {"1 pop", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_localRuns = g_globalRuns = 0;
    EXPECT_EQ(RunText(c.text), 0);
    EXPECT_EQ(g_localRuns, c.locals);
    EXPECT_EQ(g_globalRuns, c.globals);
    EXPECT_FALSE(CollectionDue());
  }
}

TEST_F(GCTest, CollectionAtEveryPollMode) {
  SetCollectAtEveryPoll(1);
  EXPECT_TRUE(CollectionDue());
  RunDueCollections();
  EXPECT_FALSE(CollectionDue());
  // In this mode a poll is due only after an allocation; one small string is enough to arm it
  // again.
  Str("x");
  EXPECT_TRUE(CollectionDue());
  RunDueCollections();
  EXPECT_EQ(g_localRuns, 2);
  SetCollectAtEveryPoll(0);
}

VMRecord* g_orphanVM = nullptr;
// Enumerates the local VM and then the orphan. Once g_orphanVM is null the list ends after the
// local VM, as if the orphan had been destroyed.
VMRecord* TwoVMs(VMRecord* after) {
  if (!after) return g_localVM;
  return after == g_localVM ? g_orphanVM : nullptr;
}
// Names context 1 for the local VM and none for another VM, which is what makes the orphan
// unmarkable.
uint32_t ContextsOf(VMRecord* vm, uint32_t after) { return vm == g_localVM && after == 0 ? 1 : kGCNoContext; }

TEST_F(GCTest, AGlobalCollectionWaitsForALocalVMWithoutContext) {
  g_orphanVM = CreateVM(false, true);
  GCContextHooks hooks = {[](bool) {}, [](bool) {}, [] { return 1u; }, [](uint32_t) {}, ContextsOf, TwoVMs};
  SetGCContextHooks(&hooks);
  PushInts({2});
  ASSERT_EQ(CallOperator(VMReclaimOperator), 0);
  RunDueCollections();
  EXPECT_EQ(g_globalRuns, 0);
  // The request must stay set while it cannot be met, so that a later poll tries again.
  EXPECT_TRUE(g_globalVM->flags & kVMCollectRequest);
  g_orphanVM = nullptr;
  RunDueCollections();
  EXPECT_EQ(g_globalRuns, 1);
  EXPECT_FALSE(g_globalVM->flags & kVMCollectRequest);
  SetSingleContextGCHooks();
}

TEST_F(GCTest, AGlobalCollectionDropsNamesNothingRefersTo) {
  PSObject kept = Name("aNameKeptByTheOperandStack"), dropped = Name("aNameNothingKeeps");
  (void)dropped;
  PushOperand(kept);
  // Both the string and its array are made in global VM, since a store of a local object into a
  // global array raises invalidaccess.
  SelectAllocationVM(true);
  PSObject gs = Str("global string");
  PSObject g = Array(1);
  Put(g, 0, gs);
  SelectAllocationVM(false);
  PSObject local = Array(1);
  Put(local, 0, g);  // a global array kept only by a local one
  PushOperand(local);
  CollectGlobal();
  EXPECT_EQ(g_globalRuns, 1);
  PSObject n;
  EXPECT_TRUE(NameExists("aNameKeptByTheOperandStack", &n));
  // The same address shows that the old record survived and was not replaced by a new one.
  EXPECT_EQ(n.value, kept.value);
  EXPECT_FALSE(NameExists("aNameNothingKeeps", &n));
  // Operator names and systemdict keys survive through the image root.
  EXPECT_TRUE(NameExists("vmreclaim", &n));
  EXPECT_TRUE(NameExists("userdict", &n));
  EXPECT_TRUE(VMBytesMarked(g_globalVM, g.value, 8));
  EXPECT_TRUE(VMBytesMarked(g_globalVM, gs.value, ObjLength(gs)));
}

std::vector<int> g_dictReasons;
void DictReasons(uint32_t, Ref, VMEventReason r) { g_dictReasons.push_back(static_cast<int>(r)); }

TEST_F(GCTest, TrackedObjectsHearOfCollections) {
  // Bit 1 asks for the event sent to garbage in a local collection, bit 6 for the one sent to
  // survivors of it.
  RegisterRecordKind(static_cast<uint8_t>(PSObjectType::Dictionary), DictReasons, (1u << 1) | (1u << 6));
  PSObject gone, kept;
  NewDict(1, &gone);
  TrackNewObject(gone.tag, gone.value);
  NewDict(1, &kept);
  TrackNewObject(kept.tag, kept.value);
  PushOperand(kept);
  g_dictReasons.clear();
  CollectLocal(g_localVM);
  ASSERT_EQ(g_dictReasons.size(), 2u);
  EXPECT_EQ(g_dictReasons[0], 6);  // the newest, kept, survived
  EXPECT_EQ(g_dictReasons[1], 1);  // the other is reclaimed
  // A tracked node is three words: next, tag, address. One node must be left, that of kept, with
  // no successor.
  ASSERT_NE(g_localRoot->trackedList, 0u);
  EXPECT_EQ(RefTo<uint32_t>(g_localRoot->trackedList)[2], kept.value);
  EXPECT_EQ(RefTo<uint32_t>(g_localRoot->trackedList)[0], 0u);
  // A held object answers as the collection found it.
  g_dictReasons.clear();
  PopOperand();
  CollectLocal(g_localVM);
  EXPECT_EQ(g_dictReasons, std::vector<int>{1});
}

TEST_F(GCTest, MissingHooksAreFatal) {
  SetGCContextHooks(nullptr);
  // FatalIdOf is taken to give -1 when nothing fatal happened.
  EXPECT_NE(FatalIdOf([] { CollectLocal(g_localVM); }), -1);
  SetSingleContextGCHooks();
}

}  // namespace
