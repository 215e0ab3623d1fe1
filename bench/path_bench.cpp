// Benchmark of paths: short paths built, copied and freed, long polylines walked, curves flattened, a large encoded user path filled and stroked by the direct route, an infill grid; each a psrun job timed by wall clock with its peak resident memory. Then painting and clipping jobs with the PDF output's call counts; a curved path stroked into a region and into its strokepath outline, in a child process each; and, in this process, the region of a text-like clip with each filler forced and the intersection of two such regions.
//   build/bin/path_bench [scale [runs]]     (default 1 5)
//
// A job builds what it walks once, then repeats the work; the time per
// segment subtracts the job that only builds. Walks and flattening run
// through pathbbox of a fresh flattenpath reference (psrun's device does not
// paint, so flattenpath stays lazy and pathbbox walks the whole path).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/memory/heaps.h"
#include "interp/paths/appending.h"
#include "interp/paths/fillpath.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/regionbuild.h"
#include "interp/paths/regionops.h"
#include "interp/paths/regions.h"
#include "interp/paths/segments.h"
#include "interp/paths/stroker.h"
#include "platform/hostfs.h"
#include "platform/memrange.h"
#include "tests/corecontext.h"
#include "tests/pathtext.h"
#include "tests/testsupport.h"
#include "bench/benchsupport.h"

namespace {

// An encoded user path: a star of 20070 points (90 runs of 223 linetos)
// round (500, 500), bound to /up.
#define STAR_POINTS "20070"
// Measures paths in three ways. PostScript jobs run in a psrun child process and are timed from
// outside, the scenarios against a job that only builds the path and the painting jobs with a log
// of output calls. Strokes run in forked copies of this program, which send their figures back
// through a pipe so that each has its own peak memory. Region building and intersection run last,
// in this process, inside a core context. Times are the best of the runs, peaks of psrun jobs the
// largest.
const char* const kStarUserPath =
    "/n " STAR_POINTS " def "
    "/nums [0 0 1000 1000 900 500 0 1 n 1 sub {dup 360 mul n div exch 2 mod 0 eq {400} {380} ifelse "
    "2 copy exch cos mul 500 add 3 1 roll exch sin mul 500 add} for] def "
    "/ops 2 90 2 mul add string def ops 0 0 put ops 1 1 put 0 1 89 {2 mul 2 add dup ops exch 255 put 1 add ops exch 3 put} for "
    "/up [nums ops] def";

// The setup runs alone as the base job and again in front of the repeated work, so it must leave
// the path or names that the work needs. The work has to leave the operand stack and the graphics
// state as it found them, because it is the body of a repeat loop.
struct Scenario {
  const char* name;
  const char* setup;   // builds the path once
  const char* work;    // repeated
  int64_t repeats;     // at scale 1
  // The divisor for the time per segment. The moveto counts too: 200000 lines make 200001, and the
  // star's 20070 points make 20071. For the infill grid it is the number of points tested, 200 x
  // 200.
  int64_t segments;    // segments handled by one repetition
};

// Curves of each form: under 127 device units (the small-curve phase), larger
// ones (halved in 16.16 first) and beyond 16000 units (the real flattener).
const Scenario kScenarios[] = {
    {"short path: build, copy on write, free", "",
     "newpath 0 0 moveto 10 0 lineto 10 10 lineto closepath gsave 1 1 rlineto grestore", 200000, 5},
    {"polyline of 200000 lines walked", "newpath 0 0 moveto 1 1 200000 {dup 1000 mod exch 7 mul 1000 mod lineto} for",
     "gsave flattenpath pathbbox pop pop pop pop grestore", 20, 200001},
    {"20000 small curves flattened", "newpath 0 0 moveto 1 1 10000 {pop 0 60 60 60 60 0 rcurveto 0 -60 -60 -60 -60 0 rcurveto} for",
     "gsave flattenpath pathbbox pop pop pop pop grestore", 10, 20001},
    {"20000 large curves flattened", "newpath 0 0 moveto 1 1 10000 {pop 0 600 600 600 600 0 rcurveto 0 -600 -600 -600 -600 0 rcurveto} for",
     "gsave flattenpath pathbbox pop pop pop pop grestore", 2, 20001},
    {"20000 curves flattened in reals", "newpath 20000 0 moveto 1 1 10000 {pop 0 60 60 60 60 0 rcurveto 0 -60 -60 -60 -60 0 rcurveto} for",
     "gsave flattenpath pathbbox pop pop pop pop grestore", 10, 20001},
    // psrun has no PDF device: ufill and ustroke take the direct route to the
    // fillers and the stroker.
    {"ufill of a 20071-line encoded user path", kStarUserPath, "up ufill", 20, 20071},
    {"ueofill of it", kStarUserPath, "up ueofill", 20, 20071},
    {"ustroke of it, width 2", kStarUserPath, "2 setlinewidth up ustroke", 5, 20071},
    {"uappend of it (the PDF route builds this)", kStarUserPath, "gsave newpath up uappend grestore", 20, 20071},
    {"200 x 200 infill grid over a circle", "newpath 300 300 150 0 360 arc closepath",
     "0 1 199 {/y exch def 0 1 199 {2 mul 100 add 0.5 add y 2 mul 100 add 0.5 add infill pop} for} for", 5, 40000},
};

// Negative seconds mean that the job failed; callers test for that before they use the figures.
struct Run {
  double seconds = -1;
  int64_t peakKiB = 0;
};

// Runs one job in a psrun process with its output thrown away. The time covers the fork, the start
// of the program and its exit, which is why the scenarios subtract a base job.
Run RunJob(const std::string& psrun, const std::string& job) {
  Run r;
  // The child inherits a copy of the output buffer and freopen would flush it, so text still
  // waiting here would be printed twice.
  std::fflush(stdout);
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    execl(psrun.c_str(), psrun.c_str(), "-e", job.c_str(), static_cast<char*>(nullptr));
    // Reached only if psrun could not be started; the non-zero exit makes the parent report a
    // failure.
    _exit(127);
  }
  int st = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where getrusage for children would give the largest
  // peak of all those waited for so far.
  if (pid < 0 || wait4(pid, &st, 0, &usage) != pid) return r;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return r;
  r.seconds = Now() - start;
  r.peakKiB = usage.ru_maxrss;
  return r;
}

