// Tests of the parameter operators, passwords and the host parameters, through PostScript text.
#include "interp/sysparams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/context.h"
#include "interp/memory/params.h"
#include "interp/stacks.h"
#include "interp/stream/devices.h"
#include "tests/corecontext.h"
#include "tests/psjob.h"

namespace {
namespace QUOR_UNITY_ID {

// Runs small PostScript jobs through the parameter operators and compares their printed text and
// error name with what is expected. The fixture prepares the host parameters, devices and
// interpreter, then swaps the wrong-password wait for a recorder that appends to g_waits. RunCases
// feeds each job in table order to the same interpreter, so a parameter set by one job is still
// set for the next, and the order of the rows matters. Some tests go below the PostScript level
// and call operators directly on the operand stack or set the context's password state by hand.
std::vector<int32_t> g_waits;
void RecordWait(int32_t ms) { g_waits.push_back(ms); }

// The host parameters are registered before the PostScript jobs are prepared, as
// RegisterHostParams requires. The product name passed here is the one SystemParameterValues later
// reads back from systemdict.
class SysParamsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    RegisterHostParams("Quorinth test", nullptr);
    ResetFileDevices();
    NewOSDevice();
    PreparePostScriptJobs();
    // Copies checkpassword from statusdict into userdict, so that jobs can call it by its bare
    // name.
    RunPostScript("userdict /checkpassword statusdict /checkpassword get put");
    // With the recorder in place a refused password costs no real time, and the tests can check
    // how often and how long the code would have waited.
    SetPasswordWaitProc(RecordWait);
    // g_waits is a global that outlives the fixture, so entries from an earlier test would upset
    // the exact comparisons.
    g_waits.clear();
  }
  // The wait procedure is shared by the whole process; null puts WaitMilliseconds back for
  // whatever runs next.
  void TearDown() override { SetPasswordWaitProc(nullptr); }
};

// One job with the exact text it must print and the name of the error it must end in; an empty
// error means the job must succeed.
struct Case {
  const char* job;
  const char* output;
  const char* error;
};

// Uses EXPECT rather than ASSERT, so one bad row doesn't hide the rows after it, though later rows
// may depend on what it should have set.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Puts the job's text into the failure message; otherwise every row would report the same
    // line.
    SCOPED_TRACE(c.job);
    std::string error;
    EXPECT_EQ(RunPostScript(c.job, &error), c.output);
    EXPECT_EQ(error, c.error);
  }
}

// Out-of-range values are treated differently by parameter. A system JobTimeout of 5 is raised to
// 15, 0 is kept, -3 leaves the earlier 40, and 3000000 is cut to 2147483, the largest number that
// still fits a signed 32-bit integer after multiplying by 1000. PrinterName keeps 31 characters.
// BuildTime accepts only its first value, so 78 leaves 77. Writes to Revision and PageCount and
// unknown keys are ignored without an error, while a wrong type or a StartupMode of 256 raises
// one.
TEST_F(SysParamsTest, SystemParameterValues) {
  RunCases({
      {"currentsystemparams /JobTimeout get =", "0\n", ""},
      {"<< /JobTimeout 5 >> setsystemparams currentsystemparams /JobTimeout get =", "15\n", ""},
      {"<< /JobTimeout 0 >> setsystemparams currentsystemparams /JobTimeout get =", "0\n", ""},
      {"<< /JobTimeout 40 >> setsystemparams << /JobTimeout -3 >> setsystemparams "
       "currentsystemparams /JobTimeout get =",
       "40\n", ""},
      {"<< /JobTimeout 3000000 >> setsystemparams currentsystemparams /JobTimeout get =", "2147483\n", ""},
      {"<< /WaitTimeout -1 >> setsystemparams currentsystemparams /WaitTimeout get =", "40\n", ""},
      {"<< /WaitTimeout 9999999 >> setsystemparams currentsystemparams /WaitTimeout get =", "2147483\n", ""},
      {"<< /PrinterName (a printer whose name is far too long) >> setsystemparams "
       "currentsystemparams /PrinterName get =",
       "a printer whose name is far too\n", ""},
      {"<< /BuildTime 77 >> setsystemparams << /BuildTime 78 >> setsystemparams "
       "currentsystemparams /BuildTime get =",
       "77\n", ""},
      {"<< /Revision 5 /PageCount 9 >> setsystemparams currentsystemparams dup /Revision get = /PageCount get =",
       "0\n0\n", ""},
      {"currentsystemparams /CurOutputDevice get =", "%Vevidudezo%\n", ""},
      {"currentsystemparams /StartupMode get =", "1\n", ""},
      {"<< /StartupMode 256 >> setsystemparams", "", "rangecheck"},
      {"<< /DoStartPage false >> setsystemparams currentsystemparams /DoStartPage get =", "false\n", ""},
      {"<< /NoSuchParameter 1 /MaxDisplayList 4096 >> setsystemparams currentsystemparams /MaxDisplayList get =",
       "4096\n", ""},
      {"<< /MaxDisplayList (big) >> setsystemparams", "", "typecheck"},
      {"<< 1 2 >> setsystemparams", "", "typecheck"},
      {"42 setsystemparams", "", "typecheck"},
      {"serialnumber =", "0\n", ""},
      {"systemdict /product get =", "Quorinth test\n", ""},
      {"systemdict /revision get =", "0\n", ""},
  });
}

