// Recognition speed and memory on the graded pages: kwtool's page loop
// (kwtool run --strategy default --text) in this program, one thread, each
// run in a child process of its own so that every page kind has its own
// peak resident memory. Per page kind the median of the runs' times as pages
// per second and the largest peak resident memory, with the outside engine
// (the default strategy) and without it (noengine). Targets: at least 1 page
// per second on every page kind and a peak of at most 400 MB; a miss is
// reported, never failed.
//
//   build/bin/ocr_bench PAGE.tif... [--runs N] [--fake ID=KIND]... [-- RUN_OPTION...]
// --fake goes to kwtool run in both configurations (a knowledge source the
// road still lacks). The options after "--" go to kwtool run in place of
// "--strategy default" and "--strategy noengine" (another strategy, fakes),
// as one configuration.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/kwtool/kwtool.h"

namespace {

struct RunResult {
  double seconds = 0;
  long peakKB = 0;
  int code = 0;
};

// One page loop over the page in a child: its time and peak resident memory.
bool RunOnce(const std::string& page, const std::vector<std::string>& options, const std::string& textOut,
             RunResult* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    std::vector<std::string> args = {"kwtool", "run"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--text", textOut, page});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The recognizer's messages would mix with the table.
    std::freopen("/dev/null", "w", stderr);
    auto start = std::chrono::steady_clock::now();
    int code = KwtoolMain(static_cast<int>(argv.size() - 1), argv.data());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    RunResult r{seconds, usage.ru_maxrss, code};
    ssize_t n = write(fds[1], &r, sizeof r);
    _exit(n == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fds[1]);
  RunResult r;
  ssize_t n = read(fds[0], &r, sizeof r);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n != static_cast<ssize_t>(sizeof r)) return false;
  *out = r;
  return true;
}

std::string KindOf(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

struct Configuration {
  std::string name;
  std::vector<std::string> options;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::string> pages, fakes;
  std::vector<Configuration> configurations = {{"engine", {"--strategy", "default"}},
                                               {"no engine", {"--strategy", "noengine"}}};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      configurations = {{"options", std::vector<std::string>(argv + i + 1, argv + argc)}};
      break;
    }
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--fake") == 0 && i + 1 < argc) {
      fakes.insert(fakes.end(), {"--fake", argv[++i]});
    } else {
      pages.push_back(argv[i]);
    }
  }
  if (pages.empty()) {
    std::fprintf(stderr, "usage: ocr_bench PAGE.tif... [--runs N] [--fake ID=KIND]... [-- RUN_OPTION...]\n");
    return 2;
  }
  for (Configuration& c : configurations) c.options.insert(c.options.end(), fakes.begin(), fakes.end());
  char folder[] = "/tmp/ocr_bench-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  std::string textOut = std::string(folder) + "/page.txt";
  std::printf("%-16s %-10s %10s %12s %12s  %s\n", "page", "run", "pages/s", "median s", "peak MB", "notes");
  bool missed = false;
  for (const std::string& page : pages) {
    const std::string kind = KindOf(page);
    for (const Configuration& configuration : configurations) {
      std::vector<double> times;
      long peak = 0;
      int failedRuns = 0, lastCode = 0;
      for (int r = 0; r < runs; ++r) {
        RunResult result;
        if (!RunOnce(page, configuration.options, textOut, &result) || result.code != 0) {
          ++failedRuns;
          lastCode = result.code;
          continue;
        }
        times.push_back(result.seconds);
        peak = std::max(peak, result.peakKB);
      }
      if (times.empty()) {
        std::printf("%-16s %-10s %10s %12s %12s  every run failed (kwtool exit %d)\n", kind.c_str(),
                    configuration.name.c_str(), "-", "-", "-", lastCode);
        missed = true;
        continue;
      }
      std::sort(times.begin(), times.end());
      const double median = times[times.size() / 2];
      const double rate = median > 0 ? 1.0 / median : 0;
      const double mb = peak / 1024.0;
      std::string notes;
      if (failedRuns) notes += std::to_string(failedRuns) + " runs failed; ";
      if (rate < 1.0) notes += "below the target of 1 page/s; ";
      if (mb > 400) notes += "peak above 400 MB; ";
      if (!notes.empty()) missed = true;
      std::printf("%-16s %-10s %10.2f %12.3f %12.1f  %s\n", kind.c_str(), configuration.name.c_str(), rate, median, mb,
                  notes.c_str());
    }
  }
  unlink(textOut.c_str());
  rmdir(folder);
  if (missed) std::printf("a target was missed (reported only)\n");
  return 0;
}
