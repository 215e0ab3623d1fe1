// RR's model: units (prototype feature vectors) of the recognizer classes
// it reads, a class's score the best of its units; the languages that use
// each accented class; the low and high marks that only the matching
// position may give, and the raised ones the low position may not; the
// size below which a glyph is no longer taken for a class; the temperature that turns distances into
// confidences. Stored as "rr_scr.db" (the earlier layout, without the
// sizes, is still read), little-endian, values as int16 in
// 1/4096.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ocrengine/rr.h"
#include "platform/ocrengine/rrfeatures.h"

// Marks that only a position in the lower (2) or the upper (3) part of the line gives.
constexpr uint8_t kRRNoMark = 0;
constexpr uint8_t kRRLowMark = 1;
constexpr uint8_t kRRHighMark = 2;
// A mark that stands clear of the baseline (the bullet): never at the low
// position, where a small round dot is a full stop.
constexpr uint8_t kRRRaisedMark = 3;
// Every language: a class that is no accented letter.
constexpr uint16_t kRRAllLanguages = 0xffff;
// The values stored per unit are in this fraction.
constexpr float kRRValueScale = 4096.0f;

struct RRModelClass {
  int16_t recognizerClass = 0;
  uint16_t languages = kRRAllLanguages;  // bit c: language code c reads it
  uint8_t mark = kRRNoMark;
  // The grid rows and columns of the class's smallest clean training glyphs
  // (0: not known); a glyph of fewer than two thirds as many rows or
  // columns is too small to be the class.
  uint8_t smallestRows = 0;
  uint8_t smallestColumns = 0;
  int32_t firstUnit = 0;
  int32_t unitCount = 0;
};

struct RRModel {
  float temperature = 1.0f;
  std::vector<RRModelClass> classes;
  std::vector<float> units;  // unit u's features at u * kRRFeatureCount
};

// The bit of a language code in a class's languages (0 for codes past 15).
uint16_t RRLanguageBit(int32_t code);
// Whether the class may be answered at the position for the language, for
// a glyph of that many grid rows and columns.
bool RRClassAllowed(const RRModelClass& c, int16_t position, int16_t language, int32_t rows, int32_t columns);
// Units scored side by side: each class's units in groups of kRRLanes, the
// group's values feature by feature, so that one walk over the features sums
// the distances of a whole group (the lanes of a group short of units are 0).
constexpr int32_t kRRLanes = 8;
struct RRScorer {
  std::vector<RRModelClass> classes;
  std::vector<int32_t> firstGroup;  // per class
  std::vector<float> lanes;         // group g's feature i at (g * kRRFeatureCount + i) * kRRLanes
};
RRScorer RRMakeScorer(const RRModel& model);
// Per class of the model its distance (the nearest unit's squared
// distance, the squares summed in feature order; negative for a class not
// allowed for the glyph's grid rows and columns).
void RRClassDistances(const RRScorer& scorer, const float* features, int16_t position, int16_t language,
                      int32_t rows, int32_t columns, float* distances);
// The answer from the distances: the classes by confidence (softmax at the
// model's temperature, 0-99), those of confidence 10 or more, the best at
// least 1; count 0 when no class is allowed.
void RRAnswerFromDistances(const RRModel& model, const float* distances, RRAnswer* answer);
// Values rounded to what the file stores.
float RRQuantize(float value);

// False with a reason for a file that is not a model of this layout.
bool RRReadModel(const std::string& path, RRModel* model, std::string* why);
// Written under a temporary name and renamed; false with a reason.
bool RRWriteModel(const std::string& path, const RRModel& model, std::string* why);
