// The outside engine's module: the build's own found beside the test
// program, and the engine's OpenMP runtime limited to one thread without
// the program starting itself again.
#include "platform/ocrengine/recoremodule.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ocrengine/enginethreads.h"
#include "quorinth/version.h"

namespace {

TEST(RecoreModule, TheBuildsModuleIsLoadedAtTheFirstCall) {
  std::string why;
  const RecoreModuleTable* table = LoadRecoreModule(&why);
  ASSERT_NE(table, nullptr) << why;
  EXPECT_EQ(table->interface, kRecoreModuleInterface);
  EXPECT_STREQ(table->version, QUORINTH_VERSION);
  // The engine's own calls answer through the program's.
  uint16_t handle = 0;
  ASSERT_EQ(RecoreOpen(&handle), kRecoreOk);
  EXPECT_EQ(RecoreSetResolution(handle, 300), kRecoreOk);
  EXPECT_EQ(RecoreClose(handle), kRecoreOk);
  EXPECT_EQ(RecoreClose(handle), kRecoreFailed);
  EXPECT_EQ(RecoreCp1252(0x20AC), 0x80);
  EXPECT_EQ(RecoreCp1252(0x4E00), -1);
}

// In a process of its own (the death test starts the program anew): without
// OMP_THREAD_LIMIT the limit is set and holds for the runtime the module
// brings, and the program is not started again (an exec would run no test
// and end with 0). Ends with 3 when all holds.
[[noreturn]] void LimitAndReadTheEngine() {
  ::unsetenv("OMP_THREAD_LIMIT");
  char program[] = "recoremodule_test";
  char filter[] = "--gtest_filter=NoSuchTest";
  char* argv[] = {program, filter, nullptr};
  LimitEngineThreads(argv);
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  if (!limit || std::string(limit) != "1") std::_Exit(4);
  uint16_t handle = 0;
  if (RecoreOpen(&handle) != kRecoreOk) std::_Exit(5);
  void* runtime = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (!runtime) std::_Exit(6);
  auto threadLimit = reinterpret_cast<int (*)()>(::dlsym(runtime, "omp_get_thread_limit"));
  std::_Exit(threadLimit && threadLimit() == 1 ? 3 : 7);
}

TEST(RecoreModuleDeathTest, TheEnginesThreadsAreLimitedWithoutAStartAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LimitAndReadTheEngine(), ::testing::ExitedWithCode(3), "");
}

}  // namespace
