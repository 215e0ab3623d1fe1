/*
 * Exercises dictionaries both by direct calls and through the PostScript operators built on them,
 * from plain puts and gets to growth, removal, enumeration, access, save and restore, and
 * procedure-backed tables. Tests that use operators push operands, run CallOperator and compare
 * its answer with 0 or an error code, then pop results or clear what a failure left behind. Much
 * of the checking concerns state that outlives a single call: a name's cached slot, the dictionary
 * stack, the record an indexed dictionary resolves to, and the count of running enumerations.
 * Small helpers wrap the pointer-taking calls and play the interpreter's part for forall.
 */
#include "interp/dicts.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "interp/computed.h"
#include "interp/context.h"
#include "interp/dictops.h"
#include "interp/dictstack.h"
#include "interp/names.h"
#include "interp/packages.h"
#include "interp/polyops.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"

namespace {
namespace QUOR_UNITY_ID {

using DictsTest = CoreTest;

// Shifted by one so that 0 is left to mean success in the answers of CallOperator and Raised.
constexpr int32_t E(PSError e) { return static_cast<int32_t>(e) + 1; }

// The capacity is only a starting size, since tests below put more entries than they asked for.
// The allocation mode in force at the call decides whether the dictionary is global.
PSObject MakeDict(uint32_t n) {
  PSObject d;
  NewDict(n, &d);
  return d;
}

// DictPut takes pointers, so it works on these copies and the caller's key and value stay as they
// were.
void Put(const PSObject& d, PSObject key, PSObject value) { DictPut(d, &key, &value); }

// For keys that are present: DictGet raises undefined on a missing one, so absence is tested with
// DictKnown or inside Raised.
int32_t GetInt(const PSObject& d, const PSObject& key) {
  PSObject v;
  DictGet(d, key, &v);
  return ObjInt(v);
}

// An indexed object. The record behind it changes on the first write to a permanent dictionary and
// when the statics block is switched, so resolve it again afterwards rather than keep the pointer.
PSObject UserDict() { return LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict)); }

// Runs a forall over d, calling visit with each pair, to the end of the enumeration.
void RunForall(const PSObject& d, const std::function<void(PSObject, PSObject)>& visit) {
  // The procedure is empty because it is never executed; finding it on the execution stack only
  // signals that a pair is waiting on the operand stack.
  PSObject proc;
  NewArray(0, &proc);
  SetExecutable(proc, true);
  // Entries below this depth belong to the caller, so the loop ends once everything the
  // enumeration pushed is gone.
  uint32_t base = StackDepth(g_execStack);
  DictForall(d, proc);
  while (StackDepth(g_execStack) > base) {
    PSObject top = PopExec();
    // An operator on top is taken to be the continuation. It has been popped before the call, as
    // DictForallStep itself puts back whatever a further round needs.
    if (IsType(top, PSObjectType::Operator)) {
      ASSERT_EQ(CallOperator(DictForallStep), 0);
    } else {
      // A failed fatal assertion returns from this helper only; the calling test goes on.
      ASSERT_EQ(top.value, proc.value);
      // The value lies above its key, so it comes off first.
      PSObject value = PopOperand();
      PSObject key = PopOperand();
      visit(key, value);
    }
  }
  // Removal leaves tombstones while an enumeration runs, so a count that stayed above zero would
  // also disturb later tests.
  EXPECT_EQ(g_activeDictEnumerations, 0);
}

// A name's binding cache may name a dictionary record whose address a
// collection has handed to a new dictionary: a cached slot outside the new
// dictionary's slots is not one of its entries.
TEST_F(DictsTest, AStaleCachedSlotOutsideTheSlotsIsNotAnEntry) {
  PSObject old = MakeDict(8);
  Put(old, Name("stale"), MakeInteger(1));
  PSObject fresh = MakeDict(1);
  NameRecord* n = NameOf(Name("stale"));
  n->cachedDict = PtrToRef(ResolveDict(fresh));  // as if fresh reused old's record
  Put(fresh, Name("stale"), MakeInteger(2));
  // A length of 1 shows that the put made a real entry in fresh. Had it trusted the cached slot,
  // it would have written into old's table, leaving fresh empty and old's value changed to 2.
  EXPECT_EQ(DictLength(fresh), 1u);
  EXPECT_EQ(GetInt(fresh, Name("stale")), 2);
  EXPECT_EQ(GetInt(old, Name("stale")), 1);
}

