/*
 * Exercises the VM through its public calls and the PostScript operators: allocation and segment
 * growth, the limits on growth, the parameters, the scratch region and the per-context statics.
 * The tests share the global state of the interpreter (g_localVM, g_globalVM, the allocation mode
 * and the operand stack) and put back by hand what a later step relies on. Raised and CallOperator
 * answer 0 for success and the error number plus one otherwise. Tests that measure the scratch
 * region first call EndScratchRegion, so that the region starts empty at the allocation pointer.
 */
#include "interp/vm/vm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/memory/params.h"
#include "interp/stacks.h"
#include "interp/vm/bitmap.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/statics.h"
#include "interp/vm/vmops.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/testsupport.h"

namespace {

using VMTest = CoreTest;

// Walks the next links from the oldest segment to the newest, so the result is a snapshot; tests
// compare two of them to see growth.
uint32_t SegmentCount(VMRecord* vm) {
  uint32_t n = 0;
  for (VMSegment* s = SegmentOf(vm->first); s; s = SegmentOf(s->next)) ++n;
  return n;
}

// An address must be found in the segments of its own VM, and a local one must be missing from the
// global VM, because locality is tested through both the object's tag and its address.
TEST_F(VMTest, GlobalAndLocalVMsAreSeparate) {
  ASSERT_NE(g_globalVM, nullptr);
  ASSERT_NE(g_localVM, nullptr);
  EXPECT_TRUE(g_globalVM->flags & kVMGlobal);
  EXPECT_FALSE(g_localVM->flags & kVMGlobal);
  EXPECT_EQ(g_globalVM->format, kVMFormatConstant);
  PSObject l = Str("local"), g;
  SelectAllocationVM(true);
  NewString(6, &g);
  SelectAllocationVM(false);
  EXPECT_FALSE(IsGlobalObj(l));
  EXPECT_TRUE(IsGlobalObj(g));
  EXPECT_NE(FindSegment(g_localVM, l.value), nullptr);
  EXPECT_EQ(FindSegment(g_globalVM, l.value), nullptr);
  EXPECT_NE(FindSegment(g_globalVM, g.value), nullptr);
}

// Objects of every kind survive the VM growing into new segments.
TEST_F(VMTest, AllocationsAcrossSegments) {
  // The strings and arrays alone take 400 * (100 + 20 * 8) = 104000 bytes, over twelve areas of
  // 8192 bytes. Expecting more than three new segments leaves room for segments larger than the
  // minimum.
  uint32_t before = SegmentCount(g_localVM);
  std::vector<PSObject> strings, arrays, dicts, records;
  for (int i = 0; i < 400; ++i) {
    PSObject s, a, d, r;
    NewString(100, &s);
    std::memset(RefToPtr(s.value), 'a' + i % 26, 100);
    NewArray(20, &a);
    PSObject v = MakeInteger(i);
    // Slot 19 is the last of the 20, so a block that was cut short or overlapped by its neighbour
    // would show here.
    StoreIntoComposite(a.tag, a.value, 19, &v);
    NewDict(4, &d);
    PSObject k = Name("k");
    DictPut(d, &k, &v);
    NewVMRecord(static_cast<uint8_t>(ExtSubtype::Condition), 24, &r);
    // Word 5 covers bytes 20 to 23, the end of the 24-byte record. Word 0 is the header, which the
    // size check below reads back.
    RefTo<uint32_t>(r.value)[5] = 1000 + i;
    strings.push_back(s);
    arrays.push_back(a);
    dicts.push_back(d);
    records.push_back(r);
  }
  EXPECT_GT(SegmentCount(g_localVM), before + 3);
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RefTo<uint8_t>(strings[i].value)[99], 'a' + i % 26);
    EXPECT_EQ(ObjInt(RefTo<PSObject>(arrays[i].value)[19]), i);
    PSObject got;
    DictGet(dicts[i], Name("k"), &got);
    EXPECT_EQ(ObjInt(got), i);
    EXPECT_EQ(RefTo<uint32_t>(records[i].value)[5], 1000u + i);
    EXPECT_EQ(RecordSize(*RefTo<uint32_t>(records[i].value)), 24u);
  }
  // A request larger than a segment gets one of its own.
  PSObject big;
  // 60000 elements of 8 bytes are 480000 bytes, far above the 8192-byte segment minimum. The last
  // element must read as null, which shows that the fill reaches the end of the array.
  NewArray(60000, &big);
  VMSegment* s = FindSegment(g_localVM, big.value);
  ASSERT_NE(s, nullptr);
  EXPECT_GE(s->end - s->start, 60000u * 8);
  EXPECT_TRUE(IsType(RefTo<PSObject>(big.value)[59999], PSObjectType::Null));
}

