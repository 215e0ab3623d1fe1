// Benchmark of the JPEG (DCT) codec next to djpeg and cjpeg.
//
// Decodes and encodes a large picture and reports megapixels per second and
// the ratio of our time to cjpeg's and djpeg -nosmooth's (medians of runs).
//   build/bin/dct_bench [width height [runs [photo|synthetic]]]
//   (default 3000 2000 5 photo)
//
// Times are processor time (user + system): ours in memory, the external
// programs as whole processes (start-up and file I/O included, output to
// /dev/null). Our runs and theirs alternate.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/dct_decode.h"
#include "codecs/dct_encode.h"

// This process's processor time.
static double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Processor time of the waited-for children so far.
static double ChildTime() {
  // Only children that have ended and been waited for are counted. system() waits for its shell,
  // so the difference of two calls around it is the cost of that command.
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Smooth gradients with some texture and edges, like a photograph's mix.
static std::vector<uint8_t> MakePicture(int32_t w, int32_t h) {
  // The cast comes first so that the product is formed in size_t; at 65535 x 65535 it would
  // overflow 32 bits.
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
  uint32_t state = 1;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // A linear congruential generator with a fixed start, so a given size yields the same
      // picture on each run. Unsigned wraparound is part of the step.
      state = state * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, shifted to -8 to 7. The low bits of such a generator
      // repeat too soon to serve as noise.
      int32_t noise = static_cast<int32_t>(state >> 28) - 8;
      double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
      double detail = 40 * std::sin(x * 0.7 + std::sin(y * 0.05) * 3) * std::cos(y * 0.45);
      double v[3] = {255 * fx + detail, 255 * fy - detail, 128 + 100 * std::sin(x * 0.01) * std::cos(y * 0.013) + detail / 2};
      // Inverts red in the 64 x 48 tiles whose column and row numbers add up to a multiple of 7,
      // which puts hard edges into the gradients.
      if (((x / 64) + (y / 48)) % 7 == 0) v[0] = 255 - v[0];
      for (int32_t c = 0; c < 3; ++c) {
        int32_t s = static_cast<int32_t>(v[c]) + noise;
        p[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
      }
    }
  }
  return p;
}

// Photograph-like: smooth value noise over several scales, coloured
// differently per channel, with fine grain on top.
static std::vector<uint8_t> MakePhoto(int32_t w, int32_t h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
  // Hashes a grid point to a value from 0 to 1. The same point and salt give the same value, so
  // neighbouring cells agree on the corners they share and the noise has no seams.
  auto lattice = [](uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t v = x * 73856093u ^ y * 19349663u ^ salt * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return static_cast<double>(v & 0xFFFF) / 65535.0;
  };
  // Blends the four corners of the cell around (x, y). The weights are eased by 3t^2 - 2t^3, so
  // 0.25 becomes 0.15625, and the slope is zero at cell borders. Truncation finds the cell only
  // because the coordinates are not negative.
  auto noise = [&](double x, double y, uint32_t salt) {
    uint32_t ix = static_cast<uint32_t>(x), iy = static_cast<uint32_t>(y);
    double fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = lattice(ix, iy, salt), b = lattice(ix + 1, iy, salt);
    double c = lattice(ix, iy + 1, salt), d = lattice(ix + 1, iy + 1, salt);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
  };
  uint32_t state = 7;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      double v[3];
      for (int32_t c = 0; c < 3; ++c) {
        double s = 0, amp = 1, total = 0;
        for (double scale : {400.0, 120.0, 35.0, 9.0, 2.5, 1.2}) {
          // The salt grows by 7 per channel, so at one scale the three channels read different
          // lattices: 400, 407 and 414 for the coarsest.
          s += amp * noise(x / scale, y / scale, static_cast<uint32_t>(c * 7 + scale));
          total += amp;
          amp *= 0.7;
        }
        // Dividing by the sum of the amplitudes keeps the value within 0 to 255 however many
        // scales are added.
        v[c] = 255 * s / total;
      }
      double luma = (v[0] + v[1] + v[2]) / 3;
      for (int32_t c = 0; c < 3; ++c) {
        state = state * 1664525u + 1013904223u;
        double grain = (static_cast<int32_t>(state >> 26) - 32) * 0.6;
        // Pulls the channel towards the pixel's mean, then stretches contrast by 1.8 around 128: a
        // mix of 178 becomes 218 before grain. Results can leave the byte range, hence the clamp
        // below.
        double s = (luma * 0.6 + v[c] * 0.4 - 128) * 1.8 + 128 + grain;
        p[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
      }
    }
  }
  return p;
}

