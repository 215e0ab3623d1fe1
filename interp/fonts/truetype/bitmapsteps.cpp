// The bitmap-size step: the loaded outline readied for scan conversion, its pixel box, metrics and work sizes.
#include "interp/fonts/truetype/scalerstep.h"
#include "interp/fonts/truetype/scanconvert.h"
#include "interp/fonts/truetype/scaler.h"
#include "interp/fonts/truetype/transform.h"

int32_t SizeScalerBitmap(ScalerInput* input, ScalerOutput* output) {
  return RunStep(input, output, kScalerGlyphLoaded, [&](ScalerKey* key) {
    GlyphZone& z = key->loader.zone;
    ScanOutline outline{z.x, z.y, z.onCurve, z.starts, z.ends, key->contourCount};
    int32_t n = key->contourCount > 0 ? z.ends[key->contourCount - 1] + 1 : 0;
    ScanBox box{};
    ScanWorkSizes sizes{};
    bool dropout = DropoutWanted(key->flags, static_cast<uint32_t>(key->scanControl)) != 0;
    int32_t code = SizeScanBitmap(&outline, key->rotationNudge != 0, dropout, &box, &sizes);
    if (code != 0) return code;
    ReadMetricsOfKey(key, output);
    output->deviceSideBearing = FixedPoint{(z.x[n + 3] - z.x[n + 2]) * 1024, (z.y[n + 3] - z.y[n + 2]) * 1024};
    output->originShift = FixedPoint{box.xMin * 65536 - 1024 * z.x[n + 2], box.yMax * 65536 - 1024 * z.y[n + 2]};
    output->bounds[0] = box.yMin;
    output->bounds[1] = box.xMin;
    output->bounds[2] = box.yMax;
    output->bounds[3] = box.xMax;
    output->bitmapSize = static_cast<uint32_t>(sizes.bitmap);
    output->crossingsSize = static_cast<uint32_t>(sizes.mainLists);
    output->dropoutCrossingsSize = static_cast<uint32_t>(sizes.dropoutLists);
    output->outline = ScalerOutline{z.x, z.y, z.onCurve, z.starts, z.ends, key->contourCount, output->outline.hasData};
    key->state = kScalerBitmapSized;
    return 0;
  });
}