TEST_F(DictsTest, NumericKeysThatAreEqualAreOneKey) {
  PSObject d = MakeDict(10);
  Put(d, MakeInteger(-1), MakeInteger(100));
  Put(d, MakeInteger(3), MakeInteger(300));
  Put(d, MakeReal(1.5f), MakeInteger(150));
  struct Case {
    const char* name;
    PSObject key;
    bool known;
    int32_t value;
  };
  // Reals match integers only when the values are equal: 3.0 finds key 3, but 3.5 must not be
  // truncated to it, nor 1 match 1.5. The huge real lies outside the 32-bit integer range and must
  // simply be unknown.
  const Case cases[] = {
      {"integer -1", MakeInteger(-1), true, 100}, {"real -1.0", MakeReal(-1.0f), true, 100},
      {"real 3.0", MakeReal(3.0f), true, 300},    {"real 1.5", MakeReal(1.5f), true, 150},
      {"integer 1", MakeInteger(1), false, 0},    {"real 3.5", MakeReal(3.5f), false, 0},
      {"huge real", MakeReal(1e20f), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DictKnown(d, c.key, true), c.known);
    if (c.known) {
      EXPECT_EQ(GetInt(d, c.key), c.value);
    }
  }
  // Replaces the value stored under integer -1, so the count stays at 3.
  Put(d, MakeReal(-1.0f), MakeInteger(7));
  EXPECT_EQ(DictLength(d), 3u);
  EXPECT_EQ(GetInt(d, MakeInteger(-1)), 7);
  // A null key is what marks a slot without an entry, so it can't be stored as a key.
  EXPECT_EQ(Raised([&] { Put(d, MakeNull(), MakeInteger(1)); }), E(PSError::typecheck));
}

TEST_F(DictsTest, OtherKeyKindsAndStringKeys) {
  PSObject d = MakeDict(4);
  PSObject inner = MakeDict(1);
  PSObject arr;
  NewArray(2, &arr);
  Put(d, MakeBool(true), MakeInteger(1));
  Put(d, inner, MakeInteger(2));
  Put(d, arr, MakeInteger(3));
  Put(d, Str("text"), MakeInteger(4));  // strings become names
  EXPECT_EQ(GetInt(d, MakeBool(true)), 1);
  EXPECT_EQ(GetInt(d, inner), 2);
  EXPECT_EQ(GetInt(d, arr), 3);
  EXPECT_EQ(GetInt(d, Name("text")), 4);
  EXPECT_EQ(GetInt(d, Str("text")), 4);
  // A lookup with a string that matches no key answers false and raises nothing.
  EXPECT_FALSE(DictKnown(d, Str("nosuchnameanywhere"), true));
  // Same array storage but length 1 instead of 2: the length is part of a composite key's
  // identity.
  PSObject shorter = arr;
  SetObjLength(shorter, 1);
  EXPECT_FALSE(DictKnown(d, shorter, true));
  // Set by the composite keys put above, and kept in the record's flags.
  EXPECT_TRUE(ResolveDict(d)->flags & kDictCompositeKey);
  EXPECT_EQ(Raised([&] { PSObject v; DictGet(d, Name("absent"), &v); }), E(PSError::undefined));
}

TEST_F(DictsTest, GrowthKeepsEveryKeyAndSystemdictDoesNotGrow) {
  PSObject d = MakeDict(1);
  // Starting from capacity 1, these keys (0, 7, up to 3493) force the table to grow, and each one
  // must be found again after rehashing.
  for (int i = 0; i < 500; ++i) Put(d, MakeInteger(i * 7), MakeInteger(i));
  EXPECT_EQ(DictLength(d), 500u);
  EXPECT_GE(ResolveDict(d)->maxlength, 500);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(GetInt(d, MakeInteger(i * 7)), i);

  PSObject sd = g_globalRoot->systemDict;
  SelectAllocationVM(true);
  // Raised catches the error at the first refused put, so the allocation mode is set back to local
  // on the line after it whatever happens.
  int32_t err = Raised([&] {
    for (int i = 0; i < 5000; ++i) Put(sd, MakeInteger(100000 + i), MakeInteger(i));
  });
  SelectAllocationVM(false);
  EXPECT_EQ(err, E(PSError::dictfull));
}

