// The scoring of a candidate word as a whole: quotes merged, punctuation
// explained by its place, number formats and letter case told apart, small
// capitals and raised characters judged, and the heights of the characters
// compared when the word has no metrics of its own.
#include <cstring>

#include "recognizer/framework/charclass.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/words/wordbuilder.h"

namespace {

constexpr unsigned char kQuote = 0x22, kScoringApostrophe = 0x27, kScoringGrave = 0x60;
constexpr unsigned char kScoringLeftSingle = 0x91, kScoringRightSingle = 0x92, kScoringLeftDouble = 0x93, kScoringRightDouble = 0x94;
constexpr unsigned char kDegree = 0xB0;

// Plain char may be signed; codes from 0x80 up, such as the curly quotes, would then be negative
// and miss the constants.
unsigned char U(char c) { return static_cast<unsigned char>(c); }

// A code without a class row gives 0, which lies in none of the height bands of CheckShapeHeights.
int32_t SizeAOrZero(char c) {
  const kwClassRow* row = GetClassRow(CharToClassIndex(U(c)));
  return row ? row->sizeA : 0;
}

int16_t Cap99(int32_t v) { return static_cast<int16_t>(v > 99 ? 99 : v); }

}  // namespace

// Further calls do nothing while textSaved_ is set, so the copy holds the text from before the
// first change however many steps alter it. Counts, kind and score are not part of the copy.
void kwWordBuilder::SaveText() {
  if (textSaved_) return;
  std::memcpy(savedText_, text_, sizeof text_);
  std::memcpy(savedPositions_, positions_, sizeof positions_);
  std::memcpy(savedCharOfPosition_, charOfPosition_, sizeof charOfPosition_);
  savedLength_ = length_;
  textSaved_ = 1;
}

// Copies back without a test, so a SaveText must have gone before. Clearing the flag lets the next
// change take a new copy.
void kwWordBuilder::RestoreText() {
  std::memcpy(text_, savedText_, sizeof text_);
  std::memcpy(positions_, savedPositions_, sizeof positions_);
  std::memcpy(charOfPosition_, savedCharOfPosition_, sizeof charOfPosition_);
  length_ = savedLength_;
  textSaved_ = 0;
}

// The loop also moves the entry at length_, which brings the terminating zero along. The character
// counts are left to the caller.
void kwWordBuilder::RemoveAt(int32_t p) {
  for (int32_t i = p; i < length_; ++i) {
    text_[i] = text_[i + 1];
    positions_[i] = positions_[i + 1];
    charOfPosition_[i] = charOfPosition_[i + 1];
  }
  --length_;
  text_[length_] = 0;
}

void kwWordBuilder::MergeQuotePairs() {
  if (otherCount_ <= 0) return;
  // The text shrinks during the walk, and i then moves past the merged mark. Three apostrophes
  // therefore become one double quote and one apostrophe.
  for (int32_t i = 0; i + 1 < length_; ++i) {
    unsigned char a = U(text_[i]), b = U(text_[i + 1]);
    unsigned char merged = 0;
    if ((a == kScoringGrave || a == kScoringLeftSingle) && (b == kScoringGrave || b == kScoringApostrophe || b == kScoringLeftSingle))
      merged = kScoringLeftDouble;
    else if (a == kScoringRightSingle && (b == kScoringApostrophe || b == kScoringRightSingle))
      merged = kScoringRightDouble;
    else if (a == kScoringApostrophe && b == kScoringApostrophe)
      merged = kQuote;
    else if (a == kScoringApostrophe && (b == kScoringGrave || b == kScoringLeftSingle))
      merged = kScoringLeftDouble;
    else if (a == kScoringApostrophe && b == kScoringRightSingle)
      merged = kScoringRightDouble;
    if (!merged) continue;
    SaveText();
    text_[i] = static_cast<char>(merged);
    RemoveAt(i + 1);
    // Two marks have become one, so the count that the scoring starts from must fall with them.
    --otherCount_;
  }
}

