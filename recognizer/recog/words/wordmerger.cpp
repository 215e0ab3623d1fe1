/*
 * Revises one text line in place. Split words are first dissolved into their parts, then four join
 * steps run in a fixed order, each repeated until it finds nothing more to join, and mark
 * splitting and bullet mapping come last. A join step walks a snapshot of the line, remembers a
 * pending left word, and stops at its first join because the line has changed under it. lastLeft_
 * carries the place of that join into the next walk, so pairs further left are not tried again.
 * The joined text is set before the absorbed word is deleted, and WORD_MAKER then reads the
 * survivor again.
 */
#include "recognizer/recog/words/wordmerger.h"

#include <cstring>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/recog/words/childarray.h"
#include "recognizer/recog/words/wordbuilder.h"
#include "recognizer/recog/words/wordmaker.h"

namespace {

constexpr uint8_t kGrave = 0x60;
constexpr uint8_t kApostrophe = 0x27;
constexpr uint8_t kLeftSingle = 0x91;
constexpr uint8_t kRightSingle = 0x92;
constexpr uint8_t kLeftDouble = 0x93;
constexpr uint8_t kRightDouble = 0x94;
constexpr uint8_t kDoubleQuote = 0x22;
constexpr int32_t kNewWordCase = 12;
constexpr int32_t kBrokenRunWords = 10;
constexpr int32_t kBrokenWordChars = 60;
constexpr int32_t kTrailingPending = 60;

bool IsSingleQuote(char c) {
  const auto u = static_cast<uint8_t>(c);
  return u == kGrave || u == kApostrophe || u == kLeftSingle || u == kRightSingle;
}

// Null when entry 0 is absent or is not a word result, so a caller tests the pointer, mostly
// through HasText, before TextOf or LengthOf.
kwWordResult* BestOf(kwBBO* bbo) { return dynamic_cast<kwWordResult*>(bbo->GetKSEntry(0)); }
const char* TextOf(const kwWordResult* r) { return r->GetString().GetText(); }
int32_t LengthOf(const kwWordResult* r) { return static_cast<int32_t>(std::strlen(TextOf(r))); }
bool HasText(const kwWordResult* r) { return r && LengthOf(r) > 0; }
bool HasTypes(const kwWordResult* r) { return r->GetPositionTypes() != nullptr; }
bool IsWord(kwBBO* bbo) { return bbo->GetType() == BBO_WORD && dynamic_cast<KW_WORD*>(bbo); }

// The joined text of two parts in buf (room for kJoinedTextChars and the
// end); false when it would be longer.
bool Join(char* buf, const char* a, int32_t aLength, const char* b) {
  // The extra byte copied from b is its terminating zero. Parts of 41 and 30 characters make 71
  // and are refused with buf untouched; an empty a simply copies b.
  const auto bLength = static_cast<int32_t>(std::strlen(b));
  if (aLength + bLength > kJoinedTextChars) return false;
  std::memcpy(buf, a, static_cast<size_t>(aLength));
  std::memcpy(buf + aLength, b, static_cast<size_t>(bLength) + 1);
  return true;
}

// Twice the distance, which is the scale of the limits it is compared with: edges at 20 and 31
// give 22. Overlapping words give a negative value and so pass an upper limit.
int32_t Gap(const kwBBO& left, const kwBBO& right) { return 2 * (right.Position().left - left.Position().right); }

// What a child of the line is to a join step's walk.
enum class Member { kOther, kInvalid, kValid };

bool LeadsOrTrails(const kwWordResult* r) { return HasText(r) && r->GetKind() != kWordBullet; }
bool BreaksWord(const kwWordResult* r) {
  return HasText(r) && LengthOf(r) <= kBrokenWordChars && r->GetKind() != kWordBullet && r->GetKind() != kWordNumeric;
}
// Results with position types are kept out because JoinNumbers replaces the text without extending
// the types.
bool PartOfNumber(const kwWordResult* r) {
  return HasText(r) && !HasTypes(r) && r->GetKind() != kWordBullet;
}

// A word of the line with its best result, valid for the step or not; not a word: kOther.
Member Classify(kwBBO* child, bool (*valid)(const kwWordResult*), KW_WORD** word, kwWordResult** best) {
  if (!IsWord(child)) return Member::kOther;
  *word = static_cast<KW_WORD*>(child);
  *best = BestOf(child);
  // best may be null here; the three predicates go through HasText first, which turns null into
  // kInvalid.
  return valid(*best) ? Member::kValid : Member::kInvalid;
}

// One join step's walk over the line's children as they stood when it
// began: other objects are passed over, a word the step cannot use resets
// the step's pending state, and every usable word goes to the step's rule,
// which tells whether it joined (the walk then ends, the line having changed).
template <typename Reset, typename Rule>
bool WalkWords(kwTextLine& line, bool (*valid)(const kwWordResult*), Reset reset, Rule rule) {
  // The rule removes, adds and deletes children of the line, so the walk runs over a copy. Entries
  // of that copy may be dangling after a join, which is why the walk must end there.
  kwChildArray children(line);
  for (int32_t i = 0; i < children.Count(); ++i) {
    KW_WORD* word = nullptr;
    kwWordResult* best = nullptr;
    const Member m = Classify(children[i], valid, &word, &best);
    if (m == Member::kOther) continue;
    if (m == Member::kInvalid) {
      reset();
      continue;
    }
    if (rule(word, best)) return true;
  }
  return false;
}

}  // namespace