// In an open-addressed table a key may lie beyond its first slot, reached by probing over others.
// Emptying a slot in between would cut that path, so each remaining key is looked up after the
// removals.
TEST_F(DictsTest, RemoveKeepsTheOthersFindable) {
  PSObject d = MakeDict(40);
  for (int i = 0; i < 40; ++i) Put(d, MakeInteger(i), MakeInteger(i));
  for (int i = 0; i < 40; i += 3) DictUndef(d, MakeInteger(i));
  DictUndef(d, MakeInteger(1000));  // missing: nothing happens
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(DictKnown(d, MakeInteger(i), true), i % 3 != 0);
  }
  // The loop removed 0, 3, up to 39, which is 14 keys, and 40 - 14 = 26.
  EXPECT_EQ(DictLength(d), 26u);
  EXPECT_FALSE(ResolveDict(d)->flags & kDictDeleted);
  // No tombstones are left behind without an enumeration.
  DictRecord* r = ResolveDict(d);
  for (uint32_t i = 0; i < r->tableSize; ++i) EXPECT_FALSE(SlotIsTombstone(DictSlots(r)[i]));
}

TEST_F(DictsTest, RemovingDuringForallLeavesTombstonesUntilTheEnd) {
  PSObject d = MakeDict(10);
  for (int i = 0; i < 6; ++i) Put(d, MakeInteger(i), MakeInteger(i));
  int visits = 0;
  int32_t kept = -1;
  bool flagged = false;
  // The first visit removes the five other keys, so the enumeration meets nothing but tombstones
  // and empty slots from there on and visits stays at 1.
  RunForall(d, [&](PSObject key, PSObject) {
    if (visits++ == 0) {
      kept = ObjInt(key);
      for (int i = 0; i < 6; ++i)
        if (i != kept) DictUndef(d, MakeInteger(i));
      // Read while the enumeration is still running, because its end clears the flag.
      flagged = ResolveDict(d)->flags & kDictDeleted;
    }
  });
  EXPECT_EQ(visits, 1);
  EXPECT_TRUE(flagged);
  DictRecord* r = ResolveDict(d);
  EXPECT_FALSE(r->flags & kDictDeleted);
  EXPECT_EQ(DictLength(d), 1u);
  for (uint32_t i = 0; i < r->tableSize; ++i) EXPECT_FALSE(SlotIsTombstone(DictSlots(r)[i]));
  // Sweeping out the tombstones must not cut the probe path to the surviving key.
  EXPECT_EQ(GetInt(d, MakeInteger(kept)), kept);
}

TEST_F(DictsTest, GrowingDuringForallStillEnumeratesTheOriginalKeys) {
  PSObject d = MakeDict(3);
  // Fills the dictionary to its capacity of 3, so the puts made during the first visit force a new
  // table.
  for (int i = 0; i < 3; ++i) Put(d, MakeInteger(i), MakeInteger(i));
  Ref oldSlots = ResolveDict(d)->slotsBegin;
  std::set<int32_t> seen;
  int added = 0;
  RunForall(d, [&](PSObject key, PSObject value) {
    seen.insert(ObjInt(key));
    // Keys from 100 up carry 0. The check accepts them without requiring that added keys be
    // visited.
    EXPECT_EQ(ObjInt(value), ObjInt(key) < 3 ? ObjInt(key) : 0);
    // Each visit adds twenty new keys, the first 100 to 119, the next 120 to 139, so no put merely
    // replaces an earlier one.
    for (int k = 0; k < 20; ++k) Put(d, MakeInteger(100 + added++), MakeInteger(0));
  });
  EXPECT_NE(ResolveDict(d)->slotsBegin, oldSlots);
  EXPECT_TRUE(seen.count(0) && seen.count(1) && seen.count(2));
  // A key removed after the growth is skipped.
  PSObject e = MakeDict(2);
  Put(e, Name("a"), MakeInteger(1));
  Put(e, Name("b"), MakeInteger(2));
  int visits = 0;
  RunForall(e, [&](PSObject, PSObject) {
    if (visits++ == 0) {
      for (int k = 0; k < 30; ++k) Put(e, MakeInteger(k), MakeInteger(k));
      DictUndef(e, Name("a"));
      DictUndef(e, Name("b"));
    }
  });
  // Whichever of the two names came first, the other was removed before its turn. A count of 1
  // also shows that none of the thirty added integers was visited.
  EXPECT_EQ(visits, 1);
}