void kwWordBuilder::ScoreWord() {
  // A raised or lowered character at the start of the word, or after punctuation or a digit, rules
  // the reading out with score 0.
  if (kind_ == kWordRaised) {
    for (int32_t i = 0; i < length_; ++i) {
      if (positions_[i] != kPositionSuperscript && positions_[i] != kPositionSubscript) continue;
      if (i == 0 || IsPunctChar(text_[i - 1]) || IsDigitChar(text_[i - 1])) {
        score_ = 0;
        return;
      }
    }
  }
  // One digit is enough to send the word to the number rules, even among letters. A word of
  // neither digits nor letters keeps 7/8 of its score, 80 becoming 70.
  if (kind_ == kWordRegular) {
    if (digitCount_ > 0)
      ScoreNumericWord();
    else if (lowerCount_ + upperCount_ > 0)
      ScoreLetterWord();
    else
      score_ = static_cast<int16_t>(score_ * 7 / 8);
    return;
  }
  if (kind_ == kWordSmallCaps) {
    ScoreSmallCapsWord();
    return;
  }
  // Raised words that passed the test above end here, with 80 falling to 60.
  score_ = static_cast<int16_t>(score_ * 3 / 4);
}

// unexplained starts as the number of other characters, and a mark that suits its place takes one
// off. s counts the characters passed that are not punctuation, so s == 0 means before the word
// and s == L after its letters.
void kwWordBuilder::ScoreLetterWord() {
  int32_t unexplained = otherCount_;
  const int32_t L = lowerCount_ + upperCount_;
  int32_t s = 0;
  if (unexplained > 0) {
    for (int32_t i = 0; i < length_; ++i) {
      const char c = text_[i];
      if (!IsPunctChar(c)) {
        ++s;
        continue;
      }
      bool explained = false;
      switch (U(c)) {
        case '!': case ')': case ':': case ';': case '?': case ']': case '}':
          explained = s == L;
          break;
        case kQuote: case kScoringLeftDouble: case kScoringRightDouble:
          explained = s == 0 || s == L;
          break;
        case kScoringApostrophe: case kScoringGrave: case kScoringLeftSingle: case kScoringRightSingle:
          // Besides both ends of the word, a single quote is accepted between two letters, as in
          // "don't".
          explained = s == 0 || s == L ||
                      (i > 0 && i + 1 < length_ && IsLetterChar(text_[i - 1]) && IsLetterChar(text_[i + 1]));
          break;
        case '(': case '[': case '{':
          explained = s == 0;
          break;
        case ',': case '.':
          if (s == L) {
            explained = true;
          } else if (s == 1 && i >= 1) {
            // Capital-and-period pairs over all the letters, as in U.S.A.
            int32_t letters = 0, j = i - 1;
            // For "U.S.A." the first period finds three pairs for three letters, so all three
            // periods are explained at once, s rises from 1 to 3 and i skips to the last period.
            // "U.S.A" has only two pairs and gets nothing from this rule.
            while (j + 1 < length_ && IsUpperChar(text_[j]) && text_[j + 1] == '.') {
              ++letters;
              j += 2;
            }
            if (letters == L) {
              unexplained -= L;
              s += L - 1;
              i = j - 1;
              continue;
            }
          }
          break;
        case '-':
          // A hyphen needs a letter directly before it, so the second of two hyphens stays
          // unexplained.
          explained = s > 0 && i > 0 && IsLetterChar(text_[i - 1]);
          break;
        default:
          break;
      }
      if (explained) --unexplained;
    }
  }
  if (unexplained <= 0) {
    if (lowerCount_ == 0) {
      kind_ = kWordCapitals;
    } else if (upperCount_ == 0) {
      kind_ = kWordLower;
    } else {
      int32_t before = 0;
      for (int32_t i = 0; i < length_ && !IsLowerChar(text_[i]); ++i)
        if (IsUpperChar(text_[i])) ++before;
      // Exactly one capital, standing before the first small letter: "Word" passes, while "wOrd"
      // and "WoRd" are mixed case.
      if (before == 1 && upperCount_ == 1) {
        kind_ = kWordInitialCap;
      } else {
        kind_ = kWordMixedCase;
        // A small first letter costs 8 before the pull towards 50: 90 becomes 82 and then (50 + 7
        // * 82) / 8 = 78.
        if (length_ > 0 && IsLowerChar(text_[0])) score_ = static_cast<int16_t>(score_ - 8);
        if (score_ > 50) score_ = static_cast<int16_t>((50 + 7 * score_) / 8);
      }
    }
  } else {
    kind_ = kWordRegular;
    // Scores above 50 are drawn towards it and lower ones are left alone; 90 becomes 80.
    if (score_ > 50) score_ = static_cast<int16_t>((3 * score_ + 50) / 4);
  }
}

