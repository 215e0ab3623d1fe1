// The characters of whole pages through the super character recognizer's
// pass sequence: each page run by kwtool (recognizer/strategies/test/
// chars.kwx: the finder, FONT_CLASSIFIER, passes 1 and 2, LP_ANALYSIS) in a
// process of its own, the stage timers of the super recognizer and of the
// recognizers it runs summed as the passes' time, the characters counted in
// the characters dump. Prints per page the median over the runs of the
// characters per second and the process's peak memory. Without pages, two
// 300 dpi text pages are made with tools/mkpages.py. The nets are those of
// kwtool's data folder (QUORINTH_DATA to choose another); without trained
// nets CHAR_REC_NN is not made and the passes read nothing.
//   build/bin/charrec_bench [--runs N] [PAGE.tif...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/benchsupport.h"

namespace {

// Stage timers of the passes: the super recognizer and every recognizer its passes hold.
const char* const kPassTimers[] = {"SUPER_CHAR_RECOGNIZER", "CHAR_REC_NN", "CHAR_REC_RR", "CHAR_REC_RRINTERNATIONAL",
                                   "CHAR_REC_NOISE", "CHAR_MATCHER_PASS1", "CHAR_MATCHER_NOISE",
                                   "CHAR_MATCHER_NOISE_HARD", "CHAR_MATCHER_WORDCUT", "CHAR_MATCHER_WORDCUT_HARD",
                                   "CHAR_MATCHER_LEARN"};

bool ImageSize(const std::string& page, int* width, int* height) {
  std::string command = "tiffinfo '" + page + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  char line[512];
  bool found = false;
  while (std::fgets(line, sizeof line, p))
    if (std::sscanf(line, " Image Width: %d Image Length: %d", width, height) == 2) found = true;
  pclose(p);
  return found;
}

struct PageRun {
  double passSeconds = 0;
  int64_t characters = 0;
  bool netMade = false;
};

// The passes' time from the timer table, the characters from the dump's word rows.
PageRun ReadRun(const std::string& path) {
  PageRun r;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    double seconds = 0;
    long count = 0;
    if (line.rfind("    word ", 0) == 0) {
      const size_t at = line.find(" text \"");
      if (at != std::string::npos) r.characters += static_cast<int64_t>(line.size() - (at + 7) - 1);
      continue;
    }
    if (!(fields >> name >> seconds >> count)) continue;
    for (const char* t : kPassTimers)
      if (name == t) {
        r.passSeconds += seconds;
        if (name == "CHAR_REC_NN") r.netMade = true;
      }
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::string> pages;
  std::vector<std::string> made;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      if (runs < 1) {
        std::fprintf(stderr, "charrec_bench: --runs needs a count from 1\n");
        return 2;
      }
    } else {
      pages.push_back(argv[i]);
    }
  }
  const std::string folder = MakeWorkFolder("charrec_bench");
  if (folder.empty()) {
    std::fprintf(stderr, "charrec_bench: no work folder\n");
    return 2;
  }
  const std::string source = QUOR_SOURCE_DIR;
  if (pages.empty()) {
    for (int seed = 1; seed <= 2; ++seed) {
      const std::string page = folder + "/text-" + std::to_string(seed) + ".tif";
      const std::string command = "/usr/bin/python3 '" + source + "/tools/mkpages.py' --text '" + source +
                                  "/tests/pages/text/gettysburg.txt' --dpi 300 --seed " + std::to_string(seed) +
                                  " '" + page + "' >/dev/null";
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "charrec_bench: mkpages.py failed\n");
        return 2;
      }
      pages.push_back(page);
      made.push_back(page);
      made.push_back(folder + "/text-" + std::to_string(seed) + ".truth.json");
      made.push_back(folder + "/text-" + std::to_string(seed) + ".truth.txt");
    }
  }
  const std::string kwtool = ProgramFolder() + "/kwtool";
  const std::string strategy = source + "/recognizer/strategies/test/chars.kwx";
  const std::string out = folder + "/run.txt";
  std::printf("%-40s %8s %10s %10s %10s\n", "page", "chars", "passes s", "chars/s", "peak MB");
  for (const std::string& page : pages) {
    int width = 0, height = 0;
    if (!ImageSize(page, &width, &height)) {
      std::fprintf(stderr, "charrec_bench: %s: no TIFF size\n", page.c_str());
      return 2;
    }
    std::vector<double> seconds, rates, peaks;
    PageRun last;
    for (int r = 0; r < runs; ++r) {
      const ProcessRun p = RunPsrunProcess(
          kwtool,
          {"run", "--strategy", strategy, "--zones", "0,0," + std::to_string(height) + "," + std::to_string(width),
           "--dump", "chars", "--dump", "timers", page},
          out, true);
      if (p.status != 0) {
        std::fprintf(stderr, "charrec_bench: kwtool on %s exited %d\n", page.c_str(), p.status);
        return 1;
      }
      last = ReadRun(out);
      seconds.push_back(last.passSeconds);
      rates.push_back(last.passSeconds > 0 ? static_cast<double>(last.characters) / last.passSeconds : 0);
      peaks.push_back(static_cast<double>(p.peakKiB) / 1024.0);
    }
    std::printf("%-40s %8lld %10.4f %10.0f %10.1f\n", page.substr(page.rfind('/') + 1).c_str(),
                static_cast<long long>(last.characters), Median(seconds), Median(rates), Median(peaks));
    if (!last.netMade) std::printf("  (no trained nets in the data archive: CHAR_REC_NN was not made)\n");
  }
  std::remove(out.c_str());
  for (const std::string& f : made) std::remove(f.c_str());
  rmdir(folder.c_str());
  return 0;
}
