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
// The area operations (subtract, unite, intersect, connectivity, the split
// into connected parts, bands, a staircase cut) on random sets of 1,000
// rectangles: the median time of each over the runs.
//   build/bin/layout_bench --areas [runs]
// Layout as a whole on each page, five runs each in a process of its own:
// PREPARE_PAGE, REGION_FINDER, then BLOB_FINDER and TEXT_LINE_FINDER in
// every text region found; the median time of REGION_FINDER against 60 ms
// and of the whole against 200 ms, and the peak memory against 150 MB, for
// a 1-bit 300 dpi page.
//   build/bin/layout_bench --regions PAGE.tif...
// The layout structure steps: the reading order of 200 text blocks (four
// columns of 50 paragraphs with rules between them) in both modes, and the gap separator search
// on a three-column page with rules between the columns, cut into eight
// strips: the median time of each over the runs.
//   build/bin/layout_bench --structure [runs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/benchsupport.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/program/recognizerstart.h"
#include "recognizer/framework/areaops.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/word.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/layout/lines/blobfinder.h"
#include "recognizer/layout/lines/linesks.h"
#include "recognizer/layout/lines/textlinefinder.h"
#include "recognizer/layout/pageprep/preparepage.h"
#include "recognizer/layout/regionfind/regionks.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/areabands.h"
#include "recognizer/layout/structure/deskewcut.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/layout/structure/readingorder.h"
#include "recognizer/layout/structure/separators.h"
#include "recognizer/image/rasterfixture.h"

