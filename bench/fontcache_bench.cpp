// Benchmark of the font caches: selectfont per text line, makefont with new matrices, setfont between re-encoded fonts.
//
// Starts the interpreter on the VM image in process with a test technology
// for FontType 3 (no glyph is built), defines twelve fonts, and times three
// loops run as PostScript (not inside a job): a selectfont per text line
// over six fonts at two sizes, as the cairo sample jobs do; makefont with a
// matrix never seen before (every call misses and the make-font cache
// reclaims); setfont between fonts that differ only in their Encoding.
// Reports operations per second (the median of the runs) and the records
// and peaks of the caches, and the process's peak resident memory.
//   build/bin/fontcache_bench [operations [runs]]     (default 200000 3)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/fixedcache.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/namecache.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/selectfont.h"
#include "interp/fonts/technologies.h"
#include "interp/pkgservices.h"
#include "tests/hostinterp.h"

namespace {

std::string Fonts() {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    std::string n = std::to_string(i);
    text += "/F" + n + " << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] " +
            "/Encoding StandardEncoding /BuildChar {pop pop} /Index " + n + " >> definefont pop ";
    text += "/R" + n + " /F" + n + " findfont dup length dict copy dup /FID undef dup /Encoding " +
            "ISOLatin1Encoding put definefont pop ";
  }
  return text;
}

double Time(const std::string& text) {
  double t0 = Now();
  if (RunString(text.c_str()) != 0) {
    std::fprintf(stderr, "fontcache_bench: the job failed: %s\n", text.c_str());
    std::exit(1);
  }
  return Now() - t0;
}

void Report(const char* what, uint32_t operations, const std::vector<double>& times) {
  std::printf("%-44s %10.0f operations/s\n", what, operations / Median(times));
}

void CacheLine(const char* name, const FixedRecordCache* c) {
  std::printf("  %-22s records %5u  capacity %5u  peak %5u\n", name, c->recordCount, c->capacity, c->peak);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t operations = argc > 1 ? uint32_t(std::atoi(argv[1])) : 200000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  FakeHost host;
  InitHostInterpreterConfig(&host);
  if (!StartHostInterpreter(&host)) {
    std::fprintf(stderr, "fontcache_bench: the interpreter did not start\n");
    return 2;
  }
  NewFontTechnology(3, 0);
  Time(Fonts());
  std::string n = std::to_string(operations / 12);
  std::string select = "1 1 " + n +
                       " { pop /F0 10 selectfont /F1 10 selectfont /F2 12 selectfont /F3 10 selectfont "
                       "/F4 12 selectfont /F5 10 selectfont /F0 12 selectfont /F1 12 selectfont "
                       "/F2 10 selectfont /F3 12 selectfont /F4 10 selectfont /F5 12 selectfont } for";
  std::string make = "/F0 findfont 1 1 " + std::to_string(operations) +
                     " { 1 index exch 0 0 2 index 0 0 6 array astore makefont pop } for pop";
  std::string set = "/R0 findfont 10 scalefont /F0 findfont 10 scalefont /R1 findfont 10 scalefont "
                    "/F1 findfont 10 scalefont 1 1 " + std::to_string(operations / 4) +
                    " { pop 3 index setfont 2 index setfont 1 index setfont dup setfont } for pop pop pop pop";
  std::vector<double> ts, tm, tf;
  for (int r = 0; r < runs; ++r) {
    ts.push_back(Time(select));
    tm.push_back(Time(make));
    tf.push_back(Time(set));
  }
  Report("selectfont per text line (12 a loop)", operations / 12 * 12, ts);
  Report("makefont with a new matrix each time", operations, tm);
  Report("setfont between re-encoded fonts", operations / 4 * 4, tf);
  std::printf("caches after the runs:\n");
  CacheLine("Font:MakeFontCache", MakeFontCacheForTest());
  CacheLine("Font:SelectFontCache", SelectFontCacheForTest());
  CacheLine("Font:ReadyFontCache", ReadyFontCacheForTest());
  CacheLine("Font:EncodingCache", EncodingCacheForTest());
  CacheLine("Font:NameCache", NameCacheForTest());
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("peak resident memory %ld KiB\n", long(u.ru_maxrss));
  ForgetHostInterpreter();
  return 0;
}
