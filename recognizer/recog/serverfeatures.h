// The nets' feature stage over the server's feature context: the glyph
// preparation and the 260 registered features, as the nets reach them.
#pragma once
#include <cstdint>

#include "recognizer/recog/featurecontext.h"
#include "recognizer/recog/netfeatures.h"

class kwContextFeatureSource : public kwNetFeatureSource {
 public:
  explicit kwContextFeatureSource(FeatureContext& ctx) : ctx_(ctx) {}
  // The preparation's status; a glyph that the clean-up leaves blank is
  // prepared (blank), so that each net finds it blank and casts no vote.
  Status Prepare(const uint32_t* rows) override;
  // The prepared (slant-normalised) glyph.
  const uint32_t* GlyphRows() const override { return ctx_.glyph.rows; }
  int16_t FeatureCount() const override { return kNetFeatures; }
  Status Feature(int16_t number, int16_t* value) override;

 private:
  FeatureContext& ctx_;
};

// The one source over ServerFeatureContext(), made the nets' source. Again
// after every reset of the recognizer's state.
void RegisterServerFeatureSource();