namespace {

// Times page-layout steps inside the process and prints median times, with a mode picked by main
// from the first argument. The page modes read an image file once and run the finders on it
// repeatedly; the others build their own rectangles, blocks or page objects. The modes share the
// process-wide recognizer, pool and blackboard state, so a run begins with StartRecognizer, sets
// the pool globals before allocating, and ends in ResetRecognizerState when it succeeds. Pages and
// test shapes are built before the clock starts. Exit codes are 0 for done, 1 for a failed step or
// a missed budget, and 2 for bad usage or a failed set-up.
constexpr int32_t kPrepareRuns = 5;

// The chain of starts stops at the first step that fails, so a later step runs only on top of
// those that succeeded. Callers get one bool and cannot tell which step it was.
bool StartRecognizer() {
  ResetRecognizerState();
  // The start of the server's recognizer: PREPARE_PAGE's orientation test
  // reads its sample regions with the line finders, the word maker and the
  // character recognizer, and its image tests trace contours.
  StartServerRecognizer();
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
  // A result below 1 counts as no readable format, and the page is given up before the request is
  // filled in.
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
  // Page objects and the knowledge sources' work share the blackboard's pool here. The modes
  // without a blackboard create a pool of their own instead.
  PoolGlobals().bboPool = PoolGlobals().ksPool = PoolGlobals().bbPool;
  std::vector<double> times;
  bool deskewed = false;
  kwSlope slant;
  for (int32_t r = 0; r < kPrepareRuns; ++r) {
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    // The page starts with an empty rectangle and is set up from the bitmap handle. Each of the
    // five runs uses the same handle, so the bitmap must stay alive until the loop is over.
    auto* page = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, kwRect(0, 0, 0, 0));
    page->SetResolution(request.bitmap, kScannedImage);
    KW_PreparingPage ks;
    // The low threshold sends slightly skewed pages down the deskew path too, so their times
    // include the rotation.
    ks.SetParameter(kParamDeskewThreshold, 1);
    const double start = Now();
    const Status s = ks.RunOnBBO(page);
    times.push_back(Now() - start);
    if (s != kStatusOk) {
      std::fprintf(stderr, "layout_bench: PREPARE_PAGE on %s: status %d\n", path, s);
      return 1;
    }
    // The slope must be taken before the page is deleted. A deskewed page reports the slope kept
    // by the knowledge source, any other the page's own slant. Each run overwrites both values, so
    // the last one is printed.
    deskewed = ks.deskewed;
    slant = deskewed ? ks.deskewSlope : page->Slant();
    delete page;  // with its working image and rasters
  }
  const double median = Median(times) * 1000.0;
  const bool bilevel = info.depth == 1;
  const double budget = bilevel ? 80.0 : 600.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in units of 1024 bytes, and the result is in millions of bytes: 390625
  // becomes exactly 400.0.
  const double peakMB = usage.ru_maxrss * 1024.0 / 1e6;
  // Memory counts against the page only when it is not 1-bit; for a 1-bit page it is printed
  // without a limit. A value equal to its budget still passes.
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

// The layout runs on one page in this process: 0 within the budgets, 1 over
// them or on a failure, 2 when the page cannot be read.
int LayoutPage(const char* path) {
  if (!StartRecognizer()) return 2;
  if (SelectReadFormat(path, -1) < 1) return 2;
  kwInputImageRequest request;
  std::snprintf(request.path, sizeof request.path, "%s", path);
  request.page = 0;
  request.showProgress = 0;
  if (OpenInputImage(request) != kStatusOk) return 2;
  kwBitmapInfo info;
  BGetInfo(request.bitmap, &info);
  PoolGlobals().bboPool = PoolGlobals().ksPool = PoolGlobals().bbPool;
  std::vector<double> finderTimes, wholeTimes;
  int32_t regions = 0, lines = 0;
  for (int32_t r = 0; r < kPrepareRuns; ++r) {
    kwBlackboard& bb = TheBlackboard();
    // The page of the run before hangs under the blackboard as its root and is not deleted here,
    // unlike in PreparePage. Clearing and setting up again gives the new page an empty tree.
    bb.Clear();
    if (bb.Setup() != kStatusOk) return 2;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    auto* page = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, kwRect(0, 0, 0, 0));
    page->SetResolution(request.bitmap, kScannedImage);
    bb.AddRoot(page);
    KW_PreparingPage prepare;
    kwPageKS finder;
    const double start = Now();
    Status s = prepare.RunOnBBO(page);
    // This is the moment PREPARE_PAGE ended, not the end of a search. With start at 0, this at 40,
    // afterFinder at 90 and the last region done at 150 ms, the finder counts 50 ms and the whole
    // 150 ms.
    const double found = Now();
    if (s == kStatusOk) s = finder.RunOnBBO(page);
    const double afterFinder = Now();
    // Reset in each run, so the printed counts are those of the last run and not sums over all
    // five.
    regions = lines = 0;
    // The status is tested on each turn, so a failure in one region ends the loop. HasChildList
    // comes before GetChildren because a page on which no region was found may have no list.
    for (int32_t i = 0; s == kStatusOk && page->HasChildList() && i < page->GetChildren().Count(); ++i) {
      kwBBO* child = page->GetChildren().ItemAt(i);
      if (child->GetType() != BBO_TEXT_REGION) continue;
      ++regions;
      kwBlobFinderKS blobs;
      // The same minimum blob area as in the single-page mode of main, which keeps the two timings
      // comparable.
      blobs.SetParameter(kParamBlobMinArea, 1);
      kwTextLineFinderKS lineFinder;
      s = blobs.RunOnBBO(child);
      if (s == kStatusOk) s = lineFinder.RunOnBBO(child);
      lines += child->CountChildrenOfType(BBO_TEXT_LINE);
    }
    wholeTimes.push_back(Now() - start);
    finderTimes.push_back(afterFinder - found);
    if (s != kStatusOk) {
      std::fprintf(stderr, "layout_bench: layout of %s: status %d\n", path, s);
      return 1;
    }
  }
  TheBlackboard().Clear();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peakMB = usage.ru_maxrss * 1024.0 / 1e6;
  const double finderMs = Median(finderTimes) * 1000.0, wholeMs = Median(wholeTimes) * 1000.0;
  // These three limits are applied whatever the depth of the page, though the budgets are meant
  // for 1-bit pages.
  const bool missed = finderMs > 60.0 || wholeMs > 200.0 || peakMB > 150.0;
  std::printf("layout %s: %u x %u, %d bit, %d text regions, %d text lines\n  REGION_FINDER median %.2f ms "
              "(budget 60 ms); PREPARE_PAGE to TEXT_LINE_FINDER median %.2f ms (budget 200 ms) over %d runs; "
              "peak memory %.1f MB (budget 150 MB)%s\n",
              path, info.rect.right - info.rect.left, info.rect.bottom - info.rect.top, info.depth, regions, lines,
              finderMs, wholeMs, kPrepareRuns, peakMB, missed ? " MISSED" : "");
  FreeBitmapHandle(request.bitmap);
  ResetRecognizerState();
  return missed ? 1 : 0;
}

// Each page in a child process, so that its peak memory is its own.
int PreparePages(int count, char** pages, int (*run)(const char*)) {
  int result = 0;
  for (int i = 0; i < count; ++i) {
    // Text still in the stdout buffer would be copied into the child by fork and come out twice,
    // so it is written first.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      const int code = run(pages[i]);
      // _exit does not flush stdio, so without this the child's report would be lost when stdout
      // is a pipe or a file. It also skips the exit handlers and static destructors inherited from
      // the parent.
      std::fflush(stdout);
      _exit(code);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return 2;
    // A child ended by a signal has no exit code and is treated as 2.
    const int code = WIFEXITED(st) ? WEXITSTATUS(st) : 2;
    // Code 2 ends the batch and leaves the later pages unrun. Otherwise the worst code wins: 0, 1,
    // 0 gives 1.
    if (code == 2) return 2;
    result = std::max(result, code);
  }
  return result;
}

