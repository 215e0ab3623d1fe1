// The bitmap-size step: the loaded outline readied for scan conversion, its pixel box, metrics and work sizes.
#include "interp/fonts/truetype/scalerstep.h"
#include "interp/fonts/truetype/scanconvert.h"
#include "interp/fonts/truetype/scaler.h"
#include "interp/fonts/truetype/transform.h"

// Needs a loaded glyph and leaves the key in kScalerBitmapSized, the state ScanScalerGlyph asks
// for. The sizes reported are for the bitmap and crossing buffers which that step takes from
// key->memory.
int32_t SizeScalerBitmap(ScalerInput* input, ScalerOutput* output) {
  return RunStep(input, output, kScalerGlyphLoaded, [&](ScalerKey* key) {
    GlyphZone& z = key->loader.zone;
    ScanOutline outline{z.x, z.y, z.onCurve, z.starts, z.ends, key->contourCount};
    // One past the end of the last contour is both the point count and the index of the first of
    // the four phantom points.
    int32_t n = key->contourCount > 0 ? z.ends[key->contourCount - 1] + 1 : 0;
    ScanBox box{};
    ScanWorkSizes sizes{};
    bool dropout = DropoutWanted(key->flags, static_cast<uint32_t>(key->scanControl)) != 0;
    int32_t code = SizeScanBitmap(&outline, key->rotationNudge != 0, dropout, &box, &sizes);
    if (code != 0) return code;
    ReadMetricsOfKey(key, output);
    // In 16.16 from the 26.6 phantom points, worked in 64 bits and wrapped to
    // 32 as the hinting arithmetic wraps: a phantom point a glyph program
    // sent far off gives a wild number, not an overflow.
    auto wrap = [](int64_t v) { return static_cast<int32_t>(v); };
    // Phantom points n + 2 and n + 3 start at the glyph origin and at xMin in HintGlyph, so their
    // distance is the side bearing. One pixel is 64 in 26.6, and 64 * 1024 = 65536 is one in
    // 16.16.
    output->deviceSideBearing = FixedPoint{wrap((int64_t{z.x[n + 3]} - z.x[n + 2]) * 1024),
                                           wrap((int64_t{z.y[n + 3]} - z.y[n + 2]) * 1024)};
    // The box is in whole pixels, hence 65536. With xMin 2 and the phantom at 64 the shift is
    // 131072 - 65536, one pixel.
    output->originShift = FixedPoint{wrap(int64_t{box.xMin} * 65536 - int64_t{1024} * z.x[n + 2]),
                                     wrap(int64_t{box.yMax} * 65536 - int64_t{1024} * z.y[n + 2])};
    // Rows come before columns here, the same order ScanScalerGlyph uses.
    output->bounds[0] = box.yMin;
    output->bounds[1] = box.xMin;
    output->bounds[2] = box.yMax;
    output->bounds[3] = box.xMax;
    output->bitmapSize = static_cast<uint32_t>(sizes.bitmap);
    output->crossingsSize = static_cast<uint32_t>(sizes.mainLists);
    output->dropoutCrossingsSize = static_cast<uint32_t>(sizes.dropoutLists);
    // hasData is carried over from the load step, as the rest of the structure is rebuilt.
    output->outline = ScalerOutline{z.x, z.y, z.onCurve, z.starts, z.ends, key->contourCount, output->outline.hasData};
    key->scanBox = box;
    key->state = kScalerBitmapSized;
    return 0;
  });
}

int32_t ScanScalerGlyph(ScalerInput* input, ScalerOutput* output) {
  return RunStep(input, output, kScalerBitmapSized, [&](ScalerKey* key) {
    GlyphZone& z = key->loader.zone;
    ScanOutline outline{z.x, z.y, z.onCurve, z.starts, z.ends, key->contourCount};
    // One block serves as two areas, the second starting kScanBatchPoints entries in.
    auto* points = static_cast<int32_t*>(key->memory[kMemScanPoints]);
    ScanTarget target{input->bandFirstRow,
                      input->bandEndRow,
                      points,
                      points + kScanBatchPoints,
                      static_cast<uint32_t*>(key->memory[kMemBitmap]),
                      static_cast<int16_t*>(key->memory[kMemCrossings]),
                      static_cast<int16_t*>(key->memory[kMemDropoutCrossings])};
    if (!target.bitmap || !target.mainLists || !points) return kScalerNoInput;
    uint32_t scan = DropoutWanted(key->flags, static_cast<uint32_t>(key->scanControl));
    // Missing dropout lists are no error: the glyph is scanned with dropout control off.
    if (!target.dropoutLists) scan = 0;
    ScanResult result{};
    int32_t code = ScanGlyphBitmap(&outline, &key->scanBox, scan, &target, &result);
    if (code != 0) return code;
    output->bitmap = reinterpret_cast<uint8_t*>(result.bitmap);
    output->rowBytes = result.rowBytes;
    // These replace the bounds from the size step with the rows and columns the scan reports.
    output->bounds[0] = result.firstRow;
    output->bounds[1] = result.firstColumn;
    output->bounds[2] = result.lastRow;
    output->bounds[3] = result.lastColumn;
    return 0;
  });
}