TEST_F(SysParamsTest, AFailingParameterUndoesTheOthersAndNamesItsEntry) {
  std::string error;
  // StartupMode 300 is out of range, so the valid 7 and 8 in the same dictionary must not stick
  // either: both lists still read 262144 afterwards, and errorinfo holds the offending key and
  // value.
  RunPostScript("<< /MaxDisplayList 7 /MaxSourceList 8 /StartupMode 300 >> setsystemparams", &error);
  EXPECT_EQ(error, "rangecheck");
  RunCases({
      {"currentsystemparams dup /MaxDisplayList get = /MaxSourceList get =", "262144\n262144\n", ""},
      {"$error /errorinfo get { = } forall", "StartupMode\n300\n", ""},
  });
}

// The keys must be absent from the returned dictionary both before and after passwords are set,
// and the Password entry used for access must not appear either.
TEST_F(SysParamsTest, PasswordsAreNeverShown) {
  RunCases({
      {"currentsystemparams dup /SystemParamsPassword known = /StartJobPassword known =", "false\nfalse\n", ""},
      {"<< /SystemParamsPassword (secret) /StartJobPassword (job) >> setsystemparams "
       "currentsystemparams dup /SystemParamsPassword known = dup /StartJobPassword known = /Password known =",
       "false\nfalse\nfalse\n", ""},
  });
}

TEST_F(SysParamsTest, CheckPassword) {
  // Both passwords empty: anything matches.
  RunCases({
      {"0 checkpassword = () checkpassword = (x) checkpassword = /n checkpassword =", "true\ntrue\ntrue\ntrue\n", ""},
  });
  // A match, even against an empty password, must not trigger the wait.
  EXPECT_TRUE(g_waits.empty());
  // The first row needs no password because the current one is still empty. The integer 1234 is
  // then matched by both 1234 and (1234), and either of the two passwords is enough. A name,
  // accepted while the passwords were empty, now raises typecheck.
  RunCases({
      {"<< /SystemParamsPassword 1234 /StartJobPassword (job) >> setsystemparams", "", ""},
      {"1234 checkpassword =", "true\n", ""},
      {"(1234) checkpassword =", "true\n", ""},
      {"(job) checkpassword =", "true\n", ""},
      {"(12345) checkpassword =", "false\n", ""},
      {"123 checkpassword =", "false\n", ""},
      {"(a string longer than thirty-two bytes) checkpassword =", "false\n", ""},
      {"/name checkpassword", "", "typecheck"},
  });
  // One wait for each of the three false results: (12345), 123 and the overlong string. The
  // typecheck adds none.
  EXPECT_EQ(g_waits, (std::vector<int32_t>{1000, 1000, 1000}));
}

