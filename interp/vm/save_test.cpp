/*
 * Tests the save and restore machinery at two depths. Most tests call OpenSaveLevel, RestoreTo and
 * the undo-recording stores directly; the last fixture runs PostScript text and compares what is
 * left on the operand stack. A typical test builds an object, opens one or more levels, changes
 * the object, then checks either the undo lists in the save record or the values after a restore.
 * The tests work on interpreter globals such as the save levels, the local root and the operand
 * stack, so a test that provokes an error often has to discard operands or clear the pending
 * interrupt before going on.
 */
#include "interp/vm/save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/pstext.h"

namespace {
namespace QUOR_UNITY_ID {

using SaveTest = CoreTest;

// Raised and CallOperator report 0 for no error, so an error is expected as its enum value plus
// one; an enumerator of value 0 would otherwise look like success.
constexpr int32_t E(PSError e) { return static_cast<int32_t>(e) + 1; }

// Follows next until the zero Ref, so an empty list counts 0. The record must exist: at level 0
// CurrentSaveRecord is null and cannot be passed here.
uint32_t ObjectUndoCount(const SaveRecord* sr) {
  uint32_t n = 0;
  for (Ref u = sr->objectUndo; u; u = RefTo<ObjectUndo>(u)->next) ++n;
  return n;
}

// Allocates in whichever VM is selected, so tests that switch to global VM switch back before
// calling this.
PSObject LocalArray(uint32_t n) {
  PSObject a;
  NewArray(n, &a);
  return a;
}

// The slot was last stored at level 0. The first store at level 2 logs the old value and stamps
// the slot; the second finds the stamp equal to the current level and logs nothing.
TEST_F(SaveTest, StoresRecordOneUndoPerSlotAndLevel) {
  PSObject a = LocalArray(3);
  PSObject one = MakeInteger(1);
  StoreIntoComposite(a.tag, a.value, 0, &one);  // level 0: nothing to record
  OpenSaveLevel();
  OpenSaveLevel();
  ASSERT_EQ(g_localSaveLevel, 2u);
  PSObject two = MakeInteger(2), three = MakeInteger(3);
  StoreIntoComposite(a.tag, a.value, 0, &two);
  StoreIntoComposite(a.tag, a.value, 0, &three);
  SaveRecord* sr = CurrentSaveRecord();
  ASSERT_EQ(ObjectUndoCount(sr), 1u);
  auto* u = RefTo<ObjectUndo>(sr->objectUndo);
  EXPECT_EQ(u->slot, a.value);
  // The entry keeps 1, the value from before the level's first store, not the intermediate 2. One
  // entry per slot is therefore enough to restore it.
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
  // A copy of the object names the same storage; only the access bits in this copy's tag change.
  PSObject ro = a;
  SetAccess(ro, kTagRead);
  PSObject v = MakeInteger(1);
  EXPECT_EQ(Raised([&] { StoreIntoComposite(ro.tag, ro.value, 0, &v); }), E(PSError::invalidaccess));
  // A nonzero superexec depth lifts the access check on the same read-only object. It goes back to
  // 0 so that the checks below run under normal access.
  g_contextState->superexecDepth = 1;
  EXPECT_EQ(Raised([&] { StoreIntoComposite(ro.tag, ro.value, 0, &v); }), 0);
  g_contextState->superexecDepth = 0;
  PSObject g;
  SelectAllocationVM(true);
  NewArray(1, &g);
  SelectAllocationVM(false);
  PSObject local = Str("local");
  // A global array may not refer to a local composite, because a restore can reclaim the string
  // while the array lives on. An integer carries no reference, so the next store passes.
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
  // Being a root dictionary does not help the value here: an ordinary global dictionary refuses
  // userdict just as it refuses a local string. What matters is the dictionary stored into.
  PSObject ud = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict));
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
  // The header was stamped by the first put, so this second count change adds no entry, and
  // hu->next below is zero.
  DictPut(d, &k2, &v);
  SaveRecord* sr = CurrentSaveRecord();
  ASSERT_NE(sr->headerUndo, 0u);
  auto* hu = RefTo<DictHeaderUndo>(sr->headerUndo);
  EXPECT_EQ(hu->next, 0u);
  EXPECT_EQ(hu->header, PtrToRef(rec));
  DictRecord old;
  std::memcpy(&old, hu->copy, sizeof old);
  // The copy was taken before the first put, so its count is 0 although the dictionary now holds
  // two keys.
  EXPECT_EQ(old.count, 0);
  EXPECT_EQ(DictLevel(rec), 1u);

