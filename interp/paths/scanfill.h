// The scan-line span filler: edges of a closed polygon stepped row by row into span bands under the non-zero or even-odd rule, through one shared scan buffer that the glyph rasterizers may borrow.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"

struct FillSink;
struct SpanBand;

// Makes the scan memory on first use; every call empties the edges, sets the
// start point (0, 0 without one) and arms a new subpath. The buffer is the
// filler's until ReleaseScanMemory.
void InitScanMemory(const FixedPoint* start);
// Point and close callbacks of a walk or an outline (16.16 points): the
// first point of a subpath is kept, each further point adds an edge, close
// adds the edge back to the first.
void EdgeLineTo(uint32_t x, uint32_t y, void* user);
void EdgeClosePath(void* user);
int32_t EdgeOpenEnd(void* user);

// Receives each band; the band's rows lie in the scan buffer.
using SpanBandProc = void (*)(const SpanBand* band, const void* data, FillSink* sink);
// Scan-converts the edges gathered so far: intervals clamped to
// [xlimit0, xlimit1], rows firstRow .. lastRow. Releases the scan memory.
void FillSpans(int32_t evenOdd, SpanBandProc bandProc, int32_t xlimit0, int32_t xlimit1, int32_t firstRow,
               int32_t lastRow, const void* data, FillSink* sink);
// The buffer is free again, the edges dropped (a lent buffer is fatal).
void ReleaseScanMemory();

// Lends the buffer (null while it is held) and its size in bytes.
void* AcquireScanBuffer(int32_t* size);
void ReleaseScanBuffer(void* buffer);

// Memory start: the scan memory of an earlier start is forgotten.
void ResetScanMemory();
