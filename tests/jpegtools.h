// Test helpers for the JPEG codec: test pictures, PNM files, shell tools.
// The cjpeg/djpeg programs (libjpeg-turbo-progs) are run as black boxes
// to make and judge test JPEGs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TestImage {
  int32_t width = 0, height = 0, comps = 0;
  std::vector<uint8_t> data;  // interleaved samples, row by row
};

// A deterministic picture with gradients, edges, a disc and noise of about
// +-noise; comps 1 to 4, each component different.
TestImage MakeTestImage(int32_t width, int32_t height, int32_t comps, uint32_t seed, int32_t noise = 16);

// True when cjpeg and djpeg can be run.
bool HaveJpegTools();

// A fresh folder for this test program's files (removed at exit).
std::string TestTempDir();

// Runs a shell command; answers its exit status.
int32_t RunShell(const std::string& command);

std::vector<uint8_t> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// PGM (1 component) or PPM (3 components), binary, maxval 255.
bool WritePNM(const std::string& path, const TestImage& image);
bool ReadPNM(const std::string& path, TestImage* image);

// Largest absolute sample difference and mean absolute difference; the
// images must have the same size.
struct ImageDiff {
  int32_t maxAbs = 0;
  double meanAbs = 0;
  double psnr = 0;
};
ImageDiff CompareImages(const TestImage& a, const TestImage& b);
