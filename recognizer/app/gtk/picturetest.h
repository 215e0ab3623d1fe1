// Test helpers for pictures of the server's windows: pixels of cairo image
// surfaces compared and counted, and the job the status window pictures show.
#pragma once
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/filetables.h"

inline uint32_t PixelAt(cairo_surface_t* s, int x, int y) {
  const uint8_t* row = cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

// The pixels that differ from the top-left one.
inline int64_t Inked(cairo_surface_t* s) {
  int64_t inked = 0;
  const uint32_t first = PixelAt(s, 0, 0);
  for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
    for (int x = 0; x < cairo_image_surface_get_width(s); ++x)
      if (PixelAt(s, x, y) != first) ++inked;
  return inked;
}

// The share of pixels that differ between two pictures of one size; 1 for sizes that differ.
inline double Differing(cairo_surface_t* a, cairo_surface_t* b) {
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b) || w * h == 0) return 1.0;
  int64_t differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (PixelAt(a, x, y) != PixelAt(b, x, y)) ++differ;
  return static_cast<double>(differ) / (static_cast<double>(w) * h);
}

// Page 1 of 1 of /tmp/page.tif, 2550 x 3300 at 300 dpi, 1 bit, into scan7 kept as a document.
inline void FillPictureJob(kwJobInfo* record) {
  ASSERT_EQ(BuildFileTables(), kStatusOk);
  ASSERT_EQ(AddFileTableEntry(2, "*.tif;", "TIFF", -1), kStatusOk);
  ASSERT_EQ(record->inputPage.fileSpec.SetFromPath("/tmp/page.tif", 2), kStatusOk);
  record->inputPage.fileNumber = 1;
  record->imageCount = 1;
  record->inputPage.imageInfo.rect = kwRect(0, 3300, 0, 2550);
  record->inputPage.imageInfo.rowBytes = 320;
  record->documentFile.SetStem("scan7");
  record->keepDocument = 1;
  record->inputPage.imageInfo.yResolution = 300;
  record->inputPage.imageInfo.depth = 1;
}
