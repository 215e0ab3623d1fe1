// Training of the recognizer's nets: a configuration of the 18 nets and
// their data, the glyphs' features through the runtime's own preparation,
// and one net trained, its int16 weights scaled and its files written.
#pragma once
#include <bitset>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recognizer/testks/netfilemaker.h"

// One net of the configuration.
struct NetPlan {
  int32_t index = -1;       // 0-17, the net's members in kNetMembers
  std::string faces;        // all, italic or upright
  int16_t classes = 86;     // outputs and classes
  int16_t units = 4;
  int16_t results = 5;
  uint32_t seed = 1;
  std::vector<int16_t> features;  // feature numbers, in input order
  bool clean = false;             // trains and validates on undegraded glyphs only
};

// A kind of glyph sheet the training makes: its seed and its degradations
// ("none" or mkpages.py's --degrade list), at every em of the configuration.
struct SheetPlan {
  uint32_t seed = 1;
  std::string degrade;
};

struct NetConfig {
  std::string fontsTable;                   // fonts.tsv, beside the configuration unless absolute
  std::string generator;                    // the sheets' generator (tools/mkpages.py), likewise
  std::vector<int32_t> ems;                 // the sheets' em sizes in pixels
  std::vector<SheetPlan> sheets;
  bool ligatures = false;                   // the sheets carry the ligatures too
  std::vector<std::string> members;         // further members of the nets' folder in its MANIFEST
  std::vector<std::string> trainPackages;   // empty: every form
  std::vector<std::string> holdoutPackages;
  int32_t epochs = 10;
  double rate = 0.05;
  int32_t validationEvery = 10;             // every Nth glyph validates instead of training
  // form ("*": every form not naming the glyph class) -> glyph class -> recognizer class
  std::map<std::string, std::map<int32_t, int32_t>> labels;
  std::map<int32_t, int32_t> marks;         // glyph class -> punctuation class 0-5
  std::set<int32_t> lowMarks;               // the marks' glyph classes that sit low in the line
  std::set<int32_t> unambiguous;            // nets that leave out glyphs whose inputs stand under several classes
  std::set<int32_t> clean;                  // nets that leave out degraded glyphs
  std::vector<NetPlan> nets;
  uint32_t hash = 0;                        // FNV-1a of the configuration's text
};

// False with the line and reason for a configuration that is not one.
bool ParseNetConfig(const std::string& text, NetConfig* config, std::string* why);

// The recognizer class the configuration's labels give a form's glyph
// class, or fallback when they give none (-1: left out).
int32_t LabelFor(const NetConfig& config, const std::string& form, int32_t glyphClass, int32_t fallback);

// The degradations a sheet of the configuration's ems[emIndex] and
// sheets[sheetIndex] is made with, as the generator's --degrade list: the
// sheet's list turned one place further for every sheet of several kinds
// before it, counted over the ems, then the sheets. The generator
// takes a list's kinds in turn by glyph, and a class has the same place in
// every sheet: unturned, a class would meet one kind only, in every font and
// at every size. "none" and a single kind stay as they are.
std::string SheetDegradations(const NetConfig& config, size_t emIndex, size_t sheetIndex);

// A training glyph: its 260 feature values and labels.
struct NetSample {
  int16_t values[260];
  std::bitset<260> missing;      // features the glyph has none of (a mark has no contour shape)
  int16_t recognizerClass = -1;  // 0-85, -1 none
  int16_t mark = -1;             // 0-5 for the punctuation net, -1 none
  bool italic = false;
  bool degraded = false;         // cut from a degraded sheet
  bool validation = false;
};

// Whether a net of the plan takes the sample (its faces, its classes, all
// of its features there), and its target output; -1 when it does not.
int32_t NetTarget(const NetPlan& plan, const NetSample& sample);

struct TrainedNet {
  TestNet net;           // the files' contents; pairs empty until scaled
  bool ok = false;
  std::string error;
  double scale = 0;      // the int16 scale of the weights
  int32_t largestSum = 0;  // the largest training sum seen, in magnitude
  int32_t samples = 0;
  int32_t ambiguous = 0;  // glyphs left out of an unambiguous net: their inputs stand under another class too
};

// Trains one net on the samples that are not validation glyphs: softmax
// over the max-of-units scores, SGD in the seed's order. Pure computation
// on its own data, so nets can train on threads of their own.
TrainedNet TrainNet(const NetConfig& config, const NetPlan& plan, const std::vector<NetSample>& samples);

// The bucket of a feature value as the nets' quantisation gives it.
int16_t NetBucket(const TestNet& net, int16_t value);