kwWordMergerKS::kwWordMergerKS(int32_t id) : kwKS(id) {
  wordMaker_ = GetKS(kWordMakerKSId);
  if (!wordMaker_) ConstructionStatus() = kStatusNoMemory;
}

Status kwWordMergerKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  // The members are copied out first, so no list node is followed while RunOnBBO works on the
  // objects.
  kwChildArray members(list->Count());
  if (members.Failed()) return RecordError(kStatusNoMemory);
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    members.Push(x->object);
  for (int32_t i = 0; i < members.Count(); ++i)
    if (Status s = RunOnBBO(members[i]); s != kStatusOk) return s;
  return kStatusOk;
}

Status kwWordMergerKS::RunOnBBO(kwBBO* bbo) {
  auto* line = bbo ? dynamic_cast<kwTextLine*>(bbo) : nullptr;
  if (!line || line->GetType() != BBO_TEXT_LINE) return kStatusWrongObject;
  monoSpaced_ = line->monoSpacing;
  pitch_ = line->pitch;
  criterion_ = line->wordSpacingCriteria;
  // Multiplying before dividing keeps the limits finer: for a criterion of 20, 140 / 6 is 23,
  // while 20 / 6 * 7 would give 21. The join steps read these members, so they must be set before
  // the first join.
  sevenCriterion_ = static_cast<int16_t>(7 * criterion_);
  while (DissolveSplitWords(*line)) {
  }
  // Each join leaves one word fewer, so each step's repetition ends.
  using JoinStep = bool (kwWordMergerKS::*)(kwTextLine&);
  static constexpr JoinStep kJoinSteps[] = {&kwWordMergerKS::JoinLeadingMarks, &kwWordMergerKS::JoinTrailingMarks,
                                            &kwWordMergerKS::JoinBrokenWords, &kwWordMergerKS::JoinNumbers};
  for (const JoinStep join : kJoinSteps) {
    // Each step starts again from the beginning of the line; within a step the value moves right
    // with every join.
    lastLeft_ = 0;
    while ((this->*join)(*line)) {
    }
  }
  // This comes after the joins, since JoinTrailingMarks could otherwise attach a period that had
  // just been split off.
  SplitWordsAtMarks(*line);
  MapBulletWords(*line);
  return kStatusOk;
}

// Replaces the first split word by its parts. The parts go to the line before the word is deleted,
// and the list that carried them is freed here.
bool kwWordMergerKS::DissolveSplitWords(kwTextLine& line) {
  kwChildArray children(line);
  for (int32_t i = 0; i < children.Count(); ++i) {
    if (!IsWord(children[i])) continue;
    kwWordResult* best = BestOf(children[i]);
    if (!best || best->GetKind() != kWordSplit) continue;
    kwBBOList* parts = children[i]->ResortChildren();
    // Returning true without a change would make the callers' loops find the same word again
    // without end.
    if (!parts) return false;
    TheBlackboard().AddChildren(*parts, &line);
    delete parts;
    TheBlackboard().DeleteChild(children[i], &line);
    return true;
  }
  return false;
}

// The new reading can itself be a split word, and dissolving it deletes the survivor. Callers must
// not touch the survivor after this call.
void kwWordMergerKS::Reread(kwTextLine& line, KW_WORD& survivor) {
  wordMaker_->RunOnBBO(&survivor);
  while (DissolveSplitWords(line)) {
  }
}

