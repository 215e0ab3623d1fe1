/*
 * Opens save levels, changes values that are older than the level, and reads the undo entries this
 * leaves in the save records. The tests never restore; they check that the old value was kept once
 * per level and that things made at the current level leave no entry. They cover array slots,
 * dictionary headers, VM records and plain C++ variables, in local and in global VM. The others
 * check access rules, the nesting limit, object ages, string stores and the tracking of record
 * kinds.
 */
#include "interp/memory/save.h"

#include <gtest/gtest.h>

#include <cstring>

#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/memory/vm.h"
#include "interp/memory/vmroot.h"
#include "interp/packages.h"
#include "tests/corecontext.h"

namespace {

using SaveTest = CoreTest;

// Raised answers 0 when nothing was raised, so error codes are compared shifted up by one.
constexpr int32_t E(PSError e) { return static_cast<int32_t>(e) + 1; }

// Walks the chain from the newest link on; a reference of 0 ends it.
uint32_t ObjectUndoCount(const SaveRecord* sr) {
  uint32_t n = 0;
  for (Ref u = sr->objectUndo; u; u = RefTo<ObjectUndo>(u)->next) ++n;
  return n;
}

PSObject LocalArray(uint32_t n) {
  PSObject a;
  NewArray(n, &a);
  return a;
}

TEST_F(SaveTest, StoresRecordOneUndoPerSlotAndLevel) {
  PSObject a = LocalArray(3);
  PSObject one = MakeInteger(1);
  StoreIntoComposite(a.tag, a.value, 0, &one);  // level 0: nothing to record
  OpenSaveLevel();
  OpenSaveLevel();
  ASSERT_EQ(g_localSaveLevel, 2u);
  PSObject two = MakeInteger(2), three = MakeInteger(3);
  // This store finds a slot from level 0, saves its 1 and marks the slot with level 2. The next
  // store sees that mark and saves nothing, so the entry holds 1 and not 2.
  StoreIntoComposite(a.tag, a.value, 0, &two);
  StoreIntoComposite(a.tag, a.value, 0, &three);
  SaveRecord* sr = CurrentSaveRecord();
  ASSERT_EQ(ObjectUndoCount(sr), 1u);
  auto* u = RefTo<ObjectUndo>(sr->objectUndo);
  EXPECT_EQ(u->slot, a.value);
  EXPECT_EQ(static_cast<int32_t>(u->oldValue), 1);
  PSObject* slot = RefTo<PSObject>(a.value);
  EXPECT_EQ(ObjSaveLevel(*slot), 2u);
  EXPECT_EQ(ObjInt(*slot), 3);
  // An array made at this level records nothing.
  PSObject fresh = LocalArray(2);
  StoreIntoComposite(fresh.tag, fresh.value, 1, &two);
  EXPECT_EQ(ObjectUndoCount(sr), 1u);
}

TEST_F(SaveTest, StoreChecks) {
  PSObject a = LocalArray(1);
  PSObject ro = a;
  SetAccess(ro, kTagRead);
  PSObject v = MakeInteger(1);
  EXPECT_EQ(Raised([&] { StoreIntoComposite(ro.tag, ro.value, 0, &v); }), E(PSError::invalidaccess));
  // A nonzero depth lifts the access check; it goes back to 0 so that the checks below count
  // again.
  g_contextState->superexecDepth = 1;
  EXPECT_EQ(Raised([&] { StoreIntoComposite(ro.tag, ro.value, 0, &v); }), 0);
  g_contextState->superexecDepth = 0;
  PSObject g;
  SelectAllocationVM(true);
  NewArray(1, &g);
  SelectAllocationVM(false);
  PSObject local = Str("local");
  // The global array refuses a reference into local VM, while the integer below carries no
  // reference and is accepted.
  EXPECT_EQ(Raised([&] { StoreIntoComposite(g.tag, g.value, 0, &local); }), E(PSError::invalidaccess));
  EXPECT_EQ(Raised([&] { StoreIntoComposite(g.tag, g.value, 0, &v); }), 0);
}

TEST_F(SaveTest, GlobalDictionariesTakeLocalRootDictionariesOnly) {
  PSObject gd;
  SelectAllocationVM(true);
  NewDict(4, &gd);
  SelectAllocationVM(false);
  PSObject k = Name("k");
  PSObject local = Str("v");
  EXPECT_EQ(Raised([&] { DictPut(gd, &k, &local); }), E(PSError::invalidaccess));
  PSObject ud = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict));
  // That userdict is a root dictionary does not help here, because gd is an ordinary global one.
  EXPECT_EQ(Raised([&] { DictPut(gd, &k, &ud); }), E(PSError::invalidaccess));
  // systemdict is a root dictionary: it may hold them.
  EXPECT_EQ(Raised([&] { DictPut(g_globalRoot->systemDict, &k, &ud); }), 0);
}