// count random rectangles on a 3000 x 2400 page, up to 80 x 200 pixels each,
// the area's edges inclusive or not.
kwRectSet* RandomArea(std::mt19937& rng, int32_t count, bool inclusive) {
  // The generator is passed by reference, so successive sets differ while the sequence as a whole
  // repeats. The caller owns the set and must check for null.
  kwRectSet* a = NewArea(inclusive);
  if (!a) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t t = int32_t(rng() % 3000), l = int32_t(rng() % 2400);
    // Bottom minus top is 1 to 80 and right minus left 1 to 200, so no rectangle is empty or
    // reversed. One starting near the edge may run past the page, to row 3079 or column 2599 at
    // most, which still fits in 16 bits.
    const int32_t b = t + 1 + int32_t(rng() % 80), r = l + 1 + int32_t(rng() % 200);
    if (a->AddNew(int16_t(t), int16_t(b), int16_t(l), int16_t(r)) != kStatusOk) return a;
  }
  return a;
}

// Not a constant, because --areas takes the set size as a second number after the runs. main keeps
// it between 1 and 10000.
int32_t kBenchRects = 1000;

// Each run makes two random sets, merges them, and feeds the results from step to step: the merged
// first set goes to the three set operations and the staircase cut, and the union goes to the
// connectivity test, the split and the bands.
int AreaOperations(int32_t runs) {
  if (!StartRecognizer()) return 2;
  if (CreatePool(&PoolGlobals().ksPool) != kStatusOk) return 2;
  PoolGlobals().lastPool = PoolGlobals().ksPool;
  // The layout routines report success as 3 and failure as 6, unlike the Status functions, so the
  // two kinds of result must not be tested alike. The slope is a run of 50 and a rise of 1, which
  // makes a cut line step by one row every 50 columns.
  if (SetPageTransform(kwSlope{50, 1}) != 3) return 2;
  // The code below reaches these entries by index, 0 for merge up to 7 for the staircase cut, so
  // their order must not change without changing the indices.
  struct Op {
    const char* name;
    std::vector<double> times;
    int64_t members = 0;
    const char* unit = "members";
  } ops[] = {{"merge"},     {"subtract"}, {"unite"}, {"intersect"}, {"connected"},
             {"split", {}, 0, "parts"}, {"bands"}, {"staircase cut"}};
  // The fixed seed gives the same rectangles in every invocation with the same arguments, so
  // results can be compared.
  std::mt19937 rng(1000);
  int16_t* scratch = nullptr;
  int32_t capacity = 0;
  for (int32_t run = 0; run < runs; ++run) {
    // The parity makes the two sets differ in their edge convention in each run: in run 0 the
    // first is inclusive and the second not, in run 1 the other way round. The operations thus
    // have to deal with mixed operands.
    kwRectSet* a = RandomArea(rng, kBenchRects, run % 2 == 0);
    kwRectSet* b = RandomArea(rng, kBenchRects, run % 2 == 1);
    if (!a || !b) return 2;
    double start = Now();
    // Both merges fall in one span, so it is halved: 3 ms for the two is recorded as 1.5 ms. The
    // member count is that of the first set alone.
    if (AreaMerge(a, nullptr) != kStatusOk || AreaMerge(b, nullptr) != kStatusOk) return 1;
    ops[0].times.push_back((Now() - start) / 2);
    ops[0].members += a->Count();
    // The operations change their first operand in place, so each gets its own copy of the merged
    // set, made before the clock starts.
    kwRectSet* work[3] = {CopyArea(*a), CopyArea(*a), CopyArea(*a)};
    for (int k = 0; k < 3; ++k) {
      if (!work[k]) return 2;
      start = Now();
      Status s = k == 0 ? AreaSubtract(work[k], *b, nullptr)
                        : (k == 1 ? AreaUnite(work[k], *b, nullptr) : AreaIntersect(work[k], *b, nullptr));
      ops[1 + k].times.push_back(Now() - start);
      ops[1 + k].members += work[k]->Count();
      if (s != kStatusOk) return 1;
    }
    bool connected = false;
    start = Now();
    // The scratch buffer and its capacity are passed by address to this test and to the split,
    // kept from run to run, and freed once after the last.
    if (AreaIsConnected(*work[1], &connected, &scratch, &capacity) != kStatusOk) return 1;
    ops[4].times.push_back(Now() - start);
    ops[4].members += work[1]->Count();
    // The split works on its own copy, since the union itself is still needed for the bands below.
    kwRectSet* parts = CopyArea(*work[1]);
    if (!parts) return 2;
    start = Now();
    if (AreaSplitConnected(parts, &scratch, &capacity) != kStatusOk) return 1;
    ops[5].times.push_back(Now() - start);
    // The split leaves its parts as a chain through nextArea, so the length of the chain is the
    // number of parts: three connected pieces add 3.
    for (kwRectSet* p = parts; p; p = p->nextArea) ops[5].members++;
    start = Now();
    // Takes the address of the pointer and may put another set in its place. The clean-up below
    // therefore deletes whatever work[1] holds by then.
    if (AreaRebuildAsBands(&work[1]) != 3) return 1;
    ops[6].times.push_back(Now() - start);
    ops[6].members += work[1]->Count();
    LayoutRoutines().CutAlongColumns = 0;
    start = Now();
    for (int32_t i = 0; i < a->Count(); ++i) {
      kwRectSet* first = nullptr;
      kwRectSet* second = nullptr;
      const kwRect& m = *a->GetAt(i);
      // The row halfway down the member: top 100 and bottom 140 give 120.
      const int16_t e = int16_t((m.top + m.bottom) / 2);
      // The split is given inclusive edges. In a set that is not inclusive, bottom and right lie
      // one past the last pixel, so rows 100 to 140 are passed as 100 to 139.
      const kwRect r(m.top, int16_t(m.bottom - (a->IsInclusive() ? 0 : 1)), m.left,
                     int16_t(m.right - (a->IsInclusive() ? 0 : 1)));
      if (SplitRectAtDeskewedLine(r, e, &first, &second, true, nullptr) == 6) return 1;
      if (first) ops[7].members += first->Count() + second->Count();
      // The pieces are freed inside the timed span, so the time of the staircase cut includes
      // giving back both chains.
      AreaDeleteChain(&first);
      AreaDeleteChain(&second);
    }
    ops[7].times.push_back(Now() - start);
    // The parts are a chain and need the chain delete; the other sets stand alone and are deleted
    // one by one.
    AreaDeleteChain(&parts);
    for (kwRectSet* w : work) PoolDelete(w);
    PoolDelete(a);
    PoolDelete(b);
  }
  FreeAreaScratch(&scratch, &capacity);
  std::printf("area operations on sets of %d random rectangles, %d runs\n", kBenchRects, runs);
  // Members are averaged by integer division, so 7 members over 2 runs print as 3.
  for (Op& op : ops)
    std::printf("  %-14s median %8.3f ms  (%lld %s out on average)\n", op.name, Median(op.times) * 1000.0,
                static_cast<long long>(op.members / runs), op.unit);
  std::printf("  (staircase cut: each of the 1,000 members of the first set cut at its middle row, slope 50:1)\n");
  ResetRecognizerState();
  return 0;
}

