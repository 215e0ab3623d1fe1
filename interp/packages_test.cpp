/*
 * Checks the package roots and the error recorder against a running core VM. The cases look up
 * names at fixed root positions, raise errors inside RunProtected, and then read the error-name
 * slot and errorinfo in $error to see what was recorded. Two more confirm that the slot belongs to
 * the current statics block and that globaldict and systemdict are separate dictionaries.
 */
#include "interp/packages.h"

#include <gtest/gtest.h>

#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/stacks.h"
#include "interp/vm/statics.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/psjob.h"

namespace {

using PackagesTest = CoreTest;

PSObject DollarError() {
  PSObject d;
  EXPECT_TRUE(DictFindNoCheck(g_globalRoot->systemDict, Name("$error"), &d));
  return d;
}

TEST_F(PackagesTest, RootsHoldTheNamesTheCodeUses) {
  PSObject* errors = GetPackageRoot(0, kErrorNameCount);
  // Fixed numbers pin the stored order, since ErrorNameOf uses the PSError value as its index.
  EXPECT_EQ(NameText(errors[16]), "stackunderflow");
  EXPECT_EQ(NameText(errors[17]), "stackoverflow");
  EXPECT_EQ(NameText(errors[25]), "VMerror");
  EXPECT_EQ(NameText(ErrorNameObject(PSError::typecheck)), "typecheck");
  EXPECT_EQ(NameText(LanguageRootEntry(kLangDictOpen)), "<<");
  EXPECT_EQ(NameText(LanguageRootEntry(kLangDictClose)), ">>");
  EXPECT_EQ(NameText(LanguageRootEntry(kLangDollarError)), "$error");
  // Type names start at 24, so type code 8 is read from element 32.
  EXPECT_EQ(NameText(LanguageRootEntry(kLangTypeNames + 8)), "dicttype");
  EXPECT_EQ(NameText(LanguageRootEntry(kLangTypeNames + 13)), "packedarraytype");
  EXPECT_EQ(NameText(LanguageRootEntry(kLangTypeNames + 16)), "marktype");
}

TEST_F(PackagesTest, RecordErrorWritesErrorinfo) {
  PSObject a = MakeInteger(1), b = Name("key");
  HandlerFrame f;
  // RunProtected returns false when the body raised an error.
  EXPECT_FALSE(RunProtected(f, [&] { RaisePSErrorWithArgs(ErrorNameObject(PSError::rangecheck), a, b); }));
  EXPECT_EQ(NameText(*ErrorNameSlot()), "rangecheck");
  PSObject info;
  ASSERT_TRUE(DictFindNoCheck(DollarError(), Name("errorinfo"), &info));
  ASSERT_TRUE(IsType(info, PSObjectType::Array));
  // $error is a local dictionary, and the array is made in local VM to match.
  EXPECT_FALSE(IsGlobalObj(info));
  EXPECT_EQ(ObjInt(RefTo<PSObject>(info.value)[0]), 1);
  EXPECT_EQ(RefTo<PSObject>(info.value)[1].value, b.value);
  // The array is reused; an error without information stores null.
  EXPECT_FALSE(RunProtected(f, [&] { RaisePSErrorWithArgs(ErrorNameObject(PSError::typecheck), b, a); }));
  PSObject again;
  ASSERT_TRUE(DictFindNoCheck(DollarError(), Name("errorinfo"), &again));
  EXPECT_EQ(again.value, info.value);
  EXPECT_FALSE(RunProtected(f, [] { RaiseTypeCheck(); }));
  ASSERT_TRUE(DictFindNoCheck(DollarError(), Name("errorinfo"), &again));
  EXPECT_TRUE(IsType(again, PSObjectType::Null));
  // A code left pending would stop the next error from being recorded.
  EXPECT_EQ(g_contextState->pendingCode, 0);
}

TEST_F(PackagesTest, RecordErrorStepsAsideWhileACodeIsPending) {
  // Stands for an interrupt that arrived before the error. The slot must still get the name, while
  // $error stays untouched.
  g_contextState->pendingCode = kRaiseInterrupt;
  HandlerFrame f;
  EXPECT_FALSE(RunProtected(
      f, [] { RaisePSErrorWithArgs(ErrorNameObject(PSError::rangecheck), MakeInteger(1), MakeInteger(2)); }));
  EXPECT_EQ(NameText(*ErrorNameSlot()), "rangecheck");
  PSObject info;
  // Nothing has been recorded in this VM yet, so the key itself must be absent, not merely null.
  EXPECT_FALSE(DictFindNoCheck(DollarError(), Name("errorinfo"), &info));
  g_contextState->pendingCode = 0;
  // A second ioerror keeps the information of the first.
  EXPECT_FALSE(RunProtected(
      f, [] { RaisePSErrorWithArgs(ErrorNameObject(PSError::ioerror), MakeInteger(1), MakeInteger(2)); }));
  EXPECT_FALSE(RunProtected(
      f, [] { RaisePSErrorWithArgs(ErrorNameObject(PSError::ioerror), MakeInteger(3), MakeInteger(4)); }));
  ASSERT_TRUE(DictFindNoCheck(DollarError(), Name("errorinfo"), &info));
  // The value 1 comes from the first ioerror; recording the second would have left 3.
  EXPECT_EQ(ObjInt(RefTo<PSObject>(info.value)[0]), 1);
}

TEST_F(PackagesTest, ErrorNameSlotIsPerContext) {
  *ErrorNameSlot() = Name("first");
  void* first = CurrentStaticsBlock();
  // The new block also becomes the current one, as the null slot on the next line shows.
  void* second = NewStaticsBlock();
  EXPECT_TRUE(IsType(*ErrorNameSlot(), PSObjectType::Null));
  *ErrorNameSlot() = Name("second");
  SwitchStaticsBlock(first);
  EXPECT_EQ(NameText(*ErrorNameSlot()), "first");
  SwitchStaticsBlock(second);
  EXPECT_EQ(NameText(*ErrorNameSlot()), "second");
}

TEST_F(PackagesTest, GlobalDictIsNotSystemDict) {
  PreparePostScriptJobs();
  // The three results: the dictionaries differ, a key put into globaldict is not known in
  // systemdict, and globaldict lies in global VM.
  EXPECT_EQ(RunPostScript("globaldict systemdict eq = globaldict /x 1 put systemdict /x known = globaldict gcheck ="),
            "false\nfalse\ntrue\n");
}

}  // namespace
