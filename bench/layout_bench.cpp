// BLOB_FINDER and TEXT_LINE_FINDER on one page image in process: the page
// read once, then per run a fresh blackboard with the page and one text
// region over it, the blobs found and grouped into lines. The median time
// of the two knowledge sources against the budget of 60 ms for a 300 dpi
// text page (make one with tools/mkpages.py --text FILE PAGE.tif).
//   build/bin/layout_bench PAGE.tif [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
#include "recognizer/layout/lines/textlinefinder.h"
#include "recognizer/standins/region.h"

int main(int argc, char** argv) {
  InstallAppServices();
  if (argc < 2) {
    std::fprintf(stderr, "usage: layout_bench PAGE.tif [runs >= 1]\n");
    return 2;
  }
  const int32_t runs = argc > 2 ? std::atoi(argv[2]) : 20;
  if (runs < 1) return 2;
  ResetRecognizerState();
  CreatePools();
  if (BuildFileTables() != kStatusOk || FillFileKindTable() != kStatusOk || StartImageInput() != kStatusOk ||
      BStartup() != kStatusOk) {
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