// Widens only top and bottom; the caller has already set the survivor's left or right edge. The
// survivor is off the line while its box changes, so the line holds no child whose box moves under
// it.
bool kwWordMergerKS::Absorb(kwTextLine& line, KW_WORD& S, KW_WORD& A, int16_t rightOldLeft) {
  TheBlackboard().RemoveChild(&S, &line);
  kwRect& box = S.Position();
  if (A.Position().top < box.top) box.top = A.Position().top;
  if (A.Position().bottom > box.bottom) box.bottom = A.Position().bottom;
  if (S.caseFlag == kNewWordCase) S.caseFlag = A.caseFlag;
  TheBlackboard().AddChild(&S, &line);
  // The characters must leave A before A is deleted below.
  if (kwBBOList* moving = A.ResortChildren()) {
    TheBlackboard().AddChildren(*moving, &S);
    delete moving;
  }
  // The next walk compares only words beyond the right part's former left edge, so the survivor
  // meets its new right neighbour but not its left one again.
  lastLeft_ = rightOldLeft;
  TheBlackboard().DeleteChild(&A, &line);
  Reread(line, S);
  return true;
}

bool kwWordMergerKS::AbsorbRight(kwTextLine& line, KW_WORD& P, KW_WORD& Q) {
  // Taken now because Absorb needs the value after Q is gone.
  const int16_t oldLeft = Q.Position().left;
  TheBlackboard().RemoveChild(&P, &line);
  if (Q.Position().right > P.Position().right) P.Position().right = Q.Position().right;
  TheBlackboard().AddChild(&P, &line);
  return Absorb(line, P, Q, oldLeft);
}

bool kwWordMergerKS::JoinLeadingMarks(kwTextLine& line) {
  int32_t s = 0;
  KW_WORD* P = nullptr;
  kwWordResult* PR = nullptr;
  int32_t c0 = 0;
  char text[kJoinedTextChars + 1];
  auto reset = [&]() { s = 0; };
  auto rule = [&](KW_WORD* Q, kwWordResult* R) {
    const char* T = TextOf(R);
    const int32_t n = LengthOf(R);
    if (Q->Position().left > lastLeft_ && s != 0) {
      if (n >= kJoinedTextChars) {
        s = 0;
        return false;
      }
      const int32_t g = Gap(*P, *Q);
      bool join = false;
      int32_t confidence = R->GetConfidence();
      // The mark counts as the digit 1 whatever it was read as. "l" and "5O" become "15O", and
      // with confidences 80 and 90 the result gets (3 * 90 + 80) / 4 = 87.
      if (s == 1 && (R->GetKind() == kWordNumeric || IsDigitChar(T[0])) && !HasTypes(R) &&
          g <= sevenCriterion_ / 5) {
        join = Join(text, "1", 1, T);
        confidence = (3 * R->GetConfidence() + c0) / 4;
        // O and l are turned into digits only when the whole text consists of digits, these two
        // letters, periods and commas: "15O" becomes "150", but "15Ob" stays.
        bool numeric = join;
        for (const char* c = text; join && *c; ++c) numeric = numeric && std::strchr("0123456789Ol.,", *c) != nullptr;
        for (char* c = text; numeric && *c; ++c) *c = *c == 'O' ? '0' : (*c == 'l' ? '1' : *c);
      } else if (s == 2 && IsSingleQuote(T[0]) && g <= sevenCriterion_ / 5) {
        // The two quotes become one double quote in the place of Q's first character. The length
        // stays the same, so position types need no check in this case.
        join = Join(text, "", 0, T);
        text[0] = static_cast<char>(kDoubleQuote);
      } else if (s == 3 && g <= sevenCriterion_ / 6 && !HasTypes(R)) {
        join = Join(text, "(", 1, T);
        confidence = (3 * R->GetConfidence() + c0) / 4;
      } else if (s == 4 && g <= sevenCriterion_ / 6 && !HasTypes(R)) {
        const char* pt = TextOf(PR);
        const int32_t pn = LengthOf(PR);
        if (n == 1 && IsSingleQuote(T[0])) {
          join = Join(text, pt, pn, "");
          const auto last = static_cast<uint8_t>(pt[pn - 1]), t0 = static_cast<uint8_t>(T[0]);
          // Two right quotes give the right double quote, two left ones the left, and a mixed pair
          // the straight one. The merged mark replaces P's last character, so the text does not
          // grow.
          uint8_t merged = kDoubleQuote;
          if (last == kRightSingle && t0 == kRightSingle) merged = kRightDouble;
          if (last == kLeftSingle && t0 == kLeftSingle) merged = kLeftDouble;
          text[pn - 1] = static_cast<char>(merged);
        } else {
          join = Join(text, pt, pn, T);
        }
        confidence = (R->GetConfidence() + c0) / 2;
      }
      if (join && R->SetString(text) == kStatusOk) {
        R->SetConfidence(confidence);
        const int16_t oldLeft = Q->Position().left;
        TheBlackboard().RemoveChild(Q, &line);
        Q->Position().left = P->Position().left;
        TheBlackboard().AddChild(Q, &line);
        return Absorb(line, *Q, *P, oldLeft);
      }
    }
    // A word that did not join may itself be the mark for the next one, so the state is worked out
    // afresh from it.
    s = 0;
    if (!HasTypes(R)) {
      if (n == 1) {
        if (T[0] == 'l' || T[0] == 'I' || T[0] == '1') {
          s = 1;
          c0 = R->GetConfidence();
        } else if (IsSingleQuote(T[0])) {
          s = 2;
        } else if (T[0] == '(') {
          s = 3;
          c0 = R->WeightedConfidence();
        }
      } else if (IsSingleQuote(T[n - 1])) {
        s = 4;
        c0 = R->WeightedConfidence();
      }
    }
    if (s != 0) {
      P = Q;
      PR = R;
    }
    return false;
  };
  return WalkWords(line, LeadsOrTrails, reset, rule);
}