// An empty dictionary needs no password, and reading stays open to everyone. The three waits come
// from the missing password, the wrong (abd) and the superexec job, which gives no password but
// still succeeds. The last row has the right password, yet its new one is 33 characters long, one
// over kMaxPasswordLength, so it ends in limitcheck.
TEST_F(SysParamsTest, SystemParameterAccessNeedsThePassword) {
  RunCases({
      {"<< /SystemParamsPassword (abc) >> setsystemparams", "", ""},
      {"<< /MaxDisplayList 100 >> setsystemparams", "", "invalidaccess"},
      {"<< /MaxDisplayList 100 /Password (abd) >> setsystemparams", "", "invalidaccess"},
      {"currentsystemparams /MaxDisplayList get =", "262144\n", ""},
      {"<< >> setsystemparams", "", ""},
      {"<< /MaxDisplayList 100 /Password (abc) >> setsystemparams currentsystemparams dup /MaxDisplayList get = "
       "/Password known =",
       "100\nfalse\n", ""},
      {"{ << /MaxDisplayList 200 >> setsystemparams } 3009292024 internaldict /superexec get exec "
       "currentsystemparams /MaxDisplayList get =",
       "200\n", ""},
      {"<< /SystemParamsPassword (a password that is much too long!) /Password (abc) >> setsystemparams", "",
       "limitcheck"},
  });
  // Superexec lifts the refusal only after the wait.
  EXPECT_EQ(g_waits, (std::vector<int32_t>{1000, 1000, 1000}));
}

TEST_F(SysParamsTest, PasswordStates) {
  // A non-empty password is needed first, since an empty one matches anything and would hide the
  // difference between the normal and privileged states.
  ASSERT_EQ(RunPostScript("<< /SystemParamsPassword (abc) >> setsystemparams"), "");
  // Set directly because the operator refuses to grant privilege, as checked further down.
  g_contextState->passwordState = kPasswordPrivileged;
  RunCases({{"<< /MaxDisplayList 100 >> setsystemparams", "", ""}});
  g_contextState->passwordState = kPasswordLocked;
  // Even the correct password doesn't help in the locked state.
  RunCases({{"<< /MaxDisplayList 100 /Password (abc) >> setsystemparams", "", "invalidaccess"}});
  EXPECT_EQ(CallOperator(CurrentPasswordStateOperator), 0);
  EXPECT_EQ(PopInteger(), 2);
  // Leaving the locked state or granting privilege is refused to a job.
  PushOperand(MakeInteger(0));
  // CallOperator returns 0 for success and the error's number plus one otherwise, so an error
  // numbered 0 could not be mistaken for success.
  EXPECT_EQ(CallOperator(SetPasswordStateOperator), static_cast<int32_t>(PSError::invalidaccess) + 1);
  g_contextState->passwordState = kPasswordNormal;
  PushOperand(MakeInteger(1));
  EXPECT_EQ(CallOperator(SetPasswordStateOperator), static_cast<int32_t>(PSError::invalidaccess) + 1);
  // Locking is the one change tried here that a job may make from the normal state.
  PushOperand(MakeInteger(2));
  EXPECT_EQ(CallOperator(SetPasswordStateOperator), 0);
  EXPECT_EQ(g_contextState->passwordState, kPasswordLocked);
  // The state follows save and restore.
  g_contextState->passwordState = kPasswordNormal;
  EXPECT_EQ(RunPostScript("save 2 .setpasswordstate .currentpasswordstate = restore .currentpasswordstate ="),
            "2\n0\n");
  // The start-up's refresh.
  PushOperand(MakeBool(true));
  RefreshPasswordState();
  EXPECT_EQ(g_contextState->passwordState, kPasswordPrivileged);
  PushOperand(MakeBool(false));
  RefreshPasswordState();
  EXPECT_EQ(g_contextState->passwordState, kPasswordNormal);
}

