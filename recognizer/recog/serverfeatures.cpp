/*
 * Serves the nets' glyph preparation and features from one shared FeatureContext, so Feature and
 * GlyphRows answer for the glyph last given to Prepare.
 */
#include "recognizer/recog/serverfeatures.h"

#include "recognizer/recog/features.h"
#include "recognizer/recog/glyphprep.h"

namespace {

bool Blank(const uint32_t* rows) {
  for (int32_t r = 0; r < kGlyphRows; ++r)
    if (rows[r] != 0) return false;
  return true;
}

}  // namespace

Status kwContextFeatureSource::Prepare(const uint32_t* rows) {
  const Status s = PrepareNetFeatures(ctx_, rows);
  // Blank plainRows tell an empty glyph from other bad arguments; clearing rows keeps an earlier
  // glyph from showing through GlyphRows.
  if (s == kStatusBadArgument && Blank(ctx_.glyph.plainRows)) {
    for (int32_t r = 0; r < kGlyphRows; ++r) ctx_.glyph.rows[r] = 0;
    return kStatusOk;
  }
  return s;
}

Status kwContextFeatureSource::Feature(int16_t number, int16_t* value) {
  if (number < 0 || number >= kNetFeatures) return kStatusWrongObject;
  return GetNetFeature(ctx_, number, value);
}

void RegisterServerFeatureSource() {
  // The context stays where it is across resets; only its contents are made new.
  static kwContextFeatureSource source(ServerFeatureContext());
  SetNetFeatureSource(&source);
}