TEST_F(SaveTest, HeaderAndRecordUndo) {
  PSObject d;
  NewDict(2, &d);
  DictRecord* rec = ResolveDict(d);
  OpenSaveLevel();
  PSObject k = Name("a"), v = MakeInteger(1);
  DictPut(d, &k, &v);  // count changes: one header undo
  PSObject k2 = Name("b");
  DictPut(d, &k2, &v);
  SaveRecord* sr = CurrentSaveRecord();
  ASSERT_NE(sr->headerUndo, 0u);
  auto* hu = RefTo<DictHeaderUndo>(sr->headerUndo);
  // The second put found the header already saved at this level, so the chain has one entry.
  EXPECT_EQ(hu->next, 0u);
  EXPECT_EQ(hu->header, PtrToRef(rec));
  DictRecord old;
  std::memcpy(&old, hu->copy, sizeof old);
  // A count of 0 shows that the copy was taken before the first put changed the header.
  EXPECT_EQ(old.count, 0);
  EXPECT_EQ(DictLevel(rec), 1u);

  PSObject r;
  OpenSaveLevel();
  // The 12 bytes are one header word and two words of contents, which is why the contents are read
  // from index 1 below.
  NewVMRecord(static_cast<uint8_t>(ExtSubtype::Condition), 12, &r);
  uint32_t words[2] = {7, 8};
  UpdateVMRecord(r.tag, r.value, words);  // made at this level: no undo
  EXPECT_EQ(CurrentSaveRecord()->recordUndo, 0u);
  // One more level makes the record older than the current save, so the next update must save it.
  OpenSaveLevel();
  uint32_t more[2] = {9, 10};
  UpdateVMRecord(r.tag, r.value, more);
  ASSERT_NE(CurrentSaveRecord()->recordUndo, 0u);
  auto* ru = RefTo<RecordUndo>(CurrentSaveRecord()->recordUndo);
  // The old record lies directly behind its undo entry.
  const uint32_t* copy = reinterpret_cast<const uint32_t*>(ru + 1);
  EXPECT_EQ(copy[1], 7u);
  EXPECT_EQ(RefTo<uint32_t>(r.value)[1], 9u);
  PSObject other;
  NewVMRecord(static_cast<uint8_t>(ExtSubtype::Lock), 12, &other);
  // The strict update also compares subtypes, and a Condition may not overwrite a Lock.
  EXPECT_EQ(Raised([&] { UpdateVMRecordStrict(other, r); }), E(PSError::typecheck));
}

TEST_F(SaveTest, RestoreActionsOncePerLevel) {
  int32_t var = 1;
  int32_t two = 2, three = 3, four = 4;
  // At level 0 the value is simply assigned and no action is kept.
  AddRestoreAction(&var, &two, sizeof var, nullptr);
  EXPECT_EQ(var, 2);
  EXPECT_EQ(RestoreActionList(), nullptr);
  for (int i = 0; i < 3; ++i) OpenSaveLevel();
  AddRestoreAction(&var, &three, sizeof var, nullptr);
  AddRestoreAction(&var, &four, sizeof var, nullptr);
  EXPECT_EQ(var, 4);
  RestoreAction* a = RestoreActionList();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->level, 3u);
  // The action's saved bytes follow it and hold 2, the value before the first change at level 3;
  // the second change added nothing.
  EXPECT_EQ(*reinterpret_cast<int32_t*>(a + 1), 2);
}

