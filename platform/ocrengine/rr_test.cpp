// RR without its model: it reads nothing, and says so once.
#include "platform/ocrengine/rr.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/tempdir.h"

namespace {

TEST(RRModel, AMissingOrBadModelIsReportedOnceAndReadsNothing) {
  TempFolder t;
  const std::string bad = t.path + "/rr_scr.db";
  FILE* f = std::fopen(bad.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a model", f);
  std::fclose(f);
  for (const std::string& path : {t.path + "/missing.db", bad}) {
    // Setting a path also clears the remembered load attempt, so the second path is tried and
    // reported afresh.
    rrSetModelPath(path);
    testing::internal::CaptureStderr();
    // This call makes the one load attempt; rrProcessChar below finds it already failed and
    // returns 1 without printing again.
    EXPECT_FALSE(rrModelReady());
    const int16_t context[3] = {0, 0, 1};
    RRAnswer answer{};
    EXPECT_NE(rrProcessChar(context, &answer), 0);
    EXPECT_EQ(answer.count, 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("RR: no character model"), std::string::npos) << said;
    EXPECT_NE(said.find(path), std::string::npos) << said;
    EXPECT_EQ(said.find("RR:"), said.rfind("RR:")) << said;  // once
  }
  // The path is shared by the whole process, so later callers must not inherit the bad one.
  rrSetModelPath("");
}

}  // namespace