// A job through psrun with the PDF output's call counts logged: the time, the
// peak memory and the count lines ("count SLOT NAME N").
Run RunCounted(const std::string& psrun, const std::string& job, std::string* counts) {
  Run r;
  // The process id keeps two benchmarks running at once from sharing a log. Each run removes the
  // file after reading it.
  const std::string log = "/tmp/path_bench_" + std::to_string(getpid()) + ".log";
  std::fflush(stdout);
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    execl(psrun.c_str(), psrun.c_str(), "--pdf-log", log.c_str(), "--pdf-log-counts", "-e", job.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &st, 0, &usage) != pid) return r;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return r;
  // The clock stops before the log is read, so parsing it isn't timed; psrun's own writing of it
  // is.
  r.seconds = Now() - start;
  r.peakKiB = usage.ru_maxrss;
  // Replaces the counts of the run before, so after several runs the caller holds those of the
  // last.
  counts->clear();
  if (FILE* f = std::fopen(log.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      std::string l(line);
      // Tests for the prefix at position 0 only. The six characters of "count " are then cut off
      // and the rest is joined with commas.
      if (l.rfind("count ", 0) != 0) continue;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      *counts += (counts->empty() ? "" : ", ") + l.substr(6);
    }
    std::fclose(f);
  }
  std::remove(log.c_str());
  return r;
}

// There is no setup and no base job here: the time per repetition includes a share of psrun's
// start, which many repeats make small.
struct PaintJob {
  const char* name;
  const char* work;  // repeated
  int64_t repeats;   // at scale 1
};

// Painting and clipping as the sample files do it, told to the PDF output.
const PaintJob kPaintJobs[] = {
    {"one-segment strokes under gsave", "gsave newpath 10 10 moveto 100 120 lineto stroke grestore", 200000},
    {"rectangle path fills under gsave",
     "gsave newpath 10 10 moveto 60 10 lineto 60 60 lineto 10 60 lineto closepath fill grestore", 200000},
    {"dashed 40-segment polylines",
     "gsave [3 2] 0 setdash newpath 0 0 moveto 1 1 40 {dup 10 mul exch 7 mod 20 mul lineto} for stroke grestore",
     10000},
    {"arc fill circles", "newpath 300 400 5 0 360 arc fill", 10000},
    {"rectclips", "gsave 10 10 500 500 rectclip 20 20 400 400 rectclip grestore", 100000},
    {"circle clips, each with a fill",
     "gsave newpath 300 400 50 0 360 arc clip newpath 260 360 moveto 340 360 lineto 300 440 lineto closepath fill "
     "grestore",
     10000},
    {"strokepath clips, each with a fill",
     "gsave newpath 100 100 moveto 400 300 lineto 10 setlinewidth strokepath clip newpath 50 50 moveto 450 50 "
     "lineto 250 400 lineto closepath fill grestore",
     1000},
};