TEST_F(DictsTest, DictMarkCloseKeepsTheDeeperPair) {
  PushOperand(MakeMark());
  PushOperand(Name("a"));
  PushOperand(MakeInteger(1));
  PushOperand(Name("b"));
  PushOperand(MakeInteger(2));
  PushOperand(Name("a"));
  PushOperand(MakeInteger(3));
  ASSERT_EQ(CallOperator(DictMarkCloseOperator), 0);
  ASSERT_EQ(OperandDepth(), 1u);
  PSObject d = PopOperand();
  EXPECT_EQ(DictLength(d), 2u);
  // With a 1, b 2, a 3 above the mark, the repeated key keeps 1, the value nearest the mark.
  EXPECT_EQ(GetInt(d, Name("a")), 1);
  EXPECT_EQ(GetInt(d, Name("b")), 2);
  PushOperand(MakeMark());
  PushOperand(Name("odd"));
  EXPECT_EQ(CallOperator(DictMarkCloseOperator), E(PSError::rangecheck));
  // On failure the mark and the odd key are both still there.
  EXPECT_EQ(OperandDepth(), 2u);
}

TEST_F(DictsTest, DefLoadStoreWhereAndTheCache) {
  PSObject x = Name("xcached");
  PushOperand(x);
  PushOperand(MakeInteger(5));
  ASSERT_EQ(CallOperator(DefOperator), 0);
  EXPECT_TRUE(NameCacheValid(NameOf(x)));
  PSObject v;
  ASSERT_TRUE(LookupName(x, &v));
  EXPECT_EQ(ObjInt(v), 5);
  // A dictionary begun above shadows it; the cache follows.
  PSObject d = MakeDict(5);
  Put(d, x, MakeInteger(6));
  BeginDict(d);
  // The cache pointed at the slot in userdict, which d now shadows; left valid, it would go on
  // answering 5.
  EXPECT_FALSE(NameCacheValid(NameOf(x)));
  ASSERT_TRUE(LookupName(x, &v));
  EXPECT_EQ(ObjInt(v), 6);
  // store writes where the key is defined.
  PushOperand(x);
  PushOperand(MakeInteger(7));
  ASSERT_EQ(CallOperator(StoreOperator), 0);
  EXPECT_EQ(GetInt(d, x), 7);
  // The store went to d, the topmost dictionary holding x, and left the shadowed entry alone.
  EXPECT_EQ(GetInt(UserDict(), x), 5);
  PushOperand(x);
  ASSERT_EQ(CallOperator(WhereOperator), 0);
  // The boolean lies on top, and the dictionary is beneath it only when the answer is true.
  EXPECT_TRUE(ObjBool(PopOperand()));
  EXPECT_EQ(ResolveDict(PopOperand()), ResolveDict(d));
  // After end, the value of the popped dictionary is not found through the cache.
  PSObject onlyInD = Name("onlyind");
  Put(d, onlyInD, MakeInteger(1));
  ASSERT_TRUE(LookupName(onlyInD, &v));
  ASSERT_EQ(CallOperator(EndOperator), 0);
  EXPECT_FALSE(LookupName(onlyInD, &v));
  PushOperand(onlyInD);
  EXPECT_EQ(CallOperator(LoadOperator), E(PSError::undefined));
  // The failed load left its operand on the stack.
  ClearStack(g_operandStack);
  PushOperand(x);
  ASSERT_EQ(CallOperator(LoadOperator), 0);
  EXPECT_EQ(ObjInt(PopOperand()), 5);
  // undef clears the cache.
  PushOperand(UserDict());
  PushOperand(x);
  ASSERT_EQ(CallOperator(UndefOperator), 0);
  EXPECT_FALSE(LookupName(x, &v));
  PushOperand(Name("nosuch"));
  ASSERT_EQ(CallOperator(WhereOperator), 0);
  EXPECT_FALSE(ObjBool(PopOperand()));
}

