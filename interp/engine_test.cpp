// Tests of the engine: the null streams, job kinds, the repeat answer, the failure path with its bounded job-end retry and restart, the job time limit.
#include "interp/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/clock.h"
#include "interp/contexts.h"
#include "interp/dicts.h"
#include "interp/graphics/odm/printer.h"
#include "interp/packages.h"
#include "interp/pkgservices.h"
#include "interp/startup.h"
#include "interp/stream/stream.h"
#include "interp/sysparams.h"
#include "interp/vm/vmroot.h"
#include "tests/hostinterp.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

struct Collected {
  std::string text;
  uint8_t chunk[100];
};
int32_t Collect(uint8_t** base, int32_t bytes, int32_t, void* data) {
  auto* c = static_cast<Collected*>(data);
  if (*base && bytes > 0) c->text.append(reinterpret_cast<char*>(*base), static_cast<size_t>(bytes));
  *base = c->chunk;
  return sizeof c->chunk;
}

int32_t g_jobEndCalls = 0;
int32_t g_lastJobEndFinal = -1;
void FailingJobEnd(JobRecord*, int32_t final) {
  ++g_jobEndCalls;
  g_lastJobEndFinal = final;
  RaiseLimitCheck();
}
void CountingJobEnd(JobRecord*, int32_t final) {
  ++g_jobEndCalls;
  g_lastJobEndFinal = final;
}
int32_t g_notifyFailed = 0;
void Notify(JobRecord*, int32_t reason) {
  if (reason == 1) ++g_notifyFailed;
}

class EngineTest : public ::testing::Test {
 protected:
  FakeHost host;
  EngineHostRecord hostRecord{};
  EngineRecord record{};
  EngineRecord* slot = &record;
  std::string text;
  Collected out;
  JobRecord job{};

  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    hostRecord.makeDevice = MakePrinterPageDevice;
    record.notify = Notify;
    record.host = &hostRecord;
    g_jobEndCalls = 0;
    g_lastJobEndFinal = -1;
    g_notifyFailed = 0;
  }
  void TearDown() override { ForgetHostInterpreter(); }

  // A job record over the text, with the output collected.
  JobRecord* Job(const std::string& t, uint8_t kind = 0) {
    text = t;
    out.text.clear();
    job.input = OpenBufferStream(reinterpret_cast<uint8_t*>(text.data()), static_cast<int32_t>(text.size()), 1);
    job.output = OpenClientProcStream(Collect, 1, &out);
    job.kind = kind;
    return &job;
  }
  // Replaces the job server for the following jobs (userdict outside every job).
  void DefineStart(const char* procedure) {
    ASSERT_EQ(RunString((std::string("userdict /start ") + procedure + " put").c_str()), 0);
  }
  int32_t UserValue(const char* name) {
    PSObject key, value;
    NameFromText(name, static_cast<uint32_t>(std::strlen(name)), &key);
    if (!DictFind(LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict)), key, &value)) return -1;
    return ObjInt(value);
  }
};

TEST_F(EngineTest, TheNullStreams) {
  StreamRecord* dump = NullOutputStream();
  ASSERT_NE(dump, nullptr);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(StreamPutChar('x', dump), 'x');
  std::string big(50000, 'y');
  EXPECT_EQ(dump->procs->WriteBlock(big.data(), 1, static_cast<int32_t>(big.size()), dump), 50000);
  EXPECT_EQ(dump->procs->Flush(dump), 0);
  EXPECT_EQ(dump->procs->FinishWrite(dump), 0);
  EXPECT_STREQ(dump->procs->name, "Dump");
  StreamRecord* dummy = NullInputStream();
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(StreamGetChar(dummy), -1);
  EXPECT_EQ(StreamGetChar(dummy), -1);
  uint8_t b[4];
  EXPECT_EQ(dummy->procs->ReadBlock(b, 1, 4, dummy), -1);
  EXPECT_EQ(dummy->procs->Close(dummy), 0);
  EXPECT_STREQ(dummy->procs->name, "Dummy");
}

TEST_F(EngineTest, JobKindsGiveJobTypes) {
  DefineStart("{ /seenType exch def pop pop pop false true }");
  int32_t repeat = -1;
  EXPECT_EQ(EngineRunJob(&slot, Job("", 0), 0, &repeat), 0);
  EXPECT_EQ(repeat, 0);
  EXPECT_EQ(UserValue("seenType"), 0);
  EXPECT_EQ(EngineRunJob(&slot, Job("", 255), 0, &repeat), 0);
  EXPECT_EQ(UserValue("seenType"), 6);
  EXPECT_GE(FatalIdOf([&] { EngineRunJob(&slot, Job("", 7), 0, &repeat); }), 0);
}

