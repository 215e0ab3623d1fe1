// The image stage chain: building it from the record, the row loop of every stage and the sample mapping.
#include "pdfout/images/imagestages.h"

#include <cmath>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/transfertables.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/images/colorspaces.h"
#include "pdfout/images/imagechoice.h"
#include "pdfout/images/imagerecord.h"
#include "pdfout/images/samplememory.h"
#include "pdfout/images/samples/averaging.h"
#include "pdfout/images/samples/lookup.h"
#include "pdfout/images/samples/repack.h"
#include "pdfout/images/samples/subsample.h"

namespace {

// The row buffers a stage holds while it runs, zeroed at the start of each
// band and given back at the end (the image memory keeps them for the next).
struct StageBuffers {
  uint8_t* rows[3] = {nullptr, nullptr, nullptr};
  // The three names are references into this object's own rows array, so filling rows in Take
  // makes them valid. The object must not be copied: a copy's names would still refer to the
  // source's array, and both destructors would give back the same rows.
  uint8_t*& inRow = rows[0];
  uint8_t*& outRow = rows[1];
  uint8_t*& work = rows[2];
  bool Take(uint64_t inBytes, uint64_t outBytes, uint64_t workBytes) {
    const uint64_t bytes[3] = {inBytes, outBytes, workBytes};
    return TakeImageWorkRows(bytes, rows);
  }
  ~StageBuffers() { GiveBackImageWorkRows(rows); }
};

// Row r of the input: its planes (spilled input is read into the buffer).
RowPlanes InputRow(SampleLayout* in, uint32_t r, uint8_t* buffer) {
  RowPlanes p{};
  // A plane beyond the layout's count keeps a null pointer, so a reader must choose between
  // interleaved and planar access by in->planes.
  for (int32_t i = 0; i < in->planes && i < 4; ++i)
    p.plane[i] = GetSampleBlockRow(in->block, uint32_t(in->bytesPerRow), r, buffer, i);
  return p;
}

// Stores produced rows in order, never past the layout's rows.
struct RowWriter {
  SampleLayout* out;
  uint32_t next;
  void operator()(const uint8_t* row) {
    // The index advances only when a row is stored. Surplus rows are dropped, and next stays the
    // exact count of rows written, which RunStage uses to pad the rest.
    if (next < uint32_t(out->rows)) PutSampleBlockRow(out->block, uint32_t(out->bytesPerRow), next++, row);
  }
};

// The common frame of a stage: the output block and row buffers, the body,
// then the input block released. 0 when memory is short.
template <class Body>
int32_t RunStage(SampleLayout* in, SampleLayout* out, uint64_t workBytes, Body&& body) {
  StageBuffers b;
  // The early returns leave in->block untouched, so after a 0 the input still belongs to the
  // layout and whoever owns it must release it.
  if (!b.Take(uint64_t(in->bytesPerRow), uint64_t(out->bytesPerRow), workBytes)) return 0;
  out->planes = 1;
  out->block = AllocSampleBlock(uint64_t(out->rows) * uint64_t(out->bytesPerRow));
  if (!out->block) return 0;
  RowWriter put{out, 0};
  HandlerFrame f;
  // An error raised in the body must not strand the half-filled output block. It is released and
  // its pointer cleared before the error goes on; the input block stays with its layout.
  if (!RunProtected(f, [&] { body(b, put); })) {
    ReleaseSampleBlock(out->block);
    out->block = nullptr;
    Reraise(f);
  }
  // Rows the body did not produce (none in a consistent chain) stay zero.
  if (put.next < uint32_t(out->rows)) {
    // The output row still holds the last row the body produced, so it is cleared before it serves
    // as padding.
    std::memset(b.outRow, 0, size_t(out->bytesPerRow));
    while (put.next < uint32_t(out->rows)) put(b.outRow);
  }
  // In the chain one stage's output layout is the next stage's input, so releasing the input here
  // means that only the newest block is held between stages.
  ReleaseSampleBlock(in->block);
  in->block = nullptr;
  return 1;
}

// What the mapping of samples needs.
struct SampleMap {
  const float* decode;
  float ranges[8];
  bool invert;
  const TransferTables* tables;
  int32_t components;
};

// Snapshots the mapping from the record and the graphics state before the rows run. The Decode
// pointer is borrowed, not copied. The tables stay null unless the colour space carries the
// transfer flag and a rendered transfer exists, and MapValue then skips that step.
SampleMap MapOf(const PDFImageRecord* r, int32_t components) {
  SampleMap m{};
  m.decode = r->decode;
  ImageDecodeRanges(m.ranges);
  m.invert = (r->flags & kImageInvert) != 0;
  m.components = components;
  const PDFColorSpaceRecord* cs = r->colorSpace;
  if (cs && (cs->flags & kColorSpaceTransfers) && GetRenderedTransfer()) m.tables = GetRenderedTransferTables();
  return m;
}

// Maps one 8-bit value in a fixed order: Decode, inversion, transfer. Decode yields a colour
// value, which is clamped to the component's range and scaled back to 0..255. With Decode [1 0]
// and range [0 1], v = 51 gives x = 0.8, then 204.5, cut to 204. An empty range gives 0. The
// result of each step must stay within 0..255 because it indexes the transfer tables.
inline uint32_t MapValue(const SampleMap& m, uint32_t v, int32_t c) {
  if (m.decode) {
    float lo = m.ranges[2 * c], hi = m.ranges[2 * c + 1];
    float x = m.decode[2 * c] + float(v) * (m.decode[2 * c + 1] - m.decode[2 * c]) * (1.0f / 255.0f);
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    float s = hi > lo ? (x - lo) / (hi - lo) * 255.0f + 0.5f : 0.0f;
    v = s <= 0 ? 0u : s >= 255.0f ? 255u : uint32_t(s);
  }
  if (m.invert) v = 255u - v;
  if (const TransferTables* t = m.tables) {
    if (m.components == 1) {
      if (t->transfer) v = t->transfer[v];
    } else if (m.components == 3) {
      const uint8_t* tab = c == 0 ? t->red : c == 1 ? t->green : t->blue;
      if (tab) v = tab[v];
    } else {
      // Here the tables are applied to the complement of the sample, and the result is
      // complemented back. A sample of 255 therefore looks up entry 0, and an identity table
      // leaves every sample unchanged. The fourth component takes the gray table.
      const uint8_t* tab = c == 0 ? t->red : c == 1 ? t->green : c == 2 ? t->blue : t->gray;
      if (tab) v = 255u - tab[255u - v];
    }
  }
  return v;
}

template <int D>
void MapRowAt(const SampleMap& m, const RowPlanes& p, bool interleaved, uint32_t n, uint8_t* out) {
  const uint32_t C = uint32_t(m.components);
  for (uint32_t j = 0; j < n; ++j)
    for (uint32_t c = 0; c < C; ++c) {
      // Interleaved input finds component c of pixel j at sample j * C + c of the single plane;
      // planar input finds it at sample j of plane c. The output is interleaved in both cases.
      uint32_t v = interleaved ? Fetch8<D>(p.plane[0], j * C + c) : Fetch8<D>(p.plane[c], j);
      out[j * C + c] = uint8_t(MapValue(m, v, int32_t(c)));
    }
}

// n pixels of the input mapped to 8-bit interleaved values.
void MapRow(const SampleMap& m, const SampleLayout* in, const RowPlanes& p, uint32_t n, uint8_t* out) {
  bool interleaved = in->planes == 1;
  switch (in->bitsPerComponent) {
    case 1: MapRowAt<1>(m, p, interleaved, n, out); break;
    case 2: MapRowAt<2>(m, p, interleaved, n, out); break;
    case 4: MapRowAt<4>(m, p, interleaved, n, out); break;
    case 12: MapRowAt<12>(m, p, interleaved, n, out); break;
    default: MapRowAt<8>(m, p, interleaved, n, out); break;
  }
}

// Wraps an interleaved row so that it can go to routines that expect planes. They must be ones
// selected for interleaved input, since the other three pointers are null.
RowPlanes One(const uint8_t* row) { return RowPlanes{{row, nullptr, nullptr, nullptr}}; }

// A resampling word holds the target count in its low half and the source count in its high half:
// 0x00030002 makes 2 output samples from every 3 input samples.
uint32_t TargetOf(uint32_t word) { return word & 0xFFFFu; }
uint32_t SourceOf(uint32_t word) { return word >> 16; }

// The averaging row loop; mapped rows are read as 8-bit interleaved samples.
int32_t RunAverage(SampleLayout* in, SampleLayout* out, PDFImageRecord* r, bool mapped) {
  // The sums live in the record and not in the stage buffers because an output row can begin in
  // one band and end in the next. Set 1 takes the sums of the current source row, and set 0
  // collects the output row being built.
  if (!EnsureImageAccumulators(r)) return 0;
  const int32_t C = in->components;
  const int32_t S = in->samplesPerRow, T = out->samplesPerRow;
  AveragingKernel kernel =
      mapped ? SelectAveragingKernel(8, C, true) : SelectAveragingKernel(in->bitsPerComponent, C, in->planes == 1);
  if (!kernel) return 0;
  const uint32_t t = TargetOf(r->yResampling), o = SourceOf(r->yResampling);
  AveragingRows g{t, o, T, C, AveragingScale(S, T, t, o)};
  RowSums rowSums{}, target{};
  for (int c = 0; c < 4; ++c) {
    rowSums.c[c] = r->accumulators[1].components[c];
    target.c[c] = r->accumulators[0].components[c];
  }
  // MapValue applies the inversion itself, so a mapped run must not invert again when the row is
  // emitted.
  const bool invert = !mapped && (r->flags & kImageInvert);
  SampleMap m = MapOf(r, C);
  return RunStage(in, out, mapped ? uint64_t(S) * uint64_t(C) : 0, [&](StageBuffers& b, RowWriter& put) {
    struct Sink {
      RowWriter* put;
      SampleLayout* out;
      PDFImageRecord* r;
      StageBuffers* b;
      int32_t T, C;
      bool invert;
    } sinkData{&put, out, r, &b, T, C, invert};
    // The sink takes a plain function and a data pointer, so this lambda captures nothing and
    // reaches its state through the Sink structure.
    AveragedRowSink sink{[](void* data, const RowSums& sums, uint32_t scale) {
                           auto* s = static_cast<Sink*>(data);
                           EmitAveragedRow(sums, s->T, s->C, scale, s->out->bitsPerComponent, s->invert, s->b->outRow);
                           (*s->put)(s->b->outRow);
                           // Counting here covers the rows emitted by the loop and by
                           // FinishAverageRows alike. InheritImagePhase relies on that when it
                           // takes a partial row back.
                           ++s->r->rowCounters[1];
                         },
                         &sinkData};
    uint32_t read = uint32_t(r->rowCounters[0]);
    for (uint32_t y = 0; y < uint32_t(in->rows); ++y) {
      RowPlanes p = InputRow(in, y, b.inRow);
      if (mapped) {
        MapRow(m, in, p, uint32_t(S), b.work);
        p = One(b.work);
      }
      kernel(S, T, p, rowSums);
      // The counter is raised before the row is accumulated, so read includes the current row. It
      // runs on over joined bands, which keeps the position within an output row correct when a
      // band starts in the middle of one.
      read = uint32_t(++r->rowCounters[0]);
      AccumulateAverageRows(g, read, rowSums, target, sink);
    }
    // Gives out a row that is still incomplete when the band ends, in case no further band
    // follows. If one does, InheritImagePhase withdraws the row and its unfinished sums are
    // continued.
    FinishAverageRows(g, read, target, sink);
  });
}

int32_t RunSubsample(SampleLayout* in, SampleLayout* out, PDFImageRecord* r, bool mapped) {
  const int32_t C = in->components;
  const int32_t S = in->samplesPerRow, T = out->samplesPerRow;
  SampleMap m = MapOf(r, C);
  const uint32_t t = TargetOf(r->yResampling), o = SourceOf(r->yResampling);
  const bool invert = !mapped && (r->flags & kImageInvert);
  return RunStage(in, out, mapped ? uint64_t(S) * uint64_t(C) : 0, [&](StageBuffers& b, RowWriter& put) {
    SubsampleRoutine routine = mapped ? SelectSubsampler(8, out->bitsPerComponent, C, true)
                                      : SelectSubsampler(in->bitsPerComponent, out->bitsPerComponent, C, in->planes == 1);
    if (!routine) return;
    for (uint32_t y = 0; y < uint32_t(in->rows); ++y) {
      uint32_t read = uint32_t(r->rowCounters[0]);
      bool got = false;
      RowPlanes p{};
      // Emits the output rows whose source is the current input row: none, one or several. Raising
      // rowCounters[1] in the body moves the test to the next output row and so ends the loop.
      // Both counters run on over joined bands, so the choice of rows does not restart at a band's
      // edge.
      while (SubsampleSource(uint32_t(r->rowCounters[1]), o, t) == read) {
        // The input row is fetched and mapped on first use only, so rows that no output row needs
        // cost nothing and a repeated row is not mapped twice.
        if (!got) {
          p = InputRow(in, y, b.inRow);
          if (mapped) {
            MapRow(m, in, p, uint32_t(S), b.work);
            p = One(b.work);
          }
          got = true;
        }
        routine(S, T, p, b.outRow);
        if (invert) InvertBytes(b.outRow, uint32_t(out->bytesPerRow));
        put(b.outRow);
        ++r->rowCounters[1];
      }
      ++r->rowCounters[0];
    }
  });
}

}  // namespace

