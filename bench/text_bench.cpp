// Benchmark of text through the Type 1 engine: glyphs per second, run time, peak memory and the font caches' hits and misses.
//
// Each case is a psrun process (the median of the runs is reported; the
// cache figures come from psrun --cache-stats):
//   metrics   every glyph of the 35 standard fonts at 6, 10, 12, 24 and 72
//             points and at 10 points turned by 30 degrees, the recording
//             PDF output taking text (metrics-only builds);
//   cache     the same with no PDF output, every glyph shown twice (the
//             second time from the glyph cache);
//   charpath  every glyph of the 35 fonts under charpath at 10 points;
//   sizes     every glyph of NimbusSans-Regular at 40 sizes in turn (more
//             instances than the instance cache holds), PDF output on;
//   type42    every cmap glyph of DejaVu Sans as a Type 42 font at the six
//             matrices of metrics, PDF output on;
//   cidtype2  512 ideographs (U+4E00 on) of DroidSansFallbackFull as a
//             CIDFontType 2 font through UniGB-UCS2-H at the six matrices;
//   and the corpus's groff-man-ls.ps, enscript-gpl.ps, cairo-libtasn1.ps
//   and pdftops-libtasn1.ps with the recording PDF output.
//   build/bin/text_bench [runs]     (default 3)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/benchsupport.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The standard names and the glyph names of their URW fonts' AFM files.
std::vector<std::pair<std::string, std::vector<std::string>>> StandardFonts() {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  std::istringstream table(ReadAll(std::string(QUOR_SOURCE_DIR) + "/fonts/standard35.txt"));
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string standard, urw;
    s >> standard >> urw;
    std::vector<std::string> names;
    std::istringstream afm(ReadAll(std::string(QUOR_URW_FONT_DIR) + "/" + urw + ".afm"));
    for (std::string l; std::getline(afm, l);) {
      size_t n = l.find(" N ");
      if (l.rfind("C ", 0) != 0 || n == std::string::npos) continue;
      std::istringstream t(l.substr(n + 3));
      std::string name;
      t >> name;
      names.push_back(name);
    }
    out.emplace_back(standard, names);
  }
  return out;
}

// A procedure that glyphshows the names, back at the left margin every 20 glyphs.
std::string ShowProcedure(const std::vector<std::string>& names) {
  std::string p = "{ ";
  for (size_t k = 0; k < names.size(); ++k) {
    if (k % 20 == 0) p += "72 400 moveto ";
    p += "/" + names[k] + " glyphshow ";
  }
  return p + "}";
}

// A case is one or more psrun jobs (one per font: the glyph cache of one
// job holding every glyph of the 35 fonts at six matrices overfills a
// bucket); its figures are their sums, its peak memory their largest.
struct Case {
  std::string name;
  std::vector<std::string> jobs;  // texts, or none when file is given
  std::string file;               // a corpus file
  bool pdfLog = true;
  uint64_t glyphs = 0;
};

const char* const kMatrices[] = {"6 scalefont", "10 scalefont", "12 scalefont", "24 scalefont", "72 scalefont",
                                 "[8.660254 5 -5 8.660254 0 0] makefont"};

Case MetricsCase(bool twice) {
  Case c{twice ? "cache" : "metrics", {}, "", !twice, 0};
  for (const auto& [font, names] : StandardFonts()) {
    std::string job = "/G " + ShowProcedure(names) + " def ";
    for (const char* m : kMatrices) {
      job += "/" + font + " findfont " + m + " setfont G " + (twice ? "G " : "");
      c.glyphs += names.size() * (twice ? 2 : 1);
    }
    c.jobs.push_back(job + "showpage ");
  }
  return c;
}