// Makes a block of one rectangle that belongs wholly to one type; callers pass 3 for text and 8
// for rules. The rectangle has to be in before the extent is measured. Null means that a step
// failed.
kwLayoutBlock* BenchBlock(const kwRect& box, int32_t type) {
  auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
  if (!b || kwLayoutBlock::AddRect(b, box) != kStatusOk) return nullptr;
  kwLayoutBlock::AdjustPercent(b, type, 100);
  MeasureBlockExtent(b, false);
  return b;
}

// The bands of a strip from its column profile: each run of inked columns
// one band, starting on the white column before it.
int32_t StripBands(kwLayoutBlock* strip, const kwPageRaster& raster) {
  const kwRect box = strip->area->GetBoxRef();
  // The edges of the box are inclusive, hence the 1: columns 30 to 295 make 266. From here on,
  // columns count from the left edge of the strip, not of the page.
  const int32_t n = box.right - box.left + 1;
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (int32_t x = 0; x < n; ++x) v[x] = raster.CountInRect(box.left + x, box.top, box.left + x, box.bottom);
  std::vector<ProfilePeak> bands;
  // The loop has no step of its own. A white column moves x on by one, and a band moves it to the
  // first column after its ink.
  for (int32_t x = 0; x < n;) {
    if (v[x] == 0) {
      ++x;
      continue;
    }
    int32_t e = x, sum = 0, peak = 0;
    // Stops one past the last inked column. With ink in columns 5 to 7, e ends at 8, and the band
    // gets start 4, bodyStart 5, bodyEnd 7 and bodyWidth 3.
    while (e < n && v[e] > 0) {
      sum += v[e];
      peak = std::max(peak, v[e]);
      ++e;
    }
    ProfilePeak b;
    b.kind = 10;
    // A band at the very left has no white column before it, so it starts on its own first inked
    // column.
    b.start = static_cast<int16_t>(x > 0 ? x - 1 : x);
    b.startValue = 0;
    b.fallEnd = b.bodyEnd = static_cast<int16_t>(e - 1);
    b.bodyStart = static_cast<int16_t>(x);
    b.bodyWidth = static_cast<int16_t>(e - x);
    b.bodySum = sum;
    b.walkArea = sum;
    b.peakValue = static_cast<int16_t>(peak);
    // Percentage of inked cells in the band's box, rounded down. In a strip of 43 rows, three
    // columns of 30 cells each sum to 90, and 9000 / 129 gives 69. The 64-bit product keeps the
    // multiplication by 100 from overflowing.
    b.fill = static_cast<int16_t>(int64_t{sum} * 100 / (int64_t{box.bottom - box.top + 1} * (e - x)));
    // Each band forms a group by itself. The size before the push is the index the band is about
    // to get.
    b.groupFirst = b.groupLast = static_cast<int16_t>(bands.size());
    b.openBefore = b.openAfter = 1;
    bands.push_back(b);
    x = e;
  }
  // One slot more than needed keeps the request above zero bytes when the strip has no bands. The
  // memory is raw, so the bands are copied in with placement new.
  auto* t = static_cast<ProfilePeak*>(PoolAlloc(sizeof(ProfilePeak) * (bands.size() + 1), 0, PoolGlobals().ksPool));
  if (!t) return 6;
  for (size_t k = 0; k < bands.size(); ++k) new (&t[k]) ProfilePeak(bands[k]);
  strip->bands = t;
  strip->bandCount = static_cast<int16_t>(bands.size());
  return 3;
}