TEST_F(SaveTest, SixteenthSaveIsALimitcheck) {
  for (int i = 1; i <= 15; ++i) ASSERT_EQ(Raised([] { OpenSaveLevel(); }), 0) << i;
  EXPECT_EQ(Raised([] { OpenSaveLevel(); }), E(PSError::limitcheck));
  EXPECT_EQ(g_localSaveLevel, 15u);
}

TEST_F(SaveTest, GlobalSaveRecordsGlobalUndo) {
  // Must be set before the level is opened, or the global level would not rise with the local one.
  g_localRoot->saveFlags |= kRootGlobalSave;
  PSObject g;
  SelectAllocationVM(true);
  NewArray(1, &g);
  SelectAllocationVM(false);
  OpenSaveLevel();
  EXPECT_EQ(g_globalSaveLevel, 1u);
  ASSERT_NE(GlobalSaveRecord(), nullptr);
  PSObject v = MakeInteger(5);
  StoreIntoComposite(g.tag, g.value, 0, &v);
  EXPECT_EQ(ObjectUndoCount(GlobalSaveRecord()), 1u);
  EXPECT_EQ(ObjectUndoCount(CurrentSaveRecord()), 0u);
}

TEST_F(SaveTest, ObjectAges) {
  PSObject old = Str("old");
  EndScratchRegion(g_localVM);
  OpenSaveLevel();
  PSObject young = Str("young");
  // Against level 0 only the string made before the save is older; against 1 the younger one is
  // too. Reference 0 counts as older.
  EXPECT_TRUE(IsObjectOlder(old.value, 0));
  EXPECT_FALSE(IsObjectOlder(young.value, 0));
  EXPECT_TRUE(IsObjectOlder(young.value, 1));
  EXPECT_TRUE(IsObjectOlder(0, 0));
}

TEST_F(SaveTest, CopiesAndStringStores) {
  PSObject a = LocalArray(5);
  for (uint32_t i = 0; i < 5; ++i) {
    PSObject v = MakeInteger(static_cast<int32_t>(i));
    StoreIntoComposite(a.tag, a.value, i, &v);
  }
  // Overlapping, target above: copied backwards.
  PSObject src = a, dst = a;
  SetObjLength(src, 4);
  // An object takes 8 bytes, so the target starts at slot 1: 0 1 2 3 4 becomes 0 0 1 2 3. Copying
  // forwards would spread the first 0 over all slots.
  dst.value += 8;
  SetObjLength(dst, 4);
  CopyObjectsWithUndo(src.tag, src.value, dst.tag, dst.value);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(ObjInt(RefTo<PSObject>(a.value)[i]), i == 0 ? 0 : int32_t(i) - 1);

  PSObject s = Str("abcdef");
  SetStringText(&s, "xy");
  EXPECT_EQ(StringText(s), "xy");
  // The new text has as many bytes as the original "abcdef", but the check goes by the current
  // length, which "xy" cut to 2.
  EXPECT_EQ(Raised([&] { SetStringText(&s, "longer"); }), E(PSError::rangecheck));
  char buf[8];
  StringToTextBuffer(s.tag, s.value, buf);
  EXPECT_STREQ(buf, "xy");
  // With a length of 2 only the indexes 0 and 1 are valid.
  EXPECT_EQ(Raised([&] { PutStringByte(s.tag, s.value, 2, 'z'); }), E(PSError::rangecheck));
}

uint32_t g_trackedReasons = 0;
void TrackHandler(uint32_t, Ref, VMEventReason r) { g_trackedReasons |= 1u << static_cast<uint32_t>(r); }

TEST_F(SaveTest, KindsWithFlagsAreTracked) {
  RegisterRecordKind(static_cast<uint8_t>(ExtSubtype::Lock), TrackHandler, 0x11);
  Ref before = g_localRoot->trackedList;
  PSObject r;
  NewVMRecord(static_cast<uint8_t>(ExtSubtype::Lock), 8, &r);
  ASSERT_NE(g_localRoot->trackedList, before);
  EXPECT_EQ(RefTo<uint32_t>(g_localRoot->trackedList)[2], r.value);
  uint32_t w = 1;
  // Cleared after the record is made, so that only events from the update are collected.
  g_trackedReasons = 0;
  UpdateVMRecord(r.tag, r.value, &w);  // same level: the handler hears of the change
  EXPECT_EQ(g_trackedReasons, 1u << 4);
}

}  // namespace