Case CharpathCase() {
  Case c{"charpath", {}, "", true, 0};
  const std::string prelude =
      "/Enc { /T Src dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall "
      "/Encoding 3 -1 roll def currentdict end definefont pop } bind def "
      "/All 256 string def 0 1 255 { All exch dup put } for ";
  for (const auto& [font, names] : StandardFonts()) {
    std::string job = prelude + "/Src /" + font + " findfont def ";
    for (size_t at = 0; at < names.size(); at += 256) {
      size_t n = std::min<size_t>(256, names.size() - at);
      for (size_t k = 0; k < n; ++k) job += "/" + names[at + k] + " ";
      job += std::to_string(256 - n) + " { /.notdef } repeat 256 array astore Enc ";
      job += "/T findfont 10 scalefont setfont newpath 72 400 moveto All 0 " + std::to_string(n) +
             " getinterval false charpath newpath ";
      c.glyphs += n;
    }
    c.jobs.push_back(job);
  }
  return c;
}

Case SizesCase() {
  Case c{"sizes", {}, "", true, 0};
  for (const auto& [font, names] : StandardFonts()) {
    if (font != "Helvetica") continue;
    std::string job = "/G " + ShowProcedure(names) + " def ";
    for (int size = 5; size < 45; ++size) {
      job += "/Helvetica findfont " + std::to_string(size) + " scalefont setfont G ";
      c.glyphs += names.size();
    }
    c.jobs.push_back(job + "showpage ");
  }
  return c;
}

std::string CommandOutput(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The TrueType cases: the fixtures of tests/mktype42.py lead their jobs.
Case Type42Case(const std::string& tmp) {
  Case c{"type42", {}, "", true, 0};
  const std::string ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font = tmp + ".t42";
  const std::string tools = "/usr/bin/python3 " + std::string(QUOR_SOURCE_DIR) + "/tests/";
  if (std::system((tools + "mktype42.py type42 " + ttf + " " + font + " 2>/dev/null").c_str()) != 0) return c;
  std::istringstream list(CommandOutput(tools + "ttadvances.py names " + ttf));
  std::vector<std::string> names;
  std::string name, advance;
  list >> name >> advance;
  while (list >> name >> advance) names.push_back(name);
  std::string job = ReadAll(font) + "/G " + ShowProcedure(names) + " def ";
  for (const char* m : kMatrices) {
    job += "/DejaVuSans findfont " + std::string(m) + " setfont G ";
    c.glyphs += names.size();
  }
  std::remove(font.c_str());
  c.jobs.push_back(job + "showpage ");
  return c;
}

Case CIDType2Case(const std::string& tmp) {
  Case c{"cidtype2", {}, "", true, 0};
  const std::string cmap = "/usr/share/poppler/cMap/Adobe-GB1/UniGB-UCS2-H", font = tmp + ".cid2";
  std::string text, codes;
  char hex[8];
  for (uint32_t u = 0x4E00; u < 0x5000; ++u) {
    text += char(0xE0 | (u >> 12));
    text += char(0x80 | ((u >> 6) & 0x3F));
    text += char(0x80 | (u & 0x3F));
    std::snprintf(hex, sizeof hex, "%04X", unsigned(u));
    codes += hex;
  }
  const std::string cmd = "/usr/bin/python3 " + std::string(QUOR_SOURCE_DIR) + "/tests/mktype42.py cidtype2 " +
                          "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf " + cmap + " " + font +
                          " --text '" + text + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return c;
  std::string job = ReadAll(cmap) + ReadAll(font) +
                    "/F << /FontType 0 /FMapType 9 /CMap /UniGB-UCS2-H /CMap findresource "
                    "/FDepVector [/DroidSansFallback /CIDFont findresource] /Encoding [0] /FontMatrix [1 0 0 1 0 0] "
                    ">> definefont pop /G { ";
  for (size_t at = 0; at < codes.size(); at += 80) job += "72 400 moveto <" + codes.substr(at, 80) + "> show ";
  job += "} def ";
  for (const char* m : kMatrices) {
    job += "/F findfont " + std::string(m) + " setfont G ";
    c.glyphs += codes.size() / 4;
  }
  std::remove(font.c_str());
  c.jobs.push_back(job + "showpage ");
  return c;
}

struct Measured {
  ProcessRun run;
  std::map<std::string, std::pair<uint64_t, uint64_t>> caches;
};

// psrun with its standard output to /dev/null and its standard error to errFile.
Measured RunCase(const std::string& psrun, const std::vector<std::string>& args, const std::string& errFile) {
  Measured m;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(psrun.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(errFile.c_str(), "w", stderr)) _exit(127);
    execv(psrun.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &st, 0, &usage) != pid) return m;
  m.run.seconds = Now() - start;
  m.run.peakKiB = usage.ru_maxrss;
  m.run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream err(ReadAll(errFile));
  for (std::string line; std::getline(err, line);) {
    std::istringstream s(line);
    std::string word, name;
    uint64_t hits = 0, misses = 0;
    if (s >> word >> name >> hits >> misses && word == "cache") m.caches[name] = {hits, misses};
  }
  return m;
}