void ImageDecodeRanges(float out[8]) {
  // The defaults are set first, so an early return or a colour space with fewer than four
  // components leaves valid [0 1] pairs in the remaining places.
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = 0;
    out[2 * i + 1] = 1;
  }
  ColorRecord* colour = GetCurrentColor();
  if (!colour) return;
  const CIEParams* cie = nullptr;
  int32_t kind = GetColorSpaceKind(colour);
  if (kind <= -4 && kind >= -7) cie = GetCIEParams(colour);
  if (!cie) return;
  switch (kind) {
    case -4: std::memcpy(out, cie->rangeABC, 6 * sizeof(float)); break;
    case -5: std::memcpy(out, cie->rangeABC, 2 * sizeof(float)); break;
    case -6: std::memcpy(out, cie->rangeDEFG, 6 * sizeof(float)); break;
    case -7: std::memcpy(out, cie->rangeDEFG, 8 * sizeof(float)); break;
    default: break;
  }
}

bool ImageNeedsMapping(const PDFImageRecord* r) {
  // These conditions must stay in step with MapOf, which gathers what the mapping stages apply.
  // The invert flag alone needs no mapping, because the plain stages invert whole output bytes.
  if (r->decode) return true;
  const PDFColorSpaceRecord* cs = r->colorSpace;
  return cs && (cs->flags & kColorSpaceTransfers) && GetRenderedTransfer() && GetRenderedTransferTables();
}