// The left word P survives here. p is 1 while a left word is pending; 2 is set only within a
// joining call, to tell the code below that the joined part ends a possessive.
bool kwWordMergerKS::JoinTrailingMarks(kwTextLine& line) {
  int32_t p = 0, Plen = 0;
  char L = 0;
  KW_WORD* P = nullptr;
  kwWordResult* PR = nullptr;
  char text[kJoinedTextChars + 1];
  auto reset = [&]() { p = 0; };
  auto rule = [&](KW_WORD* Q, kwWordResult* R) {
    const char* T = TextOf(R);
    const int32_t n = LengthOf(R);
    if (Q->Position().left > lastLeft_ && p == 1 && !HasTypes(R)) {
      const int32_t g = Gap(*P, *Q);
      const char* pt = TextOf(PR);
      const auto t0 = static_cast<uint8_t>(T[0]);
      bool join = false;
      if (n == 1 && (T[0] == '.' || T[0] == ',')) {
        // A period or comma is refused after a mark that stands alone or follows other
        // punctuation. "a." takes one more and becomes "a..", while ".." does not, so rows of
        // periods are not gathered up here.
        const bool markAfterMark = (L == '.' || L == ',') && (Plen <= 1 || IsPunctChar(pt[Plen - 2]));
        join = !markAfterMark && criterion_ + pitch_ / 4 >= g && Join(text, pt, Plen, T);
      } else if (n <= 2 && (std::strchr(".,:;?!)'\"", T[0]) || t0 == kRightSingle || t0 == kRightDouble)) {
        if (n == 1 && g <= sevenCriterion_ / 6) {
          join = Join(text, pt, Plen, T);
          const auto l = static_cast<uint8_t>(L);
          if (join && t0 == kRightSingle && l == kRightSingle) {
            // The second quote is cut off again and the first becomes the double one, leaving the
            // text at its old length.
            text[Plen - 1] = static_cast<char>(kRightDouble);
            text[Plen] = 0;
          } else if (join && t0 == kRightSingle && (l == kApostrophe || l == kGrave || l == kLeftSingle)) {
            text[Plen - 1] = static_cast<char>(kDoubleQuote);
            text[Plen] = 0;
          } else if (join && t0 == kApostrophe && IsSingleQuote(L)) {
            text[Plen - 1] = static_cast<char>(kDoubleQuote);
            text[Plen] = 0;
          }
        } else if (n == 2 && (t0 == kApostrophe || t0 == kRightSingle) && T[1] == 's' &&
                   g <= sevenCriterion_ / 5) {
          join = Join(text, pt, Plen, T);
          if (join) {
            PR->SetConfidence((3 * PR->GetConfidence() + R->GetConfidence()) / 4);
            p = 2;
          }
        }
      } else if ((T[0] == 's' || T[0] == 'S') && n <= 4 &&
                 (static_cast<uint8_t>(L) == kApostrophe || static_cast<uint8_t>(L) == kRightSingle) &&
                 g <= sevenCriterion_ / 5) {
        join = Join(text, pt, Plen, T);
        if (join) p = 2;
      }
      if (join) {
        const auto newLength = static_cast<int32_t>(std::strlen(text));
        const int32_t* oldTypes = PR->GetPositionTypes();
        int32_t types[kJoinedTextChars + 1] = {};
        // Types are needed per character, so they are rebuilt only when the text grows. The old
        // ones are copied before SetString, and added positions start as 0.
        const bool grow = oldTypes && newLength > Plen;
        if (grow) {
          for (int32_t k = 0; k < Plen && k < PR->GetPositionTypeCount(); ++k) types[k] = oldTypes[k];
          // In a small-capitals word the possessive s is a small capital too: "NAME" and "'s"
          // become "NAME'S" with types 3, 3, 3, 3, 0, 3.
          if (p == 2 && PR->GetKind() == kWordSmallCaps) {
            types[newLength - 1] = kPositionSmallCapital;
            text[newLength - 1] = 'S';
          }
        }
        PR->SetString(text);
        if (grow && PR->SetPositionTypes(types, static_cast<int16_t>(newLength)) != kStatusOk)
          PR->SetPositionTypes(nullptr, 0);
        return AbsorbRight(line, *P, *Q);
      }
    }
    // A pending word has at most 59 characters, so with the longest part taken above, four
    // characters, it still fits the buffer.
    if (n > 0 && n < kTrailingPending) {
      p = 1;
      P = Q;
      PR = R;
      Plen = n;
      L = T[n - 1];
    } else {
      p = 0;
    }
    return false;
  };
  return WalkWords(line, LeadsOrTrails, reset, rule);
}