TEST_F(EngineTest, ARepeatedRunPushesNothing) {
  // Repeat while the engine pushed the operands; ok both times.
  DefineStart("{ count /seenCount exch def count { pop } repeat seenCount 0 gt true }");
  int32_t repeat = 0;
  EXPECT_EQ(EngineRunJob(&slot, Job(""), 3, &repeat), 0);
  EXPECT_EQ(UserValue("seenCount"), 4);
  EXPECT_EQ(repeat, 1);
  EXPECT_EQ(EngineRunJob(&slot, &job, 3, &repeat), 0);
  EXPECT_EQ(UserValue("seenCount"), 0);
  EXPECT_EQ(repeat, 0);
}

TEST_F(EngineTest, AFailedJobTextRestartsTheInterpreterFromTheVMFile) {
  record.jobEnd = FailingJobEnd;
  DefineStart("{ count { pop } repeat }");  // leaves no booleans: the job text fails
  int32_t repeat = 0;
  EXPECT_EQ(EngineRunJob(&slot, Job("(x) ="), 0, &repeat), 1);
  // The job-end procedure that always fails is tried a bounded number of times.
  EXPECT_EQ(g_jobEndCalls, kJobEndAttempts);
  EXPECT_EQ(g_lastJobEndFinal, 1);
  EXPECT_EQ(g_notifyFailed, 0);
  // The next job starts the interpreter afresh, with the image's job server.
  HostJob next = RunHostJob(&host, "(restarted) = userdict /start known =");
  EXPECT_EQ(next.result, 1);
  EXPECT_EQ(next.output, "restarted\nfalse\n");
  EXPECT_TRUE(host.fatalCodes.empty());
}

TEST_F(EngineTest, WithTheFailedJobFlagAFailedJobTextIsFatal) {
  hostRecord.failedJobFatal = 1;
  DefineStart("{ count { pop } repeat }");
  int32_t repeat = 0;
  EXPECT_EQ(FatalIdOf([&] { EngineRunJob(&slot, Job(""), 0, &repeat); }), 0);
  EXPECT_EQ(g_notifyFailed, 1);
}

TEST_F(EngineTest, TerminateFromTheHostMakesAFailedJobFatal) {
  EngineInterrupt(nullptr, 3);
  int32_t repeat = 0;
  EXPECT_EQ(FatalIdOf([&] { EngineRunJob(&slot, Job("(x) ="), 0, &repeat); }), 0);
  EXPECT_EQ(g_notifyFailed, 1);
}

TEST_F(EngineTest, PrinterCloseCallsTheJobEndProcedure) {
  EXPECT_EQ(RunHostJob(&host, "3009292024 internaldict /printerclose get exec (ok) =").output, "ok\n");
  record.jobEnd = CountingJobEnd;
  int32_t repeat = 0;
  EXPECT_EQ(EngineRunJob(&slot, Job("3009292024 internaldict /printerclose get exec (ok) ="), 0, &repeat), 0);
  EXPECT_EQ(out.text, "ok\n");
  EXPECT_EQ(g_jobEndCalls, 1);
  EXPECT_EQ(g_lastJobEndFinal, 0);
}

int32_t g_pollProcedureCalls = 0;
void PollProcedure() { ++g_pollProcedureCalls; }

TEST_F(EngineTest, EnginePollRunsAPendingYield) {
  g_pollProcedureCalls = 0;
  EXPECT_EQ(EnginePoll(nullptr, PollProcedure), 0);
  EngineInterrupt(nullptr, 4);
  EXPECT_EQ(EnginePoll(nullptr, PollProcedure), 1);
  EXPECT_EQ(g_pollProcedureCalls, 1);
  EXPECT_EQ(CurrentContext()->pending, 0u);
  EXPECT_EQ(EnginePoll(nullptr, PollProcedure), 0);
}

TEST_F(EngineTest, HostSignalsBecomeContextEvents) {
  struct Case {
    int32_t signal;
    uint32_t kind;
  } cases[] = {{0, kEventInterrupt}, {1, kEventTimeout}, {2, kEventAbort}, {4, kEventYield}, {9, kEventTimeout}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    CurrentContext()->pending = 0;
    EngineInterrupt(nullptr, c.signal);
    EXPECT_EQ(CurrentContext()->pending, 1u);
    EXPECT_EQ(CurrentContext()->pendingKind, c.kind);
  }
  CurrentContext()->pending = 0;
}

// The steady clock moves by 250 ms at every reading: the job timer reads it
// when a limit starts and at every host poll while one runs.
int64_t g_steadyNow = 0;
int32_t g_steadyReads = 0;
int64_t TickingClock() {
  ++g_steadyReads;
  return g_steadyNow += 250;
}
void NoWait(int32_t) {}

// A job that outlives its limit by far is stopped by the host, so that a
// missing timeout fails the test instead of hanging it.
int32_t g_jobPolls = 0;
void GuardPoll(void*) {
  if (++g_jobPolls == 5000) InterruptJob();
}

class JobTimeoutTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    host.config.callbacks.poll = GuardPoll;
    ASSERT_TRUE(StartHostInterpreter(&host));
    SetSteadyClockProc(TickingClock);
    SetPasswordWaitProc(NoWait);
  }
  void TearDown() override {
    SetSteadyClockProc(nullptr);
    SetPasswordWaitProc(nullptr);
    ForgetHostInterpreter();
  }
  // Runs the jobs in turn: each one's output, result and the clock readings
  // it made (at least `reads`, at most two more; -1: any). A lasting job
  // (flag 1) keeps the system parameters it sets for the jobs after it.
  struct TimedJob {
    const char* job;
    std::string output;
    int32_t result;
    int32_t reads;
    int32_t flag = 0;
  };
  void RunTimedJobs(const std::vector<TimedJob>& jobs) {
    for (const TimedJob& j : jobs) {
      SCOPED_TRACE(j.job);
      g_steadyReads = 0;
      g_jobPolls = 0;
      HostJob r = RunHostJob(&host, j.job, j.flag);
      EXPECT_EQ(r.output, j.output);
      EXPECT_EQ(r.result, j.result);
      if (j.reads >= 0) {
        EXPECT_GE(g_steadyReads, j.reads);
        EXPECT_LE(g_steadyReads, j.reads + 2);
      }
    }
  }
};

const std::string kTimeoutReport = "%%[ Error: timeout; OffendingCommand: --nostringval-- ]%%\n";
// Long enough to outlast every limit below: 200 host polls, 50 s on the clock.
#define OUTLASTING "0 1 100000 { pop } for "

TEST_F(JobTimeoutTest, TheUserParameterLimitsTheRestOfTheJob) {
  RunTimedJobs({
      // The limit starts at the setting: one reading, then 8 polls of 250 ms.
      {"(start) = << /JobTimeout 2 >> setuserparams { } loop (not reached) =", "start\n" + kTimeoutReport, 0, 9},
      // It ends with its job: the next one has none and reads no clock.
      {OUTLASTING "(next) = currentuserparams /JobTimeout get =", "next\n0\n", 1, 0},
      {"<< /JobTimeout 2 >> setuserparams /f { f } def f", kTimeoutReport, 0, 9},
      {"<< /JobTimeout 2 >> setuserparams /a { b } def /b { a } def a", kTimeoutReport, 0, 9},
      // A timeout is an error like any other: stopped catches it, once.
      {"{ << /JobTimeout 1 >> setuserparams { } loop } stopped = $error /errorname get == " OUTLASTING "(on) =",
       "true\n/timeout\non\n", 1, 5},
      // A new setting starts the limit again; 0 lifts it.
      {"<< /JobTimeout 1 >> setuserparams << /JobTimeout 0 >> setuserparams " OUTLASTING "(lifted) =", "lifted\n", 1,
       1},
      {"<< /JobTimeout 100 >> setuserparams " OUTLASTING "<< /JobTimeout 2 >> setuserparams { } loop", kTimeoutReport,
       0, -1},
  });
}

TEST_F(JobTimeoutTest, TheSystemParameterLimitsTheJobsThatFollow) {
  RunTimedJobs({
      // Values from 1 to 14 become 15; the job that sets it runs on unlimited.
      {"<< /JobTimeout 3 >> setsystemparams currentsystemparams /JobTimeout get = " OUTLASTING "(same job) =",
       "15\nsame job\n", 1, 0, 1},
      // Every later job starts with it as its user value and limit.
      {"currentuserparams /JobTimeout get = { } loop", "15\n" + kTimeoutReport, 0, 61},
      {"/f { f } def f", kTimeoutReport, 0, 61},
      // The user parameter replaces it for the rest of its job.
      {"<< /JobTimeout 0 >> setuserparams " OUTLASTING "(lifted) =", "lifted\n", 1, 1},
      {"<< /JobTimeout 0 >> setsystemparams", "", 1, -1, 1},
      {OUTLASTING "(none) =", "none\n", 1, 0},
  });
}

// An ordinary job's system setting ends with it: the next job has no limit.
TEST_F(JobTimeoutTest, AnOrdinaryJobsSystemSettingEndsWithIt) {
  RunTimedJobs({
      {"<< /JobTimeout 3 >> setsystemparams", "", 1, 0},
      {OUTLASTING "currentsystemparams /JobTimeout get =", "0\n", 1, 0},
  });
}

TEST_F(JobTimeoutTest, TheSystemParameterNeedsThePassword) {
  RunTimedJobs({
      {"<< /SystemParamsPassword (pw) >> setsystemparams", "", 1, 0, 1},
      {"{ << /JobTimeout 20 >> setsystemparams } stopped = $error /errorname get ==", "true\n/invalidaccess\n", 1, 0},
      {"currentsystemparams /JobTimeout get =", "0\n", 1, 0},
      {"<< /Password (pw) /JobTimeout 20 >> setsystemparams", "", 1, 0, 1},
      {"currentuserparams /JobTimeout get = { } loop", "20\n" + kTimeoutReport, 0, 81},
      // A job may still set its own limit without a password.
      {"<< /JobTimeout 2 >> setuserparams { } loop", kTimeoutReport, 0, 10},
      {"<< /Password (pw) /SystemParamsPassword () /JobTimeout 0 >> setsystemparams", "", 1, -1, 1},
  });
}

}  // namespace QUOR_UNITY_ID
}  // namespace
