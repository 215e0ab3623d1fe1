// BLOB_FINDER and TEXT_LINE_FINDER on one page image in process: the page
// read once, then per run a fresh blackboard with the page and one text
// region over it, the blobs found and grouped into lines. The median time
// of the two knowledge sources against the budget of 60 ms for a 300 dpi
// text page (make one with tools/mkpages.py --text FILE PAGE.tif).
//   build/bin/layout_bench PAGE.tif [runs]
// PREPARE_PAGE on each page, five runs each in a process of its own, every
// page above a tenth of a degree deskewed: the median time and the process's
// peak memory against the budgets for a 300 dpi letter page, 80 ms for a
// 1-bit page (one skewed by 2 degrees: mkpages.py --skew 2), 600 ms and
// 400 MB for a 24-bit one (mkpages.py --depth 24).
//   build/bin/layout_bench --prepare PAGE.tif...
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/benchsupport.h"
#include "recognizer/app/appservices.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/layout/lines/blobfinder.h"
#include "recognizer/layout/lines/linesks.h"
#include "recognizer/layout/lines/textlinefinder.h"
#include "recognizer/layout/pageprep/preparepage.h"
#include "recognizer/standins/recogks.h"
#include "recognizer/standins/region.h"

namespace {

constexpr int32_t kPrepareRuns = 5;

bool StartRecognizer() {
  ResetRecognizerState();
  // PREPARE_PAGE's orientation test reads its sample regions with these.
  RegisterLineKnowledgeSources();
  RegisterRecognitionStandInKS();
  CreatePools();
  return BuildFileTables() == kStatusOk && FillFileKindTable() == kStatusOk && StartImageInput() == kStatusOk &&
         BStartup() == kStatusOk;
}

// The runs of PREPARE_PAGE on one page, in this process: exit 0 within the
// time budget, 1 over it or on a failure, 2 when the page cannot be read.
int PreparePage(const char* path) {
  if (!StartRecognizer()) {
    std::fprintf(stderr, "layout_bench: the recognizer could not start\n");
    return 2;
  }
  if (SelectReadFormat(path, -1) < 1) {
    std::fprintf(stderr, "layout_bench: %s is no page image\n", path);
    return 2;
  }
  kwInputImageRequest request;
  std::snprintf(request.path, sizeof request.path, "%s", path);
  request.page = 0;
  request.showProgress = 0;
  if (OpenInputImage(request) != kStatusOk) {
    std::fprintf(stderr, "layout_bench: %s could not be read\n", path);
    return 2;
  }
  kwBitmapInfo info;
  BGetInfo(request.bitmap, &info);
  PoolGlobals().bboPool = PoolGlobals().ksPool = PoolGlobals().bbPool;
  std::vector<double> times;
  bool deskewed = false;
  kwSlope slant;
  for (int32_t r = 0; r < kPrepareRuns; ++r) {
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    auto* page = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, kwRect(0, 0, 0, 0));
    page->SetResolution(request.bitmap, kScannedImage);
    KW_PreparingPage ks;
    ks.SetParameter(kParamDeskewThreshold, 1);
    const double start = Now();
    const Status s = ks.RunOnBBO(page);
    times.push_back(Now() - start);
    if (s != kStatusOk) {
      std::fprintf(stderr, "layout_bench: PREPARE_PAGE on %s: status %d\n", path, s);
      return 1;
    }
    deskewed = ks.deskewed;
    slant = deskewed ? ks.deskewSlope : page->Slant();
    delete page;  // with its working image and rasters
  }
  const double median = Median(times) * 1000.0;
  const bool bilevel = info.depth == 1;
  const double budget = bilevel ? 80.0 : 600.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peakMB = usage.ru_maxrss * 1024.0 / 1e6;
  const bool missed = median > budget || (!bilevel && peakMB > 400.0);
  std::printf("PREPARE_PAGE %s: %u x %u, %d bit, slant %d,%d%s\n  median %.2f ms over %d runs (budget %.0f ms), "
              "peak memory %.1f MB%s%s\n",
              path, info.rect.right - info.rect.left, info.rect.bottom - info.rect.top, info.depth, slant.run,
              slant.rise, deskewed ? " deskewed" : "", median, kPrepareRuns, budget, peakMB,
              bilevel ? "" : " (budget 400 MB)", missed ? " MISSED" : "");
  FreeBitmapHandle(request.bitmap);
  ResetRecognizerState();
  return missed ? 1 : 0;
}