int StructureSteps(int32_t runs) {
  if (!StartRecognizer()) return 2;
  if (CreatePool(&PoolGlobals().ksPool) != kStatusOk) return 2;
  PoolGlobals().lastPool = PoolGlobals().ksPool;
  // A run of 1 with no rise is a level page, so no deskewing enters these timings.
  if (SetPageTransform(kwSlope{1, 0}) != 3) return 2;
  kwLayoutRoutineState& s = LayoutRoutines();
  // Four columns of fifty paragraphs on a tall page.
  std::vector<double> order0, order1;
  int16_t count0 = 0, count1 = 0;
  for (int32_t run = 0; run < runs; ++run) {
    // Points at the link to be filled next, at first the list head itself, so blocks are appended
    // in order without walking the list.
    kwLayoutBlock** tail = &s.doneList;
    for (int32_t c = 0; c < 4; ++c)
      for (int32_t p = 0; p < 50; ++p) {
        // Paragraphs are 30 rows apart and columns 120 apart. The last paragraph of a column
        // covers rows 1470 to 1494, and the first column ends at 100 where the second begins at
        // 120.
        kwLayoutBlock* b = BenchBlock(kwRect(int16_t(p * 30), int16_t(p * 30 + 24), int16_t(c * 120), int16_t(c * 120 + 100)), 3);
        if (!b) return 2;
        *tail = b;
        tail = &b->next;
      }
    // Rules between the columns: the paragraphs of a column join.
    for (int32_t c = 0; c < 3; ++c) {
      // The rule stands inside the gap between two columns, at 109 to 111 for the first gap, and
      // runs the full height down to the last paragraph's bottom at 1494.
      kwLayoutBlock* b = BenchBlock(kwRect(0, 1494, int16_t(c * 120 + 109), int16_t(c * 120 + 111)), 8);
      if (!b) return 2;
      *tail = b;
      tail = &b->next;
    }
    double start = Now();
    // Both modes work on the same list one after the other, so the second meets whatever the first
    // left in the blocks.
    if (ResolveBlockRelations(0, &count0) != 3) return 1;
    order0.push_back(Now() - start);
    start = Now();
    if (ResolveBlockRelations(1, &count1) != 3) return 1;
    order1.push_back(Now() - start);
    // The relations are released while the blocks still exist.
    FreeRelationStorage();
    // The next link is saved before its block is deleted. The head ends up null, so the next run
    // builds on an empty list.
    while (s.doneList) {
      kwLayoutBlock* next = s.doneList->next;
      PoolDelete(s.doneList);
      s.doneList = next;
    }
  }
  std::printf("layout structure steps, %d runs\n", runs);
  std::printf("  reading order of 200 blocks, mode 0  median %8.3f ms  (%d ordered)\n", Median(order0) * 1000.0, count0);
  std::printf("  reading order of 200 blocks, mode 1  median %8.3f ms  (%d ordered)\n", Median(order1) * 1000.0, count1);

  // A letter page of 319 x 412 cells: three columns of text lines (four
  // cells high, every six, ink in every other column) and a rule of one
  // cell between the columns.
  kwPageRaster raster;
  if (raster.SetupBilevel(412 * 8, 319 * 8, 300, 300, false) != kStatusOk) return 2;
  // The grid size is read back from the raster, because the cell index is row times columns plus x
  // and must use the raster's own row length.
  const int32_t columns = raster.cellColumns, rows = raster.cellRows;
  RasterCells cells(static_cast<size_t>(columns) * rows, 0);
  const int32_t colLeft[3] = {30, 125, 220}, colRight[3] = {105, 200, 295};
  // Rows 40 to 379 are the same as those of the block and the strips below. Within each six rows
  // the first four carry text, such as 40 to 43, and 44 and 45 stay white.
  for (int32_t y = 40; y < 380; ++y) {
    for (int32_t c = 0; c < 3; ++c)
      if ((y - 40) % 6 < 4)
        for (int32_t x = colLeft[c]; x <= colRight[c]; x += 2) cells[static_cast<size_t>(y) * columns + x] = 1;
    // The rules lie midway in the gaps, 115 between 105 and 125, and 210 between 200 and 220. They
    // are drawn on the white rows too, so they are unbroken from top to bottom.
    cells[static_cast<size_t>(y) * columns + 115] = 1;
    cells[static_cast<size_t>(y) * columns + 210] = 1;
  }
  FillRasterTables(raster, raster.black, cells);
  // The shared layout state now points at a local object, so the pointer has to be cleared before
  // this function returns normally.
  s.raster = &raster;
  s.typicalTextHeight = 4;
  std::vector<double> search;
  int16_t found = 0;
  for (int32_t run = 0; run < runs; ++run) {
    kwLayoutBlock* block = BenchBlock(kwRect(40, 379, 30, 295), 3);
    if (!block) return 2;
    s.columnStrips.count = 8;
    for (int32_t k = 0; k < 8; ++k) {
      // Seven strips have 43 rows, the first 40 to 82. The last would reach from 341 to 383 and is
      // cut off at 379, the bottom of the block.
      kwLayoutBlock* strip = BenchBlock(kwRect(int16_t(40 + k * 43), int16_t(std::min(379, 40 + k * 43 + 42)), 30, 295), 3);
      if (!strip || StripBands(strip, raster) != 3) return 2;
      s.columnStrips.strips[k] = strip;
      s.columnStrips.starts[k] = 30;
    }
    // Empty tables before the search keep one run's separators out of the next one's count.
    ClearSeparatorTables();
    const double start = Now();
    if (FindGapSeparators(block, 0) != 3) return 1;
    search.push_back(Now() - start);
    // Must be read before the tables are cleared again.
    found = s.separatorCount[0];
    ClearSeparatorTables();
    for (int32_t k = 0; k < 8; ++k) {
      // The strips are deleted and their slots set to null, and the count goes back to 0, so the
      // shared state keeps no pointer to freed blocks.
      PoolDelete(s.columnStrips.strips[k]);
      s.columnStrips.strips[k] = nullptr;
    }
    s.columnStrips.count = 0;
    PoolDelete(block);
  }
  std::printf("  gap separators, 3 ruled columns       median %8.3f ms  (%d separators)\n", Median(search) * 1000.0,
              found);
  s.raster = nullptr;
  raster.FreeRuns();
  ResetRecognizerState();
  return 0;
}