  PSObject r;
  OpenSaveLevel();
  NewVMRecord(static_cast<uint8_t>(ExtSubtype::Condition), 12, &r);
  // The record is 12 bytes, a header word and two words of contents; the update replaces only the
  // contents.
  uint32_t words[2] = {7, 8};
  UpdateVMRecord(r.tag, r.value, words);  // made at this level: no undo
  EXPECT_EQ(CurrentSaveRecord()->recordUndo, 0u);
  // With level 3 open, the record stamped at level 2 is older than the current level, so the next
  // update must copy it first.
  OpenSaveLevel();
  uint32_t more[2] = {9, 10};
  UpdateVMRecord(r.tag, r.value, more);
  ASSERT_NE(CurrentSaveRecord()->recordUndo, 0u);
  auto* ru = RefTo<RecordUndo>(CurrentSaveRecord()->recordUndo);
  // The old record follows the RecordUndo directly, header word included, so index 1 is the first
  // content word: 7 in the copy, 9 in the live record.
  const uint32_t* copy = reinterpret_cast<const uint32_t*>(ru + 1);
  EXPECT_EQ(copy[1], 7u);
  EXPECT_EQ(RefTo<uint32_t>(r.value)[1], 9u);
  PSObject other;
  NewVMRecord(static_cast<uint8_t>(ExtSubtype::Lock), 12, &other);
  // The strict form wants source and target of the same kind; a Lock copied onto a Condition is a
  // typecheck.
  EXPECT_EQ(Raised([&] { UpdateVMRecordStrict(other, r); }), E(PSError::typecheck));
}

TEST_F(SaveTest, RestoreActionsOncePerLevel) {
  int32_t var = 1;
  int32_t two = 2, three = 3, four = 4;
  // At level 0 there is nothing to go back to: the bytes are written but no action is listed.
  AddRestoreAction(&var, &two, sizeof var, nullptr);
  EXPECT_EQ(var, 2);
  EXPECT_EQ(RestoreActionList(), nullptr);
  for (int i = 0; i < 3; ++i) OpenSaveLevel();
  // The first change at level 3 saves the old value 2. The change to 4 at the same level only
  // writes, which leaves one action on the list.
  AddRestoreAction(&var, &three, sizeof var, nullptr);
  AddRestoreAction(&var, &four, sizeof var, nullptr);
  EXPECT_EQ(var, 4);
  RestoreAction* a = RestoreActionList();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->level, 3u);
  // The old bytes lie directly behind the RestoreAction, hence a + 1.
  EXPECT_EQ(*reinterpret_cast<int32_t*>(a + 1), 2);
}

TEST_F(SaveTest, SixteenthSaveIsALimitcheck) {
  for (int i = 1; i <= 15; ++i) ASSERT_EQ(Raised([] { OpenSaveLevel(); }), 0) << i;
  // The refused save must leave the level at 15, not half open a sixteenth.
  EXPECT_EQ(Raised([] { OpenSaveLevel(); }), E(PSError::limitcheck));
  EXPECT_EQ(g_localSaveLevel, 15u);
}

TEST_F(SaveTest, GlobalSaveRecordsGlobalUndo) {
  // Set before the first save, because the global save is opened only together with local level 1.
  g_localRoot->saveFlags |= kRootGlobalSave;
  PSObject g;
  SelectAllocationVM(true);
  NewArray(1, &g);
  SelectAllocationVM(false);
  OpenSaveLevel();
  EXPECT_EQ(g_globalSaveLevel, 1u);
  ASSERT_NE(GlobalSaveRecord(), nullptr);
  PSObject v = MakeInteger(5);
  // The undo goes to the record of the VM that holds the array, so the local record stays empty
  // even though a local level is open too.
  StoreIntoComposite(g.tag, g.value, 0, &v);
  EXPECT_EQ(ObjectUndoCount(GlobalSaveRecord()), 1u);
  EXPECT_EQ(ObjectUndoCount(CurrentSaveRecord()), 0u);
}