// The best of the runs (the least disturbed), with the largest peak.
Run Best(const std::string& psrun, const std::string& job, int runs) {
  Run best;
  for (int i = 0; i < runs; ++i) {
    Run r = RunJob(psrun, job);
    // One failed run fails the whole series; its negative time is passed on.
    if (r.seconds < 0) return r;
    // Time and peak are kept separately and may come from different runs.
    if (best.seconds < 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    best.peakKiB = std::max(best.peakKiB, r.peakKiB);
  }
  return best;
}

// A text-like clip: 20000 small closed curved contours in lines of 200.
std::string TextLikeClip(double shift) {
  std::string t;
  char part[200];
  for (int i = 0; i < 20000; ++i) {
    const double x = 20 + (i % 200) * 5.0 + shift, y = 20 + (i / 200) * 9.0 + shift;
    // Two curves lead out and back to the starting point. Coordinates stay below 1021, so a
    // contour takes fewer than 140 characters and fits the buffer.
    std::snprintf(part, sizeof part, "m %.3f %.3f c %.3f %.3f %.3f %.3f %.3f %.3f c %.3f %.3f %.3f %.3f %.3f %.3f h ",
                  x, y, x + 1, y - 2, x + 3, y - 2, x + 3.5, y + 2.5, x + 3, y + 7, x + 1, y + 7, x, y);
    t += part;
  }
  return t;
}

// Adds up the counts along the chain of list blocks, whose next fields are references that RefTo
// turns into pointers. A null list has 0 items.
int64_t RegionItems(const RegionList* r) {
  int64_t n = 0;
  for (; r; r = RefTo<RegionList>(r->next)) n += r->count;
  return n;
}

// Drives the span filler directly, so the choice of filler is not left to BuildPathRegion. The
// finished region is taken out of the builder before the builder is released, and the caller must
// free it.
RegionList* SpanRegion(const SegmentList* l) {
  FillSink* sink = AcquireRegionBuilder();
  InitRegionBuilder(sink);
  FillSpansFromSegments(l, 0.5f, 0, sink, nullptr);
  RegionList* r = TakeRegion(1, sink);
  ReleaseRegionBuilder(sink);
  return r;
}

// Runs the work at least once if a time is wanted; with no runs it returns -1. Whatever the work
// leaves in captured variables after the last run stays for the caller.
template <class Work>
double BestSeconds(int runs, Work&& work) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    double start = Now();
    work();
    double t = Now() - start;
    if (best < 0 || t < best) best = t;
  }
  return best;
}