// WaitTimeout and JobName are each reachable through the user parameters and through statusdict,
// and a change on one side shows on the other. A string put into waittimeout is disregarded, so
// the earlier 30 remains. Limits differ from the system parameters: a negative WaitTimeout or
// JobTimeout becomes 0, and a JobTimeout of 7 is not raised to 15.
TEST_F(SysParamsTest, UserParameters) {
  RunCases({
      {"currentuserparams /WaitTimeout get =", "40\n", ""},
      {"<< /WaitTimeout -5 >> setuserparams currentuserparams /WaitTimeout get =", "0\n", ""},
      {"<< /WaitTimeout 12 >> setuserparams statusdict /waittimeout get =", "12\n", ""},
      {"statusdict /waittimeout 30 put currentuserparams /WaitTimeout get =", "30\n", ""},
      {"statusdict /waittimeout (x) put currentuserparams /WaitTimeout get =", "30\n", ""},
      {"currentuserparams /JobName get length =", "0\n", ""},
      {"<< /JobName (report) >> setuserparams currentuserparams /JobName get =", "report\n", ""},
      {"statusdict /jobname get =", "report\n", ""},
      {"statusdict /jobname (other) put currentuserparams /JobName get =", "other\n", ""},
      {"<< /JobName 5 >> setuserparams", "", "typecheck"},
      {"currentuserparams /JobTimeout get =", "0\n", ""},
      {"<< /JobTimeout 7 >> setuserparams currentuserparams /JobTimeout get =", "7\n", ""},
      {"<< /JobTimeout -1 >> setuserparams currentuserparams /JobTimeout get =", "0\n", ""},
      {"currentuserparams /MaxOpStack known =", "true\n", ""},
  });
  // The context's values follow save and restore; system parameters do not.
  RunCases({
      {"<< /WaitTimeout 7 /JobName (kept) >> setuserparams save << /WaitTimeout 9 /JobName (inner) >> setuserparams "
       "restore currentuserparams dup /WaitTimeout get = /JobName get =",
       "7\nkept\n", ""},
      {"save << /MaxDisplayList 5000 >> setsystemparams restore currentsystemparams /MaxDisplayList get =", "5000\n",
       ""},
  });
  // 150 characters exceed kMaxJobNameLength, so the name is cut to 100 without an error.
  std::string longName(150, 'n');
  EXPECT_EQ(RunPostScript("<< /JobName (" + longName + ") >> setuserparams currentuserparams /JobName get length ="),
            "100\n");
}

// The closing percent sign may be left out, but the system, user and shadow tables can't be
// reached under such names. Type can't be changed: another name is silently dropped, though a
// value of the wrong type still raises typecheck.
TEST_F(SysParamsTest, DeviceParameterSets) {
  RunCases({
      {"(foo) currentdevparams", "", "undefined"},
      {"() currentdevparams", "", "undefined"},
      {"(%system%) currentdevparams", "", "undefined"},
      {"(%user) currentdevparams", "", "undefined"},
      {"(%shadow_params%) currentdevparams", "", "undefined"},
      {"(%nosuchdevice%) currentdevparams", "", "undefined"},
      {"(%Vevidudezo%) currentdevparams /Type get =", "Communications\n", ""},
      {"(%Vevidudezo) currentdevparams /Type get type =", "nametype\n", ""},
      {"(%os%) currentdevparams /HasNames get =", "true\n", ""},
      {"(%Vevidudezo%) << /Type /Other >> setdevparams (%Vevidudezo%) currentdevparams /Type get =",
       "Communications\n", ""},
      {"(%Vevidudezo%) << /Type 3 >> setdevparams", "", "typecheck"},
      {"(%nosuchdevice%) << >> setdevparams", "", "undefined"},
  });
}

TEST_F(SysParamsTest, ParamsForAllVisitsTheDeviceSets) {
  // paramsforall is defined in internaldict, so it is stored in userdict under a short name for
  // the jobs below.
  ASSERT_EQ(RunPostScript("userdict /pfa 3009292024 internaldict /paramsforall get put"), "");
  // The device must be visited exactly once, and exit must leave the loop with nothing left on the
  // operand stack. The scratch string has to be writable and long enough for the names: 3 bytes
  // give rangecheck.
  RunCases({
      {"/seen 0 def 100 string { (%Vevidudezo%) eq { /seen seen 1 add def } if } pfa seen =", "1\n", ""},
      {"100 string { pop (one) = exit } pfa count =", "one\n0\n", ""},
      {"3 string { pop } pfa", "", "rangecheck"},
      {"100 string readonly { pop } pfa", "", "invalidaccess"},
  });
}

TEST_F(SysParamsTest, PasswordMatchesByParameter) {
  ASSERT_EQ(RunPostScript("<< /StartJobPassword (007) >> setsystemparams"), "");
  PSObject s = Str("007");
  EXPECT_TRUE(PasswordMatches(s, "StartJobPassword"));
  // An integer is compared by its decimal text, so 7 becomes "7", which differs from the stored
  // "007".
  EXPECT_FALSE(PasswordMatches(MakeInteger(7), "StartJobPassword"));
  // An empty password matches anything; an absent parameter nothing.
  EXPECT_TRUE(PasswordMatches(MakeInteger(7), "SystemParamsPassword"));
  EXPECT_FALSE(PasswordMatches(s, "NoSuchPassword"));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