// Objects of the made-up page of the stage runs.
kwRegion* StageRegion(kwBBO* parent, const kwRect& box, int32_t type = BBO_TEXT_REGION) {
  PoolGlobals().lastPool = PoolGlobals().bbPool;
  auto* r = new (PoolGlobals().bbPool) kwRegion(type, box);
  // A constructor cannot return a status, so it is fetched right after. Null covers both a failed
  // construction and a refused child.
  if (TakeConstructionStatus() != kStatusOk || !TheBlackboard().AddChild(r, parent)) return nullptr;
  r->capHeight = 32;
  return r;
}

kwTextLine* StageLine(kwBBO* region, const kwRect& box) {
  auto* l = new (PoolGlobals().bbPool) kwTextLine(BBO_TEXT_LINE, box);
  if (TakeConstructionStatus() != kStatusOk || !TheBlackboard().AddChild(l, region)) return nullptr;
  // The baseline is put on the bottom edge of the box, where the characters made by StageWord also
  // end.
  l->SetBaseLine(box.bottom);
  return l;
}

// A word of the text with a character each (code 13, the full stop, for '.', else 24) of the width.
bool StageWord(kwBBO* line, int16_t left, const char* text, int16_t width) {
  // Characters are set at a fixed pitch and fill the height of the line. "Rent" at 100 with width
  // 20 gives a word from 100 to 180 and character boxes 100 to 118, 120 to 138 and so on.
  const kwRect& p = line->Position();
  const auto n = static_cast<int16_t>(std::strlen(text));
  auto* w = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(p.top, p.bottom, left, int16_t(left + n * width)));
  if (!TheBlackboard().AddChild(w, line)) return false;
  auto* result = new (PoolGlobals().bbPool) kwWordResult(20, 90);
  if (result->SetString(text) != kStatusOk || w->AddKSEntry(result) != kStatusOk) return false;
  for (int16_t i = 0; i < n; ++i) {
    const bool dot = text[i] == '.';
    // A full stop takes just the bottom 6 rows of the line, and each box ends 2 pixels short of
    // the next, so neighbours do not touch.
    auto* c = new (PoolGlobals().bbPool)
        KW_CHAR(kwRect(dot ? int16_t(p.bottom - 6) : p.top, p.bottom, int16_t(left + i * width), int16_t(left + i * width + width - 2)));
    if (!TheBlackboard().AddChild(c, w) || c->AddSingleCandidateResult(28, dot ? 13 : 24, 80) != kStatusOk) return false;
  }
  return true;
}

