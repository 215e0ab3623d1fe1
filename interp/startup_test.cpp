// Tests of the host layer: the start from the built VM image, jobs with their output chunks, interrupts and start-up failures.
#include "interp/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interp/exec.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "tests/hostinterp.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

class StartupTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override { InitHostInterpreterConfig(&host); }
  void TearDown() override { ForgetHostInterpreter(); }
  std::string Messages() const {
    std::string m;
    for (const auto& s : host.statuses)
      if (s.first == 1) m += s.second;
    return m;
  }
};

// A job, what it prints and RunJobString's answer (1 ended without error).
struct JobCase {
  const char* job;
  const char* output;
  int32_t result;
};

// Runs the jobs one after another; after each, `next` (when given) runs and
// must print `nextOutput`. No job leaves a save open.
template <size_t N>
void RunJobCases(FakeHost* host, const JobCase (&cases)[N], const char* next = nullptr,
                 const char* nextOutput = nullptr) {
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.job);
    HostJob job = RunHostJob(host, c.job);
    EXPECT_EQ(job.output, c.output);
    EXPECT_EQ(job.result, c.result);
    EXPECT_EQ(g_localSaveLevel, 0u);
    if (next) {
      EXPECT_EQ(RunHostJob(host, next).output, nextOutput);
    }
  }
}

TEST_F(StartupTest, JobOutputArrivesInChunksOfAtMost100Bytes) {
  ASSERT_TRUE(StartHostInterpreter(&host));
  HostJob job = RunHostJob(&host, "0 1 59 { =string cvs print ( ) print } for (end) =");
  EXPECT_EQ(job.result, 1);
  std::string want;
  for (int i = 0; i < 60; ++i) want += std::to_string(i) + " ";
  EXPECT_EQ(job.output, want + "end\n");
  ASSERT_FALSE(host.outputChunks.empty());
  for (int32_t n : host.outputChunks) {
    EXPECT_GT(n, 0);
    EXPECT_LE(n, kChunkBytes);
  }
}

TEST_F(StartupTest, AFailedJobIsReportedAndTheNextRuns) {
  ASSERT_TRUE(StartHostInterpreter(&host));
  const JobCase cases[] = {
      {"(before) = 1 (a) add (after) =", "before\n%%[ Error: typecheck; OffendingCommand: add ]%%\n", 0},
      {"1 2 add =", "3\n", 1},
      {"/userdef 1 def nosuchname", "%%[ Error: undefined; OffendingCommand: nosuchname ]%%\n", 0},
      // Each job runs inside save and restore.
      {"userdict /userdef known =", "false\n", 1},
      {"quit (not reached) =", "%%[ Error: invalidaccess; OffendingCommand: quit ]%%\n", 0},
      {"(still here) =", "still here\n", 1},
      {"clear stop", "", 1},
      {"{ { 1 } loop } stopped (stopped) =", "stopped\n", 1},
  };
  RunJobCases(&host, cases);
  EXPECT_TRUE(host.fatalCodes.empty());
}

