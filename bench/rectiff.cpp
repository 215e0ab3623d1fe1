// Page images through the TIFF writer, the reader and the transforms: a 300
// dpi letter page (2550 x 3300) of seeded text lines at 1, 8 and 24 bits,
// written with WriteImageFile (LZW), read back with OpenInputImage (and
// checked against the page), turned (quarter turns at 1 bit, half turns at
// every depth) and converted (to grey, to 1 bit), beside tiffcp copying the
// written file with LZW (a whole decode and encode by libtiff's own tool)
// and without compression (a decode and a plain write). Each step is a row
// of the step table.
//   build/bin/rectiff [runs [KEEP_FOLDER]]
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
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/bitmaptransforms.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/image/imagewriter.h"

namespace {

using benchpage::kWidth;
using benchpage::kHeight;
using benchpage::MakePage;

// What a step works on: the page, where it is written, and what the step measured.
struct Context {
  BitmapHandle page = 0;
  uint8_t depth = 0;
  std::string tif;   // the written file
  std::string copy;  // tiffcp's copy
  int64_t bytes = 0;
  bool readChecked = false;  // the first read was compared with the page
};

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool WriteStep(Context& c) {
  kwInputImageRequest r;
  std::snprintf(r.path, sizeof r.path, "%s", c.tif.c_str());
  r.bitmap = c.page;
  r.showProgress = 0;
  r.allowStop = 0;
  if (WriteImageFile(r) != kStatusOk) return false;
  c.bytes = FileSize(c.tif);
  return true;
}

// Whether two bitmaps hold the same stored rows and resolutions.
bool SameRows(BitmapHandle a, BitmapHandle b) {
  kwBitmapInfo ia, ib;
  if (BGetInfo(a, &ia) != kStatusOk || BGetInfo(b, &ib) != kStatusOk) return false;
  if (ia.depth != ib.depth || ia.rowBytes != ib.rowBytes || ia.rect.right != ib.rect.right ||
      ia.rect.bottom != ib.rect.bottom || BGetXRes(a) != BGetXRes(b) || BGetYRes(a) != BGetYRes(b))
    return false;
  if (BLock(a, false) != kStatusOk) return false;
  if (BLock(b, false) != kStatusOk) {
    BUnlock(a);
    return false;
  }
  bool same = true;
  for (int32_t y = ia.rect.top; y < ia.rect.bottom && same; ++y) {
    const uint8_t* ra = BGetWindowRow(a, y);
    const uint8_t* rb = BGetWindowRow(b, y);
    same = ra && rb && std::memcmp(ra, rb, static_cast<size_t>(ia.rowBytes)) == 0;
  }
  BUnlock(b);
  BUnlock(a);
  return same;
}

bool ReadStep(Context& c) {
  kwInputImageRequest r;
  std::snprintf(r.path, sizeof r.path, "%s", c.tif.c_str());
  r.showProgress = 0;
  r.allowStop = 0;
  if (OpenInputImage(r) != kStatusOk) return false;
  bool ok = c.readChecked || SameRows(r.bitmap, c.page);
  c.readChecked = true;
  // Marked modified, the image is not parked in the cache: every run reads the file.
  BMarkModified(r.bitmap);
  return BFree(r.bitmap) == kStatusOk && ok;
}

bool Tiffcp(Context& c, const char* compression) {
  unlink(c.copy.c_str());
  ProcessRun run = RunPsrunProcess("/usr/bin/tiffcp", {"-c", compression, c.tif, c.copy}, "/dev/null", true);
  c.bytes = FileSize(c.copy);
  return run.status == 0;
}
bool TiffcpStep(Context& c) { return Tiffcp(c, "lzw"); }
bool TiffcpPlainStep(Context& c) { return Tiffcp(c, "none"); }

// A transform that makes a new handle, which is freed at once.
bool Made(Status (*transform)(BitmapHandle, BitmapHandle*), BitmapHandle page) {
  BitmapHandle h = 0;
  if (transform(page, &h) != kStatusOk) return false;
  return BFree(h) == kStatusOk;
}

bool Rotate90Step(Context& c) { return Made(BRotate90, c.page); }
bool Rotate270Step(Context& c) { return Made(BRotate270, c.page); }
bool Rotate180Step(Context& c) { return BRotate180(c.page) == kStatusOk; }
bool Gray8Step(Context& c) { return Made(BToGray8, c.page); }
bool BilevelStep(Context& c) { return Made(BToBilevel, c.page); }

struct Step {
  const char* name;
  bool (*run)(Context&);
  uint8_t depths;  // bit 0: 1 bit, bit 1: 8 bits, bit 2: 24 bits
};

// In order: what a step needs was made by the steps above it.
const Step kSteps[] = {
    {"write (WriteImageFile, LZW)", WriteStep, 7},
    {"read (OpenInputImage)", ReadStep, 7},
    {"tiffcp -c lzw of that file", TiffcpStep, 7},
    {"tiffcp -c none of that file", TiffcpPlainStep, 7},
    {"BRotate90", Rotate90Step, 1},
    {"BRotate270", Rotate270Step, 1},
    {"BRotate180", Rotate180Step, 7},
    {"BToGray8", Gray8Step, 6},
    {"BToBilevel", BilevelStep, 6},
};

}  // namespace