TEST_F(SaveTest, ObjectAges) {
  PSObject old = Str("old");
  EndScratchRegion(g_localVM);
  OpenSaveLevel();
  PSObject young = Str("young");
  // The question is whether an object survives a restore to the given level. The young string was
  // made at level 1, so it goes at a restore to 0 but stays at a restore to 1. A null Ref counts
  // as older.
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
  // Both views share the five slots: the source covers 0 to 3, the target 1 to 4, since 8 bytes is
  // one object. A forward copy would overwrite slot 1 before reading it and spread 0 through the
  // array; the right result is 0 0 1 2 3.
  SetObjLength(src, 4);
  dst.value += 8;
  SetObjLength(dst, 4);
  CopyObjectsWithUndo(src.tag, src.value, dst.tag, dst.value);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(ObjInt(RefTo<PSObject>(a.value)[i]), i == 0 ? 0 : int32_t(i) - 1);

  PSObject s = Str("abcdef");
  // Storing a shorter text also shortens the object to length 2. Later checks use that length, so
  // six characters no longer fit and index 2 is out of range, although the string began with six
  // bytes.
  SetStringText(&s, "xy");
  EXPECT_EQ(StringText(s), "xy");
  EXPECT_EQ(Raised([&] { SetStringText(&s, "longer"); }), E(PSError::rangecheck));
  char buf[8];
  StringToTextBuffer(s.tag, s.value, buf);
  EXPECT_STREQ(buf, "xy");
  EXPECT_EQ(Raised([&] { PutStringByte(s.tag, s.value, 2, 'z'); }), E(PSError::rangecheck));
}

uint32_t g_trackedReasons = 0;
// Collects the reasons as a bit set, one bit per reason number, so a test can check that a reason
// came and that others did not.
void TrackHandler(uint32_t, Ref, VMEventReason r) { g_trackedReasons |= 1u << static_cast<uint32_t>(r); }

TEST_F(SaveTest, KindsWithFlagsAreTracked) {
  RegisterRecordKind(static_cast<uint8_t>(ExtSubtype::Lock), TrackHandler, 0x11);
  Ref before = g_localRoot->trackedList;
  PSObject r;
  NewVMRecord(static_cast<uint8_t>(ExtSubtype::Lock), 8, &r);
  ASSERT_NE(g_localRoot->trackedList, before);
  // The third word of a tracked-list entry is the address of the tracked record.
  EXPECT_EQ(RefTo<uint32_t>(g_localRoot->trackedList)[2], r.value);
  uint32_t w = 1;
  g_trackedReasons = 0;
  UpdateVMRecord(r.tag, r.value, &w);  // same level: the handler hears of the change
  // Bit 4 alone: this update reports BeforeChange and not AfterChange.
  EXPECT_EQ(g_trackedReasons, 1u << 4);
}


// --- restore ---------------------------------------------------------------------------------------

PSObject Elem(const PSObject& a, uint32_t i) { return RefTo<PSObject>(a.value)[i]; }