// Jobs one after another in one interpreter, each inside save and restore;
// also with a local, then a global collection at every poll that follows an
// allocation.
TEST_F(StartupTest, JobsRunThroughTheJobServer) {
  const JobCase cases[] = {
      {"systemdict /add known ==", "true\n", 1},
      {"languagelevel == statusdict /product get = userdict /#copies get ==", "2\nQuorinth\n1\n", 1},
      {"1 2 add = (text) = /n ==", "3\ntext\n/n\n", 1},
      {"/nosuchname load", "%%[ Error: undefined; OffendingCommand: load ]%%\n", 0},
      {"/jobvalue 7 def jobvalue ==", "7\n", 1},
      {"userdict /jobvalue known ==", "false\n", 1},
      // What a job leaves behind does not disturb the next one.
      {"1 2 3 10 dict begin 5 dict begin mark", "", 1},
      {"count == countdictstack ==", "0\n3\n", 1},
      {"systemdict /newkey 1 put", "%%[ Error: invalidaccess; OffendingCommand: put ]%%\n", 0},
      {"save 15 { save } repeat", "%%[ Error: limitcheck; OffendingCommand: save ]%%\n", 0},
      {"vmstatus pop pop ==", "1\n", 1},
      {"1 0 1 1000 { pop 3 array 2 string pop pop } for ==", "1\n", 1},
      // A stop after an error was recorded ends the job with that error's report.
      {"{ 1 (a) add } stopped pop stop", "%%[ Error: typecheck; OffendingCommand: add ]%%\n", 0},
      // The failing write finds its file on the stack again, so that no
      // collection closes it (running the procedure once more) meanwhile.
      {"{ clear } /NullEncode filter (abc) writestring", "%%[ Error: ioerror; OffendingCommand: writestring ]%%\n", 0},
  };
  for (int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    SetCollectAtEveryPoll(mode);
    RunJobCases(&host, cases);
    SetCollectAtEveryPoll(0);
    EXPECT_TRUE(host.fatalCodes.empty());
    StopInterpreter();
    ForgetHostInterpreter();
  }
}

// A lasting job (flag 1) runs outside save and restore: what it leaves under
// the job defaults' keys, in local VM and as the default page device stays;
// every other job starts from fresh copies of the defaults.
TEST_F(StartupTest, LastingJobsSetTheDefaultsEveryJobStartsFrom) {
  ASSERT_TRUE(StartHostInterpreter(&host));
  auto run = [&](const char* text, int32_t flag) {
    host.output.clear();
    EXPECT_EQ(RunJobString(text, flag), 1) << text << host.output;
    EXPECT_EQ(g_localSaveLevel, 0u);
    return host.output;
  };
  const char* show = "3009292024 internaldict /jobtest get dup /v get =string cvs print ( ) print /a get 0 get =";
  run("true setglobal 3009292024 internaldict /.jobdefaults get /jobtest << /v 1 /a [ 1 ] >> put false setglobal", 1);
  EXPECT_EQ(run(show, 0), "1 1\n");
  run("3009292024 internaldict /jobtest get /v 2 put", 0);
  EXPECT_EQ(run(show, 0), "1 1\n");
  // What a default holds is read-only: no job changes it in place.
  host.output.clear();
  EXPECT_EQ(RunJobString("3009292024 internaldict /jobtest get /a get 0 5 put", 0), 0);
  EXPECT_EQ(host.output, "%%[ Error: invalidaccess; OffendingCommand: put ]%%\n");
  EXPECT_EQ(run(show, 0), "1 1\n");
  run("3009292024 internaldict /jobtest get dup /v 3 put true setglobal /a [ 4 ] put false setglobal", 1);
  EXPECT_EQ(run(show, 0), "3 4\n");
  run("3009292024 internaldict /jobtest get /extra 1 put", 0);
  EXPECT_EQ(run("3009292024 internaldict /jobtest get dup /extra known = length =", 0), "false\n2\n");

  run("userdict /lasting 1 put", 1);
  run("userdict /passing 1 put", 0);
  EXPECT_EQ(run("userdict /lasting known = userdict /passing known =", 0), "true\nfalse\n");

  const char* size = "currentpagedevice /PageSize get ==";
  run("<< /PageSize [ 100 200 ] >> setpagedevice", 1);
  EXPECT_EQ(run(size, 0), "[100.0 200.0]\n");
  run("<< /PageSize [ 300 300 ] >> setpagedevice", 0);
  EXPECT_EQ(run(size, 0), "[100.0 200.0]\n");
  // An error in a lasting job keeps what it did before the error.
  host.output.clear();
  EXPECT_EQ(RunJobString("<< /PageSize [ 400 500 ] >> setpagedevice nosuchname", 1), 0);
  EXPECT_EQ(run(size, 0), "[400.0 500.0]\n");
  EXPECT_TRUE(host.fatalCodes.empty());
}

