// Test helpers for the JPEG codec.
#include "tests/jpegtools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Makes pictures to feed a JPEG codec, moves them through binary PNM files and shell commands, and
// measures how far two pictures differ. The picture depends only on its arguments, since the noise
// comes from a generator seeded here, so a failing test can be repeated. Files belong in the
// folder TestTempDir makes on first use and removes at exit. Failures come back as false, -1 or an
// empty result, not as exceptions.
TestImage MakeTestImage(int32_t width, int32_t height, int32_t comps, uint32_t seed, int32_t noise) {
  TestImage im;
  im.width = width;
  im.height = height;
  im.comps = comps;
  im.data.resize(static_cast<size_t>(width) * height * comps);
  uint32_t state = seed * 2654435761u + 12345u;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < comps; ++c) {
        state = state * 1664525u + 1013904223u;
        // With noise 16 the remainder is 0 to 32, so n runs from -16 to 16. The shift drops the
        // generator's low bits, which repeat after short periods.
        int32_t n = noise ? static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(2 * noise + 1)) - noise : 0;
        double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
        double v;
        // Four neighbouring components get four different patterns, and the seed shifts which
        // comes first.
        switch ((c + seed) % 4) {
          case 0: v = 255 * fx; break;
          case 1: v = 255 * fy; break;
          case 2: v = 128 + 120 * std::sin(x * 0.09 + c) * std::cos(y * 0.07); break;
          default: v = 255 * (1 - fx) * fy; break;
        }
        double dx = x - width * 0.6, dy = y - height * 0.4;
        // The disc covers about a tenth of the picture: at 60 by 60 the squared radius is 120, so
        // it reaches nearly 11 samples from (36, 24).
        if (dx * dx + dy * dy < (width * height) / 30.0) v = 255 - v;  // a disc
        if ((x / 7 + y / 5 + c) % 11 == 0) v = (c & 1) ? 0 : 255;       // hard edges
        int32_t s = static_cast<int32_t>(v) + n;
        im.data[(static_cast<size_t>(y) * width + x) * comps + c] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
      }
    }
  }
  return im;
}

bool HaveJpegTools() {
  return RunShell("command -v cjpeg >/dev/null 2>&1 && command -v djpeg >/dev/null 2>&1") == 0;
}

static std::string g_tempDir;

static void RemoveTempDir() {
  if (!g_tempDir.empty()) RunShell("rm -rf '" + g_tempDir + "'");
}

// If the folder can't be made the answer is empty, and the next call tries again. The name is a
// local array because mkdtemp writes into it.
std::string TestTempDir() {
  if (g_tempDir.empty()) {
    char name[] = "/tmp/quortestXXXXXX";
    if (mkdtemp(name)) {
      g_tempDir = name;
      atexit(RemoveTempDir);
    }
  }
  return g_tempDir;
}

int32_t RunShell(const std::string& command) {
  int32_t status = system(command.c_str());
  if (status == -1) return -1;
  // A command ended by a signal has no exit status and answers -1, like one that could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that can't be opened and an empty file both give an empty vector.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write; it also reports data
  // that failed to flush.
  return fclose(f) == 0 && ok;
}

bool WritePNM(const std::string& path, const TestImage& image) {
  if (image.comps != 1 && image.comps != 3) return false;
  char head[64];
  snprintf(head, sizeof head, "P%d\n%d %d\n255\n", image.comps == 1 ? 5 : 6, image.width, image.height);
  std::vector<uint8_t> bytes(head, head + strlen(head));
  bytes.insert(bytes.end(), image.data.begin(), image.data.end());
  return WriteWholeFile(path, bytes);
}

// Reads the next header number, skipping white space and comments.
static bool HeaderNumber(const std::vector<uint8_t>& b, size_t* at, int32_t* out) {
  // Works on a copy of the position, so a failed read leaves the caller's unchanged.
  size_t i = *at;
  for (;;) {
    while (i < b.size() && isspace(b[i])) ++i;
    if (i < b.size() && b[i] == '#') {
      while (i < b.size() && b[i] != '\n') ++i;
      continue;
    }
    break;
  }
  if (i >= b.size() || !isdigit(b[i])) return false;
  int32_t v = 0;
  while (i < b.size() && isdigit(b[i])) v = v * 10 + (b[i++] - '0');
  *out = v;
  *at = i;
  return true;
}

// The size fields may already be changed when this answers false.
bool ReadPNM(const std::string& path, TestImage* image) {
  std::vector<uint8_t> b = ReadWholeFile(path);
  if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return false;
  size_t at = 2;
  int32_t maxval;
  if (!HeaderNumber(b, &at, &image->width) || !HeaderNumber(b, &at, &image->height) ||
      !HeaderNumber(b, &at, &maxval) || maxval != 255)
    return false;
  // Exactly one byte is skipped: a first sample of 10 or 32 would look like white space too.
  ++at;  // the single white-space byte after maxval
  image->comps = b[1] == '5' ? 1 : 3;
  size_t n = static_cast<size_t>(image->width) * image->height * image->comps;
  if (b.size() < at + n) return false;
  image->data.assign(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n));
  return true;
}

ImageDiff CompareImages(const TestImage& a, const TestImage& b) {
  ImageDiff d;
  size_t n = a.data.size() < b.data.size() ? a.data.size() : b.data.size();
  double sum = 0, sq = 0;
  for (size_t i = 0; i < n; ++i) {
    // Both samples are widened to int before subtracting, so 3 - 5 gives 2 and doesn't wrap.
    int32_t e = std::abs(static_cast<int32_t>(a.data[i]) - b.data[i]);
    if (e > d.maxAbs) d.maxAbs = e;
    sum += e;
    sq += static_cast<double>(e) * e;
  }
  d.meanAbs = n ? sum / n : 0;
  double mse = n ? sq / n : 0;
  // A mean square error of 65.025 gives 30 dB. Equal images would divide by zero, so they get 99.
  d.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
  return d;
}