int32_t EnsureImageAccumulators(PDFImageRecord* r) {
  // The arrays are as wide as an output row, since the kernel has already brought the source row
  // to the target width.
  const uint32_t w = uint32_t(r->outputTemplate.samplesPerRow > 0 ? r->outputTemplate.samplesPerRow : r->outputWidth);
  for (int s = 0; s < 2; ++s) {
    ImageAccumulator& a = r->accumulators[s];
    // An existing set is kept with its contents: it may be shared with the earlier band and hold
    // the sums of an unfinished row.
    if (a.shared) continue;
    // Keeps the size in bytes within 32 bits. One allocation holds the count and the four arrays:
    // a width of 100 takes 401 words, with the arrays at words 1, 101, 201 and 301.
    if (uint64_t(w) * 4 + 1 > UINT32_MAX / 4) return 0;
    a.shared = static_cast<uint32_t*>(PDFAllocZeroed(1 + 4 * w, sizeof(uint32_t)));
    if (!a.shared) return 0;
    a.shared[0] = 1;
    for (int c = 0; c < 4; ++c) a.components[c] = a.shared + 1 + size_t(c) * w;
  }
  return 1;
}

void ShareImageAccumulators(PDFImageRecord* r, const PDFImageRecord* earlier) {
  for (int s = 0; s < 2; ++s) {
    // A set the record already owns is not replaced, which would lose its reference. Sharing
    // copies pointers only, so both records then add into the same sums and each must release its
    // reference.
    if (r->accumulators[s].shared || !earlier->accumulators[s].shared) continue;
    r->accumulators[s] = earlier->accumulators[s];
    ++r->accumulators[s].shared[0];
  }
}

