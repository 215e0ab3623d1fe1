// WORD_MERGER: the words of a text line revised after WORD_MAKER has read
// them. Marks and fragments that word finding cut off are joined to their
// neighbour when the gap is small against the line's word spacing and the
// texts fit a pattern: marks that lead the next word, marks that trail the
// previous one, fragments the speller accepts together, fragments of one
// number. Then leader dots and bullets are split off words, and single
// bullet words get their symbol glyph.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class kwBBO;
class kwBBOList;
class kwTextLine;
class kwWordResult;
class KW_WORD;

constexpr int32_t kWordMergerKSId = 23;
// The longest joined text; a join that would reach one more is refused.
constexpr int32_t kJoinedTextChars = 64;
// New words one line's mark splitting makes at most.
constexpr int32_t kMarkSplitWords = 120;

class kwWordMergerKS : public kwKS {
 public:
  // Needs WORD_MAKER: 9011 in ConstructionStatus without it.
  explicit kwWordMergerKS(int32_t id = kWordMergerKSId);
  // 9019 for anything but a text line.
  Status RunOnBBO(kwBBO* bbo) override;
  // Every member in order, whatever its type; the first status other than -100.
  Status RunOnList(kwBBOList* list) override;

  // Each makes at most one change and tells whether it made one.
  bool DissolveSplitWords(kwTextLine& line);
  bool JoinLeadingMarks(kwTextLine& line);
  bool JoinTrailingMarks(kwTextLine& line);
  bool JoinBrokenWords(kwTextLine& line);
  bool JoinNumbers(kwTextLine& line);

  // Leader dots and bullets split off words.
  void SplitWordsAtMarks(kwTextLine& line);
  // The first period of a leader: k = 1 and the edges of the new and the remaining part.
  bool FindLeaderSplit(KW_WORD& word, char* text, int32_t* k, int16_t* firstRight, int16_t* restLeft);
  // A bullet at the start or in place of a small-capital O after a dictionary word.
  bool FindBulletSplit(KW_WORD& word, const kwWordResult& result, char* text, int32_t* types, int32_t* k,
                       int16_t* firstRight, int16_t* restLeft);
  // Single bullet words get the symbol font's code; the last font search's status.
  Status MapBulletWords(kwTextLine& line);

 private:
  // The survivor takes the absorbed word's box, case and children; WORD_MAKER reads it again.
  bool Absorb(kwTextLine& line, KW_WORD& survivor, KW_WORD& absorbed, int16_t rightOldLeft);
  // The left word survives and reaches over the right one.
  bool AbsorbRight(kwTextLine& line, KW_WORD& left, KW_WORD& right);
  void Reread(kwTextLine& line, KW_WORD& survivor);
  Status SplitOneWord(kwTextLine& line, KW_WORD& word, kwWordResult& result, void* splitList, KW_WORD** made,
                      int32_t* madeCount);

  uint8_t monoSpaced_ = 0;
  int16_t pitch_ = 0;
  int16_t criterion_ = 0;
  int16_t sevenCriterion_ = 0;
  int16_t lastLeft_ = 0;
  kwKS* wordMaker_ = nullptr;
};

// Look-alike letters repaired until the speller accepts the text: in place
// (the buffer holds two characters more than the text); false, text unchanged, when none is accepted.
bool TryLetterConfusionFixes(char* text);