// One pass sorts the word into a number format kept in state, while d and l count digits and
// letters passed and switches counts changes between them. Some branches consume the following
// characters too, and must then advance i, d or l and last themselves. The format and the marks
// left unexplained decide kind and score at the end.
void kwWordBuilder::ScoreNumericWord() {
  enum : int32_t { kNone = 0, kDigit = 1, kLetter = 2 };
  int32_t unexplained = otherCount_;
  int32_t state = 0, d = 0, l = 0, switches = 0, last = kNone;
  const int32_t D = digitCount_, L = lowerCount_ + upperCount_, N = length_;
  auto digitAt = [&](int32_t i) { return i >= 0 && i < N && IsDigitChar(text_[i]); };
  auto letterAt = [&](int32_t i) { return i >= 0 && i < N && IsLetterChar(text_[i]); };
  // A word of digits alone skips the walk and is scored with state 0.
  if (otherCount_ > 0 || L > 0) {
    for (int32_t i = 0; i < N; ++i) {
      const char c = text_[i];
      if (IsDigitChar(c)) {
        ++d;
        if (last == kLetter) {
          // A mark was accepted as a separator before a letter, but a digit follows that letter,
          // so the mark counts as unexplained again.
          if (state == 13) {
            state = 0;
            // "2x4" ends in state 7: the x gives 16 after one switch, and the digit behind it
            // completes the pattern.
            ++unexplained;
          } else if (state == 16 && switches == 1 && l == 1 && i > 0 && text_[i - 1] == 'x') {
            state = 7;
          }
          ++switches;
        }
        last = kDigit;
        continue;
      }
      if (IsPunctChar(c) && !IsLetterChar(c)) {
        bool explained = false;
        // Accepts a mark inside the word that does not follow punctuation, and takes the next
        // digit or letter with it. The counts and last must be updated here because the main loop
        // will not see that character.
        auto innerSeparator = [&]() {
          if (!(i > 0 && i < N - 1 && !IsPunctChar(text_[i - 1]))) return;
          if (digitAt(i + 1)) {
            state = 12;
            explained = true;
            ++d;
            ++i;
            if (last == kLetter) ++switches;
            last = kDigit;
          } else if (letterAt(i + 1)) {
            state = 13;
            explained = true;
            ++l;
            ++i;
            if (last == kDigit) ++switches;
            last = kLetter;
          }
        };
        switch (U(c)) {
          case kQuote: case kScoringLeftDouble: case kScoringRightDouble:
            explained = d == 0 || d == D;
            break;
          case '$':
            // Only at the start of a number without letters. The digit behind the sign is
            // consumed, hence d = 1.
            if (d == 0 && L == 0 && digitAt(i + 1)) {
              state = 1;
              explained = true;
              d = 1;
              ++i;
              last = kDigit;
            }
            break;
          case '%':
            if (d == D && L == 0 && state != 12 && state != 1 && state != 2 && state != 5 && digitAt(i - 1)) {
              state = 4;
              explained = true;
            }
            break;
          case kScoringApostrophe: case kScoringGrave: case kScoringLeftSingle: case kScoringRightSingle:
            explained = d == 0 || d == D || (digitAt(i - 1) && digitAt(i + 1));
            break;
          case '(':
            explained = d == 0;
            break;
          case ')': case ':': case ';':
            explained = d == D;
            break;
          case ',':
            // Exactly three digits must remain. In "1,000" the comma finds D - d = 4 - 1 = 3, and
            // the walk jumps to the last zero.
            if ((state == 0 || state == 1 || state == 5) && (i == 0 || digitAt(i - 1)) && D - d == 3 &&
                digitAt(i + 1) && digitAt(i + 2) && digitAt(i + 3)) {
              state = 5;
              explained = true;
              d += 3;
              i += 3;
              last = kDigit;
            } else if (d == D && digitAt(i - 1)) {
              explained = true;
            }
            break;
          case '-':
            if (d == 0 && l == 0 && digitAt(i + 1)) {
              explained = true;
              d = 1;
              ++i;
              last = kDigit;
            } else {
              innerSeparator();
            }
            break;
          case '.':
            // "$5.00" goes from state 1 to 2 here, while a plain "3.14" reaches state 3 below. A
            // second period then goes to innerSeparator, so "1.2.3" ends in state 12.
            if (state == 1 && digitAt(i + 1)) {
              state = 2;
              explained = true;
              ++d;
              ++i;
              last = kDigit;
            } else if (d == D && l == L && (i == N - 1 || (i > 0 && !IsPunctChar(text_[i - 1])))) {
              explained = true;
            } else if (state == 0 && d > 0 && d < D && digitAt(i - 1)) {
              state = 3;
              explained = true;
            } else {
              innerSeparator();
            }
            break;
          default:
            break;
        }
        if (explained) --unexplained;
        continue;
      }
      // A letter or another character.
      if (d == D && state < 15) {
        // A single s after all the digits, as in "90s".
        if (L == 1 && c == 's') {
          state = 6;
        } else if (!(state == 7 && l == L - 1 && c == 's')) {
          bool ordinal = false;
          if (state == 0 && i > 0 && digitAt(i - 1) && i + 1 < N) {
            const char p = text_[i - 1], n = text_[i + 1];
            // st, nd and rd are taken only after the single digits 1, 2 and 3; th needs another
            // digit or a number of several digits, as in "4th" and "11th".
            if (D == 1 && L == 2 &&
                ((p == '1' && c == 's' && n == 't') || (p == '2' && c == 'n' && n == 'd') ||
                 (p == '3' && c == 'r' && n == 'd')))
              ordinal = true;
            if (c == 't' && n == 'h' && (D > 1 || (p != '1' && p != '2' && p != '3'))) ordinal = true;
          }
          if (ordinal) {
            state = 8;
            // Counts the first of the two letters; the shared code below counts the second.
            ++l;
            ++i;
          } else if (state == 0 && L == 1 && (c == 'C' || c == 'F' || c == 'K') && i >= 2 &&
                     (U(text_[i - 1]) == kQuote || U(text_[i - 1]) == kDegree) && digitAt(i - 2)) {
            state = U(text_[i - 1]) == kQuote ? 10 : 9;
          } else {
            // 16 is a plain mixture of digits and letters, 15 a mixture in a word that had already
            // matched another format.
            state = state == 0 || state == 16 ? 16 : 15;
          }
        }
      } else {
        state = state == 0 || state == 16 ? 16 : 15;
      }
      if (last == kDigit) {
        if (state == 12) {
          state = 0;
          ++unexplained;
        }
        ++switches;
      }
      last = kLetter;
      ++l;
    }
  }
  int32_t score = score_;
  if (state == 15) score = score * 15 / 16;
  // Each change costs 4, so "2x4" with its two changes loses 8 before the format bonus.
  score -= 4 * switches;
  if (unexplained <= 0) {
    kind_ = kWordNumeric;
    switch (state) {
      case 0:
      case 6:
        // More digits make a plain number more credible: three digits at 80 give 340 / 4 + 3 = 88.
        score = Cap99((3 * score + 100) / 4 + D);
        break;
      case 1: case 2: case 3: case 4: case 5: case 7: case 8:
        score = Cap99((score + 100) / 2 + 4);
        break;
      case 10:
        // The quote before the unit letter was a misread degree sign. The text is saved first, the
        // sign replaced, and the score then follows the degree case.
        for (int32_t i = 2; i < N; ++i) {
          if (!IsUpperChar(text_[i])) continue;
          if (U(text_[i - 1]) == kQuote) {
            SaveText();
            text_[i - 1] = static_cast<char>(kDegree);
          }
          break;
        }
        [[fallthrough]];
      case 9:
        score = Cap99((score + 108) / 2);
        break;
      case 12:
      case 13:
        score = (score + 94) / 2;
        // A separator between digits alone leaves a number, but any letter makes the word regular
        // although the marks are explained.
        if (L > 0) kind_ = kWordRegular;
        break;
      default:  // 15, 16
        kind_ = kWordRegular;
        if (score > 50) score = (50 + 7 * score) / 8;
        break;
    }
  } else {
    kind_ = kWordRegular;
    // With unexplained marks 80 falls to 75 and then to (3 * 75 + 50) / 4 = 68.
    score -= 5;
    if (score > 50) score = (3 * score + 50) / 4;
  }
  score_ = static_cast<int16_t>(score);
}