// Collects neighbouring words in run and their joined text in J, and asks the speller after each
// new part. A text that is not accepted keeps the run open: "to", "ge" and "ther" are tried as
// "toge" and then as "together".
bool kwWordMergerKS::JoinBrokenWords(kwTextLine& line) {
  KW_WORD* run[kBrokenRunWords];
  int32_t runCount = 0, length = 0;
  char J[kJoinedTextChars + 1] = {};
  const int32_t limit = criterion_ + 3;
  auto reset = [&]() { runCount = 0; };
  auto rule = [&](KW_WORD* Q, kwWordResult* R) {
    const char* T = TextOf(R);
    const int32_t n = LengthOf(R);
    auto startWith = [&]() {
      run[0] = Q;
      runCount = 1;
    };
    if (Q->Position().left <= lastLeft_ || runCount == 0) {
      startWith();
      return false;
    }
    // Two words that each spell on their own are left apart even if their joined text would also
    // be accepted. The test applies to the first pair of a run only.
    if (R->GetWordSpells() && runCount == 1 && BestOf(run[0])->GetWordSpells()) {
      startWith();
      return false;
    }
    if (2 * (Q->Position().left - run[runCount - 1]->Position().right) > limit) {
      startWith();
      return false;
    }
    if (runCount == 1) {
      std::strcpy(J, TextOf(BestOf(run[0])));
      length = LengthOf(BestOf(run[0]));
    }
    if (length + n > kJoinedTextChars) {
      startWith();
      return false;
    }
    std::memcpy(J + length, T, static_cast<size_t>(n) + 1);
    length += n;
    // The newest part must contain a letter, so a part of digits or marks alone does not trigger a
    // join.
    bool letter = false;
    for (const char* c = T; *c; ++c) letter = letter || IsLetterChar(*c);
    run[runCount++] = Q;
    if (letter && TheBlackboard().IsWordSpelled(J)) {
      KW_WORD* W = run[0];
      TheBlackboard().RemoveChild(W, &line);
      for (int32_t k = 1; k < runCount; ++k) {
        KW_WORD* A = run[k];
        kwRect& box = W->Position();
        const kwRect& a = A->Position();
        if (a.top < box.top) box.top = a.top;
        if (a.bottom > box.bottom) box.bottom = a.bottom;
        if (a.left < box.left) box.left = a.left;
        if (a.right > box.right) box.right = a.right;
        if (W->caseFlag == kNewWordCase) W->caseFlag = A->caseFlag;
        if (kwBBOList* moving = A->ResortChildren()) {
          TheBlackboard().AddChildren(*moving, W);
          delete moving;
        }
        // a refers to A's own box, so its left edge is read before A is deleted.
        lastLeft_ = a.left;
        TheBlackboard().DeleteChild(A, &line);
      }
      TheBlackboard().AddChild(W, &line);
      kwWordResult* best = BestOf(W);
      // A joined word does not keep a top confidence: a first fragment with 97 ends at 94.
      if (best->WeightedConfidence() >= 95) best->SetConfidence(94);
      best->SetWordSpells(kSpellsAccepted);
      best->SetString(J);
      Reread(line, *W);
      return true;
    }
    // A full run is dropped, which keeps run within its bounds; the next word starts a new one.
    if (runCount >= kBrokenRunWords) runCount = 0;
    return false;
  };
  return WalkWords(line, BreaksWord, reset, rule);
}