// Decodes jpeg; answers the sample count (0 on failure).
static size_t DecodeOnce(const std::vector<uint8_t>& jpeg, uint32_t* checksum) {
  codecs::MemorySource src(jpeg);
  codecs::DCTDecoder d(&src);
  size_t samples = 0;
  uint32_t sum = 0;
  const uint8_t* line;
  int32_t n;
  while ((n = d.ReadLine(&line)) > 0) {
    samples += static_cast<size_t>(n);
    sum = sum * 31 + line[n / 2];
  }
  // A negative count ends the loop as a failure. The samples read so far are dropped, so the
  // caller sees 0 and doesn't report a time for a partial decode.
  if (n < 0) {
    fprintf(stderr, "decode failed: %s\n", d.error().text());
    samples = 0;
  }
  *checksum = sum;
  return samples;
}

// Encodes the whole picture into memory, row by row through the encoder's own line buffer. After a
// failure it prints the error and still returns the bytes written so far.
static std::vector<uint8_t> EncodeOnce(const std::vector<uint8_t>& rgb, int32_t w, int32_t h, int32_t sampling) {
  codecs::VectorSink out;
  codecs::DCTEncodeParams p;
  p.colors = 3;
  p.columns = w;
  p.rows = h;
  p.hSamples[0] = p.vSamples[0] = sampling;
  codecs::DCTEncoder e(&out, p);
  if (e.started()) {
    for (int32_t y = 0; y < h; ++y) {
      // The source offset uses the encoder's line length, so it must equal the w * 3 bytes of a
      // packed row in rgb.
      memcpy(e.line(), &rgb[static_cast<size_t>(y) * e.lineLength()], static_cast<size_t>(e.lineLength()));
      if (!e.EncodeLine()) break;
    }
    e.Finish();
  }
  if (e.error().failed()) fprintf(stderr, "encode failed: %s\n", e.error().text());
  return out.bytes;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; an even
// count averages the middle two, so 4, 1, 3, 2 gives 2.5.
static double Median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  size_t n = t.size();
  return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
}

// Median processor seconds of runs of a shell command (the shell's own
// share included); negative when it failed.
static double TimeCommand(const std::string& command, int32_t runs) {
  std::vector<double> times;
  for (int32_t i = 0; i < runs; ++i) {
    double t0 = ChildTime();
    int32_t status = system(command.c_str());
    double t = ChildTime() - t0;
    // One failed run discards the whole measurement, since the time of a failed command says
    // nothing about the codec.
    if (status != 0) return -1;
    times.push_back(t);
  }
  return Median(times);
}

static void Report(const char* what, double seconds, double megapixels) {
  if (seconds < 0) {
    printf("  %-50s (not available)\n", what);
    return;
  }
  printf("  %-50s %8.3f s  %8.1f MP/s\n", what, seconds, megapixels / seconds);
}

static void Ratio(const char* what, double ours, double theirs) {
  // Prints nothing when a time is missing (-1) or zero, which also keeps the division defined.
  if (ours > 0 && theirs > 0) printf("  %-50s %8.2f x\n", what, ours / theirs);
}

