// The neural-net engine: eighteen nets in six engine types (a pair of
// general nets; a selector and four specialists each for italic, upright
// and mixed text; one punctuation net used for marks low and high in the
// line). A character's runs become a 32 x 32 glyph, the feature stage
// prepares it, the nets of the current type are evaluated and their votes
// merged, and every accepted recognizer class gives one result per reading
// in the built-in class table. The nets are loaded once and shared by every
// engine as blackboard resource 1.
#pragma once
#include <cstdint>

#include "recognizer/framework/netset.h"
#include "recognizer/recog/core/recognizerengine.h"
#include "recognizer/recog/netcontext.h"
#include "recognizer/recog/neteval.h"

class kwCharClassTable;

constexpr int32_t kNetCount = 18;
// Members of each net; no confidence file for the three selectors.
struct kwNetMembers {
  const char* description;
  const char* weights;
  const char* confidence;
};
extern const kwNetMembers kNetMembers[kNetCount];

// The nets as blackboard resource 1; giving it up frees every net's segments.
class kwNNNetSet : public kwNetSet {
 public:
  ~kwNNNetSet() override;
  kwNetContext* Net(int32_t i) const { return static_cast<kwNetContext*>(nets[i]); }
  kwNetRequest* Request(int32_t i) const { return static_cast<kwNetRequest*>(outputMaps[i]); }
};

// A letter among the recognizer classes 0-85.
bool IsLetterClass(int32_t recognizerClass);

// The recognizer class a punctuation-net class 0-5 stands for under engine
// type 5 (marks low in the line) or 6 (high); -1 for another class or type.
int32_t PunctuationClass(int32_t engineType, int32_t netClass);

class kwNNEngine : public kwRecognizerEngine {
 public:
  static constexpr int16_t kMaxAnswers = 16;
  struct Answer {
    int32_t recognizerClass;
    int32_t confidence;
  };

  // Takes the nets from the blackboard or loads them (a net that cannot be
  // set up is logged and left out); engine type 1, both thresholds 20.
  // Without the class table, or when no net at all can be set up, the
  // construction status tells why.
  kwNNEngine();
  ~kwNNEngine() override = default;

  Status ClassifyImage(kwCharImage* image, kwRect* box, int16_t, int16_t) override;
  Status ClassifyGroup(kwBBOList* objects, kwRect* box, int16_t, int16_t) override;
  Status ClassifyChar(KW_CHAR* character) override;

  // -100, or 9019 outside 1-6.
  Status SelectNetGroup(int32_t type);
  // -100, or 9019 outside 0-100 (unchanged).
  Status SetConfThreshold(int32_t value);
  Status SetRelConfThreshold(int32_t value);
  int32_t GetEngineType() const { return engineType_; }

  // Rows of run edges (pairs of start and end column, end excluded) as a
  // 1-bit glyph: ink of at most 28 x 28 copied to rows and columns from 2,
  // larger ink reduced to that. width and height are the ink's. -100; 9011;
  // 9012 a row with an odd number of edges; 9019 no ink.
  static Status RunsToGlyph(const int16_t* const* rows, const int16_t* counts, int16_t rowCount, uint32_t* glyph,
                            int16_t* width, int16_t* height);
  // The nets of the current type on a glyph of the ink's size: results and answers.
  Status Classify(int16_t width, int16_t height, const uint32_t* glyph);

  int16_t GetOverallConfidence() const { return overall_; }
  int16_t GetAnswerCount() const { return answerCount_; }
  const Answer& GetAnswer(int16_t i) const { return answers_[i]; }

 private:
  Status ClassifyRuns(const kwCharImage& image);
  // One net on the prepared glyph: its answers, or none when it is not set
  // up or finds the glyph blank; another failure is returned.
  Status RunNet(int32_t net, int16_t* classes, int16_t* confidences, int16_t* answered);
  Status AddReadings(int32_t recognizerClass, int32_t answerClass, int32_t confidence, int16_t height);
  void ClearResults();

  int32_t netCount_ = kNetCount;
  int32_t activeCount_ = 2;
  int32_t engineType_ = 1;
  int32_t relThreshold_ = 20;
  int32_t confThreshold_ = 20;
  kwNNNetSet* nets_ = nullptr;
  int32_t firstActive_ = 0;
  int16_t overall_ = 0;
  int16_t answerCount_ = 0;
  Answer answers_[kMaxAnswers] = {};
  const kwCharClassTable* classTable_ = nullptr;
};