// Requests around page multiples fit their segment although its bitmap takes
// part of the last page.
TEST_F(VMTest, LargeRequestsFitTheirSegment) {
  // A bitmap needs one bit per 8 bytes, 1/64 of the area: 65536 bytes of objects need another
  // 1024. The value 524280 is 65535 * 8, the body of an array of 65535 elements.
  for (uint32_t bytes : {8192u * 8, 8192u * 8 - 100, 524280u, 65535u, 8192u * 63}) {
    SCOPED_TRACE(bytes);
    PSObject s;
    // String lengths are capped at 65535 here; the full byte count is tried with VMAlloc below.
    ASSERT_EQ(Raised([&] { NewString(bytes > 65535 ? 65535 : bytes, &s); }), 0);
    Ref r = 0;
    ASSERT_EQ(Raised([&] { r = VMAlloc(bytes); }), 0);
    VMSegment* seg = FindSegment(g_localVM, r);
    ASSERT_NE(seg, nullptr);
    // Equality is allowed, since end is the first address past the object area.
    EXPECT_LE(r + bytes, seg->end);
  }
}

// The loop asks for 4000000 bytes against a limit of 24576, so it must fail in local VM. The
// global loop then takes 200000 bytes, also past that limit, and must succeed because the limit
// belongs to the local VM.
TEST_F(VMTest, MaxLocalVMRaisesVMErrorWhileGlobalStillGrows) {
  int32_t limit = 3 * 8192;
  VMParamProc(VMParam::MaxLocalVM, 1, &limit);
  int32_t read = 0;
  VMParamProc(VMParam::MaxLocalVM, 0, &read);
  // The stored limit may be higher than the written one, hence a lower bound and not equality.
  EXPECT_GE(read, 3 * 8192);
  int32_t err = Raised([] {
    for (int i = 0; i < 1000; ++i) {
      PSObject s;
      NewString(4000, &s);
      // Ending the region keeps the string's bytes, so later strings cannot reuse them and usage
      // really grows.
      EndScratchRegion(g_localVM);
    }
  });
  EXPECT_EQ(err, static_cast<int32_t>(PSError::VMerror) + 1);
  SelectAllocationVM(true);
  EXPECT_EQ(Raised([] {
              for (int i = 0; i < 50; ++i) {
                PSObject s;
                NewString(4000, &s);
              }
            }),
            0);
  SelectAllocationVM(false);
}