void ReleaseImageAccumulators(PDFImageRecord* r) {
  for (int s = 0; s < 2; ++s) {
    ImageAccumulator& a = r->accumulators[s];
    // The last holder frees the allocation. The pointers are cleared either way, so a second call
    // on the same record does not lower the count again.
    if (a.shared && --a.shared[0] == 0) PDFFree(a.shared);
    a = ImageAccumulator{};
  }
}

int32_t DepthStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* r) {
  RepackRoutine routine =
      SelectRepackRoutine(in->bitsPerComponent, out->bitsPerComponent, in->components, in->planes == 1);
  // Without a direct routine for this pair of depths the row goes through 8-bit values. MapOf
  // reads the invert flag there too, so the inversion is not lost.
  if (!routine) return DepthMappedStage(in, out, r);
  const bool invert = r->flags & kImageInvert;
  return RunStage(in, out, 0, [&](StageBuffers& b, RowWriter& put) {
    for (uint32_t y = 0; y < uint32_t(in->rows); ++y) {
      routine(in->samplesPerRow, InputRow(in, y, b.inRow), b.outRow);
      if (invert) InvertBytes(b.outRow, uint32_t(out->bytesPerRow));
      put(b.outRow);
    }
  });
}

int32_t DepthMappedStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* r) {
  // Packing does not depend on components: the mapped row is treated as n single samples, 300 for
  // 100 pixels of three components.
  const uint32_t n = uint32_t(in->samplesPerRow) * uint32_t(in->components);
  RepackRoutine pack = SelectRepack1(8, out->bitsPerComponent);
  if (!pack) return 0;
  SampleMap m = MapOf(r, in->components);
  return RunStage(in, out, n, [&](StageBuffers& b, RowWriter& put) {
    for (uint32_t y = 0; y < uint32_t(in->rows); ++y) {
      MapRow(m, in, InputRow(in, y, b.inRow), uint32_t(in->samplesPerRow), b.work);
      pack(int32_t(n), One(b.work), b.outRow);
      put(b.outRow);
    }
  });
}

