// Pages through the page driver as the job controller runs them: a generated
// 100-page 1-bit letter TIFF (2550 x 3300 at 300 dpi, seeded text-like lines,
// each page its own) read page by page (SelectReadFormat, OpenInputImage),
// StartRecognitionJob, RecognizePage with a strategy of fakes (the page
// turned by a half turn into its work image; 4 regions of 40 lines of 12
// words, each word given a result) and the work image written as a qsi file,
// ResetBlackboard. Pages per second (the median of the runs), the slowest
// page, and the process's peak resident memory.
//   build/bin/recpage [pages [runs [KEEP_FOLDER]]]
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/image/imagewriter.h"
#include "recognizer/testks/fakeks.h"

namespace {

// Measures the page driver under a repeatable load, with synthetic input and fake recognition
// steps. main prepares the file tables and the image services, registers the fakes, writes the
// strategy that names them and has WritePages make the input file; all this must be in place
// before RunPages. RunPages takes each page from reading to blackboard reset with one job object,
// stops at the first failing status and returns its times. main combines the runs and deletes the
// files unless the caller named a folder.
constexpr uint16_t kWidth = 2550;
constexpr uint16_t kHeight = 3300;

const char* const kStrategy =
    "procedure page {\n"
    "  run PREPARE_PAGE this PAGE\n"
    "  run REGION_FINDER this PAGE\n"
    "  do region component TEXT_REGION\n"
    "}\n"
    "procedure region {\n"
    "  run TEXT_LINE_FINDER this TEXT_REGION\n"
    "  do line component TEXT_LINE\n"
    "}\n"
    "procedure line {\n"
    "  run WORD_CHAR_FINDER this TEXT_LINE\n"
    "  run WORD_MAKER component WORD\n"
    "}\n";
// The name before each equals sign matches a run step of the strategy above. The counts multiply
// to 4 * 40 * 12 = 1920 words a page.
const char* const kFakes[] = {"PREPARE_PAGE=workimage:180", "REGION_FINDER=make:TEXT_REGION*4",
                              "TEXT_LINE_FINDER=make:TEXT_LINE*40", "WORD_CHAR_FINDER=make:WORD*12",
                              "WORD_MAKER=result:95"};

struct Lcg {
  uint32_t state;
  // The arithmetic wraps at 32 bits. The shift drops the lowest bits, which repeat with short
  // periods in such a generator and would show in the callers' % 8 and & 1.
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// A letter page of 40 text-like lines inside 1-inch margins; the seed moves the words.
BitmapHandle MakePage(uint32_t seed) {
  BitmapHandle h = 0;
  if (BCreate(kWidth, kHeight, 1, &h) != kStatusOk) return 0;
  BSetXRes(h, 300);
  BSetYRes(h, 300);
  BLock(h, false);
  // 2550 / 8 gives 318 whole bytes and leaves 6 pixels over; the extra bytes make room for those.
  std::vector<uint8_t> row(kWidth / 8 + 8);
  for (int32_t y = 0; y < kHeight; ++y) {
    std::fill(row.begin(), row.end(), 0);
    // Lines repeat every 66 rows, 40 inked and 26 blank. Above the top margin the remainder is
    // zero or negative and would pass the < 40 test, so y >= 300 is tested as well.
    int32_t inLine = (y - 300) % 66;
    if (y >= 300 && y < kHeight - 300 && inLine < 40) {
      // Seeding anew from page and line on every pixel row makes all 40 rows of a line draw the
      // same widths and shapes, so the strokes join up vertically. The draws below must not depend
      // on y, or the rows would drift apart.
      Lcg words{seed * 7919u + static_cast<uint32_t>((y - 300) / 66)};
      for (int32_t x = 300; x < kWidth - 300;) {
        int32_t glyphs = 2 + static_cast<int32_t>(words.Next() % 8);
        for (int32_t k = 0; k < glyphs && x < kWidth - 300; ++k) {
          int32_t w = 14 + static_cast<int32_t>(words.Next() % 16);
          uint32_t shape = words.Next();
          for (int32_t i = 0; i < w && x + i < kWidth - 300; ++i) {
            // Bit 0 of shape fills the glyph solid and bit 1 adds a middle bar; with neither, only
            // the 4-pixel sides and the top and bottom bars are inked.
            bool stem = i < 4 || i >= w - 4 || (shape & 1) != 0;
            bool bar = inLine < 4 || inLine > 35 || (inLine > 18 && inLine < 23 && (shape & 2));
            // The leftmost pixel of a byte is its high bit: x + i = 300 sets 0x80 >> 4 = 0x08 in
            // byte 37.
            if (stem || bar) row[(x + i) / 8] |= static_cast<uint8_t>(0x80 >> ((x + i) % 8));
          }
          x += w + 3;
        }
        x += 18;
      }
    }
    BPutMaskedRow(h, y, row.data());
  }
  BUnlock(h);
  return h;
}

// The pages appended one after another into one TIFF file.
bool WritePages(const std::string& path, int32_t pages) {
  for (int32_t n = 0; n < pages; ++n) {
    BitmapHandle page = MakePage(static_cast<uint32_t>(n + 1));
    if (!page) return false;
    kwInputImageRequest r;
    std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
    r.bitmap = page;
    r.appendPage = n > 0 ? 1 : 0;
    r.showProgress = 0;
    r.allowStop = 0;
    Status s = WriteImageFile(r);
    // Freed before the status is looked at, so a failed write leaves no bitmap behind and one
    // generated page is held at a time.
    BFree(page);
    if (s != kStatusOk) {
      std::fprintf(stderr, "recpage: page %d not written: status %d\n", n + 1, s);
      return false;
    }
  }
  return true;
}

// On Linux ru_maxrss is in KiB. It is a high-water mark for the whole process, so it also covers
// generating the TIFF.
int64_t PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct RunResult {
  double seconds = 0;
  double slowest = 0;
  bool ok = false;
};

// Every page of the file through the driver; the work images into folder.
RunResult RunPages(const std::string& tif, const std::string& folder) {
  RunResult result;
  kwJobInfo* job = new kwJobInfo();
  job->strategyFile.Set("recpage", kStrategyFileKind, 0, folder.c_str());
  job->documentFile.Set("recpage", 4, 0, folder.c_str());
  int16_t pages = SelectReadFormat(tif.c_str(), -1);
  double start = Now();
  // A count of 0 or less becomes a bad format status, which skips the loop and leaves ok false.
  Status status = pages > 0 ? kStatusOk : kStatusBadFormat;
  for (int16_t i = 0; i < pages && status == kStatusOk; ++i) {
    double pageStart = Now();
    // The document numbers its pages from 1, the input request below from 0.
    job->documentPageNumber = static_cast<int16_t>(i + 1);
    status = StartRecognitionJob(job, nullptr);
    BFreeAll(0);
    kwInputImageRequest request;
    std::snprintf(request.path, sizeof request.path, "%s", tif.c_str());
    request.page = i;
    request.showProgress = 0;
    if (status == kStatusOk) status = OpenInputImage(request);
    if (status == kStatusOk) {
      job->inputPage.bitmap = request.bitmap;
      kwBitmapInfo info;
      BGetInfo(request.bitmap, &info);
      job->inputPage.pageRect = info.rect;
      status = RecognizePage(job);
      FreeBitmapHandle(request.bitmap);
      // The handle has just been freed, so the job must not carry it into the next page.
      job->inputPage.bitmap = -1;
    }
    // Runs after a failed page too, and its cost is part of the page's time.
    ResetBlackboard();
    double took = Now() - pageStart;
    if (took > result.slowest) result.slowest = took;
    if (status != kStatusOk) std::fprintf(stderr, "recpage: page %d: status %d\n", i + 1, status);
  }
  result.seconds = Now() - start;
  result.ok = status == kStatusOk && pages > 0;
  ClearBlackboardForJob();
  delete job;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  InstallAppServices();
  int32_t pages = argc > 1 ? std::atoi(argv[1]) : 100;
  int32_t runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (pages < 1 || pages > 1000 || runs < 1) {
    std::fprintf(stderr, "usage: recpage [pages 1-1000 [runs >= 1 [KEEP_FOLDER]]]\n");
    return 2;
  }
  std::string folder = BenchFolder(argc > 3 ? argv[3] : nullptr, "recpage");
  if (folder.empty()) {
    std::fprintf(stderr, "recpage: no folder for the files\n");
    return 2;
  }
  ResetRecognizerState();
  CreatePools();
  if (BuildFileTables() != kStatusOk || FillFileKindTable() != kStatusOk || StartImageInput() != kStatusOk ||
      BStartup() != kStatusOk) {
    std::fprintf(stderr, "recpage: the recognizer could not start\n");
    return 2;
  }
  for (const char* fake : kFakes)
    if (!RegisterFakeKSArgument(fake)) {
      std::fprintf(stderr, "recpage: no fake %s\n", fake);
      return 2;
    }
  std::string strategy = folder + "/recpage.kwx";
  FILE* f = std::fopen(strategy.c_str(), "w");
  // The text is buffered, so a write error may show only at fclose, which is why that result is
  // tested too.
  if (!f || std::fputs(kStrategy, f) < 0 || std::fclose(f) != 0) {
    std::fprintf(stderr, "recpage: %s not written\n", strategy.c_str());
    return 2;
  }
  std::string tif = folder + "/pages.tif";
  double made = Now();
  if (!WritePages(tif, pages)) return 1;
  made = Now() - made;
  struct stat st {};
  stat(tif.c_str(), &st);
  std::printf("%d pages of a 1-bit letter TIFF (%u x %u, 300 dpi, LZW, %lld bytes, written in %.2f s); files in %s\n",
              pages, kWidth, kHeight, static_cast<long long>(st.st_size), made, folder.c_str());
  std::printf("each page: read, turned into its work image, 4 x 40 lines x 12 words made and given results, "
              "the work image written\n");
  std::vector<double> rates;
  double slowest = 0;
  for (int32_t r = 0; r < runs; ++r) {
    RunResult run = RunPages(tif, folder);
    if (!run.ok) return 1;
    rates.push_back(pages / run.seconds);
    // Keeps the worst page of all runs, while the rate printed beside it is a median.
    if (run.slowest > slowest) slowest = run.slowest;
    std::printf("run %d: %.2f s, %.2f pages/s\n", r + 1, run.seconds, pages / run.seconds);
  }
  std::printf("pages per second (median of %d runs): %.2f; slowest page %.0f ms; peak memory %.1f MB\n", runs,
              Median(rates), slowest * 1000, static_cast<double>(PeakKiB()) / 1024.0);
  StopImageInput();
  while (BStartCount() > 0) BShutdown();
  ResetRecognizerState();
  // A folder named by the caller keeps its files. Otherwise the work images are removed by name,
  // page 7 as recpa007.qsi, because rmdir needs an empty folder.
  if (argc <= 3) {
    for (int32_t n = 1; n <= pages; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, "/recpa%03d.qsi", n);
      unlink((folder + name).c_str());
    }
    unlink(tif.c_str());
    unlink(strategy.c_str());
    rmdir(folder.c_str());
  }
  return 0;
}
