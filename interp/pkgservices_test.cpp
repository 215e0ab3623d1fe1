// Tests of running PostScript from C.
#include "interp/pkgservices.h"

#include <gtest/gtest.h>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/names.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"

namespace {
namespace QUOR_UNITY_ID {

using AccessTest = CoreTest;

// A raised code is the PSError value plus one, which keeps 0 for success.
constexpr int32_t Err(PSError e) { return static_cast<int32_t>(e) + 1; }

int32_t SystemNameIndex(const char* text) {
  PSObject table = g_globalRoot->systemNameTable;
  PSObject want = Name(text);
  // Compares value words, so it relies on equal names sharing one name record. Answers -1 when no
  // entry matches.
  for (uint32_t i = 0; i < ObjLength(table); ++i)
    if (RefTo<PSObject>(table.value)[i].value == want.value) return static_cast<int32_t>(i);
  return -1;
}

TEST_F(AccessTest, RunStringAndSystemNames) {
  EXPECT_EQ(RunString("1 2 add 3 mul"), 0);
  EXPECT_EQ(PopInteger(), 9);
  int32_t add = SystemNameIndex("add");
  ASSERT_GE(add, 0);
  PushInts({4, 5});
  // An operator value takes the direct path: 4 and 5 give 9.
  ExecuteSystemName(static_cast<uint32_t>(add));
  EXPECT_EQ(PopInteger(), 9);
  // Lies past the end of the table, so the length check raises undefined before an element is
  // read.
  EXPECT_EQ(Raised([] { ExecuteSystemName(100000); }), Err(PSError::undefined));
  // An error in a value run by ExecuteObject is raised again.
  int32_t stack = SystemNameIndex("stack");
  ASSERT_GE(stack, 0);
  PSObject proc;
  // The procedure is stored in systemdict, so it and its array must be global.
  SelectAllocationVM(true);
  NewArray(1, &proc);
  SelectAllocationVM(false);
  PSObject stop = Name("stop", true);
  StoreIntoComposite(proc.tag, proc.value, 0, &stop);
  SetExecutable(proc, true);
  // Replaces the operator by a procedure, which sends ExecuteSystemName through ExecuteObject
  // instead of the direct call.
  DictPutText(g_globalRoot->systemDict, "stack", proc);
  EXPECT_EQ(Raised([&] { ExecuteSystemName(static_cast<uint32_t>(stack)); }), kRaiseStop);
  // The code was raised again, yet it must not stay pending.
  EXPECT_EQ(PendingInterrupt(), 0);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