int32_t AverageStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* r) { return RunAverage(in, out, r, false); }
int32_t AverageMappedStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* r) { return RunAverage(in, out, r, true); }
int32_t SubsampleStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* r) { return RunSubsample(in, out, r, false); }
int32_t SubsampleMappedStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* r) {
  return RunSubsample(in, out, r, true);
}

int32_t ExpandIndexedStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* r) {
  const PDFColorSpaceRecord* cs = r->colorSpace;
  if (!cs || !cs->palette) return 0;
  const bool inverted = r->flags & kImageInvert;
  LookupRoutine routine = SelectDepthConverter(cs->components, in->bitsPerComponent, out->bitsPerComponent);
  // The inversion goes into the index table, so the rows themselves are not inverted afterwards.
  // From here on the table must be released on each way out, with the same flag it was prepared
  // with.
  if (!routine || !PrepareIndexTable(cs->palette, cs->hival, cs->components, inverted)) return 0;
  int32_t ok = 0;
  HandlerFrame f;
  // RunStage cleans up its own blocks and raises the error again, so a second protected call is
  // needed here to release the index table as well.
  if (!RunProtected(f, [&] {
        ok = RunStage(in, out, 0, [&](StageBuffers& b, RowWriter& put) {
          for (uint32_t y = 0; y < uint32_t(in->rows); ++y) {
            routine(in->samplesPerRow, InputRow(in, y, b.inRow), b.outRow);
            put(b.outRow);
          }
        });
      })) {
    ReleaseIndexTable(inverted);
    Reraise(f);
  }
  ReleaseIndexTable(inverted);
  // Later code must see the expanded component count, but only once the samples really have that
  // form; a failed stage leaves the record's count alone.
  if (ok) r->components = out->components;
  return ok;
}

