// WORD_MAKER: a word read from its characters' readings. The word-building
// engine's candidates are checked with the speller; the word gets the best
// ones as its results, joins the hyphenated end of the previous line, is
// split where wide gaps, case changes, a hyphen or the speller's suggestion
// show two words, and gets dictionary corrections of typical confusions.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "recognizer/framework/ks.h"
#include "recognizer/recog/words/wordbuilder.h"

class kwBBO;
class KW_WORD;

constexpr int32_t kWordMakerKSId = 20;
constexpr int32_t kWordMakerModeParameter = 49;
constexpr int32_t kWordTextChars = 256;

class kwWordMakerKS : public kwKS {
 public:
  explicit kwWordMakerKS(int32_t id = kWordMakerKSId);
  // 9019 for another object than a word; else the word made.
  Status RunOnBBO(kwBBO* bbo) override;
  // Every object of the list in order; the first status other than -100.
  Status RunOnList(kwBBOList* list) override;
  // WORD_MAKER_MODE (49): 1 or 2, anything else 9019; other ids to the base.
  Status SetParameter(int32_t id, int32_t value) override;
  int32_t GetMode() const { return mode_; }

  // Word splitting.
  void PairGapCorrection(KW_WORD& word, int32_t* allowance, char left, char right);
  Status SplitAtWideGaps(KW_WORD& word);
  Status SplitAtCaseChanges(KW_WORD& word);
  Status ApplySuggestionSpaces(KW_WORD& word);
  Status SplitWordAtSpaces(KW_WORD& word, kwWordCandidate* candidate, kwWordResult* result);
  Status SplitAtHyphen(KW_WORD& word);
  // The word's spacing criterion in half pixels.
  int32_t WordSpacing(KW_WORD& word);

  // Corrections through the speller.
  Status AddConfusionAlternates(KW_WORD& word, kwWordCandidate* candidate);
  Status AddSuggestionAlternates(KW_WORD& word, kwWordCandidate* candidate);
  int16_t RateAlternate(KW_WORD& word, kwWordCandidate* candidate, const char* alternate);
  Status AddWildcardAlternates(KW_WORD& word, kwWordCandidate* candidate);

 private:
  struct WordState {
    kwWordBuilder* builder = nullptr;
    kwWordCandidate* best = nullptr;
    kwWordResult* bestResult = nullptr;
    kwWordCandidate* suggestionCandidate = nullptr;
    kwWordResult* suggestionResult = nullptr;
    char suggestion[kWordTextChars] = {};
    char work[kWordTextChars] = {};
  };

  Status MakeWord(KW_WORD& word);
  Status ChooseResults(KW_WORD& word);
  Status ChooseFromAlternatives(KW_WORD& word, int32_t g);
  Status NothingAccepted(KW_WORD& word);
  int32_t SpellCheckCandidate(kwWordCandidate* candidate);
  int32_t SpellCheckLetters(kwWordCandidate* candidate, const char* text, int32_t digits);
  bool JoinedSpelling(KW_WORD& word, kwWordCandidate* candidate, Status* status);
  void FindPreviousWord(KW_WORD& word);
  bool IsLastWordOfLine(KW_WORD& word);
  void MarkLineEndHyphen(KW_WORD& word, kwWordResult* result);
  Status Add(KW_WORD& word, kwWordResult* result, bool markHyphen);
  // The results that exist added in order (each with the line-end hyphen test).
  Status AddInOrder(KW_WORD& word, std::initializer_list<kwWordResult*> results);
  // The bullet test on a result: false when it is no bullet; else the
  // result added (or deleted on a failure) and the status in *status.
  bool TryBullet(KW_WORD& word, kwWordResult* result, bool markHyphen, Status* status);
  // The pending suggestion's result taken and rated, or null.
  kwWordResult* TakeSuggestion();
  Status AddAlternate(KW_WORD& word, const char* text, int32_t confidence);
  Status SplitAtGaps(KW_WORD& word, bool caseChanges);

  int32_t mode_ = 2;
  int32_t prevSerial_ = -1;
  int32_t curSerial_ = -1;
  uint8_t joinMode_ = 0;
  uint8_t lineEndHyphen_ = 0;
  kwWordResult* prevResult_ = nullptr;
  int16_t prevConfidence_ = 0;
  int16_t prevLength_ = 0;
  WordState w_;
};

// In place: look-alike digits and letters swapped by their neighbours.
void FixDigitLetterConfusions(char* text);
// Raised (kind 6) and small-capital (kind 7) words: true when the word may count as regular.
bool NormalizeRaisedChars(char* text, int32_t* types);
bool NormalizeSmallCaps(char* text, int32_t* types);
// The confidence of a word of punctuation; may rewrite "..," in place.
int16_t PunctuationWordConfidence(int16_t confidence, char* text);

// WORD_MAKER, WORD_MAKER_FAST, WORD_MERGER, WORD_SEPARATOR and REPEAT_WORDS in the factory's slots. Again after every reset of the recognizer's state.
void RegisterWordKnowledgeSources();
