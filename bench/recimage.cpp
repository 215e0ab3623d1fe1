// The page-image steps of the recognizer, one row each in one table: the
// page raster's CountInRect over a 300 dpi letter page (every cell row,
// every cell column and 1,000,000 seeded rectangles of the 318 x 412 cell
// raster), and the image maker's run images of 10,000 seeded blobs (made
// and given back one after the other, the spare rebuilt each time), and the
// binarizing of seeded 300 dpi letter pages of text lines: an 8-bit grey
// page by fixed threshold, row-adaptive threshold and the tile analysis, a
// 24-bit colour page by fixed and row-adaptive threshold and cluster by
// cluster (one two-coloured cluster over the whole page). Each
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
#include "recognizer/image/binarizer.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/colorgeometry.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/image/pagebinarize.h"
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

// The letter pages to binarize: paper with a little seeded noise and lines
// of text-like strokes (vertical stems and horizontal bars), at 8 bits
// (grey palette) and at 24 bits (blue ink on cream).
constexpr int32_t kPageWidth = 2550;
constexpr int32_t kPageHeight = 3300;
BitmapHandle gGreyPage = 0;
BitmapHandle gColourPage = 0;
kwPageRaster* gColourRaster = nullptr;

// Whether the page pixel is ink.
std::vector<uint8_t> InkMap() {
  std::vector<uint8_t> ink(static_cast<size_t>(kPageWidth) * kPageHeight, 0);
  Lcg g{146};
  for (int32_t top = 300; top + 40 < kPageHeight - 300; top += 50)
    for (int32_t x = 300; x < kPageWidth - 300;) {
      const int32_t w = 12 + static_cast<int32_t>(g.Next() % 20), h = 24 + static_cast<int32_t>(g.Next() % 10);
      const int32_t stroke = 3 + static_cast<int32_t>(g.Next() % 2);
      for (int32_t y = top; y < top + h; ++y)
        for (int32_t i = 0; i < w && x + i < kPageWidth; ++i) {
          const bool stem = i < stroke || i >= w - stroke;
          const bool bar = y < top + stroke || (y >= top + h / 2 && y < top + h / 2 + stroke);
          if (stem || (bar && g.Next() % 4 != 0)) ink[static_cast<size_t>(y) * kPageWidth + x + i] = 1;
        }
      x += w + 4 + static_cast<int32_t>(g.Next() % 3) * (g.Next() % 5 == 0 ? 12 : 1);
    }
  return ink;
}

bool MakePage(int32_t depth, const std::vector<uint8_t>& ink, BitmapHandle* out) {
  if (BCreate(kPageWidth, kPageHeight, static_cast<uint8_t>(depth), out) != kStatusOk) return false;
  BSetXRes(*out, 300);
  BSetYRes(*out, 300);
  if (depth == 8) {
    BitmapPalette grey;
    grey.count = 256;
    for (int32_t i = 0; i < 256; ++i) grey.rgb[i][0] = grey.rgb[i][1] = grey.rgb[i][2] = static_cast<uint8_t>(i);
    if (BSetPalette(*out, grey) != kStatusOk) return false;
  }
  if (BLock(*out, false) != kStatusOk) return false;
  Lcg g{147};
  std::vector<uint8_t> row(static_cast<size_t>(kPageWidth) * 3);
  const uint8_t paper[3] = {235, 225, 200}, blue[3] = {30, 40, 120};
  Status st = kStatusOk;
  for (int32_t y = 0; y < kPageHeight && st == kStatusOk; ++y) {
    for (int32_t x = 0; x < kPageWidth; ++x) {
      const bool black = ink[static_cast<size_t>(y) * kPageWidth + x] != 0;
      const int32_t noise = static_cast<int32_t>(g.Next() % 17) - 8;
      if (depth == 8)
        row[x] = static_cast<uint8_t>((black ? 40 : 215) + noise);
      else
        for (int32_t c = 0; c < 3; ++c) row[3 * x + c] = static_cast<uint8_t>((black ? blue[c] : paper[c]) + noise);
    }
    st = BPutMaskedRow(*out, y, row.data());
  }
  BUnlock(*out);
  return st == kStatusOk;
}

