// Benchmark of the image operators: sample megabytes per second from string, procedure and file sources, delivered to the recording PDF output.
//
// A psrun job with the recorder attached (its log to /dev/null) draws an
// 8-bit gray image from one kind of source; its wall time less that of a job
// with the same set-up and no image gives the rate. Each is run several
// times and the median rate of each source is reported.
//   build/bin/image_bench [megabytes [runs]]     (default 64 5)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/hostfs.h"
#include "bench/benchsupport.h"

namespace {

const char kSetUp[] = "500 700 scale /S 64000 string def 0 1 63999 { S exch dup 251 mod put } for\n";

// The image of `rows` rows of 1000 samples from one kind of source.
std::string ImageJob(const std::string& source, int rows) {
  std::string r = std::to_string(rows);
  std::string image = "1000 " + r + " 8 [1000 0 0 " + r + " 0 0] ";
  if (source == "string") return kSetUp + image + "S image\n";
  if (source == "procedure") return kSetUp + image + "{S} image\n";
  return kSetUp + image + "{S} 0 () /SubFileDecode filter image\n";
}

// Seconds of one psrun run of the job, -1 when it failed.
double TimeJob(const std::string& psrun, const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  std::string cmd = psrun + " --pdf-log /dev/null " + path + " > /dev/null";
  double start = Now();
  int st = std::system(cmd.c_str());
  double seconds = Now() - start;
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int megabytes = argc > 1 ? std::atoi(argv[1]) : 64;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (megabytes < 1 || runs < 1) {
    std::fprintf(stderr, "usage: image_bench [megabytes [runs]]\n");
    return 2;
  }
  std::string psrun = ProgramFolder() + "/psrun";
  std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string job = tmp + "/image_bench_" + std::to_string(getpid()) + ".ps";
  const char* const sources[] = {"string", "procedure", "file"};
  std::map<std::string, std::vector<double>> rates;
  for (int i = 0; i < runs; ++i) {
    // The start-up and the set-up alone, taken off each image's time.
    double base = TimeJob(psrun, job, kSetUp);
    for (const char* source : sources) {
      double t = TimeJob(psrun, job, ImageJob(source, megabytes * 1000));
      if (t < 0 || base < 0) {
        std::fprintf(stderr, "image_bench: the %s job failed\n", source);
        return 1;
      }
      rates[source].push_back(megabytes / std::max(t - base, 1e-6));
    }
  }
  std::remove(job.c_str());
  std::printf("image samples into the recorder: %d MB of 8-bit gray per source, %d runs\n", megabytes, runs);
  for (const char* source : sources) {
    std::vector<double>& v = rates[source];
    if (v.empty()) continue;
    std::sort(v.begin(), v.end());
    std::printf("%-10s median %8.1f MB/s  (min %.1f, max %.1f)\n", source, v[v.size() / 2], v.front(), v.back());
  }
  return 0;
}