// The position becomes "~": its character's count moves to the
// placeholders and the score loses what the chosen reading brought.
void kwWordBuilder::MakePlaceholder(int32_t p) {
  // The character is read before it is overwritten, since the count to reduce depends on it.
  const char c = text_[p];
  if (IsLowerChar(c))
    --lowerCount_;
  else if (IsUpperChar(c))
    --upperCount_;
  else if (IsDigitChar(c))
    --digitCount_;
  else
    --otherCount_;
  ++placeholderCount_;
  SaveText();
  text_[p] = '~';
  const int32_t ch = charOfPosition_[p];
  int32_t lost = 0;
  if (ch >= 0 && ch < charCount_ && chars_) {
    const kwCharAlternatives& a = chars_[ch];
    const int16_t chosen = steps_[ch].chosen;
    // A choice outside the alternatives costs nothing. A later alternative also costs half of the
    // first one's confidence: 60 chosen over 90 in a word of five takes off (60 + 45) / 5 = 21.
    if (chosen < a.total) {
      lost = a.alternatives[chosen].confidence;
      if (lost < 0) lost = 0;
      if (chosen != 0 && a.total > 0) lost += a.alternatives[0].confidence / 2;
    }
  }
  score_ = static_cast<int16_t>(score_ - lost / (length_ > 0 ? length_ : 1));
}