// Builds the same page anew on a cleared blackboard, so a stage never starts on objects that an
// earlier one changed. Null means that some object could not be made or added.
kwPageBBO* StagePage(BitmapHandle image) {
  kwBlackboard& bb = TheBlackboard();
  bb.Clear();
  if (bb.Setup() != kStatusOk) return nullptr;
  PoolGlobals().lastPool = PoolGlobals().bbPool;
  auto* page = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, kwRect(0, 3300, 0, 2550));
  page->SetResolution(image, 0);
  bb.AddRoot(page);
  kwRegion* table = StageRegion(page, kwRect(100, 1300, 100, 1200));
  kwRegion* contents = StageRegion(page, kwRect(1400, 2600, 100, 1200));
  if (!table || !contents) return nullptr;
  for (int16_t row = 0; row < 40; ++row) {
    // Rows are 30 apart and 24 high. The last table row covers 1270 to 1294 and the last contents
    // row 2570 to 2594, each just inside its region.
    kwTextLine* t = StageLine(table, kwRect(int16_t(100 + row * 30), int16_t(124 + row * 30), 100, 1200));
    kwTextLine* c = StageLine(contents, kwRect(int16_t(1400 + row * 30), int16_t(1424 + row * 30), 100, 1200));
    if (!t || !c || !StageWord(t, 100, "Rent", 20) || !StageWord(c, 100, "Title..........", 20) ||
        !StageWord(c, 1100, "17", 20))
      return nullptr;
    // The figures start at 350, 600 and 850, which leaves wide white gaps between the cells of a
    // table row.
    for (int16_t col = 1; col < 4; ++col)
      if (!StageWord(t, int16_t(100 + col * 250), "1.20", 20)) return nullptr;
  }
  // Ruling lines of a form, each 5 pixels short of the next.
  for (int16_t k = 0; k < 6; ++k) {
    // The horizontal rules end at 2395, while the last vertical one stands at 2400. The verticals
    // start at 2705, 5 rows below the first horizontal rule at 2700.
    auto* h = new (PoolGlobals().bbPool) kwGrLine(BBO_GRAPHIC_LINE, kwRect(int16_t(2700 + k * 100), int16_t(2703 + k * 100), 1300, 2395));
    h->SetLine(kwPoint(int16_t(2700 + k * 100), 1300), kwPoint(int16_t(2700 + k * 100), 2395), 3);
    auto* v = new (PoolGlobals().bbPool) kwGrLine(BBO_GRAPHIC_LINE, kwRect(2705, 3200, int16_t(1300 + k * 220), int16_t(1303 + k * 220)));
    v->SetLine(kwPoint(2705, int16_t(1300 + k * 220)), kwPoint(3200, int16_t(1300 + k * 220)), 3);
    if (!bb.AddChild(h, page) || !bb.AddChild(v, page)) return nullptr;
  }
  // A shaded box under half of the contents list.
  kwGrBlock* shade = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, kwRect(1380, 2000, 80, 1250), 0xD0E0F0);
  if (!shade || !bb.AddChild(shade, page)) return nullptr;
  // Picture fragments with graphic blocks under some, and a picture zone.
  for (int16_t k = 0; k < 40; ++k) {
    // A grid of 8 across and 5 down with 10 pixels between the pictures. The last, k 39, starts at
    // column 2210 and row 620.
    const int16_t x = int16_t(1300 + (k % 8) * 130), y = int16_t(100 + (k / 8) * 130);
    if (!StageRegion(page, kwRect(y, int16_t(y + 120), x, int16_t(x + 120)), BBO_IMAGE_REGION)) return nullptr;
    if (k % 5 == 0) {
      // Eight of the pictures get a block that is 60 wide and 200 high, so it sticks out 80 rows
      // below its picture. The one for k 35 spans rows 620 to 820 and reaches into the picture
      // zone that begins at 800.
      kwGrBlock* g = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, kwRect(y, int16_t(y + 200), x, int16_t(x + 60)), 0x808080);
      if (!g || !bb.AddChild(g, page)) return nullptr;
    }
  }
  kwRectSet zoneArea(4);
  if (zoneArea.AddCopy(kwRect(800, 1300, 1300, 2400)) != kStatusOk) return nullptr;
  auto* zone = new (PoolGlobals().bbPool) kwZone(BBO_COLOR_ZONE, zoneArea.GetBox());
  zone->kind = kPictureZone;
  if (zone->SetLocation(zoneArea) != kStatusOk || !bb.AddChild(zone, page)) return nullptr;
  return page;
}

