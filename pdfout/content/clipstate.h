// Clip state records: the pooled object that describes one interpreter clip for the content writer.
#pragma once
#include <cstdint>

#include "pdfout/device/writerutil.h"
#include "pdfout/resources/pooledobjects.h"

struct PathRecord;

// The clip object (content kind 4096), after the pooled-object head.
struct ClipStateRecord {
  ContentElement head;
  uint32_t clipSerial;  // 0 after initclip
  PathRecord* clipPath; // a copy of the interpreter's clip path
  float flatness;
  const PDFBox* rectangle;  // non-null when the clip is one rectangle (then it is the box)
  PDFBox box;
};
