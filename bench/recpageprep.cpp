// Page preparation's steps on a 1-bit 300 dpi letter page turned by 2
// degrees (seeded lines of words, or a TIFF page given), one row each in one
// table: the working raster, the skew measurement, the deskew by two shears
// and the measurement of the deskewed page. Each row gives the median time
// of the runs and a checksum of the results (the same from build to build
// while the steps give the same answers).
//   build/bin/recpageprep [runs [PAGE.tif]]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/benchsupport.h"
#include "recognizer/app/appservices.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/layout/pageprep/deskewer.h"
#include "recognizer/layout/pageprep/preparework.h"
#include "recognizer/layout/pageprep/skewdetector.h"

namespace {

// The sequence depends on the seed alone, so the synthetic page and the checksums taken from it
// repeat from run to run. The multiplication wraps modulo 2^32, which unsigned arithmetic defines,
// and the shift drops the low eight bits because the low bits of such a generator repeat after
// short periods.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// Lines of words (29-pixel bars of 40 to 160 pixels, 20 apart) at a pitch of
// 50 pixels inside inch margins, turned clockwise by the angle about the centre.
BitmapHandle MakeTurnedPage(double degrees) {
  const int32_t w = 2550, h = 3300;
  std::vector<uint8_t> upright(static_cast<size_t>(w) * h, 0);
  Lcg g{68};
  // Bars start at y = 300, 350 and so on up to 2950, the last start whose 29 rows end above the
  // bottom margin at 3000.
  for (int32_t y = 300; y + 29 < h - 300; y += 50)
    for (int32_t x = 300; x < w - 300;) {
      const int32_t length = 40 + static_cast<int32_t>(g.Next() % 121);
      for (int32_t yy = y; yy < y + 29; ++yy)
        for (int32_t xx = x; xx < std::min(x + length, w - 300); ++xx) upright[static_cast<size_t>(yy) * w + xx] = 1;
      x += length + 20;
    }
  BitmapHandle handle = -1;
  if (BCreate(w, h, 1, &handle) != kStatusOk) return -1;
  BSetXRes(handle, 300);
  BSetYRes(handle, 300);
  if (BLock(handle, false) != kStatusOk) return -1;
  const double t = degrees * 3.14159265358979323846 / 180, c = std::cos(t), s = std::sin(t);
  std::vector<uint8_t> row(static_cast<size_t>(w + 7) / 8);
  for (int32_t y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int32_t x = 0; x < w; ++x) {
      const double dx = x - w / 2.0, dy = y - h / 2.0;
      // The mapping runs backwards, from each target pixel to its source pixel, so that rounding
      // leaves no holes in the turned bars. With y growing downwards, a positive angle moves the
      // right side of the page down, which is clockwise. Sources outside the page stay white.
      const long u = std::lround(w / 2.0 + dx * c + dy * s), v = std::lround(h / 2.0 - dx * s + dy * c);
      if (u >= 0 && u < w && v >= 0 && v < h && upright[static_cast<size_t>(v) * w + u])
        row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    if (BPutMaskedRow(handle, y, row.data()) != kStatusOk) return -1;
  }
  BUnlock(handle);
  return handle;
}

BitmapHandle gPage = -1;
kwPageBBO* gBBO = nullptr;
kwSlope gSlope;
// The slope of the page as given, kept apart from gSlope because measuring the deskewed page
// overwrites that one, while RunDeskew and the closing line of main still need the first.
kwSlope gDeskewSlope;
BitmapHandle gDeskewed = -1;

// Multiplying by 31 makes the order of the rows count: rows with 2 and 3 black cells give 2 * 31 +
// 3 = 65, swapped they give 95. The sum wraps modulo 2^64.
uint64_t RasterChecksum(const kwPageRaster* r) {
  uint64_t sum = 0;
  for (int32_t y = 0; y < r->cellRows; ++y)
    sum = sum * 31 + static_cast<uint64_t>(r->CountInRect(0, y, r->cellColumns - 1, y));
  return sum;
}

bool BuildRaster(BitmapHandle image, uint64_t* checksum) {
  kwPrepareWork work;
  if (work.Build(gBBO, image, true, false) != kStatusOk) return false;
  *checksum = RasterChecksum(gBBO->BlackRaster());
  return true;
}

// The raster is built anew on each call, so the time of this step includes the raster's own. The
// slope is left in gSlope for the callers.
bool Measure(BitmapHandle image, uint64_t* checksum) {
  kwPrepareWork work;
  if (work.Build(gBBO, image, true, false) != kStatusOk) return false;
  kwSkewDetector detector(gBBO->BlackRaster());
  if (detector.status != kStatusOk || detector.Measure(0) != kStatusOk) return false;
  gSlope = detector.slope;
  // The casts to 16 bits keep a negative rise from spreading its sign over the run: run 100 and
  // rise -1 give 100 * 65536 + 65535 = 6619135.
  uint64_t sum = static_cast<uint16_t>(gSlope.run) * 65536ull + static_cast<uint16_t>(gSlope.rise);
  for (int16_t v : gBBO->BlackRaster()->statistics.lines) sum = sum * 31 + static_cast<uint16_t>(v);
  *checksum = sum;
  return true;
}

bool RunRaster(uint64_t* checksum) { return BuildRaster(gPage, checksum); }
bool RunMeasure(uint64_t* checksum) {
  const bool done = Measure(gPage, checksum);
  gDeskewSlope = gSlope;
  return done;
}
bool RunDeskew(uint64_t* checksum) {
  // The result of the previous run is released here, and that of the last run stays for
  // RunMeasureDeskewed.
  if (gDeskewed > 0) BFree(gDeskewed);
  kwDeskewer deskewer(gPage, gDeskewSlope);
  deskewer.Run();
  if (deskewer.status != kStatusOk) return false;
  gDeskewed = deskewer.target;
  kwBitmapInfo info;
  if (BGetInfo(gDeskewed, &info) != kStatusOk) return false;
  *checksum = static_cast<uint64_t>(info.rect.right) * 65536u + static_cast<uint64_t>(info.rect.bottom);
  return true;
}
bool RunMeasureDeskewed(uint64_t* checksum) { return Measure(gDeskewed, checksum); }

struct Step {
  const char* name;
  bool (*run)(uint64_t* checksum);
};

// The order matters: the deskew takes its slope from the measurement above it, and the last step
// reads the bitmap that the deskew left in gDeskewed.
const Step kSteps[] = {
    {"working raster with specks", RunRaster},
    {"raster and skew measurement", RunMeasure},
    {"deskew by two shears", RunDeskew},
    {"raster and measurement, deskewed", RunMeasureDeskewed},
};

}  // namespace