// s describes how the left word ends: 1 digit and mark, 2 a lone mark, 3 a 1 or l in a word that
// does not spell, 4 another digit, 5 a dollar sign. Each state has its own test for the right
// word's start, and the left word survives.
bool kwWordMergerKS::JoinNumbers(kwTextLine& line) {
  int32_t s = 0;
  KW_WORD* P = nullptr;
  kwWordResult* PR = nullptr;
  char text[kJoinedTextChars + 1];
  auto reset = [&]() { s = 0; };
  auto rule = [&](KW_WORD* Q, kwWordResult* R) {
    const char* T = TextOf(R);
    const int32_t n = LengthOf(R);
    if (Q->Position().left > lastLeft_ && s != 0 && n >= 1 && LengthOf(PR) + n <= kJoinedTextChars) {
      int32_t D;
      if (monoSpaced_) {
        D = sevenCriterion_ / 6;
      } else {
        int32_t h = Q->GetCapHeight();
        // Without a cap height the distance from top to baseline stands in, limited to seven
        // fifths of the criterion so that a tall box does not widen the gap allowed.
        if (h == -1) {
          h = Q->GetBaseline() - Q->Position().top;
          if (sevenCriterion_ / 5 > h) h = sevenCriterion_ / 5;
        }
        D = pitch_ / 2 + (2 * h) / 5;
      }
      const int32_t g = Gap(*P, *Q);
      const char* pt = TextOf(PR);
      const int32_t pn = LengthOf(PR);
      bool join = false;
      if (s == 1 || s == 5) {
        if (T[0] == '1') D += pitch_ / 12;
        join = (IsDigitChar(T[0]) || (R->GetKind() == kWordRegular && std::strchr("lOZ", T[0]))) && g <= D;
      } else if (s == 2) {
        join = IsDigitChar(T[0]) && g <= D;
      } else if (s == 3) {
        // Leading marks of the right word are skipped; it fits when a digit follows them or
        // nothing does.
        const char* c = T;
        while (*c && !IsDigitChar(*c) && !IsLetterChar(*c)) ++c;
        join = g <= D && (!*c || IsDigitChar(*c));
      } else if (s == 4) {
        if (pt[pn - 1] == '1') D += pitch_ / 12;
        join = n >= 2 && (T[0] == '.' || T[0] == ',') && IsDigitChar(T[1]) && g <= D;
      }
      if (join && Join(text, pt, pn, T)) {
        // The l is rewritten as 1 only now that the number pattern has confirmed it.
        if (s == 3 && text[pn - 1] == 'l') text[pn - 1] = '1';
        PR->SetString(text);
        // "123" and ".456" make seven characters and get 99 whatever their own confidences were.
        if (std::strlen(text) >= 6) PR->SetConfidence(99);
        return AbsorbRight(line, *P, *Q);
      }
    }
    const char last = T[n - 1];
    // The order of these tests matters: "1," ends in a mark and gets 1, and a final 1 gets 3
    // before the general digit test can give it 4.
    if (n >= 2 && (last == '.' || last == ',')) {
      s = IsDigitChar(T[n - 2]) ? 1 : 0;
    } else if (n == 1 && (last == '.' || last == ',')) {
      s = 2;
    } else if ((last == '1' || last == 'l') && !R->GetWordSpells()) {
      s = 3;
    } else if (IsDigitChar(last)) {
      s = 4;
    } else if (last == '$') {
      s = 5;
    } else {
      s = 0;
    }
    P = Q;
    PR = R;
    return false;
  };
  return WalkWords(line, PartOfNumber, reset, rule);
}
