/*
 * Turns a feature number from 0 to 259 into a value by way of sixteen group computations. A
 * constant table gives each group its function and its range of numbers, and a registry built from
 * that table maps a number to its group and its index there. GetNetFeature looks the number up and
 * hands over to NetFeatureGroupValue, which runs the group's function at need and answers from the
 * cache in the FeatureContext. The cache belongs to the context, so after its glyph changes the
 * groups must be forgotten before values are read.
 */
#include "recognizer/recog/features.h"

#include "recognizer/layout/lines/glyphmoments.h"
#include "recognizer/recog/contourbandfeatures.h"
#include "recognizer/recog/glyphslant.h"
#include "recognizer/recog/profilefeatures.h"
#include "recognizer/recog/shapefeatures.h"
#include "recognizer/recog/strokefeatures.h"
#include "recognizer/recog/zonegridfeatures.h"

namespace {

Status MomentGroup(FeatureContext& ctx, int16_t* values, int16_t* count) {
  return ComputeGlyphMomentFeatures(ctx.glyph, ctx.tables, values, count);
}

// The groups of the profile tables prepare them first.
template <FeatureGroupFunction F>
Status WithProfiles(FeatureContext& ctx, int16_t* values, int16_t* count) {
  // The bit in the glyph record lets the four wrapped groups share one preparation, whichever is
  // asked first.
  if (!(ctx.glyph.prepared & kGlyphProfilesPrepared)) {
    PrepareGlyphProfiles(ctx);
    ctx.glyph.prepared |= kGlyphProfilesPrepared;
  }
  return F(ctx, values, count);
}

// Ranges must follow one another without gaps and add up to kNetFeatures, since MakeRegistry walks
// them in order; no count may exceed kMaxGroupValues, the size of a cache row.
constexpr kwFeatureGroup kGroups[kFeatureGroups] = {
    {"ContourFitFeatures", ContourFitFeatures, 0, 13},
    {"SlantFeature", SlantFeature, 13, 1},
    {"BandStrokeCountFeatures", BandStrokeCountFeatures, 14, 3},
    {"OuterEdgeFeatures", OuterEdgeFeatures, 17, 4},
    {"BandSpanFeatures", BandSpanFeatures, 21, 7},
    {"ZoneFeatures", ZoneFeatures, 28, 3},
    {"GridFeatures", GridFeatures, 31, 49},
    {"ContourShapeFeatures", MomentGroup, 80, 13},
    {"ProfileBandFeatures", ProfileBandFeatures, 93, 38},
    {"ComputeFifthsFeature", WithProfiles<ComputeFifthsFeature>, 131, 5},
    {"ComputeThirdsFeature", WithProfiles<ComputeThirdsFeature>, 136, 3},
    {"ComputeSixthsFeature", WithProfiles<ComputeSixthsFeature>, 139, 20},
    {"ComputeScaledProfileFeature", WithProfiles<ComputeScaledProfileFeature>, 159, 10},
    {"RunStructureFeatures", RunStructureFeatures, 169, 21},
    {"StrokeLinkFeatures", StrokeLinkFeatures, 190, 12},
    {"ShapeFeatures", ContourShapeGroup, 202, 58},
};

struct Registry {
  char names[kNetFeatures][4];
  kwFeatureEntry entries[kNetFeatures];
};

constexpr Registry MakeRegistry() {
  Registry r{};
  int16_t group = 0;
  for (int16_t f = 0; f < kNetFeatures; ++f) {
    while (f >= kGroups[group].first + kGroups[group].count) ++group;
    int32_t n = f, len = n >= 100 ? 3 : n >= 10 ? 2 : 1;
    // Digits are filled from the last to the first: 207 gives '7', '0', '2' at places 2, 1, 0.
    for (int32_t i = len - 1; i >= 0; --i, n /= 10) r.names[f][i] = static_cast<char>('0' + n % 10);
    r.names[f][len] = 0;
    // Feature 133 falls in group 9, which starts at 131, so its index is 2. The name stays null
    // here because a pointer into the local r would not outlive the return.
    r.entries[f] = {nullptr, group, static_cast<int16_t>(f - kGroups[group].first)};
  }
  return r;
}

struct NamedRegistry {
  Registry r = MakeRegistry();
  NamedRegistry() {
    // Names point into this object's own array, so a copy would still refer to the original.
    for (int16_t f = 0; f < kNetFeatures; ++f) r.entries[f].name = r.names[f];
  }
};

const NamedRegistry& TheRegistry() {
  static const NamedRegistry registry;
  return registry;
}

}  // namespace

const kwFeatureEntry* NetFeatureEntry(int16_t number) {
  if (number < 0 || number >= kNetFeatures) return nullptr;
  return &TheRegistry().r.entries[number];
}

const kwFeatureGroup* NetFeatureGroup(int16_t group) {
  if (group < 0 || group >= kFeatureGroups) return nullptr;
  return &kGroups[group];
}

Status NetFeatureGroupValue(FeatureContext& ctx, int16_t group, int16_t index, int16_t* value) {
  *value = 0;
  if (group < 0 || group >= kFeatureGroups) return kStatusBadArgument;
  if (index == -1) {
    ctx.computed[group] = false;
    return kStatusOk;
  }
  if (index < 0 || index >= kGroups[group].count) return kStatusBadArgument;
  if (!ctx.computed[group]) {
    int16_t count = 0;
    // Values the group does not write read as 0.
    for (int16_t i = 0; i < kMaxGroupValues; ++i) ctx.values[group][i] = 0;
    ctx.groupStatus[group] = kGroups[group].compute(ctx, ctx.values[group], &count);
    ctx.groupCount[group] = count;
    // Set after a failure too, so the failed status is kept and the group is not run again until
    // forgotten.
    ctx.computed[group] = true;
    ++ctx.computations[group];
  }
  if (ctx.groupStatus[group] != kStatusOk) return ctx.groupStatus[group];
  *value = ctx.values[group][index];
  return kStatusOk;
}

Status GetNetFeature(FeatureContext& ctx, int16_t number, int16_t* value) {
  const kwFeatureEntry* entry = NetFeatureEntry(number);
  if (!entry) {
    *value = 0;
    return kStatusBadArgument;
  }
  return NetFeatureGroupValue(ctx, entry->group, entry->index, value);
}

void ForgetNetFeatures(FeatureContext& ctx) {
  int16_t ignored;
  for (int16_t g = 0; g < kFeatureGroups; ++g) NetFeatureGroupValue(ctx, g, -1, &ignored);
}
