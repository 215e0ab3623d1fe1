// Jobs run through the VM image's job server, as PostScript text with their printed output.
#include "interp/vmstart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/memory/gc.h"
#include "interp/memory/save.h"
#include "interp/stream/stream.h"
#include "tests/testsupport.h"

namespace {

struct Job {
  const char* text;
  const char* output;
  int32_t result;
};

// The job's output stream: chunks go to a text, as the host's output callback gets them.
struct Collected {
  std::string text;
  uint8_t chunk[100];
};
int32_t CollectChunk(uint8_t** base, int32_t bytes, int32_t, void* data) {
  auto* c = static_cast<Collected*>(data);
  if (*base && bytes > 0) c->text.append(reinterpret_cast<char*>(*base), static_cast<size_t>(bytes));
  *base = c->chunk;
  return sizeof c->chunk;
}

// Runs the jobs one after another in one interpreter; each gets its own output.
void RunJobs(const std::vector<Job>& jobs, int32_t collectMode) {
  std::string image = BuildDir() + "/ps.vm";
  ASSERT_EQ(StartFromVMImageFile(image.c_str()), 0) << image;
  SetCollectAtEveryPoll(collectMode);
  for (const Job& j : jobs) {
    SCOPED_TRACE(j.text);
    std::string text = j.text;
    Collected out;
    StreamRecord* in = OpenBufferStream(reinterpret_cast<uint8_t*>(text.data()), static_cast<int32_t>(text.size()), 1);
    StreamRecord* o = OpenClientProcStream(CollectChunk, 1, &out);
    EXPECT_EQ(RunImageJob(in, o), j.result);
    EXPECT_EQ(out.text, j.output);
    EXPECT_EQ(g_localSaveLevel, 0u);
  }
  SetCollectAtEveryPoll(0);
}

const std::vector<Job> kJobs = {
    {"systemdict /add known ==", "true\n", 0},
    {"languagelevel == statusdict /product get = userdict /#copies get ==", "2\nQuorinth\n1\n", 0},
    {"1 2 add = (text) = /n ==", "3\ntext\n/n\n", 0},
    {"/nosuchname load", "%%[ Error: undefined; OffendingCommand: load ]%%\n", 1},
    // Each job runs inside save and restore: its definitions are gone after it.
    {"/jobvalue 7 def jobvalue ==", "7\n", 0},
    {"userdict /jobvalue known ==", "false\n", 0},
    // What a job leaves behind does not disturb the next one.
    {"1 2 3 10 dict begin 5 dict begin mark", "", 0},
    {"count == countdictstack ==", "0\n3\n", 0},
    {"systemdict /newkey 1 put", "%%[ Error: invalidaccess; OffendingCommand: put ]%%\n", 1},
    {"save 15 { save } repeat", "%%[ Error: limitcheck; OffendingCommand: save ]%%\n", 1},
    {"vmstatus pop pop ==", "1\n", 0},
    {"1 0 1 1000 { pop 3 array 2 string pop pop } for ==", "1\n", 0},
    // A stop without an error ends the job without one; a stop after an
    // error was recorded ends it with that error's report.
    {"clear stop", "", 0},
    {"{ 1 (a) add } stopped pop stop", "%%[ Error: typecheck; OffendingCommand: add ]%%\n", 1},
};

TEST(ImageJobTest, JobsRunThroughTheJobServer) { RunJobs(kJobs, 0); }

// The same jobs with a local, then a global collection at every poll that follows an allocation.
TEST(ImageJobTest, JobsRunWithACollectionAtEveryPoll) {
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    RunJobs(kJobs, mode);
  }
}

}  // namespace
