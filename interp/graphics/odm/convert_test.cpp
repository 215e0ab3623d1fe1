// Tests of the conversion between PostScript objects and ODM values, from PostScript text.
#include "interp/graphics/odm/convert.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/exec.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/setpagedevice.h"
#include "interp/graphics/odm/validators.h"
#include "interp/opsets.h"
#include "interp/stacks.h"
#include "interp/vm/bitmap.h"
#include "interp/vm/gc.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/errorname.h"
#include "tests/odmfakes.h"
#include "tests/psjob.h"
#include "tests/testsupport.h"

namespace {

// Drives the conversion by running small PostScript texts and comparing what they print, plus the
// name of the error that ended them. The fixture registers four test operators: two hand a
// dictionary straight to the conversion or to a page-device request and push the result, and two
// store a converted dictionary and push it again later. These two handles carry that state from
// one text to the next, so a test can run a save, a restore or a collection in between. Setup
// clears them and teardown frees them. Some tests also call the C++ side directly, to look at heap
// use, collector marks and validators.
ODMHandle g_current = kODMNullHandle;  // the page-device dictionary of .odmset
ODMHandle g_kept = kODMNullHandle;     // what .odmkeep holds

// Clearing the handle makes a second call harmless, so tests and teardown may both free the same
// holder.
void FreeHeld(ODMHandle* h) {
  if (*h) FreeODMDict(*h);
  *h = kODMNullHandle;
}

// dict .odmroundtrip dict: the request as the ODM holds it, pushed back.
void RoundTripOperator() {
  PSObject d = PopOperand();
  ODMHandle h = ToODMDict(d);
  // The handle has two ways out: the cleanup passed here frees it when the push fails, and the
  // line below frees it when the push succeeds.
  RunGuarded([&] { PushPageDict(h, 0); }, [&] { FreeODMDict(h); });
  FreeODMDict(h);
}

// dict .odmset dict: a set-page-device request as the page-device operator
// makes it; failures carry the failed key and value as errorinfo.
void SetOperator() {
  PSObject d = PopOperand();
  // Runs outside the handler frame below: a request that cannot be converted raises its own error
  // with its own errorinfo, before there is anything here to free.
  ODMHandle request = ToODMDict(d);
  // Slot 0 receives the failed key and slot 1 its value.
  ODMHandle errors = NewODMArray(2);
  ODMHandle result = kODMNullHandle;
  HandlerFrame f;
  if (!RunProtected(f, [&] { result = ODMSetPageDevice(request, g_current, 0, errors); })) {
    FreeODMDict(request);
    PSObject key = MakeNull(), value = MakeNull();
    ODMValue k;
    ODMArrayGet(errors, 0, &k);
    // An atom in slot 0 means a key was recorded. Otherwise key and value stay null and the error
    // is raised without a culprit.
    if (k.kind == kODMAtom && PushErrorInfo(errors, 0)) {
      PSObject info = PopOperand();
      ArrayGet(info, 0, &key);
      ArrayGet(info, 1, &value);
    }
    FreeODMArray(errors);
    // Codes not listed in the switch keep this default; kErrRangeCheck, for example, becomes
    // rangecheck.
    PSError e = PSError::configurationerror;
    switch (f.code) {
      case kErrInvalidAccess: e = PSError::invalidaccess; break;
      case kErrLimitCheck: e = PSError::limitcheck; break;
      case kErrRangeCheck: e = PSError::rangecheck; break;
      case kErrUndefined: e = PSError::undefined; break;
      case kErrTypeCheck: e = PSError::typecheck; break;
      default: break;
    }
    // Must come after both frees, because raising leaves the operator and the frees below belong
    // to the success path.
    RaisePSErrorWithArgs(ErrorNameObject(e), key, value);
  }
  FreeODMDict(request);
  FreeODMArray(errors);
  // The old dictionary is an input of the request, so it is freed only once the new one exists.
  // After a failure g_current is still the dictionary from before.
  FreeHeld(&g_current);
  g_current = result;
  PushPageDict(result, 1);
}

// Converts before it frees, so a request that fails leaves the previously kept dictionary in
// place.
void KeepOperator() {
  PSObject d = PopOperand();
  ODMHandle h = ToODMDict(d);
  FreeHeld(&g_kept);
  g_kept = h;
}

// Builds a new PostScript dictionary at each call and leaves g_kept alone, so one kept dictionary
// can be read many times.
void KeptOperator() { PushPageDict(g_kept, 0); }

// Reads the whole file in binary mode, so line ends arrive unchanged. A file that cannot be opened
// gives an empty string.
std::string ImageSource(const char* name) {
  std::ifstream in(SourceDir() + "/interp/ps/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void StandInSetGlobal() { SetGlobalAllocation(PopBoolean()); }
void StandInCurrentGlobal() { PushOperand(MakeBool(AllocIsGlobal())); }

class ConvertTest : public CoreTest {
 protected:
  PrinterLike printer;

  void SetUp() override {
    CoreTest::SetUp();
    g_current = g_kept = kODMNullHandle;
    BeginDict(g_globalRoot->systemDict);
    struct StandIn {
      const char* name;
      OperatorHandler op;
    };
    for (StandIn st : {StandIn{"setglobal", StandInSetGlobal}, StandIn{"currentglobal", StandInCurrentGlobal}}) {
      const char* name = st.name;
      OperatorHandler op = st.op;
      PSObject v;
      if (!DictFindNoCheck(g_globalRoot->systemDict, Name(name), &v)) RegisterOperatorByName(name, op);
    }
    EndDict();
    SelectAllocationVM(true);
    PSObject s = Str(ImageSource("bootstrap.ps").c_str());
    // Executing a literal string would merely push it; the executable attribute makes the
    // interpreter scan and run its text.
    SetExecutable(s, true);
    ASSERT_EQ(ExecuteObject(s), 0);
    SelectAllocationVM(false);
    PreparePostScriptJobs();
    RegisterOperatorByName(".odmroundtrip", RoundTripOperator);
    RegisterOperatorByName(".odmset", SetOperator);
    RegisterOperatorByName(".odmkeep", KeepOperator);
    RegisterOperatorByName(".odmkept", KeptOperator);
    InitFakeODM({&printer});
  }

  void TearDown() override {
    FreeHeld(&g_current);
    FreeHeld(&g_kept);
  }

  // What the text printed, then the error it stopped with.
  std::string Ps(const std::string& text) {
    // Output and error are joined: a text that prints 3 and then fails with typecheck gives "3", a
    // newline and "error typecheck". Each call is a run of its own, but $error and the held
    // dictionaries can be read by the next one.
    std::string error;
    std::string out = RunPostScript(text, &error);
    return error.empty() ? out : out + "error " + error;
  }
};

// The rows with eq test identity: for arrays PostScript's eq is true only if both operands share
// one value, so the procedure must come back as the same object and not as a copy. The strings of
// 65534 and 65535 bytes sit on either side of the length limit, and the two self-containing
// structures must end at the depth limit instead of recursing forever.
TEST_F(ConvertTest, RequestsComeBackAsTheyWere) {
  struct Row {
    const char* text;
    const char* printed;
  } rows[] = {
      {"<< /InputAttributes << 0 << /PageSize [612 792] >> >> >> .odmroundtrip /InputAttributes get { pop == } forall",
       "0\n"},
      {"<< /InputAttributes << -3 null >> >> .odmroundtrip /InputAttributes get { == == } forall", "null\n-3\n"},
      {"<< /MediaType (Plain) /Name /Letter /Real 1.5 /Bool true /Null null >> .odmroundtrip "
       "dup /MediaType get == dup /Name get == dup /Real get == dup /Bool get == /Null get ==",
       "(Plain)\n/Letter\n1.5\ntrue\nnull\n"},
      {"<< /Nested [1 [2 (three)] << /k /v >>] >> .odmroundtrip /Nested get dup == 2 get /k get ==",
       "[1 [2 (three)] -dict-]\n/v\n"},
      {"<< /Packed [1 2] cvx >> .odmroundtrip /Packed get dup xcheck = length =", "true\n2\n"},
      {"/p { 1 2 add } def << /BeginPage /p load >> .odmroundtrip /BeginPage get dup /p load eq = exec =",
       "true\n3\n"},
      {"/q { 4 } def << /Other /q load >> .odmroundtrip /Other get /q load eq =", "true\n"},
      {"<< /File currentfile >> .odmroundtrip /File get type =", "filetype\n"},
      {"<< /PageSize [1 2 3] >> .odmroundtrip", "error rangecheck"},
      {"<< /HWResolution [1] >> .odmroundtrip", "error rangecheck"},
      {"<< /FaxOptions { } >> .odmroundtrip", "error typecheck"},
      {"<< 0 1 (0 ) cvn 2 >> .odmroundtrip", "error typecheck"},
      {"<< true 1 >> .odmroundtrip", "error typecheck"},
      {"<< /S (x) noaccess >> .odmroundtrip", "error invalidaccess"},
      {"<< /S 65535 string >> .odmroundtrip", "error limitcheck"},
      {"<< /S 65534 string >> .odmroundtrip /S get length =", "65534\n"},
      {"/d 1 dict def d /self d put << /D d >> .odmroundtrip", "error limitcheck"},
      {"/a [0] def a 0 a put << /A a >> .odmroundtrip", "error limitcheck"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Ps(r.text), r.printed);
  }
}

TEST_F(ConvertTest, AConversionErrorNamesTheEntry) {
  EXPECT_EQ(Ps("<< /PageSize [1 2 3] >> .odmroundtrip"), "error rangecheck");
  EXPECT_EQ(Ps("$error /errorinfo get =="), "[/PageSize [1 2 3]]\n");
  // The bad key true lies inside the inner dictionary, yet errorinfo names the outer entry,
  // /InputAttributes.
  EXPECT_EQ(Ps("<< /InputAttributes << true 1 >> >> .odmroundtrip"), "error typecheck");
  EXPECT_EQ(Ps("$error /errorinfo get 0 get =="), "/InputAttributes\n");
}

// The request sets PageSize alone, so the resolution shown was filled in from elsewhere. In the
// second text forall leaves the keys 0 and 1 on the stack and the two prints take them from the
// top, hence 1 before 0.
TEST_F(ConvertTest, ThePageDeviceDictionaryShowsOnlyWhatPostScriptMaySee) {
  EXPECT_EQ(Ps("<< /PageSize [595 842] >> .odmset dup /PageSize get == dup /HWResolution get == "
               "dup /InSlot known = dup /FailedKeyPolicyDict known = dup (Report Page Info) cvn known = "
               "(ODM private) cvn known = "),
            "[595 842]\n[72.0 72.0]\nfalse\nfalse\nfalse\nfalse\n");
  EXPECT_EQ(Ps("<< >> .odmset dup wcheck = /InputAttributes get { pop } forall = ="), "false\n1\n0\n");
}

TEST_F(ConvertTest, InternalEntriesStayHidden) {
  FreeHeld(&g_kept);
  // Five entries go in and one may come out: the length and the enumeration both have to leave out
  // the four internal keys.
  g_kept = ODMDictFromText(
      "<< /InSlot 2 /OutSlot 1 (Report Page Info) true /FailedKeyPolicyDict << /Duplex 1 >> /Kept 1 >>");
  EXPECT_EQ(Ps(".odmkept dup length = { pop == } forall"), "1\n/Kept\n");
}

// The two-element PageSize that fails to match is reported with five elements, the missing ones
// null, while one of the wrong type is reported as it was given. Errors inside InputAttributes or
// Policies name the outer key.
TEST_F(ConvertTest, SetPageDeviceFailuresCarryTheKeyAndValue) {
  struct Row {
    const char* request;
    const char* error;
    const char* errorinfo;
  } rows[] = {
      {"<< /PageSize [620 792] >>", "configurationerror", "[/PageSize [620 792 null null null]]"},
      {"<< /PageSize 5 >>", "typecheck", "[/PageSize 5]"},
      {"<< /PageSize [/a /b] >>", "typecheck", "[/PageSize [/a /b]]"},
      {"<< /Policies 5 >>", "typecheck", "[/Policies 5]"},
      {"<< /Policies << /PageSize (x) >> >>", "typecheck", "[/Policies -dict-]"},
      {"<< /Policies << /PolicyNotFound 0 >> /Staple 3 >>", "configurationerror", "[/Staple 3]"},
      {"<< /InputAttributes 5 >>", "typecheck", "[/InputAttributes 5]"},
      {"<< /InputAttributes << 0 5 >> >>", "undefined", "[/InputAttributes -dict-]"},
      {"<< /InputAttributes << 0 << /PageSize [612 792] /Foo 1 >> >> >>", "undefined", "[/InputAttributes -dict-]"},
      {"<< /InputAttributes << 0 << /PageSize (x) >> >> >>", "typecheck", "[/InputAttributes -dict-]"},
      {"<< /Orientation 9 >>", "rangecheck", "[/Orientation 9]"},
      {"<< /NumCopies -1 >>", "rangecheck", "[/NumCopies -1]"},
      {"<< /ProcessColorModel /DeviceN >>", "rangecheck", "[/ProcessColorModel /DeviceN]"},
      {"<< /OutputDevice /Elsewhere >>", "configurationerror", "[/OutputDevice /Elsewhere]"},
      {"<< /OutputDevice 64 string >>", "limitcheck", "[/OutputDevice null]"},
      {"<< /MediaType (Glossy) /Policies << /MediaType 0 >> >>", "configurationerror", "[/MediaType (Glossy)]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.request);
    EXPECT_EQ(Ps(std::string(r.request) + " .odmset"), std::string("error ") + r.error);
    EXPECT_EQ(Ps("$error /errorinfo get =="), std::string(r.errorinfo) + "\n");
    // No row may install a result, which also keeps the rows independent: each starts without a
    // current dictionary.
    EXPECT_EQ(g_current, kODMNullHandle);
  }
}

TEST_F(ConvertTest, MalformedRequestsEndInPostScriptErrorsAndLeaveNothingBehind) {
  // Gives the failing rows an installed dictionary to work against; its device name is checked at
  // the end.
  ASSERT_EQ(Ps("<< /PageSize [612 792] >> .odmset pop"), "");
  // The array row nests 71 levels (one outer and 70 inner), past the limit of 64. The row with an
  // empty result is accepted although it supplies values for internal keys.
  struct Row {
    const char* request;
    const char* result;
  } rows[] = {
      {"<< /PageSize 5 >>", "error typecheck"},
      {"<< /InputAttributes << 0 << /PageSize [612 792] /MediaType [1 2] >> >> >>", "error typecheck"},
      {"<< /MediaType 65535 string >>", "error limitcheck"},
      {"<< /MediaType 65534 string /Policies << /MediaType 0 >> >>", "error configurationerror"},
      {"<< 0 1 (0 ) cvn 2 >>", "error typecheck"},
      {"12000 dict dup begin 0 1 11999 { dup def } for end", "error limitcheck"},
      {"[ 70 { [ } repeat 70 { ] } repeat ] << exch /Deep exch >>", "error limitcheck"},
      {"<< >> noaccess", "error invalidaccess"},
      {"<< /InSlot 5 /OutSlot 1 (ODM private) cvn 1 /FailedKeyPolicyDict 5 (Report Page Info) cvn true >>", ""},
      {"<< /InSlot -5 >>", "error rangecheck"},
      {"<< /Orientation (x) >>", "error typecheck"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.request);
    // The first run may make the permanent atoms of keys; the second must
    // leave the heap as it found it.
    for (int run = 0; run < 2; ++run) {
      ODMHeapStats before;
      GetODMHeapStats(&before);
      EXPECT_EQ(Ps(std::string(r.request) + " .odmset pop"), r.result);
      ODMHeapStats after;
      GetODMHeapStats(&after);
      // Accepted rows are left out, because they replace g_current and the new dictionary need not
      // have the size of the old one.
      if (run == 1 && *r.result) {
        EXPECT_EQ(after.bytesInUse, before.bytesInUse) << "every working dictionary released";
      }
    }
  }
  // The private record survived the attempt to replace it.
  EXPECT_STREQ(DeviceNameOfDict(g_current), "Printer");
}

TEST_F(ConvertTest, CarriedProceduresAreCollectorRootsUntilReleased) {
  // Keeps automatic collections out of the way, so the marks examined below come from the explicit
  // ones.
  SetCollectAtEveryPoll(0);
  ASSERT_EQ(Ps("<< /BeginPage { 1 2 add } >> .odmkeep"), "");
  ASSERT_EQ(Ps(".odmkept /BeginPage get exec ="), "3\n");
  PushPageDict(g_kept, 0);
  PSObject proc;
  // Takes the procedure's address through a temporary dictionary; the marks at that address then
  // tell whether the collector reached it.
  DictGet(PopOperand(), Name("BeginPage"), &proc);
  EndScratchRegion(g_localVM);
  CollectLocal(g_localVM);
  EXPECT_TRUE(VMBytesMarked(g_localVM, proc.value, 8)) << "the ring keeps it";
  CollectGlobal();
  EXPECT_EQ(Ps(".odmkept /BeginPage get exec ="), "3\n");
  FreeHeld(&g_kept);
  CollectLocal(g_localVM);
  EXPECT_FALSE(VMBytesMarked(g_localVM, proc.value, 8)) << "nothing keeps it any more";
}

TEST_F(ConvertTest, ARestoreOrTheShutdownReleasesCarriedObjects) {
  // The procedure is made after the save, so the restore discards it and its entry must vanish.
  // The string was converted into an ODM value and survives.
  ASSERT_EQ(Ps("/s save def << /BeginPage { 1 2 add } /MediaType (kept) >> .odmkeep s restore"), "");
  EXPECT_EQ(Ps(".odmkept dup /BeginPage known = /MediaType get ="), "false\nkept\n");
  CollectLocal(g_localVM);
  ASSERT_EQ(Ps("/older { 5 } def /s save def << /BeginPage /older load >> .odmkeep s restore"), "");
  EXPECT_EQ(Ps(".odmkept /BeginPage get exec ="), "5\n") << "made before the save, it stays";
  // The list of kinds ends with 0.
  const uint32_t kinds[] = {PSObjectKind(), 0};
  ReleasePSValues(kinds);
  EXPECT_EQ(Ps(".odmkept /BeginPage known ="), "false\n");
}

TEST_F(ConvertTest, ProcedureTextsRunWhenPushed) {
  RegisterProcKey("BeginPage");
  ODMHandle d = NewODMDictionary();
  // The length counts the five characters of the text without a terminator.
  PutProcedureText(d, TestAtom("BeginPage"), "{pop}", 5);
  ODMValue v;
  ASSERT_TRUE(ODMDictLookup(d, TestAtom("BeginPage"), &v));
  EXPECT_EQ(ErrorNameOf([&] { ValidateFeature(TestAtom("BeginPage"), v); }), "");
  EXPECT_EQ(ErrorNameOf([&] { ValidateFeature(TestAtom("BeginPage"), ODMIntegerValue(1)); }), "typecheck");
  FreeHeld(&g_kept);
  // Hands the dictionary to the holder, so teardown frees it.
  g_kept = d;
  // Running the text leaves a procedure with one element, so PostScript sees an executable array
  // of length 1 and not the string.
  EXPECT_EQ(Ps(".odmkept /BeginPage get dup xcheck = length = "), "true\n1\n");
}

}  // namespace