int AnalyzerStages(int32_t runs) {
  if (!StartRecognizer()) return 2;
  RegisterPageStructureKS();
  BitmapHandle image = 0;
  // The bitmap is tiny, as the page gets its size from the rectangle in StagePage. One handle
  // serves all stages and runs and is freed at the end.
  if (BCreate(8, 8, 1, &image) != kStatusOk) return 2;
  BSetXRes(image, 300);
  BSetYRes(image, 300);
  PoolGlobals().bboPool = PoolGlobals().ksPool = PoolGlobals().bbPool;
  using Stage = Status (kwPageStructureAnalyzerKS::*)();
  // A stage is called through a member pointer, so a new entry needs only a label and an analyzer
  // method without arguments that returns a Status.
  const struct {
    const char* name;
    Stage run;
  } stages[] = {{"CLEAN_UP_FIELDS (table, contents)", &kwPageStructureAnalyzerKS::CleanUpFields},
                {"REPAIR_GRAPHIC_LINE (12 rules)", &kwPageStructureAnalyzerKS::RepairGraphicLines},
                {"REJECT_TEXT_REGIONS_BOUNDS", &kwPageStructureAnalyzerKS::RejectTextRegionsBounds},
                {"RENDER_COLOR_ZONE", &kwPageStructureAnalyzerKS::RenderColorZones},
                {"IMAGE_CONSOLIDATION (40 pictures)", &kwPageStructureAnalyzerKS::ConsolidateImages},
                {"TRIM_GRAPHIC_BLOCKS", &kwPageStructureAnalyzerKS::TrimGraphicBlocks}};
  std::printf("page-structure stages, %d runs\n", runs);
  for (const auto& stage : stages) {
    std::vector<double> times;
    for (int32_t r = 0; r < runs; ++r) {
      kwPageBBO* page = StagePage(image);
      if (!page) return 2;
      kwPageStructureAnalyzerKS ks;
      if (TakeConstructionStatus() != kStatusOk) return 2;
      // The page has to be set before the work lists are made, and the lists filled before the
      // stage runs on them. None of this is timed.
      ks.SetPage(page, 300, 300);
      if (ks.MakeWorkLists() != kStatusOk) return 2;
      ks.FillWorkLists();
      const double start = Now();
      const Status st = (ks.*stage.run)();
      times.push_back(Now() - start);
      // Freed before the status is looked at, so a failing stage gives its lists back too.
      ks.FreeWorkLists();
      if (st != kStatusOk) {
        std::fprintf(stderr, "layout_bench: %s: status %d\n", stage.name, st);
        return 1;
      }
    }
    std::printf("  %-36s median %8.3f ms\n", stage.name, Median(times) * 1000.0);
  }
  TheBlackboard().Clear();
  FreeBitmapHandle(image);
  ResetRecognizerState();
  return 0;
}

}  // namespace

// The services are installed before any mode, so children forked later inherit them. Named modes
// are tried first, and anything else is taken as a page file.
int main(int argc, char** argv) {
  InstallAppServices();
  if (argc > 1 && std::strcmp(argv[1], "--areas") == 0) {
    // atoi gives 0 for text that is no number, which the test for fewer than one run then rejects.
    const int32_t runs = argc > 2 ? std::atoi(argv[2]) : 10;
    if (argc > 3) kBenchRects = std::atoi(argv[3]);
    if (kBenchRects < 1 || kBenchRects > 10000) return 2;
    return runs < 1 ? 2 : AreaOperations(runs);
  }
  if (argc > 1 && std::strcmp(argv[1], "--structure") == 0) {
    const int32_t runs = argc > 2 ? std::atoi(argv[2]) : 10;
    return runs < 1 ? 2 : StructureSteps(runs);
  }
  if (argc > 1 && std::strcmp(argv[1], "--stages") == 0) {
    const int32_t runs = argc > 2 ? std::atoi(argv[2]) : 10;
    return runs < 1 ? 2 : AnalyzerStages(runs);
  }
  if (argc > 2 && std::strcmp(argv[1], "--prepare") == 0) return PreparePages(argc - 2, argv + 2, PreparePage);
  if (argc > 2 && std::strcmp(argv[1], "--regions") == 0) return PreparePages(argc - 2, argv + 2, LayoutPage);
  // An unknown option ends here, as does --prepare or --regions without a page. A page whose name
  // begins with a dash needs a path in front of it.
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: layout_bench PAGE.tif [runs >= 1]\n       layout_bench --prepare PAGE.tif...\n"
                 "       layout_bench --areas [runs >= 1]\n       layout_bench --regions PAGE.tif...\n"
                 "       layout_bench --structure [runs >= 1]\n       layout_bench --stages [runs >= 1]\n");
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
    // PREPARE_PAGE does not run in this mode, so the page gets its real rectangle at once instead
    // of an empty one.
    auto* page = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, info.rect);
    page->SetResolution(request.bitmap, 0);
    bb.AddRoot(page);
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    // One text region covers the whole page and gets the whole bitmap as its image, so the line
    // finders can run without REGION_FINDER.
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
    // Read after the status check. Both counts are from the last run.
    blobs = finder.BlobCount();
    lines = region->CountChildrenOfType(BBO_TEXT_LINE);
  }
  std::sort(times.begin(), times.end());
  // With an even number of runs this is the upper of the two middle values: for 20 runs, the
  // eleventh fastest.
  const double median = times[times.size() / 2] * 1000.0;
  std::printf("%s: %u x %u, %d blobs, %d text lines\n", argv[1], info.rect.right - info.rect.left,
              info.rect.bottom - info.rect.top, blobs, lines);
  // A missed budget is only printed in this mode and the exit code stays 0, unlike with --prepare
  // and --regions.
  std::printf("BLOB_FINDER + TEXT_LINE_FINDER: median %.2f ms, fastest %.2f ms over %d runs (budget 60 ms)%s\n",
              median, times.front() * 1000.0, runs, median > 60.0 ? " MISSED" : "");
  TheBlackboard().Clear();
  FreeBitmapHandle(request.bitmap);
  ResetRecognizerState();
  return 0;
}