int main(int argc, char** argv) {
  InstallAppServices();
  int32_t runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "usage: rectiff [runs >= 1 [KEEP_FOLDER]]\n");
    return 2;
  }
  if (access("/usr/bin/tiffcp", X_OK) != 0) {
    std::fprintf(stderr, "rectiff: /usr/bin/tiffcp is missing (libtiff-tools)\n");
    return 2;
  }
  std::string folder = BenchFolder(argc > 2 ? argv[2] : nullptr, "rectiff");
  if (folder.empty()) {
    std::fprintf(stderr, "rectiff: no folder for the files\n");
    return 2;
  }
  ResetRecognizerState();
  CreatePools();
  BStartup();
  // The reader's libtiff handlers (messages to the debug log) and the format lists.
  if (StartImageInput() != kStatusOk) {
    std::fprintf(stderr, "rectiff: the image input does not start\n");
    return 1;
  }
  std::printf("300 dpi letter page %u x %u of text lines; median of %d runs; files in %s\n", kWidth, kHeight, runs,
              folder.c_str());
  std::printf("%-6s %-30s %10s %10s %12s\n", "depth", "step", "ms", "MB/s", "file bytes");
  int failures = 0;
  for (uint8_t depth : {uint8_t{1}, uint8_t{8}, uint8_t{24}}) {
    Context c;
    c.depth = depth;
    c.page = MakePage(depth);
    if (!c.page) {
      std::fprintf(stderr, "rectiff: no %d-bit page\n", depth);
      return 1;
    }
    bool fileBacked = BGetBitmap(c.page)->IsFileBacked();
    double megabytes = static_cast<double>(BGetBitmap(c.page)->RowBytes()) * kHeight / 1e6;
    c.tif = folder + "/page" + std::to_string(depth) + ".tif";
    c.copy = folder + "/page" + std::to_string(depth) + "-tiffcp.tif";
    uint8_t bit = depth == 1 ? 1 : depth == 8 ? 2 : 4;
    for (const Step& s : kSteps) {
      if (!(s.depths & bit)) continue;
      std::vector<double> times;
      c.bytes = 0;
      bool ok = true;
      for (int32_t r = 0; r < runs && ok; ++r) {
        double start = Now();
        ok = s.run(c);
        times.push_back(Now() - start);
      }
      if (!ok) {
        std::printf("%-6d %-30s failed\n", depth, s.name);
        ++failures;
        continue;
      }
      double t = Median(times);
      char size[32] = "";
      if (c.bytes > 0) std::snprintf(size, sizeof size, "%lld", static_cast<long long>(c.bytes));
      std::printf("%-6d %-30s %10.2f %10.1f %12s\n", depth, s.name, t * 1e3, megabytes / t, size);
    }
    std::printf("       (%.2f MB of pixels, %s)\n", megabytes, fileBacked ? "in a mapped file" : "in memory");
    BFree(c.page);
  }
  StopImageInput();
  BFreeAll(0);
  BShutdown();
  ResetRecognizerState();
  if (argc <= 2) {
    for (uint8_t depth : {1, 8, 24}) {
      unlink((folder + "/page" + std::to_string(depth) + ".tif").c_str());
      unlink((folder + "/page" + std::to_string(depth) + "-tiffcp.tif").c_str());
    }
    rmdir(folder.c_str());
  }
  return failures ? 1 : 0;
}
