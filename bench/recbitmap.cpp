// Bitmaps by handle and rectangle sets on page-sized work: row loops over a
// 24-bit 300 dpi letter page (2550 x 3300) held in a mapped temporary file
// and in memory (colour rows written, then read back as colour rows, as
// stored window rows and as the green channel), then UniteRect of 10,000
// and MergeAll of 1,000 seeded rectangles on the page (the median of 21
// merges in each run), with a hash of each result's member list in order
// (the same from build to build while the operations give the same members).
//   build/bin/recbitmap [runs]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/benchsupport.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/app/appservices.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/image/bitmapcache.h"

namespace {

constexpr uint16_t kWidth = 2550;
constexpr uint16_t kHeight = 3300;

uint64_t gFree = 0;
uint64_t FakeFree(const char*) { return gFree; }

struct PageTimes {
  double create = 0, put = 0, getRgb = 0, getStored = 0, getGreen = 0, free = 0;
  bool fileBacked = false;
};

// One page: created, every row written, read back three ways, freed. False on a failure.
bool RunPage(bool inFile, PageTimes* t, uint32_t* checksum) {
  gFree = inFile ? UINT64_MAX : 0;
  std::vector<uint8_t> rgb(size_t{3} * kWidth);
  double start = Now();
  BitmapHandle h = 0;
  if (BCreate(kWidth, kHeight, 24, &h) != kStatusOk) return false;
  t->create = Now() - start;
  kwBitmap* b = BGetBitmap(h);
  t->fileBacked = b && b->IsFileBacked();
  if (BLock(h, false) != kStatusOk) return false;
  start = Now();
  for (int32_t row = 0; row < kHeight; ++row) {
    for (int32_t x = 0; x < kWidth; ++x) {
      rgb[3 * x] = static_cast<uint8_t>(x + row);
      rgb[3 * x + 1] = static_cast<uint8_t>(x ^ row);
      rgb[3 * x + 2] = static_cast<uint8_t>(row);
    }
    if (BPutRow(h, row, rgb.data()) != kStatusOk) return false;
  }
  t->put = Now() - start;
  uint32_t sum = 0;
  start = Now();
  for (int32_t row = 0; row < kHeight; ++row) {
    const uint8_t* r = BGetRow(h, row);
    if (!r) return false;
    sum += r[3 * (row % kWidth)];
  }
  t->getRgb = Now() - start;
  start = Now();
  for (int32_t row = 0; row < kHeight; ++row) {
    const uint8_t* r = BGetWindowRow(h, row);
    if (!r) return false;
    sum += r[1];
  }
  t->getStored = Now() - start;
  start = Now();
  for (int32_t row = 0; row < kHeight; ++row) {
    const uint8_t* r = BGetRowGreen(h, row);
    if (!r) return false;
    sum += r[kWidth - 1];
  }
  t->getGreen = Now() - start;
  BUnlock(h);
  start = Now();
  if (BFree(h) != kStatusOk) return false;
  t->free = Now() - start;
  *checksum += sum;
  return true;
}

// Seeded rectangles of 8 to 71 pixels a side on the page.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

kwRect RandomRect(Lcg& g) {
  int32_t w = 8 + static_cast<int32_t>(g.Next() % 64), hgt = 8 + static_cast<int32_t>(g.Next() % 64);
  int32_t left = static_cast<int32_t>(g.Next() % (kWidth - w)), top = static_cast<int32_t>(g.Next() % (kHeight - hgt));
  return kwRect(static_cast<int16_t>(top), static_cast<int16_t>(top + hgt), static_cast<int16_t>(left),
                static_cast<int16_t>(left + w));
}

struct SetTimes {
  double unite = 0, merge = 0;
  int32_t unitedMembers = 0, mergedMembers = 0;
  uint32_t unitedHash = 0, mergedHash = 0;
};

// FNV-1a over the members' edges in the set's order.
uint32_t MemberHash(const kwRectSet& set) {
  uint32_t h = 2166136261u;
  for (const kwSkipList::Node* n = set.FirstNode(); n != set.EndNode(); n = n->forward[0]) {
    const kwRect& r = *static_cast<const kwRect*>(n->object);
    for (int16_t v : {r.top, r.bottom, r.left, r.right})
      for (int shift : {0, 8}) h = (h ^ ((static_cast<uint16_t>(v) >> shift) & 0xFFu)) * 16777619u;
  }
  return h;
}

bool RunSets(SetTimes* t) {
  PoolGlobals().lastPool = PoolGlobals().utilPool;
  Lcg g{12345};
  {
    kwRectSet united;
    double start = Now();
    for (int32_t i = 0; i < 10000; ++i)
      if (united.UniteRect(RandomRect(g)) != kStatusOk) return false;
    t->unite = Now() - start;
    t->unitedMembers = united.GetCount();
    t->unitedHash = MemberHash(united);
  }
  // The same 1,000 rectangles merged 21 times: one merge is too short to
  // time alone on a shared machine.
  const Lcg from = g;
  std::vector<double> merges;
  for (int32_t k = 0; k < 21; ++k) {
    g = from;
    kwRectSet overlapping;
    for (int32_t i = 0; i < 1000; ++i)
      if (overlapping.AddCopy(RandomRect(g)) != kStatusOk) return false;
    bool changed = false;
    double start = Now();
    if (overlapping.MergeAll(&changed) != kStatusOk) return false;
    merges.push_back(Now() - start);
    t->mergedMembers = overlapping.GetCount();
    t->mergedHash = MemberHash(overlapping);
  }
  t->merge = Median(merges);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  InstallAppServices();
  int32_t runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "usage: recbitmap [runs >= 1]\n");
    return 2;
  }
  ResetRecognizerState();
  CreatePools();
  SetDiskFreeQuery(FakeFree);
  BStartup();
  const double megabytes = static_cast<double>(kWidth) * 3 * kHeight / 1e6;
  std::printf("24-bit 300 dpi letter page %u x %u (%.1f MB of pixels), rows by handle; median of %d runs\n", kWidth,
              kHeight, megabytes, runs);
  uint32_t checksum = 0;
  for (bool inFile : {true, false}) {
    std::vector<double> create, put, rgb, stored, green, freed;
    PageTimes t;
    for (int32_t r = 0; r < runs; ++r) {
      if (!RunPage(inFile, &t, &checksum)) {
        std::fprintf(stderr, "recbitmap: the page failed\n");
        return 1;
      }
      if (t.fileBacked != inFile) {
        std::fprintf(stderr, "recbitmap: the page is not %s-backed\n", inFile ? "file" : "memory");
        return 1;
      }
      create.push_back(t.create);
      put.push_back(t.put);
      rgb.push_back(t.getRgb);
      stored.push_back(t.getStored);
      green.push_back(t.getGreen);
      freed.push_back(t.free);
    }
    std::printf("%-13s create %7.2f ms  BPutRow %7.2f ms  BGetRow %7.2f ms  BGetWindowRow %7.2f ms  "
                "BGetRowGreen %7.2f ms  free %6.2f ms  (BGetRow %.0f MB/s)\n",
                inFile ? "mapped file" : "memory", Median(create) * 1e3, Median(put) * 1e3, Median(rgb) * 1e3,
                Median(stored) * 1e3, Median(green) * 1e3, Median(freed) * 1e3, megabytes / Median(rgb));
  }
  std::vector<double> unite, merge;
  SetTimes s;
  for (int32_t r = 0; r < runs; ++r) {
    if (!RunSets(&s)) {
      std::fprintf(stderr, "recbitmap: out of memory in the rectangle sets\n");
      return 1;
    }
    unite.push_back(s.unite);
    merge.push_back(s.merge);
  }
  std::printf("UniteRect of 10,000 rectangles %8.2f ms (%d members, hash %08x)\n", Median(unite) * 1e3,
              s.unitedMembers, s.unitedHash);
  std::printf("MergeAll of 1,000 rectangles   %8.2f ms (%d members, hash %08x)\n", Median(merge) * 1e3,
              s.mergedMembers, s.mergedHash);
  std::printf("(checksum %u)\n", checksum);
  BFreeAll(0);
  BShutdown();
  ResetRecognizerState();
  return 0;
}
