// Test helper of the export's tests: page images that tell their pixels
// by their place, opened from a name that gives their size ("W-H-D-R.tif":
// width, height, depth, resolution), and the outside programs that judge
// the PDF files (run as black boxes).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/inputrequest.h"

namespace testpages {

// Ink of a 1-bit page, grey of an 8-bit one, a channel of a 24-bit one.
inline uint8_t Sample(int32_t x, int32_t y, int32_t channel) {
  return static_cast<uint8_t>((x * 7 + y * 13 + channel * 71 + (x * y) % 11) & 0xFF);
}
inline bool Ink(int32_t x, int32_t y) { return Sample(x, y, 0) % 3 == 0; }

// A bitmap of the size, depth and resolution filled with Sample.
inline BitmapHandle MakeImage(uint16_t w, uint16_t h, uint8_t depth, uint16_t dpi) {
  BitmapHandle handle = 0;
  if (BCreate(w, h, depth, &handle) != kStatusOk) return 0;
  kwBitmap* b = BGetBitmap(handle);
  b->SetXResolution(dpi);
  b->SetYResolution(dpi);
  if (b->Lock(true) != kStatusOk) return 0;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b->GetRowAddress(static_cast<uint32_t>(y));
    for (int32_t x = 0; x < w; ++x) {
      if (depth == 1) {
        if (Ink(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else if (depth == 8) {
        row[x] = Sample(x, y, 0);
      } else {
        for (int32_t c = 0; c < 3; ++c) row[3 * x + c] = Sample(x, y, c);
      }
    }
  }
  b->Unlock();
  return handle;
}

// The paths the opener was asked for.
inline std::vector<std::string>& Opened() {
  static std::vector<std::string> paths;
  return paths;
}

// Opens "…/W-H-D-R.tif" as MakeImage's bitmap of those values.
inline Status OpenTestImage(kwInputImageRequest* request) {
  Opened().push_back(request->path);
  const char* name = std::strrchr(request->path, '/');
  int w = 0, h = 0, d = 0, r = 0;
  if (!name || std::sscanf(name + 1, "%d-%d-%d-%d.", &w, &h, &d, &r) != 4) return kStatusNoArchive;
  request->bitmap = MakeImage(static_cast<uint16_t>(w), static_cast<uint16_t>(h), static_cast<uint8_t>(d),
                              static_cast<uint16_t>(r));
  return request->bitmap ? kStatusOk : kStatusNoMemory;
}

inline std::string Output(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}
inline bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}
inline bool Succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The rows of `pdfimages -list`, each split into its fields.
inline std::vector<std::vector<std::string>> ImageList(const std::string& pdf) {
  std::istringstream list(Output("pdfimages -list '" + pdf + "' 2>/dev/null"));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  for (int i = 0; std::getline(list, line); ++i) {
    if (i < 2 || line.empty()) continue;
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    rows.push_back(f);
  }
  return rows;
}

}  // namespace testpages
