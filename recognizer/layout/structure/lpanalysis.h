// LP_ANALYSIS: measures the lettering of a text region from the characters
// already read with high confidence. Every word gets a case class (lower
// case, capitals with digits, small capitals, old-style or lining
// figures, undecided ...) and its x-height, cap height, descender and
// letter width; the text lines and the region get the same four values
// from their words.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class kwBBO;
class KW_WORD;
class kwTextLineInfo;

constexpr int32_t kLPAnalysisId = 49;

// Case classes the analysis gives words.
constexpr int32_t kCaseCapitalsNoReference = 2;
constexpr int32_t kCaseCapitalsDigits = 5;
constexpr int32_t kCaseSmallCapitals = 10;
constexpr int32_t kCaseLower = 11;
constexpr int32_t kCaseUndecided = 12;
constexpr int32_t kCaseDigits = 13;
constexpr int32_t kCaseLiningFigures = 14;
constexpr int32_t kCaseOldStyleFigures = 15;
constexpr int32_t kCaseSingleChar = 17;

// A sum of measures and their count; the mean truncates toward zero.
struct MetricPair {
  int32_t sum = 0;
  int32_t count = 0;
  void Add(int32_t v) {
    sum += v;
    ++count;
  }
};

// The four measures of a word or a line: x-height, cap height, descender, width.
struct MetricSums {
  MetricPair xHeight, capHeight, descender, width;
  void Clear() { *this = MetricSums(); }
};

// The table value of a character code (the bits the analysis reads).
int32_t LetterShapeValue(int32_t code);
// Drops one of the two height groups when their means lie within an eighth of the x-height mean.
void SettleXOrCapHeight(MetricSums& sums);

class kwLPEngine {
 public:
  kwLPEngine();
  ~kwLPEngine();
  kwLPEngine(const kwLPEngine&) = delete;
  kwLPEngine& operator=(const kwLPEngine&) = delete;
  void SetRegion(kwBBO* region) { region_ = region; }
  // The region pairs cleared, then the region analysed when asked. -100.
  Status Run(bool analyze);
  void AnalyzeRegion();
  void ClassifyLineWords(kwBBO& line, MetricSums& word);
  void ResolveUndecidedWords(kwBBO& line, MetricSums& word);
  // A character fit for measuring: its baseline, rectangle and character code.
  bool IsReliableChar(kwBBO& child, int16_t* baseline, kwRect* rect, int32_t* code);
  bool TestSmallCapitals(KW_WORD& word, MetricSums& sums);
  void FinishWord(MetricSums& word, MetricSums& line, KW_WORD& w);

 private:
  struct UPair {
    uint32_t sum = 0;
    uint32_t count = 0;
  };
  void AccumulateWord(KW_WORD& word, MetricSums& sums);
  kwBBO* region_ = nullptr;
  UPair regionXHeight_, regionCapHeight_, regionDescender_, regionWidth_;
};

class KW_LPAnalysis : public kwKS {
 public:
  explicit KW_LPAnalysis(int32_t id = kLPAnalysisId) : kwKS(id) {}
  const char* GetClassName() const override { return "KW_LPAnalysis"; }
  // A TEXT_REGION or GRAPHIC_REGION is analysed; anything else left alone. Always -100.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;

 private:
  kwLPEngine engine_;
};

// LP_ANALYSIS in the factory's maker slot.
void RegisterLPAnalysisKS();