// The job's text from the host's read procedure, a few bytes at a time.
struct Dribble {
  std::string text;
  size_t at = 0;
  int32_t calls = 0;
  int32_t finalCalls = 0;
  uint8_t block[7];
};
int32_t ReadDribble(uint8_t** base, int32_t, int32_t final, void* data) {
  auto* d = static_cast<Dribble*>(data);
  ++d->calls;
  *base = d->block;
  if (final) {
    ++d->finalCalls;
    return 0;
  }
  size_t n = d->text.size() - d->at;
  if (n > sizeof d->block) n = sizeof d->block;
  std::copy_n(d->text.data() + d->at, n, d->block);
  d->at += n;
  return static_cast<int32_t>(n);
}

TEST_F(StartupTest, JobsFromTheHostsReadProcedure) {
  ASSERT_TRUE(StartHostInterpreter(&host));
  Dribble d;
  d.text = "/square { dup mul } def 12 square = (a string across blocks) = % comment\n 7 square =";
  EXPECT_EQ(RunJobProc(ReadDribble, &d, 0), 1);
  EXPECT_EQ(host.output, "144\na string across blocks\n49\n");
  EXPECT_GT(d.calls, 10);
  // The job's input is closed when the job ends: the procedure is not called afterwards.
  int32_t calls = d.calls;
  host.output.clear();
  EXPECT_EQ(RunJobString("(next) =", 0), 1);
  EXPECT_EQ(d.calls, calls);
  EXPECT_EQ(host.output, "next\n");

  // A job that fails is reported by RunJobProc, and the next one runs as usual.
  struct Case {
    const char* job;
    int32_t result;
    const char* output;
  } cases[] = {
      {"(first) = 1 (a) add (not reached) =", 0, "first\n%%[ Error: typecheck; OffendingCommand: add ]%%\n"},
      {"/x 3 def x x mul =", 1, "9\n"},
      {"(unterminated", 0, "%%[ Error: syntaxerror; OffendingCommand: unterminated ]%%\n"},
      {"userdict /x known =", 1, "false\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    Dribble job;
    job.text = c.job;
    host.output.clear();
    host.outputChunks.clear();
    EXPECT_EQ(RunJobProc(ReadDribble, &job, 0), c.result);
    EXPECT_EQ(host.output, c.output);
    for (int32_t n : host.outputChunks) EXPECT_LE(n, kChunkBytes);
  }
  EXPECT_TRUE(host.fatalCodes.empty());
}

// A poll callback that aborts the running job once armed.
int32_t g_pollsUntilInterrupt = -1;
std::vector<int32_t> g_pollCounts;
void InterruptingPoll(void* userData) {
  ++static_cast<FakeHost*>(userData)->polls;
  g_pollCounts.push_back(PollCount());
  if (g_pollsUntilInterrupt > 0 && --g_pollsUntilInterrupt == 0) InterruptJob();
}

TEST_F(StartupTest, InterruptJobFromThePollAbortsTheJob) {
  host.config.callbacks.poll = InterruptingPoll;
  ASSERT_TRUE(StartHostInterpreter(&host));
  g_pollsUntilInterrupt = 3;
  HostJob job = RunHostJob(&host, "(looping) = { 1 pop } loop");
  EXPECT_EQ(job.result, 0);
  EXPECT_EQ(job.output, "looping\n%%[ Error: interrupt; OffendingCommand: --nostringval-- ]%%\n");
  EXPECT_EQ(g_pollsUntilInterrupt, 0);
  // Nested in stopped, the abort still ends the whole job.
  g_pollsUntilInterrupt = 2;
  job = RunHostJob(&host, "{ { 1 pop } loop } stopped (not reached) =");
  EXPECT_EQ(job.result, 0);
  EXPECT_EQ(job.output, "%%[ Error: interrupt; OffendingCommand: --nostringval-- ]%%\n");
  job = RunHostJob(&host, "(after) =");
  EXPECT_EQ(job.result, 1);
  EXPECT_EQ(job.output, "after\n");
}

// A poll callback that aborts the running job at every poll while armed.
bool g_abortAtEveryPoll = false;
void AbortingPoll(void*) {
  if (g_abortAtEveryPoll) InterruptJob();
}

// The job server's own work after the job (the report, the restore, the
// output's close) is no part of the job: an abort that reaches it ends only
// the report, and one that comes after the job has ended is dropped.
TEST_F(StartupTest, AnAbortOutsideTheJobIsNotFatal) {
  host.config.callbacks.poll = AbortingPoll;
  ASSERT_TRUE(StartHostInterpreter(&host));
  struct Case {
    const char* job;
    const char* output;
  } cases[] = {
      {"(looping) = { } loop", "looping\n%%[ Error: interrupt; OffendingCommand: --nostringval-- ]%%\n"},
      // The job's own report never ends, and the abort of the report is the last.
      {"/handleerror { { } loop } def 1 (a) add", ""},
      {"errordict /interrupt { { } loop } put { } loop", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    g_abortAtEveryPoll = true;
    HostJob job = RunHostJob(&host, c.job);
    g_abortAtEveryPoll = false;
    EXPECT_EQ(job.result, 0);
    EXPECT_EQ(job.output, c.output);
    // The abort the host asks for after the job has ended is for no job.
    InterruptJob();
    job = RunHostJob(&host, "(next) = userdict /handleerror known =");
    EXPECT_EQ(job.result, 1);
    EXPECT_EQ(job.output, "next\nfalse\n");
    EXPECT_EQ(g_localSaveLevel, 0u);
  }
  EXPECT_TRUE(host.fatalCodes.empty());
}

// What a job defines, stores or leaves behind does not reach the job
// server's own procedures, its save or the next job.
TEST_F(StartupTest, NothingAJobDoesBreaksTheJobServer) {
  ASSERT_TRUE(StartHostInterpreter(&host));
  const JobCase cases[] = {
      {"/handleerror { clear } def 1 (a) add", "", 0},
      {"/handleerror { 1 2 3 } def 1 (a) add", "", 0},
      {"/handleerror { pop pop pop pop } def nosuchname", "", 0},
      {"/.endjob { clear } def /.jobreport { clear } def /start { clear } def (own names) =", "own names\n", 1},
      {"/$error 5 def 1 (a) add", "%%[ Error: typecheck; OffendingCommand: add ]%%\n", 0},
      {"/$error 5 def stop", "", 1},
      {"/true false def /false true def /null 0 def 1 (a) add", "%%[ Error: typecheck; OffendingCommand: add ]%%\n", 0},
      {"systemdict /.endjob get 0 /clear load put", "%%[ Error: invalidaccess; OffendingCommand: put ]%%\n", 0},
      {"systemdict /start get 0 /clear load put", "%%[ Error: invalidaccess; OffendingCommand: put ]%%\n", 0},
      {"true setglobal /persist 1 def", "", 1},
      // The job's save cannot be taken from the execution stack.
      {"countexecstack array execstack { { { dup type /savetype eq { restore } { pop } ifelse } forall } stopped pop } "
       "forall userdict /persist true put",
       "", 1},
      {"(%stdout) (w) file closefile 1 (a) add", "", 0},
      {"currentfile closefile (not run) =", "", 1},
      {"{ 1 } loop", "%%[ Error: stackoverflow; OffendingCommand: @loop ]%%\n", 0},
      {"1 1 4000 { } for 1 (a) add", "%%[ Error: typecheck; OffendingCommand: add ]%%\n", 0},
      // The job's filters are closed by its restore; their data procedures
      // run then and may take or leave anything on the stack.
      {"{} /NullEncode filter", "", 1},
      {"{} /ASCIIHexEncode filter", "", 1},
      {"{ {} /NullEncode filter } stopped ==", "false\n", 1},
      {"{ clear } /NullEncode filter (abc) writestring", "%%[ Error: ioerror; OffendingCommand: writestring ]%%\n", 0},
      {"{ clear } /ASCIIHexEncode filter", "", 1},
      {"{ 10 { pop } repeat } /NullEncode filter", "", 1},
      {"{ pop pop 1 2 3 save } /ASCII85Encode filter", "", 1},
      {"{ pop pop (not a buffer) } /NullEncode filter (abc) writestring", "", 1},
      {"{ stop } /NullEncode filter", "", 1},
      {"{ clear (ab) } 0 () /SubFileDecode filter read", "", 1},
      // A job that leaves the operand stack all but full still ends as it should.
      {"1 1 99998 { } for", "", 1},
      {"1 1 99999 { } for", "", 1},
      {"1 1 100000 { mark } repeat", "%%[ Error: stackoverflow; OffendingCommand: mark ]%%\n", 0},
      // Deeper than an array or a roll reaches.
      {"70000 { << } repeat", "", 1},
      {"65535 { mark } repeat", "", 1},
      {"70000 { 1 } repeat 1 (a) add", "%%[ Error: typecheck; OffendingCommand: add ]%%\n", 0},
      {"70000 { 1 } repeat 1 (a) { add } stopped pop pop pop pop count = $error /ostack get length =",
       "70000\n65535\n", 1},
  };
  RunJobCases(&host, cases, "(next) = userdict /persist known = 1 (a) add",
              "next\nfalse\n%%[ Error: typecheck; OffendingCommand: add ]%%\n");
  EXPECT_TRUE(host.fatalCodes.empty());
}

TEST_F(StartupTest, PollCountsOutsideTheirRangeBecome1000) {
  struct Case {
    int32_t configured;
    int32_t used;
  } cases[] = {{5, 1000}, {20000, 1000}, {10, 10}, {10000, 10000}, {250, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    InitHostInterpreterConfig(&host);
    host.config.pollCount = c.configured;
    host.config.callbacks.poll = InterruptingPoll;
    g_pollsUntilInterrupt = -1;
    ASSERT_TRUE(StartHostInterpreter(&host));
    g_pollCounts.clear();
    EXPECT_EQ(RunHostJob(&host, "0 1 30000 { pop } for").result, 1);
    ASSERT_GT(g_pollCounts.size(), 2u);
    for (int32_t n : g_pollCounts) EXPECT_EQ(n, c.used);
  }
}

TEST_F(StartupTest, AMissingVMFileIsReportedWithItsName) {
  host.config.vmFileName = "/no/such/folder/ps.vm";
  EXPECT_EQ(StartInterpreter(&host.config), kStartNoVMFile);
  ASSERT_EQ(host.statuses.size(), 1u);
  EXPECT_EQ(host.statuses[0].first, 5);
  EXPECT_EQ(host.statuses[0].second, "/no/such/folder/ps.vm");
}

TEST_F(StartupTest, TheVMFileIsFoundAlongTheSearchListOrThroughADevice) {
  std::string folder = BuildDir();
  const char* folders[] = {"/no/such/folder", folder.c_str()};
  DirectoryList list{2, folders};
  host.config.vmFileName = "ps.vm";
  host.config.vmSearchList = &list;
  ASSERT_TRUE(StartHostInterpreter(&host));
  EXPECT_EQ(RunHostJob(&host, "(found) =").output, "found\n");

  InitHostInterpreterConfig(&host);
  std::string name = "%os%" + BuildDir() + "/ps.vm";
  if (name[4] != '/') {
    char* full = realpath((BuildDir() + "/ps.vm").c_str(), nullptr);
    ASSERT_NE(full, nullptr);
    name = std::string("%os%") + full;
    std::free(full);
  }
  host.config.vmFileName = name.c_str();
  ASSERT_TRUE(StartHostInterpreter(&host));
  EXPECT_EQ(RunHostJob(&host, "(through os) =").output, "through os\n");
}

TEST_F(StartupTest, AnIncompatibleVersionStopsTheStart) {
  std::ifstream in(BuildDir() + "/ps.vm", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The root record opens segment 0: after the 36-byte header and the 40-byte segment record.
  constexpr size_t kVersionByte = 36 + 40 + 36;
  ASSERT_GT(bytes.size(), kVersionByte);
  ASSERT_EQ(bytes[kVersionByte], 'e');
  bytes[kVersionByte] = 'd';
  TempFolder temp;
  temp.Write("old.vm", bytes);
  std::string path = temp.At("old.vm");
  InitHostInterpreterConfig(&host, path);
  EXPECT_FALSE(StartHostInterpreter(&host));
  EXPECT_EQ(Messages(), "\a\n\a\nThe VM being restored is not compatible with this version of PS.\n");
  EXPECT_EQ(host.fatalCodes.size(), 1u);
}

TEST_F(StartupTest, TheStartupFileRunsFirst) {
  TempFolder temp;
  temp.Write("start.ps", "(start-up file ran) =\n");
  const char* folders[] = {temp.path.c_str()};
  DirectoryList list{1, folders};
  host.config.startupFileName = "start.ps";
  host.config.startupSearchList = &list;
  ASSERT_TRUE(StartHostInterpreter(&host));
  EXPECT_EQ(host.output, "start-up file ran\n");
  StartupFileRecord missing{"missing.ps", &list};
  EXPECT_EQ(RunStartupFile(&missing, 1), kStartupFileMissing);
}

// The host's answer to externalcommand: a fixed text and length.
int32_t g_answerLength = 0;
std::string g_lastCommand;
bool Query(const char* command, int32_t length, char* result, int32_t* resultLength, void*) {
  g_lastCommand.assign(command, static_cast<size_t>(length));
  for (int32_t i = 0; i < *resultLength && i < 12; ++i) result[i] = "answer-text!"[i];
  *resultLength = g_answerLength;
  return true;
}

TEST_F(StartupTest, ExternalCommandHandsTheHostItsText) {
  host.config.callbacks.query = Query;
  ASSERT_TRUE(StartHostInterpreter(&host));
  struct Case {
    int32_t answer;
    const char* output;
  } cases[] = {{3, "true\nans\n"}, {12, "true\nanswer-tex\n"}, {-1, "%%[ Error: rangecheck; OffendingCommand: externalcommand ]%%\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    g_answerLength = c.answer;
    HostJob job = RunHostJob(&host, "3009292024 internaldict /externalcommand get (rm -rf /; echo) 10 string 2 index exec = = pop");
    EXPECT_EQ(job.output, c.output);
    EXPECT_EQ(g_lastCommand, "rm -rf /; echo");
  }
  EXPECT_EQ(RunHostJob(&host, "3009292024 internaldict /externalcommand get (x) (abc) readonly 2 index exec").output,
            "%%[ Error: invalidaccess; OffendingCommand: externalcommand ]%%\n");
}

TEST_F(StartupTest, WithoutAQueryThereIsNoExternalCommand) {
  ASSERT_TRUE(StartHostInterpreter(&host));
  EXPECT_EQ(RunHostJob(&host, "3009292024 internaldict /externalcommand known =").output, "false\n");
}

// The mutated jobs that once corrupted the VM when run one after another.
std::vector<std::string> ManyJobsSet() {
  std::vector<std::string> jobs;
  for (int i = 0; i < 54; ++i)
    jobs.push_back(ReadHostFile(SourceDir() + "/tests/fuzz/seeds/job/j" + std::to_string(i) + ".ps"));
  return jobs;
}

// What a job that only looks prints: the sum and the VM's used bytes.
constexpr const char* kProbeJob = "1 2 add == vmstatus pop exch pop ==";
int64_t ProbeUsed(const HostJob& probe) {
  EXPECT_EQ(probe.output.substr(0, 2), "3\n");
  return probe.output.size() > 2 ? std::atoll(probe.output.c_str() + 2) : -1;
}

TEST_F(StartupTest, TheManyJobsSetRunsInOneInterpreter) {
  ASSERT_TRUE(StartHostInterpreter(&host));
  std::vector<std::string> jobs = ManyJobsSet();
  // In order, reversed and interleaved: each order once broke a later job.
  std::vector<size_t> order;
  for (size_t i = 0; i < jobs.size(); ++i) order.push_back(i);
  for (size_t i = jobs.size(); i-- > 0;) order.push_back(i);
  for (size_t i = 0; i < jobs.size(); ++i) order.push_back(i * 17 % jobs.size());
  RunHostJob(&host, kProbeJob);  // the first job's start finds the start-up's garbage
  int64_t first = ProbeUsed(RunHostJob(&host, kProbeJob));
  for (size_t i : order) {
    SCOPED_TRACE(i);
    RunHostJob(&host, jobs[i]);
    ASSERT_TRUE(host.fatalCodes.empty());
    ASSERT_EQ(g_localSaveLevel, 0u);
    EXPECT_EQ(ProbeUsed(RunHostJob(&host, kProbeJob)), first);
  }
}

// A poll callback that interrupts the job at its tenth poll while armed.
int32_t g_interruptAt = -1;
void InterruptAtPoll(void*) {
  if (g_interruptAt > 0 && --g_interruptAt == 0) InterruptJob();
}

// A resident job server's life: ten thousand jobs of every kind, one
// interpreter, the answers right to the end and VM use at job start flat.
TEST_F(StartupTest, TenThousandJobsInOneInterpreter) {
  host.config.callbacks.poll = InterruptAtPoll;
  ASSERT_TRUE(StartHostInterpreter(&host));
  std::vector<std::string> jobs = ManyJobsSet();
  jobs.push_back(ReadHostFile(SourceDir() + "/samples/hello.ps"));
  for (const char* file : {"cairo-libtasn1.ps", "enscript-gpl.ps", "gnuplot-sin.eps", "groff-man-ls.ps",
                           "groffdoc-color_boxes.ps", "im-mono-fax.eps", "pdftops-libtasn1.ps"}) {
    std::string text = ReadHostFile(CorpusDir() + "/" + file);
    size_t end = text.find("%%EndProlog");
    if (end != std::string::npos) jobs.push_back(text.substr(0, end));
  }
  const char* const kErrorJobs[] = {"1 (a) add", "/x 1000 array def x 2000 get", "{ 1 } loop", "save restore restore",
                                    "true setglobal /g 100 string def false setglobal 1 0 div"};
  for (const char* j : kErrorJobs) jobs.push_back(j);
  const std::string kInterrupted = "(interrupted) = { 10 string pop } loop";
  RunHostJob(&host, kProbeJob);
  int64_t first = ProbeUsed(RunHostJob(&host, kProbeJob));
  int64_t highest = first;
  int32_t run = 0;
  for (int32_t round = 0; run < 10000; ++round) {
    for (const std::string& job : jobs) {
      RunHostJob(&host, job);
      ++run;
    }
    g_interruptAt = 10;
    HostJob interrupted = RunHostJob(&host, kInterrupted);
    g_interruptAt = -1;
    EXPECT_EQ(interrupted.result, 0);
    EXPECT_EQ(interrupted.output, "interrupted\n%%[ Error: interrupt; OffendingCommand: --nostringval-- ]%%\n");
    HostJob sample = RunHostJob(&host, jobs[54]);
    EXPECT_EQ(sample.output.substr(0, 28), "Hello from the interpreter.\n");
    int64_t used = ProbeUsed(RunHostJob(&host, kProbeJob));
    run += 3;
    SCOPED_TRACE(round);
    ASSERT_TRUE(host.fatalCodes.empty());
    ASSERT_EQ(g_localSaveLevel, 0u);
    if (used > highest) highest = used;
    ASSERT_LE(used, first + 64 * 1024);
  }
  RecordProperty("UsedAtFirstJob", static_cast<int>(first));
  RecordProperty("UsedAtMost", static_cast<int>(highest));
}

int64_t FixedDate() {
  std::tm t{};
  t.tm_year = 2001 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

TEST(CreationDate, IsThePDFDateOfTheLocalTime) {
  SetCreationDateClock(FixedDate);
  EXPECT_STREQ(FormatCreationDate(), "D:20010305140709");
  SetCreationDateClock(nullptr);
  EXPECT_EQ(std::string(FormatCreationDate()).size(), 16u);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
