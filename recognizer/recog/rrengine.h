// The RR engine wrapper: a character's image turned into RR's input (row
// edges in a grid of at most 64 rows, reduced when the character is
// larger), RR asked with the italic class, the position in the line and
// the language code, and its answer (up to ten recognizer classes) turned
// into at most sixteen alternatives through the built-in class table.
#pragma once
#include <cstdint>

#include "platform/ocrengine/rr.h"
#include "recognizer/recog/core/recognizerengine.h"

class kwCharClassTable;
class kwCharImage;
class kwRect;

// RR's classification call: the real one, or a scripted one in tests.
using RRProcessCall = int32_t (*)(const int16_t* context, RRAnswer* answer);
// The call every engine makes from now on (null: the real one).
void SetRRProcessCall(RRProcessCall call);

class kwRREngine : public kwRecognizerEngine {
 public:
  // The input areas from RR; the class table (blackboard resource 0), whose
  // failure stays in the construction status.
  kwRREngine();
  ~kwRREngine() override = default;

  // The character's readings into the result slots: count 0 when it was not
  // recognized, -1 when its image does not fit the input. -100, 9011 when no
  // image can be made, or another failure of the image.
  Status RecognizeChar(KW_CHAR& character);
  Status ClassifyChar(KW_CHAR* character) override { return character ? RecognizeChar(*character) : kStatusOk; }
  // The same for an image with its box; selector 0, 1, 2, -1, -2 (italic
  // class 0, -1, -2, 1, 2), any other 9019; baseline and line height -1
  // when not known.
  Status Recognize(const kwCharImage& image, const kwRect& box, int16_t selector, int16_t baseline,
                   int16_t lineHeight);

  // The input from the image, retried on an image redrawn from its traced
  // contours when the first try gives 9020.
  Status LoadCharImage(const kwCharImage& image);
  // The input areas from the image: -100, or 9020 when it does not fit.
  Status FillInput(const kwCharImage& image);
  // RR asked once; its answer added to the results. -100 or a failure.
  Status ProcessChar();
  // One alternative of one shape class, merged into a result of the same character.
  Status AddAlternative(int32_t shapeClass, int32_t confidence);

  void SetLanguage(int32_t language) { language_ = language; }
  int32_t GetLanguage() const { return language_; }
  // The confidence a single sure answer gets (90, IsEntryConfident's).
  void SetThreshold(int16_t threshold) { threshold_ = threshold; }
  // The language code RR is given for the engine's language.
  int16_t LanguageCode() const;
  // A result count of -1 marks an image that did not fit.
  int16_t GetResultCount() const override { return count_; }
  const int16_t* Context() const { return context_; }
  int16_t* const* InputAreas() const { return areas_; }

  // The results count stays -1 when set so.
  void MarkUnfit() { count_ = -1; }

 private:
  Status RecognizeLoaded();

  uint8_t smallChar_ = 0;
  int32_t charHeight_ = 0;
  int32_t charWidth_ = 0;
  const kwCharClassTable* classTable_ = nullptr;
  int16_t* areas_[6] = {};
  // Italic class, position and language code, adjacent as RR reads them.
  int16_t context_[3] = {0, 0, 1};
  int32_t language_ = 0;
  int16_t threshold_ = 90;
};

// The italic class RR takes for an italicness 0-100.
int16_t RRItalicClass(int32_t italicness);