// A def that finds its name's slot through the cache still meets the
// dictionary's access, the save levels and the local-into-global rule.
TEST_F(DictsTest, DefThroughTheCacheKeepsItsChecks) {
  // Answers the operator's code; after a refusal the key and value are still on the operand stack
  // for the caller to clear.
  auto def = [](const PSObject& key, const PSObject& value) {
    PushOperand(key);
    PushOperand(value);
    return CallOperator(DefOperator);
  };
  PSObject x = Name("defcached");
  PSObject d = MakeDict(5);
  BeginDict(d);
  // The first def inserts the entry; the second finds it present, with its slot available through
  // the name's cache.
  ASSERT_EQ(def(x, MakeInteger(1)), 0);
  ASSERT_EQ(def(x, MakeInteger(2)), 0);
  EXPECT_TRUE(NameCacheValid(NameOf(x)));
  EXPECT_EQ(GetInt(d, x), 2);
  PSObject v;
  ASSERT_TRUE(LookupName(x, &v));
  EXPECT_EQ(ObjInt(v), 2);

  // Undone by restore.
  ASSERT_EQ(CallOperator(SaveOperator), 0);
  PSObject save = PopOperand();
  // A store made after a save must be recorded for undo even when it goes straight to a cached
  // slot, or restore could not bring back 2.
  ASSERT_EQ(def(x, MakeInteger(3)), 0);
  EXPECT_EQ(GetInt(d, x), 3);
  PushOperand(save);
  ASSERT_EQ(CallOperator(RestoreOperator), 0);
  EXPECT_EQ(GetInt(d, x), 2);
  ASSERT_TRUE(LookupName(x, &v));
  EXPECT_EQ(ObjInt(v), 2);

  // Refused in a read-only dictionary, the operands given back.
  ASSERT_TRUE(LookupName(x, &v));
  PushOperand(d);
  ASSERT_EQ(CallOperator(ReadOnlyOperator), 0);
  PopOperand();
  EXPECT_EQ(def(x, MakeInteger(4)), E(PSError::invalidaccess));
  EXPECT_EQ(OperandDepth(), 2u);
  ClearStack(g_operandStack);
  EXPECT_EQ(GetInt(d, x), 2);
  EndDict();

  // A local string goes into a global dictionary not even through the cache.
  PSObject g;
  {
    // The scope closes before the string below is made, so only the dictionary is global and the
    // string is local.
    AllocationModeScope global(true);
    g = MakeDict(5);
  }
  BeginDict(g);
  // An integer refers to no local storage and is accepted; it also gives x an entry here for the
  // refused def to find.
  ASSERT_EQ(def(x, MakeInteger(5)), 0);
  EXPECT_EQ(def(x, Str("local")), E(PSError::invalidaccess));
  ClearStack(g_operandStack);
  EXPECT_EQ(GetInt(g, x), 5);
  EndDict();
}

// A slot address kept from before the table moved, or before an entry shifted within it, would
// read the wrong entry. The lookup is therefore repeated after growth and again after the
// removals.
TEST_F(DictsTest, CacheFollowsMovedSlots) {
  PSObject d = MakeDict(1);
  BeginDict(d);
  PSObject n = Name("moving");
  PSObject v = MakeInteger(1);
  DefineInCurrentDict(&n, &v);
  PSObject got;
  ASSERT_TRUE(LookupName(n, &got));
  for (int i = 0; i < 100; ++i) Put(d, MakeInteger(i), MakeInteger(i));  // grows and rehashes
  ASSERT_TRUE(LookupName(n, &got));
  EXPECT_EQ(ObjInt(got), 1);
  for (int i = 0; i < 100; ++i) DictUndef(d, MakeInteger(i));  // shifts slots back
  ASSERT_TRUE(LookupName(n, &got));
  EXPECT_EQ(ObjInt(got), 1);
  EndDict();
}

