// Lookup tables: the table makers and the 60 lookup routines.
#include "pdfout/images/samples/lookup.h"

#include <cmath>

#include "interp/base/errors.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/transfertables.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/sampling.h"

// Turns rows of sample indexes into packed colour bytes through one global table.
// PrepareIndexTable or BuildSampledLookupTable fills the table, a Select function picks the
// routine for the component count and depths, and that routine reads the table each time it runs.
// Only one table is in force, and the makers do not free an earlier one, so each must be released
// by its matching Release function before the next is made. Routines are chosen without looking at
// the table, so the caller keeps the component counts equal.
CurrentLookupTable g_currentLookupTable = {nullptr, 0, 0, nullptr};

namespace {

template <int C, int ID, int OD>
void LookupRow(int32_t n, const RowPlanes& planes, uint8_t* out) {
  const CurrentLookupTable& table = g_currentLookupTable;
  const uint8_t* entries = table.entries;
  const uint32_t last = table.count ? table.count - 1 : 0;
  SamplePacker<OD> p(out);
  for (uint32_t i = 0; i < uint32_t(n); ++i) {
    uint32_t index = FetchSample<ID>(planes.plane[0], i);
    // Indexes beyond the table take its last entry.
    if (index > last) index = last;
    // Entries are C bytes apart by the template argument, not by table.components, so a routine
    // for another count would read across entries.
    const uint8_t* e = entries + index * C;
    for (int32_t c = 0; c < C; ++c) p.Put8(e[c]);
  }
  p.Finish();
}

template <int C, int ID>
LookupRoutine ForOutput(int32_t outputDepth) {
  switch (outputDepth) {
    case 8: return &LookupRow<C, ID, 8>;
    case 4: return &LookupRow<C, ID, 4>;
    case 2: return &LookupRow<C, ID, 2>;
    case 1: return &LookupRow<C, ID, 1>;
    default: return nullptr;
  }
}

// Two nested switches turn run-time depths into template arguments: five index depths by four
// output depths for each component count.
template <int C>
LookupRoutine ForDepths(int32_t indexDepth, int32_t outputDepth) {
  switch (indexDepth) {
    case 12: return ForOutput<C, 12>(outputDepth);
    case 8: return ForOutput<C, 8>(outputDepth);
    case 4: return ForOutput<C, 4>(outputDepth);
    case 2: return ForOutput<C, 2>(outputDepth);
    case 1: return ForOutput<C, 1>(outputDepth);
    default: return nullptr;
  }
}

// 255 - table[255 - v], or v when the table is absent.
inline uint8_t ThroughTransfer(const uint8_t* table, uint32_t v) {
  // The table is read and answered in complemented values: v = 55 reads entry 200, and if that
  // holds 180 the result is 75.
  return table ? uint8_t(255u - table[255u - v]) : uint8_t(v);
}

}  // namespace

int32_t PrepareIndexTable(const uint8_t* palette, int32_t hival, int32_t components, bool inverted) {
  CurrentLookupTable& t = g_currentLookupTable;
  // hival is the highest index, not the number of entries.
  uint32_t count = uint32_t(hival) + 1;
  t.count = count;
  t.components = components;
  t.owned = nullptr;
  if (!inverted) {
    // The palette is borrowed, so it must stay valid until the table is released.
    t.entries = palette;
    return 1;
  }
  uint8_t* copy = static_cast<uint8_t*>(PDFAllocZeroed(count, uint32_t(components)));
  if (!copy) return 0;
  // Only the order of entries is reversed, not the bytes within one: with hival 3, entry 0 moves
  // to slot 3 with its components in order.
  for (uint32_t k = 0; k < count; ++k)
    for (int32_t c = 0; c < components; ++c) copy[(count - 1 - k) * components + c] = palette[k * components + c];
  t.entries = copy;
  t.owned = copy;
  return 1;
}

