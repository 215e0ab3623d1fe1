/*
 * Checks the operator tables against a running core VM: where a set's operators land in the index
 * space, what a repeated registration changes, how operators registered by name are placed and
 * replaced, and which misuse is fatal or raises an error. The cases ask FindOperatorSet for a
 * set's position and first index, then compare the VM's name arrays, the handler table and the
 * dictionary entries with one another. Two counting handlers share one counter, so a case that
 * calls a handler sets the counter to zero first.
 */
#include "interp/opsets.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/arrays.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/names.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/vm/vmops.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

using OpSetsTest = CoreTest;

// CallOperator and Raised are compared against the error's enum value plus one, which keeps an
// error with value 0 apart from a result of 0.
constexpr int32_t E(PSError e) { return static_cast<int32_t>(e) + 1; }

int g_calls = 0;
void CountingHandler() { ++g_calls; }
// Adds 100 where CountingHandler adds 1, so the total tells which of the two ran.
void OtherHandler() { g_calls += 100; }

// A name that is not in systemdict is reported with its text, but the test goes on with v as it
// was constructed.
PSObject SystemOperator(const char* name) {
  PSObject v;
  EXPECT_TRUE(DictFindNoCheck(g_globalRoot->systemDict, Name(name), &v)) << name;
  return v;
}

TEST_F(OpSetsTest, BootstrapDefinesEveryOperatorInSystemdict) {
  const OpSetNames* set = BootstrapNamesOf(kOpSetLanguage);
  ASSERT_NE(set, nullptr);
  uint32_t first = 0;
  ASSERT_GE(FindOperatorSet(kOpSetLanguage, false, &first), 0);
  for (uint32_t j = 0; j < set->count; ++j) {
    SCOPED_TRACE(set->names[j]);
    PSObject op = SystemOperator(set->names[j]);
    ASSERT_TRUE(IsType(op, PSObjectType::Operator));
    // A set occupies consecutive indices, so the operator at position j of the name table carries
    // first + j in the length field of its tag.
    EXPECT_EQ(LengthOrIndex(op.tag), first + j);
    PSObject back;
    OperatorObjectByIndex(first + j, &back);
    EXPECT_EQ(back.value, op.value);
  }
  EXPECT_EQ(OperatorHandlerAt(LengthOrIndex(SystemOperator("dup").tag)), DupOperator);
  // These two belong to other sets than the loop above: << to the level 2 language set and
  // vmstatus to the VM set.
  EXPECT_EQ(OperatorHandlerAt(LengthOrIndex(SystemOperator("<<").tag)), MarkOperator);
  EXPECT_EQ(OperatorHandlerAt(LengthOrIndex(SystemOperator("vmstatus").tag)), VMStatusOperator);
  // Operators whose packages are not here raise unregistered.
  uint32_t unregistered = 0;
  while (unregistered < set->count && OperatorHandlerAt(first + unregistered) != DefaultOperatorHandler) ++unregistered;
  // The search ends at count when the whole set has handlers; there is nothing to call then.
  if (unregistered < set->count) {
    EXPECT_EQ(CallOperator(OperatorHandlerAt(LengthOrIndex(SystemOperator(set->names[unregistered]).tag))),
              E(PSError::unregistered));
  }
}

TEST_F(OpSetsTest, RegisteringAKnownSetOnlyInstallsHandlers) {
  PSObject* arrays = RefTo<PSObject>(g_globalRoot->opSetNameArrays.value);
  uint32_t first = 0;
  int32_t pos = FindOperatorSet(kOpSetLanguage, false, &first);
  // Both the array reference and its first name are kept, so that a replaced array and a rewritten
  // name would each show up.
  Ref namesBefore = arrays[pos].value;
  Ref absName = NameArrayOf(arrays[pos])->names[0];
  uint32_t highWater = HandlerHighWater();
  OperatorHandler table[127] = {};
  table[0] = CountingHandler;
  RegisterOperatorSet(table, 127, kOpSetLanguage);
  EXPECT_EQ(arrays[pos].value, namesBefore);
  EXPECT_EQ(NameArrayOf(arrays[pos])->names[0], absName);
  EXPECT_EQ(HandlerHighWater(), highWater);
  g_calls = 0;
  OperatorHandlerAt(first)();
  EXPECT_EQ(g_calls, 1);
  // A set the VM does not list gets an empty name array outside bootstrap.
  RegisterOperatorSet(nullptr, 3, 1030);
  // Code 1030 is package 4, set 6 (4 * 256 + 6).
  uint32_t f = 0;
  int32_t p = FindOperatorSet(1030, false, &f);
  ASSERT_GE(p, 0);
  EXPECT_EQ(NameArrayOf(arrays[p])->count, 3);
  EXPECT_EQ(NameArrayOf(arrays[p])->names[0], 0u);
  // The new set went to the end of the index space: its three slots are f to f + 2, and the
  // high-water mark is one past them.
  EXPECT_EQ(HandlerHighWater(), f + 3);
}