int32_t ExpandIndexedMappedStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* r) {
  const PDFColorSpaceRecord* cs = r->colorSpace;
  // Mapping can be chosen for transfers alone. Without a Decode array the index needs no
  // remapping, so the plain expansion serves.
  if (!cs || !cs->palette || !r->decode) return ExpandIndexedStage(in, out, r);
  const int32_t bits = in->bitsPerComponent;
  const float dmin = r->decode[0], dmax = r->decode[1];
  const float top = float((1u << bits) - 1);
  const int32_t limit = bits == 12 ? 4095 : 255;
  const int32_t C = cs->components;
  const int32_t hival = cs->hival;
  const uint8_t* palette = cs->palette;
  int32_t ok = RunStage(in, out, 0, [&](StageBuffers& b, RowWriter& put) {
    for (uint32_t y = 0; y < uint32_t(in->rows); ++y) {
      const uint8_t* row = GetSampleBlockRow(in->block, uint32_t(in->bytesPerRow), y, b.inRow);
      // Clears what the previous row left, so that the padding bits after the last sample hold no
      // old data.
      std::memset(b.outRow, 0, size_t(out->bytesPerRow));
      uint32_t k = 0;
      for (uint32_t j = 0; j < uint32_t(in->samplesPerRow); ++j) {
        uint32_t raw = bits == 1 ? FetchSample<1>(row, j) : bits == 2 ? FetchSample<2>(row, j)
                     : bits == 4 ? FetchSample<4>(row, j) : bits == 12 ? FetchSample<12>(row, j) : FetchSample<8>(row, j);
        // Decode maps the raw sample to a palette index, rounded to the nearest. For 4-bit samples
        // and Decode [15 0], raw 4 gives 15 - 4 + 0.5 = 11.5, cut to 11. Clamping to hival then
        // keeps the lookup inside the palette: with hival 9 the index becomes 9, and with three
        // components its colour starts at byte 27.
        float x = std::trunc(dmin + float(raw) * (dmax - dmin) / top + 0.5f);
        int32_t v = x < 0 ? 0 : x > float(limit) ? limit : int32_t(x);
        if (v > hival) v = hival;
        for (int32_t c = 0; c < C; ++c) PutSample(b.outRow, k++, out->bitsPerComponent, palette[v * C + c]);
      }
      put(b.outRow);
    }
  });
  if (ok) r->components = out->components;
  return ok;
}

int32_t SeparationToAlternateStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* r) {
  const PDFColorSpaceRecord* cs = r->colorSpace;
  if (!cs) return 0;
  const int32_t C = out->components;
  // Inversion is expressed as the reversed pair [1 0], so the lookup table has a single input
  // mapping. A Decode array takes precedence over the flag.
  float decode[2] = {0, 1};
  if (r->decode) {
    decode[0] = r->decode[0];
    decode[1] = r->decode[1];
  } else if (r->flags & kImageInvert) {
    decode[0] = 1;
    decode[1] = 0;
  }
  float ranges[8];
  ImageDecodeRanges(ranges);
  LookupRoutine routine = SelectDepthConverterFor(C, in->bitsPerComponent, out->bitsPerComponent);
  if (!routine ||
      !BuildSampledLookupTable(C, in->bitsPerComponent, cs->tintTransform, decode, ranges, cs->flags & kColorSpaceTransfers))
    return 0;
  int32_t ok = 0;
  HandlerFrame f;
  if (!RunProtected(f, [&] {
        ok = RunStage(in, out, 0, [&](StageBuffers& b, RowWriter& put) {
          for (uint32_t y = 0; y < uint32_t(in->rows); ++y) {
            routine(in->samplesPerRow, InputRow(in, y, b.inRow), b.outRow);
            put(b.outRow);
          }
        });
      })) {
    ReleaseLookupTable();
    Reraise(f);
  }
  ReleaseLookupTable();
  if (ok) r->components = C;
  return ok;
}

int32_t CIEConversionStage(SampleLayout* in, SampleLayout* out, PDFImageRecord* r) {
  const PDFColorSpaceRecord* cs = r->colorSpace;
  // The converter is handed one row pointer and no depth, so the input must be 8-bit interleaved.
  // The chain asks the stage before it for 8 bits for this reason.
  if (!cs || !cs->sampleConverter || in->bitsPerComponent != 8 || in->planes != 1) return 0;
  int32_t ok = RunStage(in, out, 0, [&](StageBuffers& b, RowWriter& put) {
    const void* colour = GetCurrentColor();
    for (uint32_t y = 0; y < uint32_t(in->rows); ++y) {
      const uint8_t* row = GetSampleBlockRow(in->block, uint32_t(in->bytesPerRow), y, b.inRow);
      cs->sampleConverter(colour, in->samplesPerRow, row, b.outRow);
      put(b.outRow);
    }
  });
  if (ok) r->components = out->components;
  return ok;
}

