// The page-image steps of the recognizer, one row each in one table: the
// page raster's CountInRect over a 300 dpi letter page (every cell row,
// every cell column and 1,000,000 seeded rectangles of the 318 x 412 cell
// raster), and the image maker's run images of 10,000 seeded blobs (made
// and given back one after the other, the spare rebuilt each time). Each
// row gives the median time of the runs, the time per item and a checksum
// of the results (the same from build to build while the steps give the
// same answers).
//   build/bin/recimage [runs]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/benchsupport.h"
#include "recognizer/app/appservices.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/image/pageraster.h"

namespace {

struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// One step: its work once, the items it did and a checksum; false on a failure.
struct Step {
  const char* name;
  const char* item;
  bool (*prepare)();
  bool (*run)(int64_t* items, uint64_t* checksum);
};

// The letter page's raster with seeded levels 0 to 7.
kwPageRaster* gRaster = nullptr;

bool PrepareRaster() {
  gRaster = new (PoolGlobals().utilPool) kwPageRaster();
  if (!gRaster || gRaster->SetupBilevel(3300, 2550, 300, 300, false) != kStatusOk) return false;
  Lcg g{145};
  for (int32_t row = 0; row < gRaster->cellRows; ++row) {
    uint16_t* here = gRaster->BandRow(gRaster->black, row);
    const uint16_t* above = row % gRaster->bandRows > 0 ? here - gRaster->cellColumns : nullptr;
    uint32_t sum = 0;
    for (int32_t x = 0; x < gRaster->cellColumns; ++x) {
      sum += g.Next() % 8;
      here[x] = static_cast<uint16_t>(sum + (above ? above[x] : 0u));
    }
  }
  return true;
}

bool RunCountInRect(int64_t* items, uint64_t* checksum) {
  const kwPageRaster& r = *gRaster;
  uint64_t sum = 0;
  int64_t n = 0;
  for (int32_t y = 0; y < r.cellRows; ++y, ++n) sum += static_cast<uint64_t>(r.CountInRect(0, y, r.cellColumns - 1, y));
  for (int32_t x = 0; x < r.cellColumns; ++x, ++n) sum += static_cast<uint64_t>(r.CountInRect(x, 0, x, r.cellRows - 1));
  Lcg g{7};
  for (int32_t i = 0; i < 1000000; ++i, ++n) {
    int32_t x0 = static_cast<int32_t>(g.Next() % r.cellColumns), x1 = static_cast<int32_t>(g.Next() % r.cellColumns);
    int32_t y0 = static_cast<int32_t>(g.Next() % r.cellRows), y1 = static_cast<int32_t>(g.Next() % r.cellRows);
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    sum += static_cast<uint64_t>(r.CountInRect(x0, y0, x1, y1));
  }
  *items = n;
  *checksum = sum;
  return true;
}

// 10,000 blobs of glyph size (8 to 39 wide, 10 to 49 high) with one to three runs a row.
std::vector<kwBlob*> gBlobs;

bool PrepareBlobs() {
  Lcg g{144};
  std::vector<kwRunRecord> records;
  for (int32_t i = 0; i < 10000; ++i) {
    const int32_t w = 8 + static_cast<int32_t>(g.Next() % 32), h = 10 + static_cast<int32_t>(g.Next() % 40);
    const int32_t left = static_cast<int32_t>(g.Next() % 2400), top = static_cast<int32_t>(g.Next() % 3200);
    records.clear();
    for (int32_t row = 0; row < h; ++row) {
      int32_t x = static_cast<int32_t>(g.Next() % 4);
      const int32_t pieces = 1 + static_cast<int32_t>(g.Next() % 3);
      for (int32_t p = 0; p < pieces && x < w; ++p) {
        const int32_t end = std::min(w, x + 1 + static_cast<int32_t>(g.Next() % 10));
        records.push_back(kwRunRecord{{static_cast<int16_t>(top + row), static_cast<int16_t>(left + x), nullptr},
                                      static_cast<int16_t>(left + end)});
        x = end + 2;
      }
    }
    for (size_t k = 0; k + 1 < records.size(); ++k) records[k].next = &records[k + 1];
    auto* blob = new (PoolGlobals().bbPool) kwBlob(
        BBO_BLOB, kwRect(static_cast<int16_t>(top), static_cast<int16_t>(top + h), static_cast<int16_t>(left),
                         static_cast<int16_t>(left + w)));
    if (!blob || blob->SetRunsFromRunList(records.empty() ? nullptr : &records[0]) != kStatusOk) return false;
    gBlobs.push_back(blob);
  }
  return true;
}

bool RunBlobImages(int64_t* items, uint64_t* checksum) {
  kwImageMaker& maker = TheImageMaker();
  uint64_t sum = 0;
  for (kwBlob* blob : gBlobs) {
    kwMakerImage* image = maker.MakeBBOImage(*blob, true);
    if (!image) return false;
    for (int32_t r = 0; r < image->runs.RowCount(); ++r) {
      const int32_t n = image->runs.EdgeCount(r);
      if (n > 0) sum += static_cast<uint64_t>(image->runs.EdgeAt(r, n - 1) - image->runs.EdgeAt(r, 0) + n);
    }
    maker.ReleaseImage(image);
  }
  *items = static_cast<int64_t>(gBlobs.size());
  *checksum = sum;
  return true;
}

const Step kSteps[] = {
    {"CountInRect, 300 dpi letter page", "rectangle", PrepareRaster, RunCountInRect},
    {"run images of 10,000 blobs", "image", PrepareBlobs, RunBlobImages},
};

}  // namespace

int main(int argc, char** argv) {
  InstallAppServices();
  const int32_t runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "usage: recimage [runs >= 1]\n");
    return 2;
  }
  ResetRecognizerState();
  CreatePools();
  PoolGlobals().bboPool = PoolGlobals().bbPool;
  PoolGlobals().ksPool = PoolGlobals().bbPool;
  std::printf("Page-image steps, median of %d runs\n", runs);
  std::printf("%-36s %12s %18s  %s\n", "step", "time ms", "per item", "checksum");
  for (const Step& step : kSteps) {
    if (!step.prepare()) {
      std::fprintf(stderr, "recimage: %s could not be set up\n", step.name);
      return 1;
    }
    std::vector<double> times;
    int64_t items = 0;
    uint64_t checksum = 0;
    for (int32_t r = 0; r < runs; ++r) {
      const double start = Now();
      if (!step.run(&items, &checksum)) {
        std::fprintf(stderr, "recimage: %s failed\n", step.name);
        return 1;
      }
      times.push_back(Now() - start);
    }
    const double t = Median(times);
    const double per = items > 0 ? t / static_cast<double>(items) : 0;
    char perText[48];
    std::snprintf(perText, sizeof perText, "%.0f ns/%s", per * 1e9, step.item);
    std::printf("%-36s %12.2f %18s  %016llx\n", step.name, t * 1e3, perText, static_cast<unsigned long long>(checksum));
  }
  TheImageMaker().Reset();
  ResetRecognizerState();
  return 0;
}
