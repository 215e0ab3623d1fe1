// A character prototype of the match database: a template from the match
// file (the character's comparison coefficients) that learning fills with
// a character's bitmaps and labels; further shapes of the character are
// chained behind it.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/protoimage.h"
#include "recognizer/framework/status.h"
#include "recognizer/recog/matcher/lineartable.h"
#include "recognizer/recog/matcher/matchengine.h"

constexpr int32_t kMaxLabels = 12;
constexpr int32_t kTolerances = 28;
constexpr int16_t kLabelHitsCap = 30000;
constexpr int32_t kNoSecondClass = -4;

// Score modes of a comparison: strict (one-point table), loose, by font.
constexpr int32_t kScoreStrict = 0;
constexpr int32_t kScoreLoose = 1;
constexpr int32_t kScoreFont = 2;

class kwCharPrototype {
 public:
  kwCharPrototype() = default;
  // Frees the bitmaps, the profiles and the whole rest of the chain.
  ~kwCharPrototype();
  kwCharPrototype(const kwCharPrototype&) = delete;
  kwCharPrototype& operator=(const kwCharPrototype&) = delete;
  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void operator delete(void* block) noexcept { PoolFree(block); }

  // Not yet confirmed: false exactly when it is active, can be confirmed and has been often enough.
  bool IsUnconfirmed() const { return !(active && requiredConfirmations != -1 && seenCount >= requiredConfirmations); }

  // Learning from the working record: its bitmaps (unshifted and moved a
  // pixel each way), profiles (the right one for n only), features and
  // weighted area, then the tolerances. 9011 out of memory.
  Status TakeWorkImage();
  void MakeShiftedCopies(const uint8_t* image, const uint8_t* halo);
  Status ComputeTolerances();
  void UseStrictTolerances();
  void UseLooseTolerances();
  void SetWeightedArea(int32_t code);
  // A standalone copy of this learned prototype (its bitmaps, profiles,
  // features, labels and tolerances, on no chain): a sample for a font,
  // owned by whoever takes it. None without a learned image or when out of
  // memory.
  kwCharPrototype* CopyAsSample() const;
  // The learned image as a byte image of its bordered size (1 for each ink
  // pixel) with weight 1, made on first use; samples alike to it are summed
  // into it. None without a learned image or when out of memory.
  kwProtoImage* SampleImage();

  // The cached mismatch-to-score table of the mode (A: this prototype's
  // weighted area, or the other record's when given).
  const kwLinearTable& GetScoreTable(int32_t mode, const kwBitImage* other);

  // 9020 and the failing step when the features differ too much.
  Status CoarseFilter(const kwBitImage& character, int32_t mode, int32_t* failingStep);
  Status ScoreCounts(int32_t mode, const kwLinearTable& table, const kwMatchCounts& counts, int16_t* mismatch,
                     int32_t* score) const;
  // The comparisons: -100 with the mismatch, the score and the offsets;
  // 9020 when the character does not match (9012 a spare over its size).
  Status Compare(const kwBitImage& character, bool shifted, int32_t mode, int16_t* mismatch, int32_t* score,
                 int32_t alignment, int16_t* dx, int16_t* dy);
  // The same with another prototype's learned image as the character.
  Status CompareWith(kwCharPrototype& other, bool shifted, int32_t mode, int16_t* mismatch, int32_t* score,
                     int32_t alignment, int16_t* dx, int16_t* dy) {
    return Compare(other.image, shifted, mode, mismatch, score, alignment, dx, dy);
  }
  Status CompareShifted(const kwBitImage& character, int32_t mode, bool skipFilter, int16_t* mismatch, int32_t* score,
                        int16_t* dx, int16_t* dy);
  Status CompareAligned(const kwBitImage& character, int32_t mode, int32_t type, int16_t* mismatch, int32_t* score,
                        int16_t* dx, int16_t* dy);
  // The alignments of the type (0 both sides and top, 1 and 3 left, 2 and 4 right) into the engine's list.
  void FindAlignments(int32_t type, const kwBitImage& character);
  // One row shift k of a profile correlation into the list (overlap 6 to 250 only).
  static void CorrelateProfiles(const int16_t* p, int32_t pn, const int16_t* q, int32_t qn, int32_t k,
                                kwAlignmentList& list);

  uint8_t active = 1;
  uint8_t dirty = 0;
  uint8_t strictMode = 0;
  uint8_t rejected = 0;
  int16_t labelCount = 0;
  int32_t labelClass[kMaxLabels] = {};
  int32_t labelSecond[kMaxLabels] = {};
  int16_t labelScore[kMaxLabels] = {};
  int16_t labelHits[kMaxLabels] = {};
  int16_t learnedClass = -1;
  int16_t charCode = 0;
  int16_t learnConfidence = 0;
  uint8_t keptFlags = 0;
  uint8_t keptBytes[16] = {};
  int16_t prototypeId = 0;
  int16_t tolerance[kTolerances] = {};
  int16_t baseTolerance[kTolerances] = {};
  float coefficients[3 * kTolerances] = {};
  uint8_t keptTail[32] = {};
  kwBitImage image;
  int16_t edgeStats[5] = {};
  int16_t seenCount = 0;
  int16_t requiredConfirmations = 0;
  kwCharPrototype* next = nullptr;
  int16_t chainLength = 0;
  float scoreScale = 1.0f;
  kwLinearTable scoreTable;
  int32_t scoreTableType = -1;
  int32_t scoreTableArea = -1;
  bool tolerancesSet = false;
  kwProtoImage sampleImage;  // its bytes are owned

 private:
  void FreeImage();
  // Edge pixels per inner row into r (n values).
  void CountEdgeRows(int16_t* r, int32_t n) const;
};
