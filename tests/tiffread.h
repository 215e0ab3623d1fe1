// Test helper: the first page of a TIFF as libtiff's own tiffcp decodes it,
// so that a test judges a written image by a reader other than ours.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PlainTiff {
  int32_t width = 0, height = 0, bits = 0, samples = 1, photometric = -1;
  std::vector<uint8_t> data;  // rows of whole bytes, no padding past a row's last byte
};

// False when tiffcp cannot copy the file uncompressed into one strip or the
// copy is shorter than its page.
bool ReadPlainTiff(const std::string& path, PlainTiff* out);