// Needs a started core context and an error handler around it; main provides both. The second clip
// is the first moved by 1.5 both ways, so the contours of the two overlap only in part and the
// intersections have real work to do.
void RegionBenchmarks(int runs) {
  PathRecord a{}, b{};
  AppendSegmentText(&a, TextLikeClip(0).c_str());
  AppendSegmentText(&b, TextLikeClip(1.5).c_str());
  std::printf("paths built: %d and %d points\n", PathList(&a)->points, PathList(&b)->points);
  std::fflush(stdout);
  std::printf("the region of a text-like clip (20000 curved contours, flatness 0.5), best of %d:\n", runs);
  RegionList* spans = nullptr;
  RegionList* spans2 = nullptr;
  RegionList* trapezoids = nullptr;
  double ts = BestSeconds(runs, [&] {
    // Frees the region of the run before, null the first time, so that one region is left at the
    // end for the intersections. The freeing is part of the timed work.
    FreeRegionList(spans);
    spans = SpanRegion(PathList(&a));
  });
  spans2 = SpanRegion(PathList(&b));
  double tt = BestSeconds(runs, [&] {
    FreeRegionList(trapezoids);
    // The null pointer stands where StrokeOnce passes its stroke parameters: here the path is
    // filled, not stroked.
    trapezoids = BuildPathRegion(PathList(&a), 0.5f, 0, nullptr, 1, 1, 0);
  });
  std::printf("  %-40s %8.1f ms  %7" PRId64 " items  %7d KiB\n", "span filler", ts * 1e3, RegionItems(spans),
              RegionByteSize(spans) / 1024);
  std::printf("  %-40s %8.1f ms  %7" PRId64 " items  %7d KiB\n", "trapezoid decomposer", tt * 1e3,
              RegionItems(trapezoids), RegionByteSize(trapezoids) / 1024);
  RegionList* common = nullptr;
  double ti = BestSeconds(runs, [&] {
    FreeRegionList(common);
    // Both inputs must survive the call, as each run intersects the same two regions again.
    common = IntersectRegions(spans, spans2, nullptr, 0);
  });
  std::printf("  %-40s %8.1f ms  %7" PRId64 " items\n", "intersection of two span regions", ti * 1e3,
              RegionItems(common));
  FreeRegionList(common);
  RegionList* t2 = BuildPathRegion(PathList(&b), 0.5f, 0, nullptr, 1, 1, 0);
  // The list was freed just above; without this reset the work below would free it a second time.
  common = nullptr;
  // Timed once, whatever the number of runs.
  double tj = BestSeconds(1, [&] {
    FreeRegionList(common);
    common = IntersectRegions(trapezoids, t2, nullptr, 0);
  });
  std::printf("  %-40s %8.1f ms  %7" PRId64 " items\n", "intersection of two trapezoid regions", tj * 1e3,
              RegionItems(common));
  // The lambdas leave their last results behind, so each of the five lists is freed here exactly
  // once.
  for (RegionList* r : {spans, spans2, trapezoids, t2, common}) FreeRegionList(r);
  ClearPathRecord(&a);
  ClearPathRecord(&b);
}

// --- the stroker, in process ------------------------------------------------------------------------

constexpr uint32_t kStrokeMemory = 512u << 20;
constexpr int32_t kCurves = 10000;

// Leaves through _Exit, which runs no exit handlers and flushes no buffers that the child copied
// from the parent. The parent sees the non-zero exit and reports the stroke as failed.
void StrokeFatal(uint32_t id) {
  std::fprintf(stderr, "path_bench: fatal error %08x\n", id);
  std::_Exit(1);
}

// 10000 curves snaking in rows of 100 across 1000 x 3000 pixels.
void BuildSnake(SegmentCursor* c) {
  AppendMoveTo(10, 10, c);
  float x = 10, y = 10;
  for (int32_t i = 0; i < kCurves; ++i) {
    const int32_t row = i / 100;
    // Even rows run to the right, odd rows back to the left.
    const float dx = row % 2 ? -10.0f : 10.0f;
    // The first curve of every later row is the turn. Curve 100 leads from (1010, 10) to (1010,
    // 40), which leaves 99 curves for that row, so it ends at x = 20.
    if (i % 100 == 0 && i) {
      AppendCurveTo(x + dx * 2, y + 5, x + dx * 2, y + 25, x, y + 30, c);
      y += 30;
      continue;
    }
    // The control points lie 12 to either side of the row, which gives each curve an S shape that
    // has to be flattened before it is stroked.
    AppendCurveTo(x + dx / 3, y - 12, x + dx * 2 / 3, y + 12, x + dx, y, c);
    x += dx;
  }
}

// One stroke to measure. The join number goes unchanged into the stroke flags: 0 for miter and 1
// for round joins, as the names in main's table say.
struct StrokeCase {
  const char* name;
  int32_t join;
  bool dashed;
  bool outline;  // strokepath instead of a region
};

// Travels through the pipe as raw bytes, so it must stay plain data without pointers.
struct StrokeResult {
  double seconds;
  int64_t pieces;
};

