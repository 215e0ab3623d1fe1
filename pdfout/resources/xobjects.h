// Form XObject and pattern resources: the records behind a cached form, a placed PostScript XObject and a tiling pattern.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/resources/pools.h"

struct OPIInfo;

// The common flag 0x20 of a form named by pdfmark.
constexpr uint32_t kFormNamed = kResourceOwnBit;

// Kind 5 ("XObject", names "Fm"). The content (or a PostScript XObject's
// DataSource) is the resource's temporary stream (kind 'O').
struct FormResource {
  PDFResource head;
  PDFBox box;
  Matrix matrix;
  int32_t encoded;       // the content stream went through encoding filters
  int32_t placed;        // 1: a PostScript XObject placed by the PS pdfmark
  int32_t level1Stream;  // its Level1 alternative, -1 when none
  PSObject objectName;   // pdfmark's name for it (with kFormNamed)
  OPIInfo* opi;
};

struct PatternRecord {
  int32_t contentStream;  // kind 'A'
  Matrix matrix;
  int32_t patternType;
  int32_t paintType;
  int32_t tilingType;
  PDFBox bbox;
  float xStep;
  float yStep;
  int32_t encoded;
  int32_t xuidCount;
  int32_t* xuid;
};

// Kind 6 ("Pattern", names "P"); the cell content is the resource's temporary stream.
struct PatternResource {
  PDFResource head;
  PatternRecord* record;
};