TEST_F(DictsTest, DictionaryStackOperators) {
  PSObject d = MakeDict(2);
  PushOperand(d);
  ASSERT_EQ(CallOperator(BeginOperator), 0);
  ASSERT_EQ(CallOperator(CountDictStackOperator), 0);
  // Three permanent dictionaries plus d. Clearing the stack goes back to those three, and end then
  // refuses to pop any of them.
  EXPECT_EQ(ObjInt(PopOperand()), 4);
  PSObject n = Name("inbegun");
  Put(d, n, MakeInteger(1));
  PSObject v;
  ASSERT_TRUE(LookupName(n, &v));
  ASSERT_EQ(CallOperator(ClearDictStackOperator), 0);
  EXPECT_EQ(StackDepth(g_dictStack), 3u);
  EXPECT_FALSE(LookupName(n, &v));
  EXPECT_EQ(CallOperator(EndOperator), E(PSError::dictstackunderflow));
  PSObject a;
  NewArray(2, &a);
  PushOperand(a);
  // An array of 2 can't hold the three dictionaries. With 5, the answer is the part that was
  // filled, of length 3.
  EXPECT_EQ(CallOperator(DictStackOperator), E(PSError::rangecheck));
  ClearStack(g_operandStack);
  NewArray(5, &a);
  PushOperand(a);
  ASSERT_EQ(CallOperator(DictStackOperator), 0);
  EXPECT_EQ(ObjLength(PopOperand()), 3);
  ASSERT_EQ(CallOperator(CurrentDictOperator), 0);
  EXPECT_EQ(ResolveDict(PopOperand()), ResolveDict(UserDict()));
  struct Case {
    const char* name;
    int32_t n;
    int32_t error;
  };
  // A capacity of 65535 is the limit, as maxlength is a 16-bit field; 65536 is one past it.
  const Case cases[] = {{"zero", 0, 0}, {"negative", -1, E(PSError::rangecheck)},
                        {"too big", 65536, E(PSError::limitcheck)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PushInts({c.n});
    EXPECT_EQ(CallOperator(DictOperator), c.error);
    ClearStack(g_operandStack);
  }
  PushInts({12});
  ASSERT_EQ(CallOperator(DictOperator), 0);
  // Takes the dictionary the line above left on the stack.
  ASSERT_EQ(CallOperator(MaxLengthOperator), 0);
  EXPECT_EQ(ObjInt(PopOperand()), 12);
  // Being cleared from the dictionary stack doesn't affect d's entries.
  PushOperand(d);
  PushOperand(n);
  ASSERT_EQ(CallOperator(KnownOperator), 0);
  EXPECT_TRUE(ObjBool(PopOperand()));
}

TEST_F(DictsTest, AccessIsCheckedAndReducible) {
  PSObject d = MakeDict(2);
  Put(d, Name("k"), MakeInteger(1));
  ReduceDictAccess(d, 1);  // read only
  PushOperand(d);
  PushOperand(Name("k"));
  PushOperand(MakeInteger(2));
  // Run through CallOperator, with the pops in reverse order of the pushes, so the refusal comes
  // back as an operator's error code.
  EXPECT_EQ(CallOperator([] {
              PSObject v = PopOperand(), k = PopOperand(), dd = PopOperand();
              DictPutChecked(dd, &k, &v);
            }),
            E(PSError::invalidaccess));
  ClearStack(g_operandStack);
  EXPECT_EQ(GetInt(d, Name("k")), 1);
  // Removing more needs write access, which is gone.
  EXPECT_EQ(Raised([&] { ReduceDictAccess(d, 0); }), E(PSError::invalidaccess));
  // A nonzero depth lifts the access check, letting the last right be removed. It goes back to 0
  // at once, since the checks below expect access to be enforced.
  g_contextState->superexecDepth = 1;
  ReduceDictAccess(d, 0);
  g_contextState->superexecDepth = 0;
  EXPECT_EQ(Raised([&] { PSObject v; DictGet(d, Name("k"), &v); }), E(PSError::invalidaccess));
  PushOperand(d);
  // With read access gone, the dictionary can't be put on the dictionary stack either.
  EXPECT_EQ(CallOperator(BeginOperator), E(PSError::invalidaccess));
}

TEST_F(DictsTest, InternalDictNumbers) {
  struct Case {
    const char* name;
    PSObject number;
    bool pushes;
  };
  // 3009292024 is above the largest 32-bit integer, 2147483647, so it arrives as a real or as the
  // integer with the same bits, -1285675272. As a float it becomes 3009292032, because floats of
  // that size are 256 apart, so the operator has to accept the rounded value too.
  const Case cases[] = {
      {"published number", MakeInteger(1183615869), true},
      {"the real the scanner makes", MakeReal(3009292024.0f), true},
      {"the 32-bit pattern", MakeInteger(static_cast<int32_t>(3009292024u)), true},
      {"another integer", MakeInteger(42), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PushOperand(c.number);
    int32_t err = CallOperator(InternalDictOperator);
    if (c.pushes) {
      ASSERT_EQ(err, 0);
      EXPECT_EQ(ResolveDict(PopOperand()), ResolveDict(g_globalRoot->internalDict));
    } else {
      EXPECT_EQ(err, E(PSError::invalidaccess));
    }
    ClearStack(g_operandStack);
  }
  // Inside superexec any number passes without error, but 42 is consumed and no dictionary is
  // pushed.
  g_contextState->superexecDepth = 1;
  PushInts({42});
  EXPECT_EQ(CallOperator(InternalDictOperator), 0);
  EXPECT_EQ(OperandDepth(), 0u);
  g_contextState->superexecDepth = 0;
}

TEST_F(DictsTest, CopyAndEmpty) {
  PSObject s = MakeDict(4), t = MakeDict(1);
  for (int i = 0; i < 4; ++i) Put(s, MakeInteger(i), MakeInteger(i * i));
  // The destination has capacity 1 and the source four entries, so the copy must enlarge it.
  DictCopyChecked(s, &t);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetInt(t, MakeInteger(i)), i * i);
  PSObject big;
  CopyDictEnlarged(s, 10, &big);
  // The source's capacity of 4 plus the increment of 10.
  EXPECT_EQ(ResolveDict(big)->maxlength, 14);
  EXPECT_EQ(ResolveDict(big)->membership, ResolveDict(s)->membership);
  EmptyDict(t);
  EXPECT_EQ(DictLength(t), 0u);
  EXPECT_FALSE(DictKnown(t, MakeInteger(1), true));
}

TEST_F(DictsTest, MembershipBitsRollThrough32) {
  std::set<uint32_t> bits;
  // Forty dictionaries are more than the 31 bits handed out, so the sequence has to come round
  // again. Two dictionaries may therefore share a bit, and an equal bit alone doesn't identify a
  // dictionary.
  for (int i = 0; i < 40; ++i) bits.insert(ResolveDict(MakeDict(0))->membership);
  EXPECT_EQ(bits.size(), 31u);  // bit 0 only ever went to the first dictionary
  EXPECT_FALSE(bits.count(1));
}

// Root dictionaries of the image are copied into the context before they change.
TEST_F(DictsTest, CopyOnWriteOfPermanentDictionaries) {
  PSObject ud = UserDict();
  DictRecord* image = ResolveDict(ud);
  ASSERT_TRUE(image->flags & kDictCopyOnWrite);
  PSObject k = Name("cowkey");
  PSObject v = MakeInteger(9);
  // The object ud is unchanged by this; what changes is the record its index leads to.
  DictPutEntry(&k, &v, ud, true, true);
  DictRecord* copy = ResolveDict(ud);
  EXPECT_NE(copy, image);
  EXPECT_FALSE(copy->flags & kDictCopyOnWrite);
  EXPECT_FALSE(copy->flags & kDictGlobal);
  // The copy keeps its table index, which is how the same indexed object comes to reach it.
  EXPECT_EQ(DictTableIndex(copy), DictTableIndex(image));
  // A direct object for the old record, since ud now resolves to the copy.
  PSObject imageObj = MakeDictObj(PtrToRef(image), true, 0);
  EXPECT_FALSE(DictKnown(imageObj, k, true));
  EXPECT_EQ(GetInt(ud, k), 9);
  PSObject got;
  ASSERT_TRUE(LookupName(k, &got));
  EXPECT_EQ(ObjInt(got), 9);
  // Entries of the image are still there.
  EXPECT_EQ(DictLength(ud), image->count + 1u);
}

TEST_F(DictsTest, IndexedDictionariesArePerContext) {
  PSObject ud = UserDict();
  PSObject k = Name("perctx");
  // Kept so that the test can switch back to the first context.
  void* first = CurrentStaticsBlock();
  Put(ud, k, MakeInteger(1));
  DetachStaticsBlock();
  // The second context gets its own local VM, roots, statics block and name cache number, and its
  // own dictionary stack is filled below so that LookupName can find userdict's entries.
  VMRecord* other = CreateVM(false, true);
  InitLocalVMRoots(other);
  void* second = NewStaticsBlock();
  SetNameCacheContext(2);
  BeginDict(g_globalRoot->systemDict);
  BeginDict(ud);
  // The same object resolves to another record here, so the 1 stored in the first context is not
  // seen.
  EXPECT_FALSE(DictKnown(ud, k, true));
  Put(ud, k, MakeInteger(2));
  SwitchStaticsBlock(first);
  EXPECT_EQ(GetInt(ud, k), 1);
  PSObject v;
  // The name is shared by both contexts, so a slot cached in one must not answer in the other.
  ASSERT_TRUE(LookupName(k, &v));
  EXPECT_EQ(ObjInt(v), 1);
  SwitchStaticsBlock(second);
  ASSERT_TRUE(LookupName(k, &v));
  EXPECT_EQ(ObjInt(v), 2);
}

// A procedure-backed dictionary answers through its marker's procedures.
uint32_t g_procLength = 0;
// Derives the value from both inputs, so a test can tell that the right data and key arrived: data
// 100 with the key magic, of 5 letters, gives 105.
void ProcGet(const PSObject&, const PSObject& key, uint32_t data, PSObject* out) {
  *out = MakeInteger(static_cast<int32_t>(data) + static_cast<int32_t>(NameLength(NameOf(key))));
}
bool ProcKnown(const PSObject&, const PSObject& key, uint32_t) { return NameLength(NameOf(key)) < 5; }
// A zero selector asks for the length, any other for maxlength.
uint32_t ProcLength(const PSObject&, int32_t selector, uint32_t) { return selector ? 99 : g_procLength; }
const ComputedProcs kProcs = {ProcGet, nullptr, ProcKnown, ProcLength, nullptr, nullptr};

TEST_F(DictsTest, ComputedEntriesAndProcedureBackedDictionaries) {
  RegisterComputedProcs(3, &kProcs);
  PSObject d = MakeDict(4);
  DefineComputedEntry(d, Name("magic"), 3, 100);
  PSObject v;
  DictGet(d, Name("magic"), &v);
  EXPECT_EQ(ObjInt(v), 105);
  BeginDict(d);
  ASSERT_TRUE(LookupName(Name("magic"), &v));
  EXPECT_EQ(ObjInt(v), 105);
  EXPECT_FALSE(NameCacheValid(NameOf(Name("magic"))));  // computed values are never cached
  EndDict();
  // A plain put may not replace a computed entry.
  EXPECT_EQ(Raised([&] { Put(d, Name("magic"), MakeInteger(1)); }), E(PSError::invalidaccess));
  // Defining it again (every start does) updates the entry without a store.
  EXPECT_EQ(Raised([&] { DefineComputedEntry(d, Name("magic"), 3, 200); }), 0);
  DictGet(d, Name("magic"), &v);
  // The new data 200 plus 5 letters; the count of 1 below shows the entry was updated, not added
  // again.
  EXPECT_EQ(ObjInt(v), 205);
  EXPECT_EQ(DictLength(d), 1u);

  PSObject pb = MakeDict(2);
  // Under this marker key a computed entry makes the whole dictionary procedure-backed, so
  // questions about other keys go to the procedures.
  DefineComputedEntry(pb, LanguageRootEntry(kLangMarkerKey), 3, 1);
  EXPECT_TRUE(ResolveDict(pb)->flags & kDictProcBacked);
  // ProcKnown accepts names shorter than 5 letters: abc has 3, abcdef has 6.
  EXPECT_TRUE(DictKnown(pb, Name("abc"), true));
  EXPECT_FALSE(DictKnown(pb, Name("abcdef"), true));
  DictGet(pb, Name("abc"), &v);
  EXPECT_EQ(ObjInt(v), 4);
  g_procLength = 7;
  EXPECT_EQ(DictLength(pb), 7u);
  PushOperand(pb);
  ASSERT_EQ(CallOperator(MaxLengthOperator), 0);
  EXPECT_EQ(ObjInt(PopOperand()), 99);
  BeginDict(pb);
  // Counts the procedure-backed dictionaries on the dictionary stack, so end must take it back to
  // 0.
  EXPECT_EQ(g_contextState->procDictCount, 1);
  // A string works as a key here as well: data 1 plus 2 letters gives 3.
  ASSERT_TRUE(LookupName(Str("xy"), &v));
  EXPECT_EQ(ObjInt(v), 3);
  EndDict();
  EXPECT_EQ(g_contextState->procDictCount, 0);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
