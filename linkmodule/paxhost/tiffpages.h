// The host's items as TIFF files: a file is an item, each of its pages a
// page item; a page reads as the device-independent rows bands are cut from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace paxhost {

struct TiffPage {
  int32_t width = 0, height = 0, resolution = 0, bits = 0;
  int32_t rowBytes = 0;             // rows padded to 4 bytes
  std::vector<uint32_t> colours;    // 0x00RRGGBB, the colour table (none for 24 bits)
  std::vector<uint8_t> rows;        // top row first; 24 bits blue, green, red
};

// The number of pages of the file; 0 when it cannot be read.
int32_t CountTiffPages(const std::string& path);
// Page index (from 0) of the file; false when it cannot be read or has a form
// no band can carry.
bool ReadTiffPage(const std::string& path, int32_t index, TiffPage* out);
// The size, resolution and depth alone.
bool ReadTiffPageHeader(const std::string& path, int32_t index, TiffPage* out);

}  // namespace paxhost