TEST_F(OpSetsTest, The51stByNameOperatorOpensTheNextSet) {
  // The first index is not needed here, so null is passed for it.
  int32_t pos = FindOperatorSet(kOpSetByNameFirst, false, nullptr);
  ASSERT_GE(pos, 0);  // @arrayforall and @dictforall live there
  PSObject* arrays = RefTo<PSObject>(g_globalRoot->opSetNameArrays.value);
  uint32_t used = 0;
  while (used < kByNameSetSize && NameArrayOf(arrays[pos])->names[used]) ++used;
  // Fills the set exactly: with 2 slots in use this registers byname2 to byname49, and slot 49 is
  // the last of the 50.
  for (uint32_t i = used; i < kByNameSetSize; ++i)
    RegisterOperatorByName(("byname" + std::to_string(i)).c_str(), CountingHandler);
  EXPECT_LT(FindOperatorSet(kOpSetByNameFirst + 1, false, nullptr), 0);
  // The high-water mark before the registration is the index that the first operator of the next
  // set has to get.
  uint32_t next = HandlerHighWater();
  RegisterOperatorByName("bynamelast", OtherHandler);
  uint32_t second = 0;
  int32_t pos2 = FindOperatorSet(kOpSetByNameFirst + 1, false, &second);
  ASSERT_GE(pos2, 0);
  // The new set is created at its full size of 50 although one name is in use.
  EXPECT_EQ(NameArrayOf(arrays[pos2])->count, kByNameSetSize);
  PSObject op;
  ASSERT_TRUE(LookupName(Name("bynamelast"), &op));
  EXPECT_EQ(LengthOrIndex(op.tag), second);
  EXPECT_EQ(second, next);
  g_calls = 0;
  OperatorHandlerAt(second)();
  EXPECT_EQ(g_calls, 100);
}

TEST_F(OpSetsTest, RegisteringByNameAgain) {
  RegisterOperatorByName("twice", CountingHandler);
  PSObject op;
  ASSERT_TRUE(LookupName(Name("twice"), &op));
  RegisterOperatorByName("twice", CountingHandler);  // the same procedure: fine
  EXPECT_EQ(Raised([] { RegisterOperatorByName("twice", OtherHandler); }), E(PSError::invalidaccess));
  EXPECT_EQ(OperatorHandlerAt(LengthOrIndex(op.tag)), CountingHandler);
  // A superexecDepth above zero lifts the invalidaccess seen above. It goes back to 0 at once so
  // that the rest of the test runs under the normal rule.
  g_contextState->superexecDepth = 1;
  RegisterOperatorByName("twice", OtherHandler);
  g_contextState->superexecDepth = 0;
  EXPECT_EQ(OperatorHandlerAt(LengthOrIndex(op.tag)), OtherHandler);
  // A name defined as something else is left alone.
  PSObject k = Name("notanop"), v = MakeInteger(3);
  DefineInCurrentDict(&k, &v);
  RegisterOperatorByName("notanop", CountingHandler);
  ASSERT_TRUE(LookupName(k, &op));
  EXPECT_TRUE(IsType(op, PSObjectType::Integer));
}

TEST_F(OpSetsTest, ControlOperatorsLiveInInternaldict) {
  PSObject op;
  DefineControlOperator("@testloop", CountingHandler, ControlKind::Loop, &op);
  EXPECT_EQ(ObjControlKind(op), ControlKind::Loop);
  PSObject stored;
  ASSERT_TRUE(DictFindNoCheck(g_globalRoot->internalDict, Name("@testloop"), &stored));
  // The mark bit and the level bits may differ between the dictionary's copy and the returned
  // object, so comparisons leave them out.
  constexpr uint32_t kSlotBits = kTagGCMark | kTagLevelMask;
  EXPECT_EQ(stored.tag & ~kSlotBits, op.tag & ~kSlotBits);
  PSObject again;
  DefineControlOperator("@testloop", OtherHandler, ControlKind::None, &again);
  EXPECT_EQ(again.tag & ~kSlotBits, op.tag & ~kSlotBits);  // the stored kind stays
  EXPECT_EQ(OperatorHandlerAt(LengthOrIndex(op.tag)), OtherHandler);
  EXPECT_TRUE(IsType(g_arrayForallOp, PSObjectType::Operator));
  EXPECT_EQ(ObjControlKind(g_dictForallOp), ControlKind::For);
}

TEST_F(OpSetsTest, FaultsAreFatal) {
  // The high-water mark is the first index past the registered ones, so it is the smallest index
  // that must be refused.
  EXPECT_NE(FatalIdOf([] { SetOperatorHandler(HandlerHighWater(), CountingHandler); }), -1);
  EXPECT_NE(FatalIdOf([] {
              PSObject o;
              OperatorObjectByIndex(HandlerHighWater() + 500, &o);
            }),
            -1);
  // The language root has 47 entries, so asking for 46 fails the length check.
  EXPECT_NE(FatalIdOf([] { GetPackageRoot(1, 46); }), -1);
  EXPECT_NE(FatalIdOf([] { GetPackageRoot(5, 1); }), -1);
}

TEST_F(OpSetsTest, AFullCodeTableIsALimitcheck) {
  int32_t err = Raised([] {
    // Tries 64 codes, 2000 to 2063, on a table with room for 64 in which the bootstrap sets
    // already take places, so it overflows before the loop ends.
    for (uint16_t code = 2000; code < 2000 + kOpSetCodeCapacity; ++code) RegisterOperatorSet(nullptr, 1, code);
  });
  EXPECT_EQ(err, E(PSError::limitcheck));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
