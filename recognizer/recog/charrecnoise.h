// CHAR_REC_NOISE: specks of dirt cut out with characters. A character with
// fewer black pixels than its text line is high gets a noise reading (code
// -3) whose confidence grows as it shrinks; a character made of one main
// shape with small specks outside it is read again without them, the main
// shape's box the readings' position; an n with a speck above its right
// half is offered as r and i as well. Characters are read by CHAR_REC_RR;
// requests (inside the super recognizer's second pass) by the super
// recognizer's pass that reads speck-free shapes.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/rect.h"
#include "recognizer/recog/requestrecognizer.h"

class KW_CHAR;
class kwCharResult;
class kwContourList;

constexpr int32_t kCharRecNoiseId = 31;
// The super recognizer's pass that reads the main shape of a request.
constexpr uint32_t kNoisePassFlag = 0x800;

class kwCharRecNoiseKS : public kwCharRecKS, public kwRequestRecognizer {
 public:
  explicit kwCharRecNoiseKS(int32_t id = kCharRecNoiseId);
  ~kwCharRecNoiseKS() override;
  Status RunOnBBO(kwBBO* object) override;
  // Each object while the status stays -100; the last status.
  Status RunOnList(kwBBOList* list) override;
  Status Recognize(kwBBO* object) override { return RunOnBBO(object); }
  Status RecognizeRequest(kwCandidateList& request) override;
  // The object form on one character: -100, 9019 outside a text line, 9011.
  Status RecognizeChar(KW_CHAR& character);
  // The r-and-i reading of an n read at the confidence: -100, 9011.
  Status AddRIResult(KW_CHAR& character, int32_t confidence);
  // Whether specks lie above the right half of the main box; the first of
  // the r-and-i positions widened by them.
  bool FindDotsAbove(const kwContourList& specks);

 private:
  // Whether the box lies apart from the main box (wholly above, below, left or right of it).
  bool Outside(const kwRect& box) const;
  // The main box widened by the box when it lies above the main box's right half.
  bool WidenByDot(const kwRect& box, kwRect* widened) const;

  kwBBOList mainParts_;
  kwBBOList specks_;
  kwRect mainBox_;
  kwRect mainPositions_[3];
  kwRect riPositions_[3];
  kwCharResult* currentResult_ = nullptr;
};

// The italicness a character is cut or cleaned with: its word's, 50 outside a word.
int16_t CharItalicness(const KW_CHAR& character);