int32_t ImageOutputWidth(const PDFImageRecord* r, int32_t width) {
  const uint64_t t = TargetOf(r->xResampling), s = SourceOf(r->xResampling);
  if (!ImageIsDownsampled(r) || width <= 0) return width;
  // Rounds up, so that a partial last sample still gets its place: width 10 with 2 from 3 gives
  // (20 - 1) / 3 + 1 = 7. The early return above keeps the subtraction from wrapping at width 0.
  return int32_t((uint64_t(width) * t - 1) / s + 1);
}

int32_t ImageBandOutputRows(const PDFImageRecord* r, int32_t h) {
  if (!ImageIsDownsampled(r) || h <= 0) return h;
  const uint64_t t = TargetOf(r->yResampling), o = SourceOf(r->yResampling);
  const uint64_t read = uint32_t(r->rowCounters[0]);
  // The remainder is the part of an output row left over from earlier bands, which this band
  // finishes and therefore counts. With 2 from 3, 4 rows read and h = 4, it is 8 % 3 = 2, and (8 -
  // 1 + 2) / 3 + 1 = 4 rows.
  if (r->downsampleType == 0) return int32_t((t * uint64_t(h) - 1 + (read * t) % o) / o + 1);
  int32_t count = 0;
  // Uses the same source rule as the loop in RunSubsample, so the count matches the rows that loop
  // will produce. It must be taken before the chain runs, because the run moves both counters.
  for (uint32_t j = uint32_t(r->rowCounters[1]); SubsampleSource(j, uint32_t(o), uint32_t(t)) < read + uint64_t(h); ++j)
    ++count;
  return count;
}

void InheritImagePhase(PDFImageRecord* r, PDFImageRecord* earlier) {
  if (!earlier) return;
  // The earlier band must have run already, since its final counters are the starting point here.
  // This call must also come before ImageBandOutputRows is asked for this band's rows.
  r->rowCounters[0] = earlier->rowCounters[0];
  r->rowCounters[1] = earlier->rowCounters[1];
  r->downsampleType = earlier->downsampleType;
  r->xResampling = earlier->xResampling;
  r->yResampling = earlier->yResampling;
  if (r->downsampleType != 0 || !ImageIsDownsampled(r)) return;
  ShareImageAccumulators(r, earlier);
  const uint64_t t = TargetOf(r->yResampling), o = SourceOf(r->yResampling);
  // No remainder means the earlier band ended exactly on an output row. With 2 from 3 and 4 rows
  // read, 8 % 3 = 2: three rows were emitted, the third incomplete, so the total, the last band
  // and both records' counters go down by one.
  if ((t * uint32_t(r->rowCounters[0])) % o == 0) return;
  --earlier->outputRows;
  ImageBand* last = earlier->lastBand;
  if (last && last->rows > 0 && --last->rows == 0) {
    // Nothing of that band is left to write: its storage goes back at once.
    ReleaseSampleBlock(last->block);
    // The band stays in the list with no rows and no block, so code that walks the bands must
    // accept a null block.
    last->block = nullptr;
  }
  --earlier->rowCounters[1];
  --r->rowCounters[1];
}

