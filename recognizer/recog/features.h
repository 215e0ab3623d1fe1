// The registry of the nets' 260 features: each feature number belongs to one
// of sixteen groups and has an index in it. A group computes all its values
// on the first demand after a new glyph and keeps them until the next.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/recog/featurecontext.h"

using FeatureGroupFunction = Status (*)(FeatureContext& ctx, int16_t* values, int16_t* count);

struct kwFeatureEntry {
  const char* name;  // the feature number in decimal
  int16_t group;
  int16_t index;
};

struct kwFeatureGroup {
  const char* name;
  FeatureGroupFunction compute;
  int16_t first;  // first feature number
  int16_t count;  // values
};

// The entry of a feature number, null outside 0..259.
const kwFeatureEntry* NetFeatureEntry(int16_t number);
// The group records, 0..15.
const kwFeatureGroup* NetFeatureGroup(int16_t group);

// The feature wrapper of a group: index -1 forgets the cached values;
// index k computes the group when not cached and gives value k. A group's
// failure is the result (the value is then 0); 9012 for an index outside it.
Status NetFeatureGroupValue(FeatureContext& ctx, int16_t group, int16_t index, int16_t* value);
// The value of a feature number through its group's wrapper.
Status GetNetFeature(FeatureContext& ctx, int16_t number, int16_t* value);
// Every wrapper called with index -1.
void ForgetNetFeatures(FeatureContext& ctx);