// The glyphs a corpus file shows: the glyph lines of its log.
uint64_t LoggedGlyphs(const std::string& psrun, const std::string& file, const std::string& log) {
  RunCase(psrun, {"--pdf-log", log, file}, "/dev/null");
  std::ifstream in(log);
  uint64_t n = 0;
  for (std::string l; std::getline(in, l);)
    if (l.find(" glyph ") != std::string::npos) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (runs < 1) runs = 1;
  std::string psrun = ProgramFolder() + "/psrun";
  std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string base = tmp + "/text_bench_" + std::to_string(getpid());
  std::vector<Case> cases = {MetricsCase(false), MetricsCase(true), CharpathCase(), SizesCase(), Type42Case(base),
                             CIDType2Case(base)};
  for (const char* f : {"groff-man-ls.ps", "enscript-gpl.ps", "cairo-libtasn1.ps", "pdftops-libtasn1.ps"}) {
    Case c{f, {}, std::string(QUOR_SOURCE_DIR) + "/tests/corpus/ps/" + f, true, 0};
    c.glyphs = LoggedGlyphs(psrun, c.file, base + ".log");
    cases.push_back(c);
  }
  std::printf("%-20s %8s %8s %10s %9s %15s %15s %15s %15s %3s\n", "case", "glyphs", "seconds", "glyphs/s",
              "peak KiB", "made hit/miss", "ready hit/miss", "inst hit/miss", "outline h/m", "st");
  for (Case& c : cases) {
    std::vector<std::string> files;
    if (!c.file.empty()) files.push_back(c.file);
    for (size_t k = 0; k < c.jobs.size(); ++k) {
      files.push_back(base + "_" + std::to_string(k) + ".ps");
      std::ofstream(files.back(), std::ios::binary) << c.jobs[k];
    }
    std::vector<double> times;
    Measured total;
    int32_t status = 0;
    for (int i = 0; i < runs; ++i) {
      double seconds = 0;
      total = Measured{};
      for (const std::string& file : files) {
        std::vector<std::string> args = {"--cache-stats"};
        if (c.pdfLog) {
          args.push_back("--pdf-log");
          args.push_back("/dev/null");
        }
        args.push_back(file);
        Measured m = RunCase(psrun, args, base + ".err");
        seconds += m.run.seconds;
        total.run.peakKiB = std::max(total.run.peakKiB, m.run.peakKiB);
        if (m.run.status != 0) status = m.run.status;
        for (const auto& [name, hm] : m.caches) {
          total.caches[name].first += hm.first;
          total.caches[name].second += hm.second;
        }
      }
      times.push_back(seconds);
    }
    for (size_t k = 0; k < c.jobs.size(); ++k) std::remove(files[files.size() - c.jobs.size() + k].c_str());
    double t = Median(times);
    auto pair = [&](const char* name) {
      auto it = total.caches.find(name);
      if (it == total.caches.end()) return std::string("-");
      return std::to_string(it->second.first) + "/" + std::to_string(it->second.second);
    };
    std::printf("%-20s %8llu %8.3f %10.0f %9lld %15s %15s %15s %15s %3d\n", c.name.c_str(),
                static_cast<unsigned long long>(c.glyphs), t, t > 0 ? double(c.glyphs) / t : 0.0,
                static_cast<long long>(total.run.peakKiB), pair("made").c_str(), pair("ready").c_str(),
                pair("FontInst").c_str(), pair("outline").c_str(), status);
  }
  if (!std::getenv("TEXT_BENCH_KEEP"))
    for (const char* ext : {".ps", ".err", ".log"}) std::remove((base + ext).c_str());
  return 0;
}
