// FONT_RECOGNIZER: names every current font of the document's font table
// after the face of the font database whose stem-to-height ratio and
// character widths fit it best, with a point size and a style, the most
// sampled font first.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class FontDBEntry;
class kwFontRecord;

constexpr int32_t kFontRecognizerId = 47;
constexpr int32_t kCourierOnlyParam = 33;

class kwFontRecognizerKS : public kwKS {
 public:
  explicit kwFontRecognizerKS(int32_t id = kFontRecognizerId) : kwKS(id) {}
  ~kwFontRecognizerKS() override;
  kwFontRecognizerKS(const kwFontRecognizerKS&) = delete;
  kwFontRecognizerKS& operator=(const kwFontRecognizerKS&) = delete;
  // Recognizes every current font, whatever the object.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;
  // COURIER_ONLY n: only the database's n-th face (from 1) is considered.
  Status SetParameter(int32_t parameterId, int32_t value) override;

  Status SortFontsBySamples();
  // -100; 9012 when the font has no height statistic (it keeps the
  // database's defaults); 9011 out of memory.
  Status RecognizeFont(kwFontRecord& font);
  // The font's em in pixels were it set in the face.
  int32_t EstimateEmSize(kwFontRecord& font, const FontDBEntry& face) const;

  int16_t xRes = 0;
  int16_t yRes = 0;
  int16_t forcedFace = -1;
  int16_t fontCount = 0;
  int16_t currentFont = 0;
  kwFontRecord** sortedFonts = nullptr;
};
