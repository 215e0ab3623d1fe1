// What the neural nets read of a character: the feature stage that
// prepares a 32 x 32 glyph and gives the values of the registered features
// by number. The glyph preparation and its feature registry register
// themselves here; the nets bind their inputs to feature numbers when
// they are set up and ask for the values during an evaluation.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

constexpr int32_t kGlyphRows = 32;

class kwNetFeatureSource {
 public:
  virtual ~kwNetFeatureSource() = default;
  // A new glyph (bit 31 of a row is column 0): its preparation's status.
  virtual Status Prepare(const uint32_t* rows) = 0;
  // The prepared glyph's 32 rows.
  virtual const uint32_t* GlyphRows() const = 0;
  // The number of registered features; a net's inputs name features below it.
  virtual int16_t FeatureCount() const = 0;
  // The value of feature number (below the count) of the prepared glyph: -100 or the feature's failure.
  virtual Status Feature(int16_t number, int16_t* value) = 0;
};

// The source the nets use from now on (null: none); not owned. A reset of the recognizer's state forgets it.
void SetNetFeatureSource(kwNetFeatureSource* source);
kwNetFeatureSource* GetNetFeatureSource();