// Starts memory afresh, builds the snake and strokes it the given number of times. With work false
// it stops after building, leaving time and pieces at 0, which gives the memory of the path alone.
StrokeResult StrokeOnce(const StrokeCase& k, int32_t repeats, bool work) {
  MemRangeReset();
  if (!StartMemory(MemRangeTakeBlock(kStrokeMemory), kStrokeMemory)) StrokeFatal(0);
  // Comes after StartMemory and has to be repeated in each call, since the reset above discards
  // the earlier memory.
  InitRegions();
  SegmentCursor path{};
  StrokeResult r{0, 0};
  HandlerFrame f;
  const bool ok = RunProtected(f, [&] {
    BuildSnake(&path);
    StrokeParams p{};
    p.lineWidth = 4.0f;
    p.miterLimit = 10.0f;
    p.matrix = Matrix{1, 0, 0, 1, 0, 0};
    p.flags = static_cast<uint32_t>(k.join) << kStrokeJoinShift;
    if (k.dashed) {
      p.dashCount = 2;
      p.dash[0] = 6.0f;
      p.dash[1] = 3.0f;
    }
    const float flatness = 0.5f;
    // Leaves only the protected block, which still counts as a success.
    if (!work) return;
    const double start = Now();
    for (int32_t i = 0; i < repeats; ++i) {
      if (k.outline) {
        // A new empty outline for each repeat, so that segments don't pile up from one to the
        // next. Its count is read before the list is freed.
        SegmentCursor out{};
        StrokePathToPath(ListOf(&path), &flatness, &p, &out, nullptr);
        r.pieces = ListOf(&out)->codes;
        FreeSegmentList(ListOf(&out));
      } else {
        RegionList* region = BuildPathRegion(ListOf(&path), flatness, 0, &p, 0, 0, 1);
        r.pieces = RegionItems(region);
        FreeRegionList(region);
      }
    }
    // The mean over the repeats; StrokeInChild then picks the best such mean among the runs.
    r.seconds = (Now() - start) / repeats;
  });
  if (!ok) {
    std::fprintf(stderr, "path_bench: the stroke \"%s\" raised %d\n", k.name, f.code);
    std::_Exit(1);
  }
  return r;
}