int main(int argc, char** argv) {
  InstallAppServices();
  const int32_t runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "usage: recpageprep [runs >= 1 [PAGE.tif]]\n");
    return 2;
  }
  ResetRecognizerState();
  CreatePools();
  // These two share the bbPool that CreatePools has just made, so they can only be set after it.
  PoolGlobals().bboPool = PoolGlobals().bbPool;
  PoolGlobals().ksPool = PoolGlobals().bbPool;
  if (BStartup() != kStatusOk) return 1;
  if (argc > 2) {
    if (StartImageInput() != kStatusOk) return 1;
    kwInputImageRequest request;
    std::snprintf(request.path, sizeof request.path, "%s", argv[2]);
    if (OpenInputImage(request) != kStatusOk) {
      std::fprintf(stderr, "recpageprep: %s could not be read\n", argv[2]);
      return 1;
    }
    gPage = request.bitmap;
  } else {
    gPage = MakeTurnedPage(2.0);
  }
  if (gPage < 0) return 1;
  gBBO = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, kwRect(0, 0, 0, 0));
  gBBO->SetResolution(gPage, kScannedImage);
  std::printf("Page preparation steps, median of %d runs\n", runs);
  std::printf("%-36s %12s  %s\n", "step", "time ms", "checksum");
  for (const Step& step : kSteps) {
    std::vector<double> times;
    // Each run overwrites the checksum, so the value printed is that of the last run.
    uint64_t checksum = 0;
    for (int32_t r = 0; r < runs; ++r) {
      const double start = Now();
      if (!step.run(&checksum)) {
        std::fprintf(stderr, "recpageprep: %s failed\n", step.name);
        return 1;
      }
      times.push_back(Now() - start);
    }
    std::printf("%-36s %12.2f  %016llx\n", step.name, Median(times) * 1e3, static_cast<unsigned long long>(checksum));
  }
  const double degrees = 180 / 3.14159265358979323846;
  // By now gSlope belongs to the deskewed page, so the two angles show the skew before and after.
  // A run of 1000 with a rise of 35 prints as about 2.0 degrees.
  std::printf("slope (%d, %d): %.3f degrees; deskewed (%d, %d): %.3f degrees\n", gDeskewSlope.run,
              gDeskewSlope.rise, std::atan2(double(gDeskewSlope.rise), double(gDeskewSlope.run)) * degrees,
              gSlope.run, gSlope.rise, std::atan2(double(gSlope.rise), double(gSlope.run)) * degrees);
  // The page object lives in bbPool, so it is deleted before the state is reset.
  delete gBBO;
  BFreeAll(0);
  BShutdown();
  ResetRecognizerState();
  return 0;
}
