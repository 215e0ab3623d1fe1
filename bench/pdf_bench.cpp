// Benchmark of psrun --pdf on the corpus's print files: time, peak memory and PDF size per file.
//
// Each file of the folder runs as a separate psrun --pdf process, timed by
// wall clock; the median of the runs is reported with the peak resident
// memory, the exit status and the size of the PDF written. An options file
// (PostScript run before each job, as psrun --options takes it) compares
// settings, such as "<< /CompatibilityLevel 1.1 >> setvaprillerparams".
//   build/bin/pdf_bench [folder [runs [options]]]     (default tests/corpus/ps 5)
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/benchsupport.h"

namespace {

struct Run : ProcessRun {
  int64_t pdfBytes = -1;
};

Run RunPdf(const std::string& psrun, const std::string& job, const std::string& pdf, const std::string& options) {
  Run r;
  std::remove(pdf.c_str());
  std::vector<std::string> args = {"--pdf", pdf};
  if (!options.empty()) args.insert(args.end(), {"--options", options});
  args.push_back(job);
  static_cast<ProcessRun&>(r) = RunPsrunProcess(psrun, args, "/dev/null", true);
  struct stat s {};
  if (r.seconds > 0 && ::stat(pdf.c_str(), &s) == 0) r.pdfBytes = s.st_size;
  return r;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : std::string(QUOR_SOURCE_DIR) + "/tests/corpus/ps";
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::string options = argc > 3 ? argv[3] : "";
  if (runs < 1 || argc > 4) {
    std::fprintf(stderr, "usage: pdf_bench [folder [runs [options]]]\n");
    return 2;
  }
  std::vector<std::string> files;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 3 && (n.compare(n.size() - 3, 3, ".ps") == 0 || n.compare(n.size() - 4, 4, ".eps") == 0))
        files.push_back(n);
    }
    closedir(d);
  }
  if (files.empty()) {
    std::fprintf(stderr, "pdf_bench: no .ps or .eps files in %s\n", folder.c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());
  std::string psrun = ProgramFolder() + "/psrun";
  std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string job = tmp + "/pdf_bench_" + std::to_string(getpid()) + ".ps";
  std::string pdf = tmp + "/pdf_bench_" + std::to_string(getpid()) + ".pdf";
  std::printf("%-28s %10s %10s %10s %6s\n", "file", "seconds", "peak KiB", "PDF bytes", "status");
  double total = 0;
  for (const std::string& name : files) {
    // Each file runs as it is: an EPS file gets the page of its bounding box,
    // output at its end without a showpage.
    std::ofstream(job, std::ios::binary) << ReadAll(folder + "/" + name);
    std::vector<double> times;
    Run last;
    for (int i = 0; i < runs; ++i) {
      last = RunPdf(psrun, job, pdf, options);
      times.push_back(last.seconds);
    }
    double t = Median(times);
    total += t;
    std::printf("%-28s %10.4f %10lld %10lld %6d\n", name.c_str(), t, static_cast<long long>(last.peakKiB),
                static_cast<long long>(last.pdfBytes), last.status);
  }
  std::printf("%-28s %10.4f\n", "total (medians)", total);
  std::remove(job.c_str());
  std::remove(pdf.c_str());
  return 0;
}