// Each page in a child process, so that its peak memory is its own.
int PreparePages(int count, char** pages) {
  int result = 0;
  for (int i = 0; i < count; ++i) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      const int code = PreparePage(pages[i]);
      std::fflush(stdout);
      _exit(code);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return 2;
    const int code = WIFEXITED(st) ? WEXITSTATUS(st) : 2;
    if (code == 2) return 2;
    result = std::max(result, code);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  InstallAppServices();
  if (argc > 2 && std::strcmp(argv[1], "--prepare") == 0) return PreparePages(argc - 2, argv + 2);
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: layout_bench PAGE.tif [runs >= 1]\n       layout_bench --prepare PAGE.tif...\n");
    return 2;
  }
  const int32_t runs = argc > 2 ? std::atoi(argv[2]) : 20;
  if (runs < 1) return 2;
  if (!StartRecognizer()) {
    std::fprintf(stderr, "layout_bench: the recognizer could not start\n");
    return 2;
  }
  if (SelectReadFormat(argv[1], -1) < 1) {
    std::fprintf(stderr, "layout_bench: %s is no page image\n", argv[1]);
    return 2;
  }
  kwInputImageRequest request;
  std::snprintf(request.path, sizeof request.path, "%s", argv[1]);
  request.page = 0;
  request.showProgress = 0;
  if (OpenInputImage(request) != kStatusOk) {
    std::fprintf(stderr, "layout_bench: %s could not be read\n", argv[1]);
    return 2;
  }
  kwBitmapInfo info;
  BGetInfo(request.bitmap, &info);
  PoolGlobals().bboPool = PoolGlobals().ksPool = PoolGlobals().bbPool;
  std::vector<double> times;
  int32_t blobs = 0, lines = 0;
  for (int32_t r = 0; r < runs; ++r) {
    kwBlackboard& bb = TheBlackboard();
    bb.Clear();
    if (bb.Setup() != kStatusOk) return 2;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    auto* page = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, info.rect);
    page->SetResolution(request.bitmap, 0);
    bb.AddRoot(page);
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    auto* region = new (PoolGlobals().bbPool) kwRegion(BBO_TEXT_REGION, info.rect, 10);
    if (TakeConstructionStatus() != kStatusOk || region->SetRegionImage(request.bitmap) != kStatusOk ||
        !bb.AddChild(region, page))
      return 2;
    kwBlobFinderKS finder;
    finder.SetParameter(kParamBlobMinArea, 1);
    kwTextLineFinderKS lineFinder;
    double start = Now();
    Status s = finder.RunOnBBO(region);
    if (s == kStatusOk) s = lineFinder.RunOnBBO(region);
    times.push_back(Now() - start);
    if (s != kStatusOk) {
      std::fprintf(stderr, "layout_bench: status %d\n", s);
      return 1;
    }
    blobs = finder.BlobCount();
    lines = region->CountChildrenOfType(BBO_TEXT_LINE);
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2] * 1000.0;
  std::printf("%s: %u x %u, %d blobs, %d text lines\n", argv[1], info.rect.right - info.rect.left,
              info.rect.bottom - info.rect.top, blobs, lines);
  std::printf("BLOB_FINDER + TEXT_LINE_FINDER: median %.2f ms, fastest %.2f ms over %d runs (budget 60 ms)%s\n",
              median, times.front() * 1000.0, runs, median > 60.0 ? " MISSED" : "");
  TheBlackboard().Clear();
  FreeBitmapHandle(request.bitmap);
  ResetRecognizerState();
  return 0;
}