// When capitals outnumber small letters and digits together, the small-capitals reading is kept
// and the characters that do not fit become placeholders. Otherwise the small capitals are given
// up and the word is scored again as a regular one.
void kwWordBuilder::ScoreSmallCapsWord() {
  if (lowerCount_ + digitCount_ < upperCount_) {
    int32_t regularCapitals = 0;
    bool smallSeen = false;
    int32_t capitalsLeft = upperCount_;
    for (int32_t i = 0; i < length_; ++i) {
      const char c = text_[i];
      if (IsUpperChar(c)) {
        --capitalsLeft;
        if (positions_[i] == kPositionSmallCapital)
          smallSeen = true;
        else if (positions_[i] == kPositionRegular)
          regularCapitals += smallSeen ? 2 : 1;
        continue;
      }
      if (IsLowerChar(c)) {
        // The s of a possessive is spared: it must be last, follow an apostrophe and have no
        // capitals after it.
        bool possessive = c == 's' && i == length_ - 1 && capitalsLeft == 0 && i > 0 &&
                          (U(text_[i - 1]) == kScoringApostrophe || U(text_[i - 1]) == kScoringRightSingle);
        if (!possessive) MakePlaceholder(i);
      } else if (IsDigitChar(c)) {
        MakePlaceholder(i);
      }
    }
    ScoreLetterWord();
    if (regularCapitals > 1) score_ = static_cast<int16_t>(score_ - score_ / 8);
    // ScoreLetterWord has set a kind of its own, so the small-capitals kind must be put back after
    // it.
    kind_ = kWordSmallCaps;
    score_ = static_cast<int16_t>(score_ - 1);
    return;
  }
  for (int32_t i = 0; i < length_; ++i) {
    if (positions_[i] != kPositionSmallCapital) continue;
    SaveText();
    const char c = text_[i];
    if (IsUpperChar(c)) --upperCount_;
    if (digitCount_ > 0 && (c == 'I' || c == 'O')) {
      text_[i] = c == 'I' ? '1' : '0';
      ++digitCount_;
    } else {
      // The character's count moves to the placeholders (MakePlaceholder
      // takes the capital off again: give it back first).
      if (IsUpperChar(c)) ++upperCount_;
      MakePlaceholder(i);
    }
    positions_[i] = kPositionRegular;
  }
  // The kind must change before ScoreWord is called, or it would come straight back here.
  kind_ = kWordRegular;
  ScoreWord();
}