// In a child: the best time, the pieces, and the child's peak resident memory.
bool StrokeInChild(const StrokeCase& k, int32_t repeats, int runs, bool work, StrokeResult* out, int64_t* peakKiB) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Empties the buffer before the fork, so the child holds no copy of unprinted text.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Set in the child alone; the parent keeps its own way of handling fatal errors.
    SetFatalErrorHook(StrokeFatal);
    StrokeResult best{-1, 0};
    for (int i = 0; i < runs; ++i) {
      StrokeResult r = StrokeOnce(k, repeats, work);
      // The whole result is replaced, so the time and the pieces come from the same run.
      if (best.seconds < 0 || r.seconds < best.seconds) best = r;
    }
    if (write(fds[1], &best, sizeof best) != sizeof best) _exit(1);
    _exit(0);
  }
  // The parent must give up its write end: otherwise a child that died before writing would leave
  // the read below waiting for ever instead of finding the end of the pipe.
  close(fds[1]);
  const bool got = read(fds[0], out, sizeof *out) == sizeof *out;
  close(fds[0]);
  int st = 0;
  rusage usage{};
  // The wait stands before the test of got, so the child is collected even when nothing arrived.
  // Only a failed fork skips it.
  if (pid < 0 || wait4(pid, &st, 0, &usage) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0 || !got) return false;
  *peakKiB = usage.ru_maxrss;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t scale = argc > 1 ? static_cast<int64_t>(std::strtoll(argv[1], nullptr, 10)) : 1;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  // Text without a number converts to 0 and ends here as well.
  if (scale < 1 || runs < 1) {
    std::fprintf(stderr, "usage: path_bench [scale [runs]]\n");
    return 2;
  }
  char folder[kHostPathSize];
  HostProgramFolder(folder);
  // psrun is expected in the same folder as this program.
  std::string psrun = std::string(folder) + "/psrun";
  // The empty job shows that psrun works at all, and its peak is the level that the other memory
  // figures are measured from.
  Run empty = Best(psrun, "", runs);
  if (empty.seconds < 0) {
    std::fprintf(stderr, "path_bench: psrun failed\n");
    return 1;
  }
  std::printf("best of %d runs, scale %" PRId64 "; ns per segment with the building job subtracted; peak resident\n",
              runs, scale);
  std::printf("memory of the built path above the empty job (%.1f MiB), and of the work above that\n",
              empty.peakKiB / 1024.0);
  for (const Scenario& s : kScenarios) {
    int64_t repeats = s.repeats * scale;
    std::string setup = s.setup;
    Run base = Best(psrun, setup, runs);
    // The setup is followed by, for instance, "20 {work} repeat", so the path is built once and
    // the work done 20 times in the same process.
    Run work = Best(psrun, setup + " " + std::to_string(repeats) + " {" + s.work + "} repeat", runs);
    if (base.seconds < 0 || work.seconds < 0) {
      std::fprintf(stderr, "path_bench: the job \"%s\" failed\n", s.name);
      return 1;
    }
    // With 0.5 s for the base and 1.5 s for 20 repeats over 200001 segments, 1 s is shared by
    // 4000020 segments: about 250 ns each. Noise can push a very cheap job below zero.
    double ns = (work.seconds - base.seconds) * 1e9 / static_cast<double>(repeats * s.segments);
    // The first memory figure is what the built path adds to the empty job, the second what the
    // work adds to that. The second is signed because two separate processes are compared.
    std::printf("  %-40s %8.1f ns/segment  path %6" PRId64 " KiB  work %+6" PRId64 " KiB\n", s.name, ns,
                base.peakKiB - empty.peakKiB, work.peakKiB - base.peakKiB);
  }
  std::printf("painting told to the PDF output (psrun --pdf-log-counts), best of %d runs: time, the PDF output's "
              "calls, peak resident memory above the empty job\n",
              runs);
  for (const PaintJob& j : kPaintJobs) {
    const int64_t repeats = j.repeats * scale;
    const std::string job = std::to_string(repeats) + " {" + j.work + "} repeat";
    Run best;
    std::string counts;
    for (int i = 0; i < runs; ++i) {
      // Repeats the logic of Best here, because these runs also bring back the call counts.
      Run r = RunCounted(psrun, job, &counts);
      if (r.seconds < 0) {
        std::fprintf(stderr, "path_bench: the job \"%s\" failed\n", j.name);
        return 1;
      }
      if (best.seconds < 0 || r.seconds < best.seconds) best.seconds = r.seconds;
      best.peakKiB = std::max(best.peakKiB, r.peakKiB);
    }
    std::printf("  %-36s %7" PRId64 " x %8.1f ms  %6.2f us each  %+7" PRId64 " KiB  [%s]\n", j.name, repeats,
                best.seconds * 1e3, best.seconds * 1e6 / static_cast<double>(repeats), best.peakKiB - empty.peakKiB,
                counts.c_str());
  }
  const StrokeCase strokes[] = {
      {"region, miter joins", 0, false, false},     {"region, round joins", 1, false, false},
      {"region, miter joins, dashed", 0, true, false}, {"region, round joins, dashed", 1, true, false},
      {"strokepath, miter joins", 0, false, true},  {"strokepath, round joins", 1, false, true},
      {"strokepath, miter joins, dashed", 0, true, true}, {"strokepath, round joins, dashed", 1, true, true},
  };
  std::printf("%d curves, width 4, flatness 0.5 stroked in process, best of %d runs of %" PRId64
              "; pieces are the region's items or the outline's segments; peak resident memory above building "
              "the path\n",
              kCurves, runs, scale);
  StrokeResult none{};
  int64_t basePeak = 0;
  // Builds the path without stroking it, for the base level of memory. Which case is passed makes
  // no difference, as every case builds the same snake.
  if (!StrokeInChild(strokes[0], 1, 1, false, &none, &basePeak)) {
    std::fprintf(stderr, "path_bench: the stroker's child failed\n");
    return 1;
  }
  for (const StrokeCase& k : strokes) {
    StrokeResult r{};
    int64_t peak = 0;
    if (!StrokeInChild(k, static_cast<int32_t>(scale), runs, true, &r, &peak)) {
      std::fprintf(stderr, "path_bench: the stroke \"%s\" failed\n", k.name);
      return 1;
    }
    std::printf("  %-40s %8.2f ms  %8" PRId64 " pieces  peak %+7" PRId64 " KiB\n", k.name, r.seconds * 1e3, r.pieces,
                peak - basePeak);
  }
  std::fflush(stdout);
  try {
    // Started only now: the children forked above would otherwise have carried this memory along
    // in their peaks.
    CoreContextHooks big{};
    big.memoryBytes = 512u << 20;
    StartCoreContext(big);
    HandlerFrame f;
    // Ordinary errors end the protected block and are reported from its frame; fatal ones arrive
    // as the exception caught below.
    if (!RunProtected(f, [&] { RegionBenchmarks(runs); })) {
      std::fprintf(stderr, "path_bench: error %d (PostScript error %d) in the region benchmarks\n", f.code, LastPSError());
      return 1;
    }
  } catch (const FatalCaught& f) {
    std::fprintf(stderr, "path_bench: fatal error 0x%08X in the region benchmarks\n", f.id);
    return 1;
  }
  return 0;
}