int main(int argc, char** argv) {
  // Width and height count only as a pair; a single argument leaves both at their defaults.
  int32_t w = argc > 2 ? atoi(argv[1]) : 3000;
  int32_t h = argc > 2 ? atoi(argv[2]) : 2000;
  int32_t runs = argc > 3 ? atoi(argv[3]) : 5;
  bool photo = argc > 4 ? strcmp(argv[4], "synthetic") != 0 : true;
  // JPEG stores each dimension in 16 bits, hence 65535. Text that atoi can't read becomes 0 and
  // ends here too, and at least one run is needed for the medians.
  if (w < 1 || h < 1 || w > 65535 || h > 65535 || runs < 1) {
    fprintf(stderr, "usage: dct_bench [width height [runs [photo|synthetic]]]\n");
    return 2;
  }
  double mp = static_cast<double>(w) * h / 1e6;
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/dctbenchXXXXXX";
  if (!mkdtemp(dir)) return 2;
  std::string ppm = std::string(dir) + "/in.ppm", jpg = std::string(dir) + "/in.jpg";
  std::vector<uint8_t> rgb = photo ? MakePhoto(w, h) : MakePicture(w, h);
  FILE* f = fopen(ppm.c_str(), "wb");
  if (!f) return 2;
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  fwrite(rgb.data(), 1, rgb.size(), f);
  fclose(f);
  bool tools = system("command -v cjpeg >/dev/null 2>&1 && command -v djpeg >/dev/null 2>&1") == 0;
  printf("DCT codec, %d x %d RGB %s (%.1f MP), median of %d\n", w, h, photo ? "photograph" : "synthetic", mp, runs);

  for (int32_t sampling : {2, 1}) {
    const char* layout = sampling == 2 ? "2x2" : "1x1";
    printf("%s chroma sampling\n", sampling == 2 ? "4:2:0 (2x2)" : "4:4:4 (1x1)");
    // Ours and theirs alternate, so that a change of the machine's load
    // falls on both.
    std::string cjpeg = std::string("cjpeg -quality 75 -sample ") + layout + ",1x1,1x1 -outfile " + jpg + " " + ppm;
    std::vector<uint8_t> ours;
    std::vector<double> times, theirTimes;
    bool cjpegOk = tools;
    for (int32_t i = 0; i < runs; ++i) {
      double t0 = Now();
      ours = EncodeOnce(rgb, w, h, sampling);
      times.push_back(Now() - t0);
      if (cjpegOk) {
        double t = TimeCommand(cjpeg, 1);
        // A failure stops further cjpeg calls in this pass. The -1 stored next does no harm,
        // because theirTimes is read only while cjpegOk holds.
        if (t < 0) cjpegOk = false;
        theirTimes.push_back(t);
      }
    }
    double encode = Median(times);
    Report("encode (ours, in memory)", encode, mp);
    printf("  %-50s %8.2f MB\n", "  size", ours.size() / 1e6);
    double cjpegTime = cjpegOk ? Median(theirTimes) : -1;
    Report("encode (cjpeg -quality 75, file to file)", cjpegTime, mp);
    Ratio("encode, ours / cjpeg", encode, cjpegTime);

    std::vector<uint8_t> theirs;
    if (cjpegOk) {
      FILE* j = fopen(jpg.c_str(), "rb");
      if (j) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, j)) > 0) theirs.insert(theirs.end(), buf, buf + n);
        fclose(j);
      }
      printf("  %-50s %8.2f MB\n", "  size (cjpeg)", theirs.size() / 1e6);
    }
    // Both decoders get cjpeg's file when there is one, so they do the same work. Otherwise our
    // own output is decoded and djpeg, which needs the file on disk, is left out.
    const std::vector<uint8_t>& input = theirs.empty() ? ours : theirs;
    std::string djpeg = "djpeg -nosmooth -outfile /dev/null " + jpg;
    bool djpegOk = !theirs.empty();
    // The vectors still hold the encoding times, which would distort the decoding medians.
    times.clear();
    theirTimes.clear();
    uint32_t checksum = 0;
    for (int32_t i = 0; i < runs; ++i) {
      double t0 = Now();
      size_t samples = DecodeOnce(input, &checksum);
      times.push_back(Now() - t0);
      if (samples == 0) return 1;
      if (djpegOk) {
        double t = TimeCommand(djpeg, 1);
        if (t < 0) djpegOk = false;
        theirTimes.push_back(t);
      }
    }
    double decode = Median(times);
    Report(theirs.empty() ? "decode (ours, our file)" : "decode (ours, cjpeg's file, in memory)", decode, mp);
    if (!theirs.empty()) {
      double djpegTime = djpegOk ? Median(theirTimes) : -1;
      Report("decode (djpeg -nosmooth, to /dev/null)", djpegTime, mp);
      Ratio("decode, ours / djpeg -nosmooth", decode, djpegTime);
    }
  }
  std::string cleanup = std::string("rm -rf ") + dir;
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}