bool PreparePages() {
  if (BStartup() != kStatusOk) return false;
  const std::vector<uint8_t> ink = InkMap();
  if (!MakePage(8, ink, &gGreyPage) || !MakePage(24, ink, &gColourPage)) return false;
  // The cluster binarizer's raster and its one cluster over every cell.
  gColourRaster = new (PoolGlobals().utilPool) kwPageRaster();
  if (!gColourRaster || gColourRaster->SetupColor(kPageHeight, kPageWidth, 300, 300, false) != kStatusOk) return false;
  auto* cluster = new (PoolGlobals().utilPool) ColorCluster();
  if (!cluster) return false;
  cluster->first.Set(235, 225, 200);
  cluster->second.Set(30, 40, 120);
  cluster->middle.Set(133, 133, 160);
  cluster->mixWeight = 0.5;
  cluster->area = new (PoolGlobals().utilPool) kwRectSet();
  if (!cluster->area || cluster->area->AddNew(0, gColourRaster->cellRows, 0, gColourRaster->cellColumns) != kStatusOk)
    return false;
  PushColorCluster(&TheColorAnalysis().twoColourClusters, cluster);
  return true;
}

// The black pixels of a one-bit page, which is then freed.
bool CountAndFree(BitmapHandle page, uint64_t* black) {
  kwBitmapInfo info;
  if (BLock(page, false) != kStatusOk || BGetInfo(page, &info) != kStatusOk) return false;
  kwRect whole = info.rect;
  bool good = BSetWindow(page, &whole, false, true) == kStatusOk;
  const int32_t width = whole.right - whole.left;
  uint64_t sum = 0;
  for (int32_t y = whole.top; y < whole.bottom && good; ++y) {
    const uint8_t* row = BGetWindowRow(page, y);
    if (!row) {
      good = false;
      break;
    }
    for (int32_t b = 0; b < width / 8; ++b) sum += static_cast<uint64_t>(__builtin_popcount(row[b]));
    if (width % 8) sum += static_cast<uint64_t>(__builtin_popcount(row[width / 8] & (0xFF00 >> (width % 8))));
  }
  BUnlock(page);
  BFree(page);
  *black = sum;
  return good;
}

bool Binarize(BitmapHandle page, bool tiles, int32_t threshold, int64_t* items, uint64_t* checksum) {
  BitmapHandle out = -1;
  const Status st = BinarizePageImage(page, &out, tiles, threshold);
  if (st != kStatusOk) {
    if (out > 0) BFree(out);
    return false;
  }
  *items = 1;
  return CountAndFree(out, checksum);
}

bool RunGreyFixed(int64_t* items, uint64_t* checksum) { return Binarize(gGreyPage, false, 128, items, checksum); }
bool RunGreyAdaptive(int64_t* items, uint64_t* checksum) { return Binarize(gGreyPage, false, 0, items, checksum); }
bool RunGreyTiles(int64_t* items, uint64_t* checksum) { return Binarize(gGreyPage, true, 0, items, checksum); }
bool RunColourFixed(int64_t* items, uint64_t* checksum) { return Binarize(gColourPage, false, 128, items, checksum); }
bool RunColourAdaptive(int64_t* items, uint64_t* checksum) { return Binarize(gColourPage, false, 0, items, checksum); }

bool RunColourClusters(int64_t* items, uint64_t* checksum) {
  kwBinarizer binarizer(gColourPage, gColourRaster);
  BitmapHandle out = -1;
  const Status st = binarizer.BinarizeByClusters(&out);
  if (st != kStatusOk) {
    if (out > 0) BFree(out);
    return false;
  }
  *items = 1;
  return CountAndFree(out, checksum);
}

bool Ready() { return gGreyPage > 0; }

const Step kSteps[] = {
    {"CountInRect, 300 dpi letter page", "rectangle", PrepareRaster, RunCountInRect},
    {"run images of 10,000 blobs", "image", PrepareBlobs, RunBlobImages},
    {"binarize 8-bit page, threshold 128", "page", PreparePages, RunGreyFixed},
    {"binarize 8-bit page, adaptive", "page", Ready, RunGreyAdaptive},
    {"binarize 8-bit page, tile analysis", "page", Ready, RunGreyTiles},
    {"binarize 24-bit page, threshold 128", "page", Ready, RunColourFixed},
    {"binarize 24-bit page, adaptive", "page", Ready, RunColourAdaptive},
    {"binarize 24-bit page, by clusters", "page", Ready, RunColourClusters},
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
  std::printf("%-38s %12s %18s  %s\n", "step", "time ms", "per item", "checksum");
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
    if (per >= 1e-3)
      std::snprintf(perText, sizeof perText, "%.2f ms/%s", per * 1e3, step.item);
    else
      std::snprintf(perText, sizeof perText, "%.0f ns/%s", per * 1e9, step.item);
    std::printf("%-38s %12.2f %18s  %016llx\n", step.name, t * 1e3, perText, static_cast<unsigned long long>(checksum));
  }
  TheImageMaker().Reset();
  FreeColorClusterList(&TheColorAnalysis().twoColourClusters);
  BFreeAll(0);
  BShutdown();
  ResetRecognizerState();
  return 0;
}