// Compares the tops of characters from low and high size classes. Smaller coordinates are higher
// on the page, so the high group should have the smaller values.
void kwWordBuilder::CheckShapeHeights() {
  const int32_t kNone = 0x7FFFFFFF;
  int32_t lowMin = kNone, lowMax = -kNone, highMin = kNone, highMax = -kNone;
  for (int32_t p = 0; p < length_; ++p) {
    const int16_t ch = charOfPosition_[p];
    // Positions that share one character with a neighbour are passed over, since its box says
    // nothing about either of them alone.
    if (p > 0 && charOfPosition_[p - 1] == ch) continue;
    if (p + 1 < length_ && charOfPosition_[p + 1] == ch) continue;
    KW_CHAR* character = CharAt(ch);
    if (!character) continue;
    // Characters up to the next position's belong to this reading, so the highest top among them
    // counts.
    const int32_t nextCh = p + 1 < length_ ? charOfPosition_[p + 1] : charCount_;
    int32_t top = character->Position().top;
    for (int32_t k = ch + 1; k < nextCh && k < charCount_; ++k)
      if (CharAt(k) && CharAt(k)->Position().top < top) top = CharAt(k)->Position().top;
    const int32_t base = character->GetBaseLine();
    const int32_t size = SizeAOrZero(text_[p]);
    if (size >= 8 && size <= 11) {
      if (top < lowMin) lowMin = top;
      if (top > lowMax) lowMax = top;
    } else if (size == 13 || size == 15) {
      if (top < highMin) highMin = top;
      // These sizes may stand lower than the rest of the high group, so a quarter of their height
      // is allowed: top 100 on baseline 140 counts as 90.
      const int32_t reach = top - (base - top) / 4;
      if (reach > highMax) highMax = reach;
    } else if (size == 14 || size == 16) {
      if (top + (base - top) / 4 < lowMin) lowMin = top;
      if (top > lowMax) lowMax = top;
    } else if (size >= 17 && size <= 20) {
      if (top < highMin) highMin = top;
      if (top > highMax) highMax = top;
    }
  }
  // With only one group present there is nothing to compare, and the score stays.
  if (lowMin == kNone || highMin == kNone) return;
  const int32_t base = word_ && charCount_ > 0 && CharAt(0) ? CharAt(0)->GetBaseLine() : 0;
  int32_t m = word_ ? (word_->Position().top - base) / 8 : 0;
  if (m < 4) m = 4;
  // With margin 4, low tops from 112 to 116 and high tops from 100 to 102 cost nothing. If the
  // lowest high top is 110, the groups overlap and 7/8 remains; if the order fails altogether, 3/4
  // does.
  if (highMin + m < lowMin && highMax + m < lowMax) {
    if (!(highMax + m < lowMin)) score_ = static_cast<int16_t>(score_ * 7 / 8);
  } else {
    score_ = static_cast<int16_t>(score_ * 3 / 4);
  }
}
