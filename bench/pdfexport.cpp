// Image-only PDF export through the PDF printer: a document of 300 dpi
// letter pages of text lines (bench/textpage.h) at 1, 8 and 24 bits,
// exported by ExportDocument at the image output resolutions 300 (CCITT
// and Flate at the page's own resolution) and 75 (the printer reduces the
// images to 199 and 149 dpi, grey and colour as DCT). Pages per second and
// bytes per page of the PDF; the page images come from memory, so that
// the time is the export's (drawing, the printer's coding, the file).
//   build/bin/pdfexport [pages [runs [KEEP_FOLDER]]]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "bench/textpage.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/export.h"
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/doctext.h"

namespace {

// The page every document page opens: a handle of its own on the one bitmap.
BitmapHandle g_page = 0;
Status OpenBenchPage(kwInputImageRequest* request) {
  return BMakeDerivedHandle(g_page, false, &request->bitmap);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// A document of `pages` letter pages at 300 dpi, each naming page.tif.
bool MakeDocument(const kwFileSpec& fileName, int32_t pages, const std::string& folder) {
  kwDoc doc(fileName, false);
  if (TakeConstructionStatus() != kStatusOk) return false;
  for (int16_t n = 1; n <= pages; ++n) {
    kwPage* page = nullptr;
    if (n > 1 && doc.ReleasePage() != kStatusOk) return false;
    if (doc.NewPage(n, &page) != kStatusOk) return false;
    page->SetRect(nullptr, kwRect(0, 13200, 0, 10200));
    if (page->ImageFile().SetFromPath((folder + "/page.tif").c_str(), 2) != kStatusOk) return false;
    doc.SetPageCount(n);
    if (doc.Save() != kStatusOk) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  InstallAppServices();
  int32_t pages = argc > 1 ? std::atoi(argv[1]) : 10;
  int32_t runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (pages < 1 || pages > 999 || runs < 1) {
    std::fprintf(stderr, "usage: pdfexport [pages 1-999 [runs >= 1 [KEEP_FOLDER]]]\n");
    return 2;
  }
  std::string folder = BenchFolder(argc > 3 ? argv[3] : nullptr, "pdfexport");
  if (folder.empty()) {
    std::fprintf(stderr, "pdfexport: no folder for the files\n");
    return 2;
  }
  ResetRecognizerState();
  CreatePools();
  if (BuildFileTables() != kStatusOk || FillFileKindTable() != kStatusOk ||
      AddFileTableEntry(2, "*.tif;", "TIFF", -1) != kStatusOk || BStartup() != kStatusOk) {
    std::fprintf(stderr, "pdfexport: the recognizer did not start\n");
    return 2;
  }
  SetPageImageOpener(OpenBenchPage);
  std::printf("%d-page documents of 300 dpi letter pages %u x %u of text lines, image only; median of %d runs; "
              "files in %s\n",
              pages, benchpage::kWidth, benchpage::kHeight, runs, folder.c_str());
  std::printf("%-6s %-10s %10s %10s %12s\n", "depth", "resolution", "s", "pages/s", "bytes/page");
  int failures = 0;
  for (uint8_t depth : {uint8_t{1}, uint8_t{8}, uint8_t{24}}) {
    g_page = benchpage::MakePage(depth);
    if (!g_page) {
      std::fprintf(stderr, "pdfexport: no %d-bit page\n", depth);
      return 1;
    }
    for (int16_t resolution : {int16_t{300}, int16_t{75}}) {
      std::vector<double> times;
      bool ok = true;
      std::string pdf = folder + "/bench" + std::to_string(depth) + "-" + std::to_string(resolution) + ".pdf";
      for (int32_t r = 0; r < runs && ok; ++r) {
        kwJobInfo* job = new kwJobInfo();
        job->documentFile.SetFromPath((folder + "/bench.qsd").c_str(), 4);
        job->outBaseName.AssignText(("bench" + std::to_string(depth) + "-" + std::to_string(resolution)).c_str());
        job->outPath.AssignText(folder.c_str());
        job->outputFormatCount = 1;
        job->outputFormats[0] = 1;
        job->imageOutRes = resolution;
        ok = MakeDocument(job->documentFile, pages, folder);
        double start = Now();
        ok = ok && ExportDocument(*job, 0, 0) == kStatusOk;
        times.push_back(Now() - start);
        job->documentFile.DeleteFile(false);
        delete job;
      }
      if (!ok) {
        std::printf("%-6d %-10d failed\n", depth, resolution);
        ++failures;
        continue;
      }
      double t = Median(times);
      std::printf("%-6d %-10d %10.2f %10.2f %12lld\n", depth, resolution, t, pages / t,
                  static_cast<long long>(FileSize(pdf) / pages));
      if (argc <= 3) unlink(pdf.c_str());
    }
    BFree(g_page);
  }
  BFreeAll(0);
  BShutdown();
  ResetRecognizerState();
  if (argc <= 3) rmdir(folder.c_str());
  return failures ? 1 : 0;
}