// Takes the same flag as PrepareIndexTable did, since it decides whether the reversed copy is
// freed or a borrowed palette just dropped.
void ReleaseIndexTable(bool inverted) {
  CurrentLookupTable& t = g_currentLookupTable;
  if (inverted) PDFFree(t.owned);
  t = {nullptr, 0, 0, nullptr};
}

int32_t BuildSampledLookupTable(int32_t components, int32_t depth, const PSObject& procedure, const float decode[2],
                                const float* ranges, bool applyTransfer) {
  const uint32_t count = 1u << depth;
  uint8_t* table = static_cast<uint8_t*>(PDFAllocZeroed(count, uint32_t(components)));
  float* work = static_cast<float*>(PDFAllocZeroed(count * uint32_t(components), sizeof(float)));
  if (!table || !work) {
    PDFFree(table);
    PDFFree(work);
    return 0;
  }
  HandlerFrame frame;
  // An error raised by the procedure ends here as false, so both buffers can be freed. The global
  // table has not been touched yet.
  if (!RunProtected(frame, [&] { SampleProcedureRange(decode[0], decode[1], int32_t(count), components, procedure, work); })) {
    PDFFree(table);
    PDFFree(work);
    return 0;
  }
  const TransferTables* tables = nullptr;
  if (applyTransfer && GetRenderedTransfer()) tables = GetRenderedTransferTables();
  for (uint32_t i = 0; i < count; ++i)
    for (int32_t c = 0; c < components; ++c) {
      float lo = ranges[2 * c], hi = ranges[2 * c + 1];
      float x = work[i * components + c];
      if (x < lo) x = lo;
      if (x > hi) x = hi;
      // Scaling by 256 and then capping puts 0.5 at 128 and the top of the range at 255. In a
      // range of -1 to 3, -0.667 gives 21. An empty range gives 0 instead of a division by zero.
      float scaled = hi > lo ? (x - lo) / (hi - lo) * 256.0f : 0.0f;
      int32_t v = scaled >= 255.0f ? 255 : scaled < 0.0f ? 0 : int32_t(scaled);
      uint8_t b = uint8_t(v);
      if (tables) {
        // One component uses the single transfer table; otherwise the first three use red, green
        // and blue, and a fourth uses gray.
        if (components == 1) b = ThroughTransfer(tables->transfer, b);
        else if (c < 3) b = ThroughTransfer(c == 0 ? tables->red : c == 1 ? tables->green : tables->blue, b);
        else b = ThroughTransfer(tables->gray, b);
      }
      table[i * components + c] = b;
    }
  PDFFree(work);
  CurrentLookupTable& t = g_currentLookupTable;
  t.entries = table;
  // Ownership passes to the global here, and ReleaseLookupTable frees the table.
  t.owned = table;
  t.count = count;
  t.components = components;
  return 1;
}

void ReleaseLookupTable() {
  CurrentLookupTable& t = g_currentLookupTable;
  PDFFree(t.owned);
  // Clearing the pointers keeps a second release from freeing the same block again.
  t = {nullptr, 0, 0, nullptr};
}

LookupRoutine SelectLookup1(int32_t i, int32_t o) { return ForDepths<1>(i, o); }
LookupRoutine SelectLookup3(int32_t i, int32_t o) { return ForDepths<3>(i, o); }
LookupRoutine SelectLookup4(int32_t i, int32_t o) { return ForDepths<4>(i, o); }

LookupRoutine SelectDepthConverter(int32_t components, int32_t indexDepth, int32_t outputDepth) {
  switch (components) {
    case 1: return SelectLookup1(indexDepth, outputDepth);
    case 3: return SelectLookup3(indexDepth, outputDepth);
    case 4: return SelectLookup4(indexDepth, outputDepth);
    default: return nullptr;
  }
}

LookupRoutine SelectDepthConverterFor(int32_t components, int32_t indexDepth, int32_t outputDepth) {
  return SelectDepthConverter(components, indexDepth, outputDepth);
}
