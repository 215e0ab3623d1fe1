// The codec's exact output: encoded bytes and decoded samples of a set of
// pictures and parameter choices, against digests recorded from a build
// known to be right. Any change of a single byte fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/dct_decode.h"
#include "codecs/dct_encode.h"

namespace codecs {
namespace {

// 64-bit FNV-1a.
uint64_t Digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  // The product wraps modulo 2^64, and each step starts from the last result, so the digest
  // depends on the order of the bytes as well as their values.
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Photograph-like, integer arithmetic only: value noise over a few scales,
// grain, a hard-edged band and saturated spots, different per component.
std::vector<uint8_t> MakePicture(int32_t w, int32_t h, int32_t comps, uint32_t seed) {
  // Hashes a lattice point, the salt and the seed to a value in 0..255. The mixing is done in
  // unsigned arithmetic, where overflow wraps by definition, so the same picture comes out on
  // every platform.
  auto lattice = [&](int32_t x, int32_t y, int32_t salt) {
    uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 (static_cast<uint32_t>(salt) + seed) * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return static_cast<int32_t>(v & 255);
  };
  // Blends the four lattice values around (x, y) linearly in both directions. With x = 7 and scale
  // 5, ix is 1 and fx is 2, so a weighs 3 and b weighs 2. The weights add up to scale * scale,
  // which the division takes out again; at scale 97 the sum is at most 255 * 9409 = 2399295, well
  // within 32 bits.
  auto smooth = [&](int32_t x, int32_t y, int32_t scale, int32_t salt) {
    int32_t ix = x / scale, iy = y / scale, fx = x % scale, fy = y % scale;
    int32_t a = lattice(ix, iy, salt), b = lattice(ix + 1, iy, salt);
    int32_t c = lattice(ix, iy + 1, salt), d = lattice(ix + 1, iy + 1, salt);
    int32_t top = a * (scale - fx) + b * fx, bottom = c * (scale - fx) + d * fx;
    return (top * (scale - fy) + bottom * fy) / (scale * scale);
  };
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * comps);
  uint32_t state = seed * 2654435761u + 1;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t c = 0; c < comps; ++c) {
        // The generator advances once per sample, so the nesting order of the three loops is part
        // of the picture: reordering them changes the digests.
        state = state * 1664525u + 1013904223u;
        // The weights 4, 2 and 1 add up to 7, so the mean stays in 0..255. The salts c, c + 8 and
        // c + 16 keep scales and components on separate lattices.
        int32_t v = (4 * smooth(x, y, 97, c) + 2 * smooth(x, y, 23, c + 8) + smooth(x, y, 5, c + 16)) / 7;
        // Doubles the contrast around 128, then adds grain of -8..7 from the state's top four
        // bits. A mean of 200 becomes 272 before grain, which is why the store below clamps.
        v = (v - 128) * 2 + 128 + static_cast<int32_t>(state >> 28) - 8;
        // Tiles of 13 by 17 pixels on diagonals go to a limit value. Component 0 is hit where the
        // tile indices add up to 0 or 19, component 1 where they add up to 18, so the components
        // saturate in different places.
        if ((x / 13 + y / 17 + c) % 19 == 0) v = (c & 1) ? 0 : 255;
        p[(static_cast<size_t>(y) * w + x) * comps + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return p;
}

// Checks with EXPECT because gtest's ASSERT macros need a function returning void. A failure is
// therefore recorded and the bytes made so far are still returned.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& picture, const DCTEncodeParams& p) {
  VectorSink out;
  DCTEncoder e(&out, p);
  EXPECT_TRUE(e.started()) << e.error().text();
  for (int32_t y = 0; y < p.rows && e.line(); ++y) {
    // Picture rows are packed without padding, so this offset is right only while lineLength()
    // equals columns times colors.
    memcpy(e.line(), &picture[static_cast<size_t>(y) * e.lineLength()], static_cast<size_t>(e.lineLength()));
    EXPECT_TRUE(e.EncodeLine()) << e.error().text();
  }
  EXPECT_TRUE(e.Finish()) << e.error().text();
  return out.bytes;
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& jpeg, int32_t colorTransform) {
  std::vector<uint8_t> samples;
  MemorySource src(jpeg, 0);
  DCTCommonParams params;
  // The decoder uses this value only when the data carry no Adobe APP14 segment; otherwise the
  // segment's transform wins.
  params.colorTransform = colorTransform;
  DCTDecoder d(&src, params);
  const uint8_t* line;
  int32_t n;
  while ((n = d.ReadLine(&line)) > 0) samples.insert(samples.end(), line, line + n);
  // ReadLine answers 0 at the end of the data and -1 on failure, so this tells a complete decode
  // from one that stopped early.
  EXPECT_EQ(n, 0) << d.error().text();
  return samples;
}

struct Case {
  const char* name;
  int32_t width, height, colors;
  double qFactor;
  int32_t h[4], v[4];
  int32_t dctFlags;        // nonzero: averaged chroma
  int32_t colorTransform;  // for both filters
  int32_t restartInterval;
  // Digests of the JPEG bytes and of the samples decoded from them.
  uint64_t encoded, decoded;
};

TEST(DCTBytes, EncodedBytesAndDecodedSamplesAreUnchanged) {
  constexpr int32_t kUnset = kColorTransformUnset;
  const Case cases[] = {
      {"photo 3000x2000 2x2", 3000, 2000, 3, 1.0, {2, 1, 1, 1}, {2, 1, 1, 1}, 0, kUnset, 0,
       0x925d67b2b268f14full, 0xd7159e52b147f096ull},
      {"photo 3000x2000 1x1", 3000, 2000, 3, 1.0, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, kUnset, 0,
       0x73487df9d6396a99ull, 0x3a47eb130ae51822ull},
      {"grey odd size", 37, 23, 1, 1.0, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, kUnset, 0,
       0xa8cc63e82d9bd508ull, 0x083c6afb523a5bfcull},
      {"grey fine quantisers", 64, 40, 1, 0.05, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, kUnset, 0,
       0x6d11fefd49f8bf3aull, 0x16177aded6336242ull},
      {"grey coarse quantisers", 64, 40, 1, 12.0, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, kUnset, 0,
       0x37a0345880fe7b0dull, 0xcfb2d6ac93a482d2ull},
      {"ycc 2x1 blended", 101, 37, 3, 1.0, {2, 1, 1, 1}, {1, 1, 1, 1}, 1, kUnset, 0,
       0x6a976ee0c7cbafcbull, 0x35a5e39a4a72ca4full},
      {"ycc 1x2", 50, 61, 3, 0.5, {1, 1, 1, 1}, {2, 1, 1, 1}, 0, kUnset, 0,
       0x75bddfdd9ad7a7a0ull, 0x48f47f011eaeca31ull},
      {"ycc 2x2 blended", 77, 45, 3, 2.0, {2, 1, 1, 1}, {2, 1, 1, 1}, 1, kUnset, 0,
       0x9d93ebac6ed5a3bfull, 0x0a9eaa5cd9137462ull},
      {"ycc 4x1", 70, 20, 3, 1.0, {4, 1, 1, 1}, {1, 1, 1, 1}, 0, kUnset, 0,
       0xa48de5263d9e3760ull, 0xed34e1e3ba1da318ull},
      {"ycc 3x1 and 1x3", 45, 37, 3, 1.0, {3, 1, 1, 1}, {1, 1, 3, 1}, 0, kUnset, 0,
       0xeb5024e7b21e2bc7ull, 0x99a2ba1ec4e1c134ull},
      {"ycc 4x1 and 3x1 blended", 70, 40, 3, 1.0, {4, 3, 1, 1}, {1, 1, 1, 1}, 1, kUnset, 0,
       0xb36f3afdee5f36c6ull, 0xadeebd7831aa83f8ull},
      {"rgb untransformed", 50, 31, 3, 1.0, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, 0, 0,
       0x18454fa3c07e4ff7ull, 0x5b0aa25aa932e349ull},
      {"ycck 2x2", 61, 45, 4, 1.0, {2, 1, 1, 2}, {2, 1, 1, 2}, 0, 1, 0,
       0x83ec1a1056663df9ull, 0xf989b6ae8ec003adull},
      {"cmyk untransformed", 33, 17, 4, 1.0, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, kUnset, 0,
       0x98b9bd9b0ebb192aull, 0x4d5402872a6c1e59ull},
      {"restarts every 3 MCUs", 61, 45, 3, 1.0, {2, 1, 1, 1}, {2, 1, 1, 1}, 0, kUnset, 3,
       0xcfb34f0adfb6a375ull, 0xe7577484674ac624ull},
      {"one pixel", 1, 1, 3, 1.0, {2, 1, 1, 1}, {2, 1, 1, 1}, 0, kUnset, 0,
       0xcac9f6a8bd000f4full, 0x7624ec4f1ddb340aull},
      {"ycc full size fine quantisers", 83, 21, 3, 0.02, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, kUnset, 0,
       0x3a00ac1e01f905f7ull, 0x1983717591d8f454ull},
      {"ycck full size", 45, 29, 4, 1.0, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, 1, 0,
       0xde066359614c58f7ull, 0x8c7c6bb80322bf7cull},
  };
  // Set to any value, even an empty one, the variable makes the test print digests instead of
  // comparing them.
  bool record = getenv("DCT_BYTES_RECORD") != nullptr;
  uint32_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The seed is the row's index in the table, so inserting or moving a row changes the pictures,
    // and with them the digests, of the rows after it. New cases belong at the end.
    std::vector<uint8_t> picture = MakePicture(c.width, c.height, c.colors, seed++);
    DCTEncodeParams p;
    p.colors = c.colors;
    p.columns = c.width;
    p.rows = c.height;
    p.qFactor = c.qFactor;
    for (int32_t i = 0; i < 4; ++i) {
      p.hSamples[i] = c.h[i];
      p.vSamples[i] = c.v[i];
    }
    p.common.dctFlags = c.dctFlags;
    p.common.colorTransform = c.colorTransform;
    p.restartInterval = c.restartInterval;
    std::vector<uint8_t> jpeg = Encode(picture, p);
    std::vector<uint8_t> samples = Decode(jpeg, c.colorTransform);
    // Ends the whole test, not just this case, so later rows are neither checked nor printed.
    ASSERT_EQ(samples.size(), picture.size());
    if (record) {
      printf("0x%016llxull, 0x%016llxull,  // %s\n", static_cast<unsigned long long>(Digest(jpeg)),
             static_cast<unsigned long long>(Digest(samples)), c.name);
      continue;
    }
    // Kept apart from the next check to show where a change lies: if only the decoded digest
    // differs, the decoder changed.
    EXPECT_EQ(Digest(jpeg), c.encoded);
    EXPECT_EQ(Digest(samples), c.decoded);
  }
}

}  // namespace
}  // namespace codecs