int32_t g_environmentSave = 1;
// Answers reads from the variable and ignores other operations, so a write through the parameter
// interface changes nothing.
void EnvironmentSaveParam(const ParamDescriptor*, const char*, int32_t op, ParamValue* v, intptr_t) {
  if (op == kParamRead) v->boolean = g_environmentSave;
}
// The entry with a null name ends the table.
const ParamDescriptor kEnvironment[] = {
    {"EnvironmentSave", kParamBoolean, 1, nullptr, EnvironmentSaveParam, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

// With EnvironmentSave, MaxPermanentVM bounds growth outside any save.
TEST_F(VMTest, MaxPermanentVMBoundsGrowthAtLevelZero) {
  // The parameter has to be registered before the late set-up runs, so that it can be found there.
  RegisterParams("system", nullptr, kEnvironment, nullptr);
  InitVMPages(InitReason::LateSetUp);
  ParamPair p{"MaxPermanentVM", {}};
  p.value.integer = 100;
  SetParam("system", &p, 1, 0);
  ParamValue v;
  ASSERT_TRUE(GetParam("system", "MaxPermanentVM", &v));
  uint32_t ug, tg, ul, tl;
  VMUsage(g_globalVM, &ug, &tg);
  VMUsage(g_localVM, &ul, &tl);
  // The written 100 must be raised to at least two pages, 16384 bytes, above what both VMs use
  // now; otherwise the limit would already be exceeded.
  EXPECT_GE(v.integer, int32_t(2 * 8192 + ug + ul));
  auto grow = [] {
    for (int i = 0; i < 200; ++i) {
      PSObject s;
      NewString(4000, &s);
      EndScratchRegion(g_localVM);
    }
  };
  EXPECT_EQ(Raised(grow), static_cast<int32_t>(PSError::VMerror) + 1);
  // The same 800000 bytes that failed at level zero must pass once a save level is open, since the
  // limit is for growth outside saves.
  OpenSaveLevel();
  EXPECT_EQ(Raised(grow), 0);
}

// Zero length gives a null value and leaves the allocation pointer alone, so code that follows the
// value of an empty object must check its length first.
TEST_F(VMTest, EmptyObjectsHaveNoStorage) {
  Ref top = g_localVM->allocPtr;
  PSObject a, s;
  NewArray(0, &a);
  NewString(0, &s);
  EXPECT_EQ(a.value, 0u);
  EXPECT_EQ(s.value, 0u);
  EXPECT_EQ(g_localVM->allocPtr, top);
}

TEST_F(VMTest, ThresholdAndReclaimParameters) {
  struct Case {
    const char* name;
    int32_t written;
    int32_t stored;
  };
  // Writes are clamped to 8192 through 500000, while -1 selects the default of 40000.
  const Case cases[] = {{"below the range", 100, 8192}, {"default", -1, 40000}, {"above", 900000, 500000},
                        {"inside", 60000, 60000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t v = c.written;
    VMParamProc(VMParam::VMThreshold, 1, &v);
    int32_t r = 0;
    VMParamProc(VMParam::VMThreshold, 0, &r);
    EXPECT_EQ(r, c.stored);
  }
  PushInts({3});
  EXPECT_EQ(CallOperator(VMReclaimOperator), static_cast<int32_t>(PSError::rangecheck) + 1);
  // A failed operator leaves its operand on the stack, so the test discards it before going on.
  EXPECT_EQ(OperandDepth(), 1u);
  StackDiscard(g_operandStack);
  int32_t v = 5;
  VMParamProc(VMParam::VMReclaim, 1, &v);  // ignored
  EXPECT_EQ(g_vmReclaim, 0);
  PushInts({-1});
  EXPECT_EQ(CallOperator(VMReclaimOperator), 0);
  EXPECT_EQ(g_vmReclaim, -1);
  PushInts({1});
  EXPECT_EQ(CallOperator(VMReclaimOperator), 0);
  // VMReclaim was -1 when the operator ran, so the flag shows that operand 1 requests a collection
  // in spite of it.
  EXPECT_TRUE(g_localVM->flags & kVMCollectRequest);
}

// Parameters and the allocation mode follow save levels through restore actions.
TEST_F(VMTest, ModeAndReclaimChangesAreRecordedForRestore) {
  // A save level must be open first, so that there is something for the changes to be undone by.
  OpenSaveLevel();
  PushInts({-1});
  ASSERT_EQ(CallOperator(VMReclaimOperator), 0);
  RestoreAction* a = RestoreActionList();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->variable, &g_vmReclaim);
  // The old value is stored directly behind the action record; here it is 0, the value before -1
  // was set.
  EXPECT_EQ(*reinterpret_cast<int32_t*>(a + 1), 0);
  SetGlobalAllocation(true);
  EXPECT_TRUE(AllocIsGlobal());
  // New actions go to the head of the list. The mode change is undone by a procedure, unlike the
  // reclaim setting, which is put back through its variable's address.
  ASSERT_NE(RestoreActionList(), a);
  EXPECT_NE(RestoreActionList()->proc, nullptr);
  SetGlobalAllocation(false);
  EXPECT_FALSE(AllocIsGlobal());
  // An only VM ignores setglobal.
  g_localVM->flags |= kVMOnlyVM;
  SetGlobalAllocation(true);
  EXPECT_FALSE(AllocIsGlobal());
  // The flag is cleared again because the steps below use the same local VM.
  g_localVM->flags &= ~kVMOnlyVM;
  // setvmthreshold checks its operand, and does nothing more in global VM.
  PushInts({-2});
  EXPECT_EQ(CallOperator(SetVMThresholdOperator), static_cast<int32_t>(PSError::rangecheck) + 1);
  StackDiscard(g_operandStack);
  PushInts({100});
  ASSERT_EQ(CallOperator(SetVMThresholdOperator), 0);
  // An operand of 100 is accepted but raised to the 8192 minimum, whereas -2 is refused outright.
  EXPECT_EQ(StatsOf(g_localVM)->threshold, 8192);
}

TEST_F(VMTest, VMStatusReportsLevelAndUsage) {
  ASSERT_EQ(CallOperator(VMStatusOperator), 0);
  ASSERT_EQ(OperandDepth(), 3u);
  // Declarators are initialised from left to right, so the maximum is popped first and the level,
  // pushed deepest, comes last.
  PSObject max = PopOperand(), used = PopOperand(), level = PopOperand();
  EXPECT_EQ(ObjInt(level), 0);
  EXPECT_GT(ObjInt(used), 0);
  EXPECT_GT(ObjInt(max), ObjInt(used));
}

// --- scratch region --------------------------------------------------------------

TEST_F(VMTest, NewStringsStayInTheScratchRegionUntilStored) {
  EndScratchRegion(g_localVM);
  ScratchRegion* r = ScratchOf(g_localVM);
  PSObject s = Str("scratch");
  EXPECT_TRUE(IsScratchObj(s));
  EXPECT_TRUE(InScratchRegion(r, s.value));
  PushOperand(s);
  // The count tracks references on the stacks: 1 after this push, and back to 0 once the pop below
  // has taken the object off.
  EXPECT_EQ(r->count, 1u);
  // A dictionary store makes the bytes permanent: no gap exists, so in place.
  PSObject d;
  NewDict(2, &d);
  PSObject k = Name("s"), v = PopOperand();
  EXPECT_EQ(r->count, 0u);
  DictPut(d, &k, &v);
  PSObject got;
  DictGet(d, k, &got);
  EXPECT_FALSE(IsScratchObj(got));
  EXPECT_EQ(got.value, s.value);
  // The address is unchanged but the region no longer covers it, so a later reset cannot reclaim
  // the bytes.
  EXPECT_FALSE(InScratchRegion(r, s.value));
  EXPECT_EQ(StringText(got), "scratch");
}

TEST_F(VMTest, RegionResetsOnlyWhenFree) {
  EndScratchRegion(g_localVM);
  ScratchRegion* r = ScratchOf(g_localVM);
  Ref start = g_localVM->allocPtr;
  PSObject s = Str("held");
  PushOperand(s);
  ResetScratchRegionIfFree();
  EXPECT_EQ(g_localVM->allocPtr, s.value + 4);  // held by the stack
  // The lock is taken before the stack lets go of the string, so from here on the lock alone holds
  // the region.
  LockScratchRegions(1);
  StackDiscard(g_operandStack);
  ResetScratchRegionIfFree();
  EXPECT_NE(g_localVM->allocPtr, start);  // locked
  LockScratchRegions(-1);
  ResetScratchRegionIfFree();
  EXPECT_EQ(g_localVM->allocPtr, start);
  EXPECT_EQ(r->end, start);
  // The old object no longer counts once its region was reset.
  PushOperand(s);
  EXPECT_EQ(r->count, 0u);
  EXPECT_FALSE(IsScratchObj(TopOperand()));
}

TEST_F(VMTest, RecordAllocationEndsTheRegion) {
  EndScratchRegion(g_localVM);
  PSObject s = Str("abc");
  PSObject rec;
  NewVMRecord(static_cast<uint8_t>(ExtSubtype::Lock), 16, &rec);
  EXPECT_FALSE(InScratchRegion(ScratchOf(g_localVM), s.value));
  Ref top = g_localVM->allocPtr;
  // No reference or lock is left, yet the pointer must stay: the record ended the region, and what
  // lies below it is no longer the region's to give back.
  ResetScratchRegionIfFree();
  EXPECT_EQ(g_localVM->allocPtr, top);
}

// With a gap below the low-water mark, persisting copies the region there and
// repoints the stored object, the operand stack's copies and nested arrays.
TEST_F(VMTest, PersistCopiesIntoAGap) {
  // Make a dead 256-byte hole, then simulate a collection that finds it free.
  PSObject dead;
  // The live string after it keeps the hole below the top, so the space can be had again through
  // the bitmap and not by lowering the allocation pointer.
  NewString(256, &dead);
  PSObject live;
  NewString(64, &live);
  EndScratchRegion(g_localVM);
  VMBeginMarking(g_localVM);
  for (VMSegment* seg = SegmentOf(g_localVM->first); seg; seg = SegmentOf(seg->next)) {
    // The current segment's top is kept in allocPtr; seg->top holds for the others.
    Ref top = PtrToRef(seg) == g_localVM->current ? g_localVM->allocPtr : seg->top;
    VMMarkBytes(g_localVM, seg->start, top - seg->start);
  }
  // Clear the units of the dead string again.
  VMSegment* seg = FindSegment(g_localVM, dead.value);
  uint8_t* bm = RefTo<uint8_t>(seg->bitmap);
  // Clears the units lying wholly inside the dead string, rounding the start up and the end down.
  // At offset 4, units 1 to 31 are cleared, while units 0 and 32 stay set because neighbours share
  // them. Unit 13 is bit 5 of byte 1.
  for (uint32_t u = (dead.value - seg->start + 7) / 8; u < (dead.value + 256 - seg->start) / 8; ++u)
    bm[u >> 3] &= static_cast<uint8_t>(~(1u << (u & 7)));

  // A short string leaves the top byte-aligned, and the region starts there.
  Str("odd");
  EndScratchRegion(g_localVM);
  // Without an odd start the alignment check on the moved array would prove nothing.
  ASSERT_NE(g_localVM->allocPtr % 8, 0u);
  Ref regionStart = g_localVM->allocPtr;
  PSObject s = Str("moved");
  PSObject inner;
  NewArray(1, &inner);
  StoreIntoComposite(inner.tag, inner.value, 0, &s);  // same region: no persist
  EXPECT_TRUE(IsScratchObj(RefTo<PSObject>(inner.value)[0]));
  PushOperand(s);
  PSObject d;
  NewDict(2, &d);  // header and slots come from the hole
  EXPECT_LT(d.value, regionStart);
  EXPECT_TRUE(InScratchRegion(ScratchOf(g_localVM), inner.value));
  PSObject k = Name("a");
  PSObject v = inner;
  DictPut(d, &k, &v);
  PSObject got;
  DictGet(d, k, &got);
  EXPECT_NE(got.value, inner.value);
  EXPECT_LT(got.value, regionStart);
  EXPECT_EQ(got.value % 8, 0u);  // the moved array is still aligned
  EXPECT_FALSE(IsScratchObj(got));
  PSObject elem = RefTo<PSObject>(got.value)[0];
  EXPECT_FALSE(IsScratchObj(elem));
  EXPECT_EQ(StringText(elem), "moved");
  EXPECT_EQ(TopOperand().value, elem.value);
  // Once its contents are copied out, the region is empty and the allocation pointer is back where
  // it began.
  EXPECT_EQ(g_localVM->allocPtr, regionStart);
}

// --- statics blocks ----------------------------------------------------------------

TEST_F(VMTest, StaticsBlocksKeepPerContextValues) {
  void* first = CurrentStaticsBlock();
  PushInts({-2});
  ASSERT_EQ(CallOperator(VMReclaimOperator), 0);
  PSStack* firstStack = g_operandStack;
  // Making a block also switches to it, so the globals at once show fresh values: reclaim 0 and
  // another operand stack.
  void* second = NewStaticsBlock();
  EXPECT_EQ(g_vmReclaim, 0);
  EXPECT_NE(g_operandStack, firstStack);
  SwitchStaticsBlock(first);
  EXPECT_EQ(g_vmReclaim, -2);
  EXPECT_EQ(g_operandStack, firstStack);
  SwitchStaticsBlock(second);
  EXPECT_EQ(g_vmReclaim, 0);
  int bogus[4] = {0, 0, 0, 0};
  // A pointer that is not a statics block must end in a fatal error, not in a switch.
  EXPECT_NE(FatalIdOf([&] { SwitchStaticsBlock(bogus); }), -1);
}

}  // namespace
