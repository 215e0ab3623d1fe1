// COLOR_RECOGNIZER: after recognition, the colours of a colour or grey page
// measured in its loaded image and written to the blackboard: region and
// line backgrounds that differ from their surroundings become colour zones
// (GRAPHIC_BLOCKs under the page), words get their ink colour and graphic
// lines theirs; three passes then cluster similar colours so that the page
// uses few of them.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class kwBBO;
class kwBBOList;
class kwGrBlock;
class kwColorSampler;

constexpr int32_t kColorRecognizerId = 51;
constexpr int32_t kParamClusterDistance = 35;
constexpr int32_t kParamSampleRange = 36;
constexpr int32_t kParamFastMode = 37;
constexpr int32_t kColourClusters = 20;

class kwColorRecognizerKS : public kwKS {
 public:
  kwColorRecognizerKS();
  // 35 CLR_CLUSTER_DISTANCE, 36 CLR_SAMPLE_RANGE, 37 CLR_FAST_MODE stored as
  // given; other ids as every knowledge source.
  Status SetParameter(int32_t parameterId, int32_t value) override;
  // The colours of a PAGE; 9019 for another object or an 8-bit page without
  // palette, 9011 when no sampler can be had.
  Status RunOnBBO(kwBBO* bbo) override;
  // Each in order; the first status other than -100 ends the run.
  Status RunOnList(kwBBOList* list) override;

  // Whether the word's colour is read: the first words of the first lines,
  // every word in fast mode, tall words, marker letters and the word after one.
  bool ShouldSampleWord(int32_t lineCounter, int32_t wordCounter, const kwBBO& word);
  // Whether the new zone is absorbed by the previous one (aligned, stacked,
  // one colour); otherwise the two may meet in the middle of their gap.
  static bool JoinZones(kwGrBlock* previous, kwGrBlock* zone);
  // The basic colour a mean snaps to: black, white, stretched greys, a pure red, green, blue or their mixes.
  static int32_t SnapToBasicColor(int32_t colour);

  void UnifyZoneColors(kwBBO* page);
  void UnifyWordColors(kwBBO* page);
  void UnifyLineColors(kwBBO* page);

  int16_t fastMode = 0;
  int16_t sampleRange = 10;
  int16_t clusterDistance = 24;
  bool oneShot = false;

 private:
  struct Cluster {
    int16_t count;
    int32_t sums[3];
    int32_t mean;
  };
  void ClearClusters() { clusterCount_ = 0; }
  // The first cluster the colour matches, -1 for none.
  int32_t MatchCluster(int32_t colour, const int32_t tolerance[3]) const;
  void AddToClusters(int32_t colour, const int32_t tolerance[3]);

  int16_t page_ = -1;
  Cluster clusters_[kColourClusters] = {};
  int16_t clusterCount_ = 0;
};
