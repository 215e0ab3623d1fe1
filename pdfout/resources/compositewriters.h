// Composite font object writers: the Type0 font and its descendant CIDFont with DW and W, and the FontDescriptor of a CID-keyed program with its CIDSet and font file.
#pragma once
#include <cstdint>

struct FontProgramRecord;
struct PDFResource;

// Kind 3 (Font, prefix G): the Type0 font and its CIDFont.
void WriteCompositeFontResource(PDFResource* r);
// Kind 14: the FontDescriptor, CIDSet and font file of a CID-keyed program.
void WriteCIDProgramResource(PDFResource* r);

// (CID, width) pairs sorted by CID.
struct WidthPair {
  int32_t cid;
  int32_t width;
};
void SortWidthPairs(WidthPair* pairs, int32_t first, int32_t last);
