// CHAR_REC_RRINTERNATIONAL: accented lower-case letters read by RR without
// their accent. A character taller than wide whose top reaches well above
// its word's x-height is cut at its narrowest row near the x-height line;
// CHAR_REC_RR reads the cut image, and the readings that are accented
// letters (or i) are kept. Only for the job languages 2 to 8.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
#include "recognizer/framework/rect.h"
#include "recognizer/recog/requestrecognizer.h"

class KW_CHAR;
class kwCandidateList;
class kwCharImage;

constexpr int32_t kCharRecRRInternationalId = 29;

class KW_RRInternationalRecKS : public kwCharRecKS, public kwRequestRecognizer {
 public:
  // CHAR_REC_RR from the factory (9021 in the construction status without
  // it); active for languages 2 to 8.
  explicit KW_RRInternationalRecKS(int32_t id = kCharRecRRInternationalId);
  ~KW_RRInternationalRecKS() override = default;
  const char* GetClassName() const override { return "KW_RRInternationalRecKS"; }
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;
  Status Recognize(kwBBO* object) override { return RunOnBBO(object); }
  Status RecognizeRequest(kwCandidateList& request) override;
  // Cuts the scratch request's image at the neck below the accent and has
  // CHAR_REC_RR read it; -100 with nothing read when there is no neck, 9012
  // without an image.
  Status StripAccent(kwCandidateList& scratch);

  bool IsActive() const { return active_ != 0; }

 private:
  // Whether a character of the box stands on the baseline and reaches above the x-height.
  bool Qualifies(const kwRect& box);
  // The scratch request read from the copy of the image (which it does not own).
  Status ReadStripped(kwCharImage& copy, const kwRect& box, int16_t italicness, kwCandidateList& scratch);

  kwKS* rrKS_ = nullptr;
  uint8_t active_ = 0;
  int16_t baseline_ = -1;
  int16_t xHeight_ = -1;
  int16_t neckBand_ = 1;
};

// Whether a recognizer's single reading is one the accent cut keeps: i, š
// or an accented lower-case vowel, ð, ñ, ý or ÿ.
bool IsStrippableReading(int32_t shapeClass);
