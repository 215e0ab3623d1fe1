// FONT_SEGREGATOR: sorts the words of a page into the document's fonts by
// what can be measured on their well-read characters (stem width, slant,
// serifs, the vertical metrics), founding a font for words that fit none,
// and merges fonts that turn out alike. A later run on the same page only
// places the words still without a font.
#pragma once
#include <cstdint>

#include "recognizer/framework/histogram.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/rect.h"

class KW_CHAR;
class KW_WORD;
class kwBBO;
class kwCharResult;
class kwFontRecord;
class kwFontSegData;
class kwPageBBO;
struct kwSizeStatistic;

constexpr int32_t kFontSegregatorId = 48;

// The rows of a measured character: its code, the box's width and left
// column, and per row (row 0 the box's top) the page columns where ink
// starts (even entries) and ends (odd entries, exclusive).
struct kwSegCharRows {
  int16_t code = 0;
  int16_t rowCount = 0;
  int16_t width = 0;
  int16_t left = 0;
  const int16_t* counts = nullptr;
  const int16_t* const* rows = nullptr;
};

// The segregator's working values, process-wide: the case class of the
// word being handled and whether the last addition to a font changed one
// of its statistics.
struct FontSegState {
  int32_t caseFlag = 12;
  bool addedSomething = false;
};
FontSegState& FontSegGlobals();

// The code's first shape class is an upper-case class; an upper- or lower-case one.
bool IsUpperCaseChar(int32_t code);
bool IsLetterChar(int32_t code);

// One height vote: the value against the font's statistic with the
// tolerance (at least 3 % of its mean); adds the difference to the score.
void CompareFontMetric(int32_t* verdict, int16_t value, const kwSizeStatistic* stat, int32_t tolerance,
                       int16_t* score, bool noFont);

class kwFontSegregatorKS : public kwKS {
 public:
  explicit kwFontSegregatorKS(int32_t id = kFontSegregatorId);
  ~kwFontSegregatorKS() override;
  kwFontSegregatorKS(const kwFontSegregatorKS&) = delete;
  kwFontSegregatorKS& operator=(const kwFontSegregatorKS&) = delete;
  // On the PAGE: the first run passes 1 and 2 and merges the alike fonts;
  // later runs place the words still without a font and renumber. Other
  // objects are left alone.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList*) override { return kStatusOk; }

  Status BuildCharFeatureTable();
  int32_t FeaturesOf(int32_t code) const { return charFeatures_ ? charFeatures_[code & 0xFF] : 0; }

  // Measuring (the character's record, made by the first measurement).
  Status MeasureWordChars(KW_WORD& word);
  Status MeasureCharOfWord(KW_CHAR& character);
  Status MeasureChar(int16_t code, KW_CHAR& character, const kwSegCharRows& rows, bool smallCap);
  Status MeasureStemWidth(const kwSegCharRows& rows, float* width, int32_t side, const kwRect& band);
  Status MeasureSlant(const kwSegCharRows& rows, int16_t stem, int32_t side, int16_t* angle) const;
  Status MeasureSerif(const kwSegCharRows& rows, int32_t side, const kwRect& band, int16_t* serif, int16_t stem) const;
  Status MeasureLeftSerifOffset(const kwSegCharRows& rows, int16_t* offset) const;
  Status FilterStemWidths(KW_WORD& word);
  static bool TopResultsAgree(const kwCharResult& best, const KW_CHAR& character);

  // The passes over the page.
  Status AssignFontsFirstPass(kwPageBBO& page);
  Status AssignFontsSecondPass(kwPageBBO& page);
  Status AssignFontsThirdPass(kwPageBBO& page);
  // 1 match, 0 mismatch, 2 undecided; the score (lower better) starts at 0.
  int32_t MatchWordToFont(KW_WORD& word, kwFontRecord* font, int32_t mode, int16_t* score = nullptr);
  static int32_t FindNextWordFontId(kwBBO& line, int32_t serial);
  Status AddWordToFont(KW_WORD& word, kwFontRecord& font);
  void AddCharToFont(KW_CHAR& character, kwFontRecord& font, const kwFontSegData& record);
  Status AddWordHeightsToFont(KW_WORD& word, kwFontRecord& font);

 private:
  // The current font (not symbolic, not with few samples) with which the
  // word matches best; none when it matches none.
  // The word against the remembered font (its verdict is returned) and
  // against the font of the next placed word of its line, which becomes the
  // remembered one when it fits and the remembered one does not, or worse.
  int32_t MatchNearFonts(KW_WORD& word, kwBBO& line, int32_t mode, kwFontRecord*& remembered);
  // The stem histogram (values 0..400), made on first use: -100, 9011.
  Status EnsureStemHistogram();
  kwFontRecord* BestMatchingFont(KW_WORD& word, int32_t mode);
  Status PlaceFirstPass(KW_WORD& word, kwBBO& line, kwFontRecord*& remembered, int32_t& rememberedId);
  Status PlaceSecondPass(KW_WORD& word, kwBBO& line, kwFontRecord*& remembered, int32_t& rememberedId);
  Status PlaceThirdPass(KW_WORD& word, kwBBO& line, kwFontRecord*& remembered, int32_t& rememberedId);
  using PlaceWord = Status (kwFontSegregatorKS::*)(KW_WORD&, kwBBO&, kwFontRecord*&, int32_t&);
  // The page's regions, their text lines and the lines' words in order,
  // the remembered font forgotten at each region.
  Status WalkPage(kwPageBBO& page, PlaceWord place);

  float tanTable_[101] = {};
  int32_t* charFeatures_ = nullptr;
  kwHistogram* stemHistogram_ = nullptr;
};

// FONT_SEGREGATOR (48) and FONT_RECOGNIZER (47) in the factory's maker
// slots. Again after every reset of the recognizer's state.
void RegisterFontKnowledgeSources();
