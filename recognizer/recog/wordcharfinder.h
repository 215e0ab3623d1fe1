// WORD_CHAR_FINDER: turns a text line whose children are blobs into
// characters (one or more blobs each) and words. It measures the line's
// character spacing (pitch, mono-spacing, the gap that parts words) from
// the characters and writes the measured metrics back to the line.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class KW_CHAR;
class KW_WORD;
class kwTextLine;

// Characters of a line held in the fixed array; the rest go to the overflow list.
constexpr int32_t kFinderChars = 128;

class kwWordCharFinderKS : public kwKS {
 public:
  explicit kwWordCharFinderKS(int32_t id = kWordCharFinderId) : kwKS(id) {}
  // A TEXT_LINE is worked; anything else is left alone (-100).
  Status RunOnBBO(kwBBO* object) override;
  // Each member in order until the first status other than -100.
  Status RunOnList(kwBBOList* list) override;
  Status RunOnTextLine(kwTextLine& line);

  // What the last run measured (the line gets the same).
  int16_t Pitch() const { return pitch_; }
  int16_t WordGap() const { return wordGap_; }
  int16_t SmallGapCeiling() const { return smallGapCeiling_; }
  bool MonoSpaced() const { return monoSpaced_ != 0; }
  bool NearlyMono() const { return nearlyMono_ != 0; }

 private:
  Status BuildCharacters(kwTextLine& line, kwBBOList& overflow, kwBBOList& others);
  bool BlobJoinsCharacter(const kwBBO& blob) const;
  void MeasureSpacing(kwBBOList& overflow, kwTextLine& line);
  Status GroupWords(kwTextLine& line, kwBBOList& overflow);
  // The character in progress made, grown by a blob, or closed and recorded.
  Status StartCharacter(kwBBO& blob);
  void ExtendCharacter(kwBBO& blob);
  void CloseCharacter(kwBBOList& overflow);
  void RecordCharacter(KW_CHAR& c, int32_t centreX, kwBBOList& overflow);
  void PlaceBaseline(int32_t x);
  void CloseWord(KW_WORD& word, kwTextLine& line);
  void SetBox(const kwRect& r);

  KW_CHAR* chars_[kFinderChars] = {};
  int16_t charCount_ = 0;
  int16_t boxLeft_ = 0, boxRight_ = 0, boxTop_ = 0, boxBottom_ = 0;
  int16_t boxCentreX_ = 0, boxCentreY_ = 0;
  int16_t joinGap_ = 2;
  int16_t runningBaseline_ = 0;
  int16_t lineHeight_ = 0;
  int32_t sevenH_ = 0;
  int16_t wordGap_ = 0;
  int16_t smallGapCeiling_ = 0;
  uint8_t monoSpaced_ = 0;
  int16_t pitch_ = -1;
  uint8_t nearlyMono_ = 0;
  int16_t capMax_ = 0;
  int16_t descMax_ = 0;
  // The character in progress, null between characters.
  KW_CHAR* current_ = nullptr;
  // Baseline stepping along the slant.
  int16_t base0_ = 0;
  int16_t run_ = 1, rise_ = 0;
  int16_t lineLeft_ = 0;
  int32_t nextStep_ = 0;
  // The mono-spacing count of the last measurement.
  int32_t monoCount_ = 0;
};

// WORD_CHAR_FINDER in the factory's maker slot.
void RegisterWordCharFinderKS();