int32_t BuildImageStages(PDFImageRecord* r, const uint8_t* const* source) {
  SampleLayout* l = r->layouts;
  const SampleLayout& src = l[0];
  const SampleLayout& tpl = r->outputTemplate;
  const PDFColorSpaceRecord* cs = r->colorSpace;
  const bool mask = r->flags & kImageMask;
  const bool sepByFunction = cs && (cs->flags & kColorSpaceSeparation);
  const bool d = ImageIsDownsampled(r);
  const bool cie = !mask && !sepByFunction && cs && cs->sampleConverter;
  const bool x = !mask && ImageNeedsMapping(r);
  const int32_t W = tpl.samplesPerRow, R = tpl.rows, B = tpl.bitsPerComponent;
  int32_t ns;
  if (cie) ns = src.components;
  else if (mask || sepByFunction || !cs) ns = 1;
  else ns = cs->components;

  // The block refers to the caller's rows, which must stay valid until the first stage has read
  // them.
  l[0].block = AllocExternalSampleBlock(source, uint64_t(src.bytesPerRow) * uint64_t(src.rows));
  if (!l[0].block) return 0;
  int32_t n = 0;
  auto add = [&](ImageStageProc proc, int32_t w, int32_t rows, int32_t comps, int32_t bits) {
    // Stage n reads layout n and writes layout n + 1, so the layouts need one entry more than
    // there are stages. At most three stages are added here, which also leaves room for the
    // closing null.
    SampleLayout& o = l[n + 1];
    o.samplesPerRow = w;
    o.rows = rows;
    o.components = comps;
    o.bitsPerComponent = bits;
    o.planes = 1;
    // Rows are padded to whole bytes: 7 samples of 1 bit take 1 byte. The product is formed in 64
    // bits so that a wide row does not overflow before the division.
    o.bytesPerRow = int32_t((int64_t(w) * comps * bits + 7) / 8);
    o.block = nullptr;
    r->stages[n++] = proc;
  };
  ImageStageProc resample = r->downsampleType == 1 ? (x ? SubsampleMappedStage : SubsampleStage)
                                                   : (x ? AverageMappedStage : AverageStage);
  // Used after a stage that has already handled the samples. A mapping variant here would apply
  // the transfer tables a second time, as RunImageStages clears only the invert flag and Decode.
  ImageStageProc plainResample = r->downsampleType == 1 ? SubsampleStage : AverageStage;
  ImageStageProc depth = x ? DepthMappedStage : DepthStage;
  ImageStageProc expand = x ? ExpandIndexedMappedStage : ExpandIndexedStage;
  const bool toAlternate = !mask && cs && (cs->flags & kColorSpaceToAlternate);
  const bool indexed = !mask && cs && (cs->flags & kColorSpaceIndexed);
  if (toAlternate) {
    if (!d) {
      add(SeparationToAlternateStage, W, R, ns, cie ? 8 : B);
    } else {
      add(SeparationToAlternateStage, src.samplesPerRow, src.rows, ns, 8);
      add(plainResample, W, R, ns, B);
    }
  } else if (indexed) {
    const bool keep = src.bitsPerComponent != 12 && !(cs->flags & kColorSpaceIndexedGray) && cs->hival <= 255;
    if (!d && keep) {
      add(depth, W, R, 1, B);
    } else if (!d) {
      add(expand, W, R, ns, B);
    } else {
      // Indices must become colours before they are resampled: the average of entries 2 and 8
      // would be entry 5, an unrelated colour. The intermediate is 8 bits deep, and the resampling
      // stage brings it to the output depth.
      add(expand, src.samplesPerRow, src.rows, ns, 8);
      add(plainResample, W, R, ns, B);
    }
  } else if (d) {
    add(resample, W, R, ns, cie ? 8 : B);
  } else if (!cie) {
    add(depth, W, R, ns, B);
  } else if (!(src.bitsPerComponent == 8 && src.planes == 1)) {
    add(depth, W, R, ns, 8);
  }
  if (cie) add(CIEConversionStage, W, R, cs->components, 8);
  r->stageCount = n;
  r->stages[n] = nullptr;
  return 1;
}

int32_t RunImageStages(PDFImageRecord* r) {
  // Saved because the first stage consumes both; a later stage that still saw them would invert or
  // decode the samples again.
  const uint32_t invert = r->flags & kImageInvert;
  float* decode = r->decode;
  int32_t ok = 1;
  HandlerFrame f;
  bool done = RunProtected(f, [&] {
    for (int32_t i = 0; i < r->stageCount && r->stages[i]; ++i) {
      // A stage that fails leaves its input block in layouts[i], so the owner of the record still
      // has that block to release.
      if (!r->stages[i](&r->layouts[i], &r->layouts[i + 1], r)) {
        ok = 0;
        break;
      }
      r->flags &= ~kImageInvert;
      r->decode = nullptr;
    }
  });
  // Restored before the error is raised again, so the record is whole on every way out. Only the
  // invert bit is put back, which keeps other flag changes made during the run.
  r->flags |= invert;
  r->decode = decode;
  if (!done) Reraise(f);
  return ok;
}
