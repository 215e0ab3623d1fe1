// The recognizer's pools next to malloc on a page's worth of small blocks:
// blocks of 16 to 112 bytes allocated, every third freed at once, the rest
// released with their pool (or freed one by one with malloc).
//   build/bin/recpools [blocks [runs]]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/benchsupport.h"
#include "recognizer/framework/pools.h"
#include "recognizer/app/appservices.h"
#include "recognizer/framework/recstate.h"

namespace {

// Since 37 leaves 2 when divided by 7, the sizes cycle through 16, 48, 80, 112, 32, 64 and 96
// bytes, so neighbouring blocks differ in size.
size_t SizeOf(int32_t i) { return static_cast<size_t>(16 + (i * 37 % 7) * 16); }

double RunPools(int32_t blocks, std::vector<void*>& held) {
  double start = Now();
  Pool* page = nullptr;
  if (CreatePool(&page) != kStatusOk) return -1;
  for (int32_t i = 0; i < blocks; ++i) {
    held[static_cast<size_t>(i)] = PoolAlloc(SizeOf(i), 0, page);
    static_cast<char*>(held[static_cast<size_t>(i)])[0] = 1;
    // The block freed is the one before the newest: i = 2 frees block 1, i = 5 frees block 4. Its
    // stale pointer may stay in held, since FreePool releases the rest without going through the
    // array.
    if (i % 3 == 2) PoolFree(held[static_cast<size_t>(i - 1)]);
  }
  FreePool(&page);
  return Now() - start;
}

double RunMalloc(int32_t blocks, std::vector<void*>& held) {
  double start = Now();
  for (int32_t i = 0; i < blocks; ++i) {
    held[static_cast<size_t>(i)] = std::malloc(SizeOf(i));
    static_cast<char*>(held[static_cast<size_t>(i)])[0] = 1;
    if (i % 3 == 2) {
      std::free(held[static_cast<size_t>(i - 1)]);
      // Clearing the entry keeps the closing loop from freeing the block twice, as free does
      // nothing with a null pointer.
      held[static_cast<size_t>(i - 1)] = nullptr;
    }
  }
  for (void* b : held) std::free(b);
  return Now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  InstallAppServices();
  int32_t blocks = argc > 1 ? std::atoi(argv[1]) : 300000;
  int32_t runs = argc > 2 ? std::atoi(argv[2]) : 9;
  if (blocks < 3 || runs < 1) {
    std::fprintf(stderr, "usage: recpools [blocks >= 3 [runs >= 1]]\n");
    return 2;
  }
  std::vector<void*> held(static_cast<size_t>(blocks));
  struct Mode {
    const char* name;
    const char* env;
  } modes[] = {{"pools (arena)", "0"}, {"pools (QUOR_POOLS_MALLOC)", "1"}};
  std::printf("%d blocks of 16 to 112 bytes, every third freed, then all released; median of %d runs\n", blocks,
              runs);
  for (const Mode& m : modes) {
    // The variable is set ahead of the reset and of the mode's first CreatePool; every run of the
    // mode before has already released its pool.
    setenv("QUOR_POOLS_MALLOC", m.env, 1);
    ResetRecognizerState();
    std::vector<double> t;
    for (int32_t r = 0; r < runs; ++r) t.push_back(RunPools(blocks, held));
    double s = Median(t);
    std::printf("%-28s %8.2f ms  %6.1f ns/block\n", m.name, s * 1e3, s * 1e9 / blocks);
  }
  std::vector<double> t;
  for (int32_t r = 0; r < runs; ++r) {
    // Drops the pointers left by the run before, outside the timed part.
    for (void*& b : held) b = nullptr;
    t.push_back(RunMalloc(blocks, held));
  }
  double s = Median(t);
  // Seconds become nanoseconds per block: 3 ms for 300000 blocks is 10 ns each.
  std::printf("%-28s %8.2f ms  %6.1f ns/block\n", "malloc and free", s * 1e3, s * 1e9 / blocks);
  ResetRecognizerState();
  return 0;
}
