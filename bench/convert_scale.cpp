// How conversion cost grows with the length of a document and the height of an image.
//
// Man-page documents of 10, 100, 1,000 and 2,000 pages (set by groff -man
// -Tps from a generated manual page, a page break after each page's text)
// and 4000-column RGB images of 2,000 to 32,000 rows, drawn at 720 dpi so
// that the default job options downsample them to 72 dpi, each run as a
// psrun --pdf process; then quorvapr against psrun on a one-page job. Each
// case prints the medians of its runs: wall and processor time (user +
// system of the process), the time per page or per row, the same beyond
// the start (less the time of a one-page document, or of the image job
// without its image) with its ratio to the smallest case, and the peak
// resident memory. A cost that grows faster than the document shows as a
// ratio above 1. The targets are checked on processor time.
//   build/bin/convert_scale [runs [all|pages|images|start [KEEP_FOLDER]]]     (default 5 all)
// With KEEP_FOLDER the PDFs of the last runs are left there (pages-N.pdf,
// rows-N.pdf, start-psrun.pdf, start-quorvapr.pdf) for comparing builds;
// SOURCE_DATE_EPOCH is set to 0 when the caller has not set it, which fixes
// psrun's PDFs (quorvapr's carries the time of its run).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchsupport.h"

namespace {

// The medians of one case's runs.
struct Figures {
  double wall = 0;
  double cpu = 0;
  int64_t peakKiB = 0;
  bool ok = false;
};

// Runs the program with the arguments, standard output and error to
// /dev/null (standard input from `input` when given, output to `output`),
// and reports its wall time, processor time and peak memory.
ProcessRun RunProcess(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = "", const std::string& output = "/dev/null") {
  ProcessRun r;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  const double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("/dev/null", O_WRONLY);
    int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &st, 0, &usage) != pid) return r;
  r.seconds = Now() - start;
  r.cpuSeconds = double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 + double(usage.ru_stime.tv_sec) +
                 usage.ru_stime.tv_usec / 1e6;
  r.peakKiB = usage.ru_maxrss;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The medians of `runs` runs; not ok when a run failed or wrote no PDF.
Figures Measure(int runs, const std::string& program, const std::vector<std::string>& args, const std::string& pdf) {
  Figures f;
  std::vector<double> wall, cpu, peak;
  for (int i = 0; i < runs; ++i) {
    std::remove(pdf.c_str());
    ProcessRun r = RunProcess(program, args);
    struct stat s {};
    if (r.status != 0 || ::stat(pdf.c_str(), &s) != 0 || s.st_size == 0) return f;
    wall.push_back(r.seconds);
    cpu.push_back(r.cpuSeconds);
    peak.push_back(double(r.peakKiB));
  }
  f.wall = Median(wall);
  f.cpu = Median(cpu);
  f.peakKiB = int64_t(Median(peak));
  f.ok = true;
  return f;
}

// A small generator, so that every build sets the same text.
struct Words {
  uint32_t state = 12345;
  const char* Next() {
    static const char* const kWords[] = {
        "the", "file", "option", "is", "read", "when", "output", "and", "a", "program", "of", "each",
        "line", "may", "be", "given", "to", "standard", "input", "with", "name", "that", "directory", "default",
        "value", "not", "set", "in", "order", "command", "for", "all", "which", "are", "written", "error"};
    state = state * 1103515245u + 12345u;
    return kWords[(state >> 16) % (sizeof kWords / sizeof kWords[0])];
  }
  std::string Sentence(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i) s += ' ';
      s += Next();
    }
    return s + ".";
  }
};

// A manual page whose text fills `pages` pages, a page break after each.
std::string ManPage(int pages) {
  Words w;
  std::string t = ".TH SCALE 1 2024 \"scale 1.0\" \"User Commands\"\n.SH NAME\nscale \\- a generated manual page\n";
  for (int p = 0; p < pages; ++p) {
    t += ".SH SECTION " + std::to_string(p + 1) + "\n";
    t += w.Sentence(70) + "\n";
    for (int i = 0; i < 4; ++i) {
      t += ".TP\n.B \\-\\-" + std::string(w.Next()) + "\\-" + std::to_string(i) + " \\fI" + w.Next() + "\\fR\n";
      t += w.Sentence(45) + "\n";
    }
    t += ".PP\n" + w.Sentence(90) + "\n.SS Notes\n.nf\n";
    for (int i = 0; i < 4; ++i) t += std::string("  ") + w.Next() + " " + w.Next() + " \\-" + w.Next() + "\n";
    t += ".fi\n";
    if (p + 1 < pages) t += ".bp\n";
  }
  return t;
}

// The page count of a DSC document (its %%Pages: comment), 0 when none.
int DscPages(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("%%Pages: ", 0) == 0 && line.find("(atend)") == std::string::npos) return std::atoi(line.c_str() + 9);
  return 0;
}

