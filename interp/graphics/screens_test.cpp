#include "interp/graphics/screens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "interp/memory/heaps.h"
#include "interp/stream/stream.h"
#include "tests/psjob.h"

namespace {

using ScreenTest = PostScriptJobTest;

// A round dot in 2.30, as a spot function's value.
int32_t RoundDot(const ScreenRequest*, int32_t a, int32_t b) {
  const double x = 2.0 * a / (1 << 30) - 1, y = 2.0 * b / (1 << 30) - 1;
  return static_cast<int32_t>((1 - (x * x + y * y) / 2) * ((1 << 30) - 1));
}

// Two values only: the left third of the cell and the rest.
int32_t TwoValues(const ScreenRequest*, int32_t a, int32_t) { return a < (1 << 30) / 3 ? -1000 : 5000; }

ScreenRequest SpotRequestOf(float ux, float uy, float vx, float vy, SpotSampler sampler, bool accurate = false) {
  ScreenRequest r{};
  r.flags = kRequestSpot | (accurate ? kRequestAccurate : 0) | (4u << kRequestDeviceShift) | (4u << kRequestIndexShift);
  r.u[0] = ux, r.u[1] = uy, r.v[0] = vx, r.v[1] = vy;
  r.sampler = sampler;
  r.spot = MakeNull();
  return r;
}

Screen* Build(ScreenRequest* r, int32_t limit = 0) {
  int32_t tooBig = 0;
  return BuildScreen(r, 1, 5, limit, 0, &tooBig, nullptr);
}

TEST(LatticeTest, CellsOfBaseVectors) {
  struct Case {
    int32_t ux, uy, vx, vy, w, h, s;
  };
  for (const Case& c : {Case{8, 0, 0, 8, 8, 8, 0}, Case{4, 4, -4, 4, 8, 4, 4}, Case{7, 7, -7, 7, 14, 7, 7},
                        Case{3, 1, -1, 3, 10, 1, 3}, Case{5, 0, 0, 3, 5, 3, 0}}) {
    int32_t w, h, s;
    LatticeCell(c.ux, c.vx, c.uy, c.vy, &w, &h, &s);
    EXPECT_EQ(w, c.w) << c.ux << " " << c.uy << " " << c.vx << " " << c.vy;
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(s, c.s);
  }
  // Brute force: (W, 0) and (S, H) generate the lattice of u and v.
  for (int32_t ux = -9; ux <= 9; ux += 2) {
    for (int32_t uy = -6; uy <= 7; uy += 3) {
      for (int32_t vx = -8; vx <= 8; vx += 3) {
        for (int32_t vy = -7; vy <= 9; vy += 4) {
          const int64_t det = int64_t(ux) * vy - int64_t(uy) * vx;
          if (det == 0) continue;
          int32_t w, h, s;
          LatticeCell(ux, vx, uy, vy, &w, &h, &s);
          ASSERT_EQ(int64_t(w) * h, std::llabs(det));
          ASSERT_TRUE(s >= 0 && s < w);
          // u and v reduce to the origin by the rectangle's rule, and so do (W, 0) and (S, H) by u, v.
          for (const auto& p : {std::pair<int64_t, int64_t>{ux, uy}, {vx, vy}}) {
            ASSERT_EQ(p.second % h, 0);
            const int64_t band = p.second / h;
            ASSERT_EQ(((p.first - band * s) % w + w) % w, 0) << ux << " " << uy << " " << vx << " " << vy;
          }
          // (S, H) = a u + b v with integers a, b.
          const int64_t a = int64_t(s) * vy - int64_t(h) * vx, b = -int64_t(s) * uy + int64_t(h) * ux;
          ASSERT_EQ(a % det, 0);
          ASSERT_EQ(b % det, 0);
        }
      }
    }
  }
}

TEST(LatticeTest, MulModMatchesWideArithmetic) {
  const int64_t values[] = {0, 1, -1, 46340, 46341, -46341, 2147483647, -2147483647, 123456789, -987654321};
  for (int64_t a : values) {
    for (int64_t b : values) {
      for (int64_t m : {int64_t(1), int64_t(7), int64_t(65536), int64_t(2147483647)}) {
        __int128 want = (static_cast<__int128>(a) * b) % m;
        if (want < 0) want += m;
        EXPECT_EQ(LatticeMulMod(a, b, m), static_cast<int64_t>(want)) << a << " " << b << " " << m;
      }
    }
  }
}

TEST_F(ScreenTest, ChecksumIsBothCRCs) {
  const char* text = "123456789";
  // CRC-16/BUYPASS check 0xFEE8, CRC-16/XMODEM check 0x31C3.
  EXPECT_EQ(ScreenChecksum(reinterpret_cast<const uint8_t*>(text), 9), 0xFEE831C3u);
}

// Where a pixel's threshold lies: its stored row and its column within one
// copy of the W pixels that the stored row repeats.
std::pair<int64_t, int64_t> TilePlace(const ScreenCell* cell, int32_t x, int32_t y) {
  int32_t sx, sy;
  CellStoredPosition(cell, x, y, &sx, &sy);
  return {sy, sx % cell->width};
}

// Every tile pixel has one threshold, and (x, y) finds the same one as
// (x, y) moved by u or by v.
void CheckTiling(const ScreenCell* cell) {
  const int32_t* b = cell->spec.base;
  for (int32_t y = -2 * cell->height; y < 3 * cell->height; ++y) {
    for (int32_t x = -2 * cell->width; x < 3 * cell->width; x += 1) {
      const uint8_t* runEnd = nullptr;
      const uint8_t* a = CellAddress(cell, x, y, &runEnd);
      ASSERT_NE(*a, 0);
      ASSERT_LT(a, runEnd);
      const auto place = TilePlace(cell, x, y);
      ASSERT_EQ(place, TilePlace(cell, x + b[0], y + b[1])) << x << " " << y;
      ASSERT_EQ(place, TilePlace(cell, x - b[2], y - b[3])) << x << " " << y;
      ASSERT_EQ(*a, *CellAddress(cell, x + b[0] - 3 * b[2], y + b[1] - 3 * b[3], nullptr));
    }
  }
  // The stored bytes: each stored row W periodic along SW.
  for (int32_t y = 0; y < cell->height; ++y) {
    for (int32_t x = 0; x < cell->storedWidth; ++x)
      ASSERT_EQ(*CellAddress(cell, x, y, nullptr), *CellAddress(cell, x % cell->width, y, nullptr)) << x << " " << y;
  }
  // The W x H rectangle holds one pixel of each class: distinct places.
  std::set<std::pair<int64_t, int64_t>> places;
  for (int32_t y = 0; y < cell->height; ++y)
    for (int32_t x = 0; x < cell->width; ++x) places.insert(TilePlace(cell, x + 5 * b[0], y + 5 * b[1]));
  ASSERT_EQ(static_cast<int64_t>(places.size()), int64_t(cell->width) * cell->height);
}

TEST_F(ScreenTest, SpotCellsTileTheDevice) {
  struct Case {
    float ux, uy, vx, vy;
    bool accurate;
  };
  for (const Case& c : {Case{8, 0, 0, 8, false}, Case{4, 4, -4, 4, false}, Case{7.07f, 7.07f, -7.07f, 7.07f, false},
                        Case{9.66f, 2.59f, -2.59f, 9.66f, false}, Case{9.66f, 2.59f, -2.59f, 9.66f, true},
                        Case{13.3f, 5.1f, -5.1f, 13.3f, true}, Case{5.3f, -1.2f, 1.2f, 5.3f, true}}) {
    ScreenRequest r = SpotRequestOf(c.ux, c.uy, c.vx, c.vy, RoundDot, c.accurate);
    Screen* s = Build(&r, 20000);
    ASSERT_NE(s, nullptr) << c.ux << " " << c.uy << " " << c.accurate;
    const ScreenCell* cell = s->cells[4];
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(s->cells[i], cell);  // one cell fills every component
    CheckTiling(cell);
    // A spot cell without a supercell holds the whole ramp once: the j-th of n
    // pixels by value gets (255 j + n/2) / n.
    const int32_t* q = cell->spec.super;
    // Accurate screens find a supercell of several cells.
    if (c.accurate) {
      EXPECT_GT(llabs(int64_t(q[0]) * q[3] - int64_t(q[1]) * q[2]), 1) << c.ux << " " << c.uy;
    }
    if (q[0] == 1 && q[1] == 0 && q[2] == 0 && q[3] == 1) {
      const int32_t n = cell->width * cell->height;
      std::multiset<int32_t> got, want;
      for (int32_t y = 0; y < cell->height; ++y)
        for (int32_t x = 0; x < cell->width; ++x) got.insert(*CellAddress(cell, x, y, nullptr));
      for (int32_t j = 1; j <= n; ++j) want.insert(std::max(1, std::min(255, (255 * j + n / 2) / n)));
      EXPECT_EQ(got, want) << c.ux << " " << c.uy;
    } else {
      // With a supercell each sub-cell has its own ramp: 255 appears once per sub-cell.
      const int64_t d = std::llabs(int64_t(q[0]) * q[3] - int64_t(q[1]) * q[2]);
      int64_t full = 0;
      for (int32_t y = 0; y < cell->height; ++y)
        for (int32_t x = 0; x < cell->width; ++x) full += *CellAddress(cell, x, y, nullptr) == 255;
      EXPECT_EQ(full, d) << c.ux << " " << c.uy;
      // The sub-cell vector the builder left in the request is nearer the one asked for than the rounded one.
      EXPECT_LE(std::hypot(r.u[0] - c.ux, r.u[1] - c.uy), std::hypot(std::round(c.ux) - c.ux, std::round(c.uy) - c.uy) + 1e-6);
    }
    if (c.ux == 4 && c.uy == 4) {
      EXPECT_EQ(cell->width, 8);
      EXPECT_EQ(cell->height, 4);
      EXPECT_EQ(cell->shift, 4);
    }
    if (c.ux == 8 && c.uy == 0) {
      EXPECT_EQ(cell->width, 8);
      EXPECT_EQ(cell->height, 8);
      EXPECT_EQ(cell->shift, 0);
    }
    ReleaseScreen(s);
  }
  EXPECT_EQ(CurScreenStorage(), 0);
}

// Accurate screens: the convergents P / Q of the cell vector's continued
// fraction, then the intermediate fractions below the last partial quotient
// when one of them fits and lies nearer. The expected supercells were worked
// out apart from this code, with the convergents' own answer beside them.
TEST_F(ScreenTest, AccurateScreensRefineTheSupercell) {
  struct Case {
    float ux, uy;
    int32_t convergent[4];  // P and Q of the last convergent that fits
    int32_t refined[4];     // P and Q chosen
  };
  const Case cases[] = {
      {14.391227722167969f, 0.5025527477264404f, {14, 15, 1, 1}, {44, -27, 3, -2}},
      {13.842167854309082f, 3.9691779613494873f, {14, 4, 1, 0}, {-59, -2, -4, 1}},
      {12.076855659484863f, 7.842802047729492f, {12, 8, 1, 0}, {1, 52, 2, 3}},
      {7.7274065017700195f, 2.070552349090576f, {-21, -14, -3, -1}, {29, 16, 4, 1}},
      // No intermediate fraction does better: the convergent stays.
      {8.626385688781738f, 4.781683444976807f, {-22, -1, -2, 1}, {-22, -1, -2, 1}},
  };
  auto error = [](const Case& c, const int32_t* pq) {
    const double n = double(pq[2]) * pq[2] + double(pq[3]) * pq[3];
    const double re = (double(pq[0]) * pq[2] + double(pq[1]) * pq[3]) / n;
    const double im = (double(pq[1]) * pq[2] - double(pq[0]) * pq[3]) / n;
    return std::hypot(c.ux - re, c.uy - im);
  };
  for (const Case& c : cases) {
    ScreenRequest r = SpotRequestOf(c.ux, c.uy, -c.uy, c.ux, RoundDot, true);
    Screen* s = Build(&r, 4000);
    ASSERT_NE(s, nullptr) << c.ux;
    const ScreenCell* cell = s->cells[4];
    const int32_t* b = cell->spec.base;
    const int32_t* q = cell->spec.super;
    EXPECT_EQ(b[0], c.refined[0]) << c.ux;
    EXPECT_EQ(b[1], c.refined[1]) << c.ux;
    EXPECT_EQ(q[0], c.refined[2]) << c.ux;
    EXPECT_EQ(q[1], c.refined[3]) << c.ux;
    EXPECT_LE(error(c, c.refined), error(c, c.convergent));
    // The sub-cell vector handed back is P / Q.
    const double n = double(c.refined[2]) * c.refined[2] + double(c.refined[3]) * c.refined[3];
    EXPECT_NEAR(r.u[0], (double(c.refined[0]) * c.refined[2] + double(c.refined[1]) * c.refined[3]) / n, 1e-5);
    // The bigger tile still tiles the device, with one full ramp per sub-cell.
    CheckTiling(cell);
    const int64_t d = std::llabs(int64_t(q[0]) * q[3] - int64_t(q[1]) * q[2]);
    int64_t full = 0;
    for (int32_t y = 0; y < cell->height; ++y)
      for (int32_t x = 0; x < cell->width; ++x) full += *CellAddress(cell, x, y, nullptr) == 255;
    EXPECT_EQ(full, d) << c.ux;
    ReleaseScreen(s);
  }
}

// The stored layout, walked as a renderer reads it: along a device row from
// any pixel, each run gives the thresholds of the pixels in turn, its extra
// bytes repeat the pixels that follow, and a shifted cell's continuation pair
// leads to the next segment. The stored H x SW pixels lie in distinct bytes
// within the storage the cell is counted for.
TEST_F(ScreenTest, CellLayoutsInOneAndTwoBlocks) {
  struct Case {
    float ux, uy, vx, vy;
    int32_t limit;
    int32_t w, h, s, sw;  // 0 where the cell decides
  };
  const Case cases[] = {
      {8, 0, 0, 8, 0, 8, 8, 0, 0},           // unshifted: one block
      {4, 4, -4, 4, 0, 8, 4, 4, 0},          // SW >= 2S
      {3, 1, -1, 3, 0, 10, 1, 3, 0},         // SW >= 2S, one row
      {4, 4, -4, 4, 550, 8, 4, 4, 8},        // SW = 2S: an empty middle
      {2, 5, -5, 2, 0, 29, 1, 12, 0},        // S below W / 2
      {5, 2, -2, 5, 0, 29, 1, 17, 0},        // SW >= 2S, S above W / 2
      {5, 2, -2, 5, 160, 29, 1, 17, 29},     // SW < 2S
      {9.66f, 2.59f, -2.59f, 9.66f, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ScreenRequest r = SpotRequestOf(c.ux, c.uy, c.vx, c.vy, RoundDot);
    Screen* screen = Build(&r, c.limit);
    ASSERT_NE(screen, nullptr) << c.ux << " " << c.uy << " " << c.limit;
    const ScreenCell* cell = screen->cells[4];
    const int32_t w = cell->width, h = cell->height, s = cell->shift, sw = cell->storedWidth;
    if (c.w) {
      EXPECT_EQ(w, c.w) << c.ux;
      EXPECT_EQ(h, c.h) << c.ux;
      EXPECT_EQ(s, c.s) << c.ux;
    }
    if (c.sw) EXPECT_EQ(sw, c.sw) << c.ux;
    // The storage formula: one block, or two.
    const int64_t size = s == 0       ? int64_t(h) * (sw + 31)
                         : sw < 2 * s ? int64_t(h) * (2 * s - sw + 42) + 2 * int64_t(h) * (sw - s + 42)
                                      : 2 * int64_t(h) * (s + 42) + int64_t(h) * (sw - 2 * s + 42);
    EXPECT_EQ(int64_t(cell->storage), size) << c.ux;
    std::set<const uint8_t*> bytes;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < sw; ++x) {
        const uint8_t* a = CellAddress(cell, x, y, nullptr);
        ASSERT_GE(a, cell->data);
        ASSERT_LT(a, cell->data + size);
        bytes.insert(a);
      }
    EXPECT_EQ(int64_t(bytes.size()), int64_t(h) * sw) << c.ux;
    // Walk device rows across several tiles.
    for (int32_t y = -h; y < 2 * h; ++y) {
      for (int32_t x0 : {-7, 0, 1, s, sw - 1}) {
        const uint8_t* end = nullptr;
        const uint8_t* p = CellAddress(cell, x0, y, &end);
        const int32_t repeat = s ? 34 : 31;
        for (int32_t x = x0; x < x0 + 3 * sw + 5; ++x) {
          if (p == end - repeat) {
            // The extra bytes repeat what follows, then on to the next segment.
            for (int32_t i = 0; i < repeat; ++i) ASSERT_EQ(p[i], *CellAddress(cell, x + i, y, nullptr)) << x << " " << i;
            if (s == 0) {
              p -= sw;
            } else {
              int32_t words[2];
              std::memcpy(words, end, sizeof words);
              ASSERT_LE(int64_t(words[1]) + 42, size);
              p = cell->data + words[0];
              end = cell->data + words[1] + repeat;
            }
          }
          ASSERT_EQ(p, CellAddress(cell, x, y, nullptr)) << c.ux << " " << x << " " << y;
          ++p;
        }
      }
    }
    CheckTiling(cell);
    ReleaseScreen(screen);
  }
}

TEST_F(ScreenTest, TwoValuesSplitAtTheLowerShare) {
  ScreenRequest r = SpotRequestOf(9, 0, 0, 9, TwoValues);
  Screen* s = Build(&r);
  ASSERT_NE(s, nullptr);
  const ScreenCell* cell = s->cells[4];
  // Brute force: which pixels sampled the lower value.
  int32_t lower = 0;
  const int32_t n = 81;
  std::vector<std::pair<int32_t, int32_t>> groups;
  for (int32_t y = 0; y < 9; ++y) {
    for (int32_t x = 0; x < 9; ++x) {
      const bool low = (2 * x + 1) * (1 << 30) / 18 < (1 << 30) / 3;
      lower += low;
      groups.push_back({low, *CellAddress(cell, x, y, nullptr)});
    }
  }
  const int32_t t = static_cast<int32_t>(std::floor(double(lower) / n * 255 + 0.5));
  for (const auto& [low, threshold] : groups) {
    if (low) {
      EXPECT_LE(threshold, t);
    } else {
      EXPECT_GT(threshold, t);
    }
  }
  ReleaseScreen(s);
}

TEST_F(ScreenTest, ThresholdCellsKeepTheirBytes) {
  struct Case {
    int32_t w, h;
    bool type10;
  };
  for (const Case& c : {Case{3, 2, false}, Case{5, 1, false}, Case{2, 3, true}, Case{3, 1, true}, Case{4, 4, true}}) {
    const int32_t n = c.type10 ? c.w * c.w + c.h * c.h : c.w * c.h;
    std::vector<uint8_t> bytes(n);
    for (int32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37);  // byte 0 is 0
    ScreenRequest r{};
    r.flags = (c.type10 ? kRequestType10 : 0) | (4u << kRequestDeviceShift) | (4u << kRequestIndexShift);
    r.width = c.w;
    r.height = c.h;
    r.thresholds = bytes.data();
    r.spot = MakeNull();
    Screen* s = Build(&r);
    ASSERT_NE(s, nullptr);
    const ScreenCell* cell = s->cells[4];
    if (c.type10) {
      EXPECT_EQ(int64_t(cell->width) * cell->height, n);
      const int32_t* b = cell->spec.base;
      EXPECT_EQ(b[0], c.h);
      EXPECT_EQ(b[1], c.w);
    }
    CheckTiling(cell);
    uint32_t length = 0;
    uint8_t* copy = CopyCellThresholds(cell, &length);
    ASSERT_EQ(length, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(copy[i], bytes[i] == 0 ? 1 : bytes[i]) << i;
    DefaultFree(copy);
    // The stream reports the length and reads the bytes round.
    StreamRecord* st = OpenCellThresholds(cell);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->procs->BytesAvailable(st), n);
    std::vector<uint8_t> twice(2 * n);
    EXPECT_EQ(StreamReadBlock(twice.data(), 1, 2 * n, st), 2 * n);
    EXPECT_EQ(twice[n], twice[0]);
    st->procs->Close(st);
    ReleaseScreen(s);
  }
}

TEST_F(ScreenTest, StorageIsAccountedAndShared) {
  ScreenRequest a = SpotRequestOf(16, 0, 0, 16, RoundDot);
  Screen* first = Build(&a);
  ASSERT_NE(first, nullptr);
  const int32_t one = CurScreenStorage();
  EXPECT_GT(one, 0);
  ScreenRequest b = SpotRequestOf(16, 0, 0, 16, RoundDot);
  Screen* second = Build(&b);
  ASSERT_NE(second, nullptr);
  // Equal thresholds: the second screen uses the first one's cell.
  EXPECT_EQ(second->cells[4], first->cells[4]);
  EXPECT_EQ(CurScreenStorage(), one);
  ReleaseScreen(first);
  EXPECT_EQ(CurScreenStorage(), one);
  ReleaseScreen(second);
  EXPECT_EQ(CurScreenStorage(), 0);
  // A cell larger than the item limit does not quantize: too big.
  ScreenRequest big = SpotRequestOf(300, 0, 0, 300, RoundDot);
  int32_t tooBig = 0;
  EXPECT_EQ(BuildScreen(&big, 1, 5, 1000, 0, &tooBig, nullptr), nullptr);
  EXPECT_EQ(tooBig, 1);
  EXPECT_EQ(CurScreenStorage(), 0);
}

}  // namespace