void Put(const PSObject& a, uint32_t i, int32_t v) {
  PSObject o = MakeInteger(v);
  StoreIntoComposite(a.tag, a.value, i, &o);
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
PSObject SaveNow() {
  EXPECT_EQ(CallOperator(SaveOperator), 0);
  return PopOperand();
}

// A successful restore consumes the save object, but a refused one leaves it on the operand stack
// for the caller to discard.
int32_t RestoreWith(const PSObject& save) {
  PushOperand(save);
  return CallOperator(RestoreOperator);
}

TEST_F(SaveTest, RestoreUndoesEachLevelInTurn) {
  PSObject a = LocalArray(2);
  EndScratchRegion(g_localVM);
  Put(a, 0, 1);
  PSObject s0 = SaveNow();
  Put(a, 0, 2);
  PSObject s1 = SaveNow();
  Put(a, 0, 3);
  Put(a, 0, 4);
  Put(a, 1, 9);
  // Three stores hit two slots: slot 0 logs its old 2 once and slot 1 logs null. Restoring s1
  // brings those back, and s0 then takes slot 0 from 2 to 1.
  EXPECT_EQ(ObjectUndoCount(CurrentSaveRecord()), 2u);
  ASSERT_EQ(RestoreWith(s1), 0);
  EXPECT_EQ(g_localSaveLevel, 1u);
  EXPECT_EQ(ObjInt(Elem(a, 0)), 2);
  EXPECT_EQ(ObjType(Elem(a, 1)), PSObjectType::Null);
  ASSERT_EQ(RestoreWith(s0), 0);
  EXPECT_EQ(g_localSaveLevel, 0u);
  EXPECT_EQ(ObjInt(Elem(a, 0)), 1);
  EXPECT_EQ(CurrentSaveRecord(), nullptr);
  // Restored slots look new to the collector: trace bit opposite to the sense.
  bool inverted = !(g_localVM->flags & kVMMarkSense);
  EXPECT_EQ((Elem(a, 0).tag & kTagGCMark) != 0, inverted);
}

TEST_F(SaveTest, RestoreGivesBackWhatWasAllocatedAfterTheSave) {
  EndScratchRegion(g_localVM);
  Ref before = g_localVM->allocPtr;
  PSObject s0 = SaveNow();
  for (int i = 0; i < 200; ++i) LocalArray(100);  // several segments
  ASSERT_NE(g_localVM->allocPtr, before);
  ASSERT_EQ(RestoreWith(s0), 0);
  EXPECT_EQ(g_localVM->allocPtr, before);
  // The segments added after the save stay linked behind the current one, but each is emptied,
  // with top back at start.
  EXPECT_EQ(SegmentLevel(SegmentOf(g_localVM->current)), 0u);
  for (VMSegment* t = SegmentOf(SegmentOf(g_localVM->current)->next); t; t = SegmentOf(t->next))
    EXPECT_EQ(t->top, t->start);
  // The space is used again.
  PSObject again = LocalArray(1);
  EXPECT_LT(again.value, before + 64);
}

TEST_F(SaveTest, RestoreOperatorChecks) {
  struct Case {
    const char* name;
    PSObject operand;
    int32_t expected;
  };
  PSObject s0 = SaveNow();
  PSObject young = LocalArray(1);
  young.tag &= ~kTagScratch;
  EndScratchRegion(g_localVM);
  const Case cases[] = {
      {"not a save object", MakeInteger(0), E(PSError::typecheck)},
      {"a save of a level not open", MakeSaveObj(1, false, 2), E(PSError::invalidrestore)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RestoreWith(c.operand), c.expected);
    EXPECT_EQ(g_localSaveLevel, 1u);
    // Drops the refused operand so that it does not pile up under the next case.
    StackDiscard(g_operandStack);
  }
  // An object newer than the save still on the operand stack refuses it.
  PushOperand(young);
  EXPECT_EQ(RestoreWith(s0), E(PSError::invalidrestore));
  EXPECT_EQ(g_localSaveLevel, 1u);
  // Two discards: the save object that was refused and the young array beneath it. With both gone
  // the same s0 is accepted, so the refusal did not use it up.
  StackDiscard(g_operandStack);
  StackDiscard(g_operandStack);
  EXPECT_EQ(RestoreWith(s0), 0);
  // Once restored, the same save object is of a level not open.
  EXPECT_EQ(RestoreWith(s0), E(PSError::invalidrestore));
  StackDiscard(g_operandStack);
  EXPECT_EQ(OperandDepth(), 0u);
}

TEST_F(SaveTest, RestoreRunsTheRestoreActionsOfTheLevelsUndone) {
  // Static, so that the lambda can name them without a capture; only a captureless lambda converts
  // to the plain function pointer RestoreActionProc.
  static int32_t var = 1;
  static int32_t procCalls = 0;
  int32_t two = 2, three = 3, four = 4;
  procCalls = 0;
  auto proc = [](void* cell, uint32_t size) {
    EXPECT_EQ(cell, &var);
    EXPECT_EQ(size, 4u);
    ++procCalls;
  };
  OpenSaveLevel();
  AddRestoreAction(&var, &two, sizeof var, proc);
  OpenSaveLevel();
  OpenSaveLevel();
  AddRestoreAction(&var, &three, sizeof var, proc);
  AddRestoreAction(&var, &four, sizeof var, proc);
  // Drops levels 3 and 2. Level 2 has no action and level 3 has one despite two changes, so the
  // procedure runs once and the variable returns to 2. The level 1 action brings back 1 at the
  // next restore.
  RestoreTo(1);
  EXPECT_EQ(var, 2);
  EXPECT_EQ(procCalls, 1);
  RestoreTo(0);
  EXPECT_EQ(var, 1);
  EXPECT_EQ(procCalls, 2);
  EXPECT_EQ(RestoreActionList(), nullptr);
}

TEST_F(SaveTest, RestoreUndoesDictionaryChanges) {
  PSObject d;
  NewDict(2, &d);
  EndScratchRegion(g_localVM);
  PSObject k1 = Name("k1"), k2 = Name("k2"), k3 = Name("k3"), k4 = Name("k4");
  PSObject one = MakeInteger(1);
  DictPut(d, &k1, &one);
  OpenSaveLevel();
  PSObject two = MakeInteger(2);
  // Changes a value while the original table is still in use. The restore therefore has to undo
  // both a slot of that table and the header, which the growth below changes.
  DictPut(d, &k1, &two);
  // Past its maxlength the table grows: the header change is undone too.
  for (PSObject* k : {&k2, &k3, &k4}) DictPut(d, k, &two);
  ASSERT_GT(ResolveDict(d)->maxlength, 2u);
  RestoreTo(0);
  DictRecord* r = ResolveDict(d);
  EXPECT_EQ(r->maxlength, 2u);
  EXPECT_EQ(r->count, 1u);
  PSObject v;
  ASSERT_TRUE(DictFindNoCheck(d, k1, &v));
  EXPECT_EQ(ObjInt(v), 1);
  for (PSObject* k : {&k2, &k3, &k4}) EXPECT_FALSE(DictFindNoCheck(d, *k, &v));
}

std::string g_events;
// Writes each event as its reason number. LevelDropped adds the level that remains and Saved adds
// the new level, so 8@3 is the third save and 0@2 the drop from 3 to 2.
void EventLog(VMEventReason r, const VMEvent* e) {
  g_events += std::to_string(static_cast<int>(r));
  if (r == VMEventReason::LevelDropped) g_events += "@" + std::to_string(e->level);
  if (r == VMEventReason::Saved) g_events += "@" + std::to_string(e->data);
  g_events += " ";
}

TEST_F(SaveTest, EventsOfSaveAndRestore) {
  // Mask bits are numbered by reason, so just these four kinds of event reach the log.
  RegisterVMNotifyProc(EventLog, (1u << 0) | (1u << 8) | (1u << 9) | (1u << 10));
  g_events.clear();
  OpenSaveLevel();
  OpenSaveLevel();
  OpenSaveLevel();
  RestoreTo(0);
  // RestoreBegins and RestoreEnded frame the whole restore once, while LevelDropped comes once for
  // each level, newest first.
  EXPECT_EQ(g_events, "8@1 8@2 8@3 9 0@2 0@1 0@0 10 ");
}

void RaisingProc(VMEventReason, const VMEvent*) { RaiseRangeCheck(); }

TEST_F(SaveTest, AnErrorInAnEventProcedureBecomesThePendingInterrupt) {
  RegisterVMNotifyProc(EventLog, 1u << 0);
  RegisterVMNotifyProc(RaisingProc, 1u << 0);
  OpenSaveLevel();
  g_events.clear();
  // The raised error does not escape from RestoreTo; it is kept as the pending interrupt, and the
  // other procedure still gets its event.
  RestoreTo(0);
  EXPECT_EQ(g_events, "0@0 ");
  EXPECT_EQ(PendingInterrupt(), kRaisePSError);
  EXPECT_EQ(LastPSError(), static_cast<int>(PSError::rangecheck));
  // The pending interrupt is global state, so it is cleared before the fixture is torn down.
  SetPendingInterrupt(0);
}

std::vector<std::pair<Ref, int>> g_dictEvents;
void DictEventLog(uint32_t, Ref record, VMEventReason r) { g_dictEvents.push_back({record, static_cast<int>(r)}); }

TEST_F(SaveTest, TrackedDictionariesNewerThanTheLevelLeaveTheList) {
  RegisterRecordKind(static_cast<uint8_t>(PSObjectType::Dictionary), DictEventLog, 0x1);
  PSObject older;
  NewDict(1, &older);
  TrackNewObject(older.tag, older.value);
  OpenSaveLevel();
  OpenSaveLevel();
  PSObject newer;
  NewDict(1, &newer);
  TrackNewObject(newer.tag, newer.value);
  g_dictEvents.clear();
  // Drops level 2, where the newer dictionary was made: it hears LevelDropped and leaves the list.
  // The older one dates from level 0, so it stays listed and hears nothing at this restore or the
  // next.
  RestoreTo(1);
  ASSERT_EQ(g_dictEvents.size(), 1u);
  EXPECT_EQ(g_dictEvents[0].first, newer.value);
  EXPECT_EQ(g_dictEvents[0].second, 0);
  ASSERT_NE(g_localRoot->trackedList, 0u);
  EXPECT_EQ(RefTo<uint32_t>(g_localRoot->trackedList)[2], older.value);
  g_dictEvents.clear();
  RestoreTo(0);
  EXPECT_TRUE(g_dictEvents.empty());
}

TEST_F(SaveTest, RestoreToZeroEndsTheGlobalSave) {
  g_localRoot->saveFlags |= kRootGlobalSave;
  PSObject g;
  SelectAllocationVM(true);
  NewArray(1, &g);
  SelectAllocationVM(false);
  Put(g, 0, 1);
  OpenSaveLevel();
  // Logged in the global save record, with 1 as the old value. The restore to level 1 leaves this
  // record alone, so the 2 stays until level 0.
  Put(g, 0, 2);
  OpenSaveLevel();
  RestoreTo(1);
  EXPECT_EQ(ObjInt(Elem(g, 0)), 2);  // the global save ends at level 0 only
  RestoreTo(0);
  EXPECT_EQ(ObjInt(Elem(g, 0)), 1);
  EXPECT_EQ(g_globalSaveLevel, 0u);
  EXPECT_EQ(GlobalSaveRecord(), nullptr);
  // Without the flag, global changes outlive the restore.
  g_localRoot->saveFlags = 0;
  OpenSaveLevel();
  Put(g, 0, 3);
  RestoreTo(0);
  EXPECT_EQ(ObjInt(Elem(g, 0)), 3);
}

TEST_F(SaveTest, HeldObjectsAtRestore) {
  PSObject old = LocalArray(1);
  EndScratchRegion(g_localVM);
  OpenSaveLevel();
  OpenSaveLevel();
  PSObject young = LocalArray(1);
  EndScratchRegion(g_localVM);
  PSObject oldStamped = old;
  // Same address as old, but stamped as if changed at level 2. The address decides survival; the
  // stamp only needs lowering.
  SetSaveLevel(oldStamped, 2);
  PSObject global = MakeInteger(3);
  // Describes a restore that leaves level 1 open.
  VMEvent ev{VMEventReason::LevelDropped, 1, 1};
  struct Case {
    const char* name;
    PSObject* object;
    bool ends;
  };
  Case cases[] = {{"newer than the save", &young, true},
                  {"older, stamp above the level", &oldStamped, false},
                  {"a simple object", &global, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrackHeldObject(c.object, &ev), c.ends);
  }
  EXPECT_EQ(ObjSaveLevel(oldStamped), 1u);  // lowered to the level
  // Destruction of the VM ends even an object from level 0, which no restore could remove.
  VMEvent destroyed{VMEventReason::Destroyed, 0, -1};
  EXPECT_TRUE(TrackHeldObject(&old, &destroyed));
}

// --- save and restore as PostScript sees them ---------------------------------------------------

class SaveTextTest : public CoreTest {
 protected:
  // The base fixture comes first, since the handlers are installed into the interpreter it sets
  // up.
  void SetUp() override {
    CoreTest::SetUp();
    InstallStoppingErrorHandlers();
  }
};

TEST_F(SaveTextTest, SaveAndRestore) {
  // In the first row x is pushed as 2 before the restore and read as 1 after it. In the second,
  // the inner save object is popped and the outer one drops two levels at once, so vmstatus
  // reports level 0.
  struct Row {
    const char* text;
    const char* stack;
  } rows[] = {
      {"/x 1 def save /x 2 def x exch restore x", "2 1"},
      {"save save pop restore vmstatus pop pop", "0"},
      {"/d 3 dict def save d begin /k (in d) def end restore d /k known", "false"},
      {"save /s exch def /y 7 def s restore /y where", "false"},
      {"save 1 restore", "1 --restore-- /typecheck"},
      {"save 1 array exch restore", "[null] --restore-- /invalidrestore"},
  };
  // A row that fails leaves its save level open, so the loop body ends by restoring to 0;
  // otherwise the next row would start at the wrong level.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // An error stops the level through the stopping handlers; the stop stays pending.
    if (RunText(r.text) != 0) SetPendingInterrupt(0);
    std::string got = TakeOperandText();
    // An error leaves the save object below what the handler pushed.
    std::string::size_type save = got.find("-extended- ");
    // Removes the 11 characters of the search text, including its trailing space.
    if (save != std::string::npos) got.erase(save, 11);
    EXPECT_EQ(got, r.stack);
    while (g_localSaveLevel > 0) RestoreTo(0);
  }
}
}  // namespace QUOR_UNITY_ID
}  // namespace