// One RGB image of 4000 columns and `rows` rows at 720 dpi on a page of its
// size; without the image, the same set-up and a small mark.
std::string ImageJob(int rows, bool image) {
  const int height = rows / 10;  // points
  std::string job = "%!PS\n<< /PageSize [472 " + std::to_string(height + 72) + "] >> setpagedevice\n" +
                    "/row 12000 string def 0 1 11999 { row exch dup 7 mul 255 and put } for\n" +
                    "36 36 translate 400 " + std::to_string(height) + " scale\n";
  if (image)
    job += "4000 " + std::to_string(rows) + " 8 [4000 0 0 -" + std::to_string(rows) + " 0 " + std::to_string(rows) +
           "] {row} false 3 colorimage\n";
  else
    job += "0 0 0.01 0.01 rectfill\n";
  return job + "showpage\n";
}

const char* Verdict(bool met) { return met ? "met" : "not met"; }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string part = argc > 2 ? argv[2] : "all";
  const std::string keep = argc > 3 ? argv[3] : "";
  if (runs < 1 || argc > 4 || (part != "all" && part != "pages" && part != "images" && part != "start")) {
    std::fprintf(stderr, "usage: convert_scale [runs [all|pages|images|start [KEEP_FOLDER]]]\n");
    return 2;
  }
  const std::string bin = ProgramFolder();
  const std::string psrun = bin + "/psrun", quorvapr = bin + "/quorvapr";
  const char* tmpdir = std::getenv("TMPDIR");
  char pattern[4096];
  std::snprintf(pattern, sizeof pattern, "%s/convert_scale_XXXXXX", tmpdir && *tmpdir ? tmpdir : "/tmp");
  if (!mkdtemp(pattern)) {
    std::perror("convert_scale: mkdtemp");
    return 1;
  }
  const std::string work = pattern;
  // The programs keep their settings and caches in the work folder, not the caller's.
  for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                        "XDG_RUNTIME_DIR"}) {
    std::string folder = work + "/" + v;
    mkdir(folder.c_str(), 0700);
    setenv(v, folder.c_str(), 1);
  }
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("SOURCE_DATE_EPOCH", "0", 0);
  if (!keep.empty() && mkdir(keep.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "convert_scale: cannot make %s: %s\n", keep.c_str(), std::strerror(errno));
    return 1;
  }
  auto pdfOf = [&](const std::string& name) { return (keep.empty() ? work : keep) + "/" + name + ".pdf"; };
  int failures = 0;

  // A man page of `pages` pages set by groff into `ps`; its page count, 0 when groff failed.
  auto setManPage = [&](int pages, const std::string& ps) {
    const std::string roff = ps + ".1";
    std::ofstream(roff) << ManPage(pages);
    ProcessRun g = RunProcess("groff", {"-man", "-Tps"}, roff, ps);
    return g.status == 0 ? DscPages(ps) : 0;
  };

  if (part == "all" || part == "pages") {
    std::printf("man pages (groff -man -Tps) through psrun --pdf, %d runs, medians; \"beyond start\" leaves out\n"
                "the one-page document's time, the ratio is that of the 10-page document\n", runs);
    std::printf("%7s %9s %9s %10s %10s %12s %8s %10s\n", "pages", "wall s", "cpu s", "wall ms/pg", "cpu ms/pg",
                "beyond start", "ratio", "peak KiB");
    const std::string one = work + "/man-1.ps";
    Figures base;
    if (setManPage(1, one) == 1) base = Measure(runs, psrun, {"--pdf", pdfOf("pages-1"), one}, pdfOf("pages-1"));
    if (!base.ok) {
      std::fprintf(stderr, "convert_scale: the one-page document failed (groff or psrun --pdf)\n");
      ++failures;
    }
    double first = 0, at100 = 0, at2000 = 0, total2000 = 0;
    for (int pages : {10, 100, 1000, 2000}) {
      if (!base.ok) break;
      const std::string ps = work + "/man-" + std::to_string(pages) + ".ps";
      const int n = setManPage(pages, ps);
      if (n <= 1) {
        std::fprintf(stderr, "convert_scale: groff could not set the %d-page manual page\n", pages);
        ++failures;
        break;
      }
      const std::string pdf = pdfOf("pages-" + std::to_string(pages));
      Figures f = Measure(runs, psrun, {"--pdf", pdf, ps}, pdf);
      if (!f.ok) {
        std::fprintf(stderr, "convert_scale: psrun --pdf failed on the %d-page document\n", n);
        ++failures;
        continue;
      }
      const double perPage = (f.cpu - base.cpu) / (n - 1);
      if (first == 0) first = perPage;
      if (pages == 100) at100 = perPage;
      if (pages == 2000) {
        at2000 = perPage;
        total2000 = f.cpu / n;
      }
      std::printf("%7d %9.3f %9.3f %10.3f %10.3f %12.3f %7.2fx %10lld\n", n, f.wall, f.cpu, 1000 * f.wall / n,
                  1000 * f.cpu / n, 1000 * perPage, perPage / first, static_cast<long long>(f.peakKiB));
    }
    if (at100 > 0 && at2000 > 0) {
      std::printf("target: a page at 2000 pages within 1.2x of one at 100 pages (beyond start): %.2fx (%s)\n",
                  at2000 / at100, Verdict(at2000 <= 1.2 * at100));
      std::printf("target: at most 1.0 ms a page at 2000 pages: %.3f ms (%s)\n", 1000 * total2000,
                  Verdict(total2000 <= 0.001));
    }
    std::printf("\n");
  }

  if (part == "all" || part == "images") {
    std::printf("4000-column RGB images at 720 dpi downsampled to 72 dpi through psrun --pdf, %d runs, medians;\n"
                "\"beyond start\" leaves out the time of the same job without the image, the ratio is that of\n"
                "2000 rows\n", runs);
    std::printf("%7s %9s %9s %11s %11s %12s %8s %10s\n", "rows", "wall s", "cpu s", "wall us/row", "cpu us/row",
                "beyond start", "ratio", "peak KiB");
    const std::string none = work + "/rows-0.ps";
    std::ofstream(none) << ImageJob(2000, false);
    Figures base = Measure(runs, psrun, {"--pdf", pdfOf("rows-0"), none}, pdfOf("rows-0"));
    if (!base.ok) {
      std::fprintf(stderr, "convert_scale: the job without an image failed\n");
      ++failures;
    }
    double first = 0, last = 0;
    for (int rows : {2000, 4000, 8000, 16000, 32000}) {
      if (!base.ok) break;
      const std::string ps = work + "/rows-" + std::to_string(rows) + ".ps";
      std::ofstream(ps) << ImageJob(rows, true);
      const std::string pdf = pdfOf("rows-" + std::to_string(rows));
      Figures f = Measure(runs, psrun, {"--pdf", pdf, ps}, pdf);
      if (!f.ok) {
        std::fprintf(stderr, "convert_scale: psrun --pdf failed on the %d-row image\n", rows);
        ++failures;
        continue;
      }
      const double perRow = (f.cpu - base.cpu) / rows;
      if (first == 0) first = perRow;
      if (rows == 32000) last = perRow;
      std::printf("%7d %9.3f %9.3f %11.2f %11.2f %12.2f %7.2fx %10lld\n", rows, f.wall, f.cpu, 1e6 * f.wall / rows,
                  1e6 * f.cpu / rows, 1e6 * perRow, perRow / first, static_cast<long long>(f.peakKiB));
    }
    if (first > 0 && last > 0)
      std::printf("target: a row at 32000 rows within 1.3x of one at 2000 rows (beyond start): %.2fx (%s)\n",
                  last / first, Verdict(last <= 1.3 * first));
    std::printf("\n");
  }

  if (part == "all" || part == "start") {
    const std::string ps = work + "/one-page.ps";
    if (setManPage(1, ps) != 1) {
      std::fprintf(stderr, "convert_scale: groff could not set the one-page manual page\n");
      ++failures;
    } else {
      const int starts = runs * 5;
      const std::string a = pdfOf("start-psrun"), b = pdfOf("start-quorvapr");
      // Alternate the two programs so that both see the same machine.
      std::vector<double> pw, pc, qw, qc, pk, qk;
      for (int i = 0; i < starts; ++i) {
        Figures p = Measure(1, psrun, {"--pdf", a, ps}, a);
        Figures q = Measure(1, quorvapr, {"-o", b, ps}, b);
        if (!p.ok || !q.ok) {
          std::fprintf(stderr, "convert_scale: the one-page job failed under %s\n", p.ok ? "quorvapr" : "psrun");
          ++failures;
          break;
        }
        pw.push_back(p.wall);
        pc.push_back(p.cpu);
        pk.push_back(double(p.peakKiB));
        qw.push_back(q.wall);
        qc.push_back(q.cpu);
        qk.push_back(double(q.peakKiB));
      }
      if (!pw.empty()) {
        std::printf("a one-page man page, %d runs each, medians\n", starts);
        std::printf("%-22s %9s %9s %10s\n", "program", "wall ms", "cpu ms", "peak KiB");
        std::printf("%-22s %9.2f %9.2f %10lld\n", "psrun --pdf", 1000 * Median(pw), 1000 * Median(pc),
                    static_cast<long long>(Median(pk)));
        std::printf("%-22s %9.2f %9.2f %10lld\n", "quorvapr -o", 1000 * Median(qw), 1000 * Median(qc),
                    static_cast<long long>(Median(qk)));
        const double ratio = Median(qc) / Median(pc);
        std::printf("target: quorvapr's start within 1.5x of psrun's: %.2fx (%s)\n", ratio, Verdict(ratio <= 1.5));
      }
    }
  }

  // The generated files and, unless kept, the PDFs.
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  if (ec) std::fprintf(stderr, "convert_scale: could not remove %s: %s\n", work.c_str(), ec.message().c_str());
  return failures ? 1 : 0;
}
