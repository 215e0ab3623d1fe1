/*
 * Turns the readings of one word's characters into a ranked list of candidate words. The
 * kwWordBuilder constructor does all the work: Gather sorts the readings of each character,
 * pruning limits their combinations, and Enumerate steps through these while BuildFrom writes each
 * into the shared text_, positions_ and charOfPosition_. FinishCandidate then scores the text and
 * StoreCandidate files it by score. The steps_ array keeps the running state after each character,
 * so a new combination is rebuilt from the first character that changed. The working arrays are
 * released before the constructor ends; GetCandidate and CharAt read what stays. After a failure
 * the list is empty and the reason is in ConstructionStatus.
 */
#include "recognizer/recog/words/wordbuilder.h"

#include <cstring>
#include <new>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charresult.h"

namespace {

constexpr int32_t kWordMakerId = 20;
constexpr int32_t kCombinationLimit = 128;
// This bound is exclusive, unlike kCombinationLimit: phase 1 goes ahead with 128 combinations,
// phase 2 with at most 64.
constexpr int32_t kLetterFreeLimit = 65;

uint16_t FlagsOfChar(char c) {
  // The cast matters where char is signed: a character above 127 would otherwise reach the class
  // lookup as a negative number. A character without a class row gets no flags, so all four tests
  // below answer false.
  const kwClassRow* row = GetClassRow(CharToClassIndex(static_cast<unsigned char>(c)));
  return row ? row->flags : 0;
}

}  // namespace

int32_t RunningKS() {
  int32_t id = StrategyRunGlobals().runningKS;
  return id >= 0 ? id : kWordMakerId;
}

bool IsLowerChar(char c) { return (FlagsOfChar(c) & kClassLower) != 0; }
bool IsUpperChar(char c) { return (FlagsOfChar(c) & kClassUpper) != 0; }
bool IsDigitChar(char c) { return (FlagsOfChar(c) & kClassDigit) != 0; }
bool IsPunctChar(char c) { return (FlagsOfChar(c) & kClassPunct) != 0; }

// Integer steps: 80 becomes 80 + 30 / 4 = 87, 52 stays 52 because 2 / 4 is 0, and 95 would become
// 106 and is held at 99.
int32_t RaisedRegularConfidence(int32_t weighted) {
  if (weighted <= 50) return weighted;
  int32_t v = weighted + (weighted - 50) / 4;
  return v > 99 ? 99 : v;
}

// ---- Alternatives of one character ----

Status kwCharAlternatives::Add(const kwCharResult& result, Pool* pool) {
  const int16_t n = result.GetCount();
  int32_t c = result.GetConfidence();
  // A reading's distance from the best one so far is widened by half, and once more when it has
  // fewer codes than the best has characters. With a best of 80, a reading of 60 becomes 50, and a
  // shorter one then 50 - 15 = 35. The result depends on the order of the calls, since the best is
  // whatever stands first at this moment.
  if (total > 0) {
    const kwCharAlternative& best = alternatives[0];
    c = c + (c - best.confidence) / 2;
    if (n < best.length) c = c + (c - best.confidence) / 2;
  }
  kwCharAlternative alt;
  alt.confidence = static_cast<int16_t>(c < -32768 ? -32768 : c);
  // Position types and source are borrowed from the character result, not copied, so the result
  // must outlive this alternative. Only the text is owned.
  alt.positions = result.GetPositionTypes();
  alt.source = &result;
  char buffer[64];
  int32_t len = 0;
  const int32_t* shapes = result.GetShapes();
  for (int16_t k = 0; k < n && shapes; ++k) {
    const int32_t code = shapes[k];
    // The end mark closes the text, and the codes from it on tell how many following characters
    // the reading also covers. Three codes with the mark at k = 1 give one character of text and a
    // span of 2.
    if (code == kCandidateEnd) {
      alt.span = static_cast<int16_t>(n - k);
      break;
    }
    // A separator voids the text gathered so far: the alternative becomes an empty text that
    // covers the next n - 1 characters. In BuildFrom it then adds neither text nor score.
    if (code == kCandidateSeparator) {
      len = 0;
      alt.lowerCount = alt.upperCount = alt.digitCount = alt.otherCount = 0;
      alt.span = static_cast<int16_t>(n - 1);
      break;
    }
    // Every class stands for a character, also those without a row of
    // their own (code page letters and signs outside the table, as RR
    // reads them). A code that stands for none is no reading of the
    // character: taken as empty it would drop the character's ink from the
    // word and score the shorter text as if nothing had been there.
    const int32_t ch = ClassCharCode(code);
    if (ch <= 0) return kStatusOk;
    // The text stops at 63 characters to leave room in the buffer, but the loop goes on so that a
    // later end mark or separator still sets the span.
    if (len >= static_cast<int32_t>(sizeof buffer) - 1) continue;
    buffer[len++] = static_cast<char>(ch);
    const kwClassRow* row = GetClassRow(code);
    const uint16_t flags = row ? row->flags : 0;
    if (flags & kClassLower)
      ++alt.lowerCount;
    else if (flags & kClassUpper)
      ++alt.upperCount;
    else if (flags & kClassDigit)
      ++alt.digitCount;
    else
      ++alt.otherCount;
  }
  alt.length = static_cast<int16_t>(len);
  // A reading with the same candidates as a stored one adds no entry; at most it lifts the stored
  // confidence, and the entry then moves forward to keep the order descending. This runs before
  // the text is allocated, so returning here leaves nothing to free, and before the check for a
  // full table, so duplicates still count when it is full.
  for (int16_t i = 0; i < total; ++i) {
    kwCharAlternative& old = alternatives[i];
    if (!old.source || !old.source->HasSameCandidates(result)) continue;
    if (old.confidence < alt.confidence) {
      old.confidence = alt.confidence;
      for (int16_t j = i; j > 0 && alternatives[j - 1].confidence < alternatives[j].confidence; --j) {
        kwCharAlternative t = alternatives[j - 1];
        alternatives[j - 1] = alternatives[j];
        alternatives[j] = t;
      }
    }
    return kStatusOk;
  }
  if (total >= kMaxCharAlternatives) return kStatusOk;
  alt.text = static_cast<char*>(PoolAlloc(static_cast<size_t>(len) + 1, 0, pool));
  if (!alt.text) return kStatusNoMemory;
  std::memcpy(alt.text, buffer, static_cast<size_t>(len));
  alt.text[len] = 0;
  int16_t at = total++;
  alternatives[at] = alt;
  // Moves the new entry ahead of those with strictly lower confidence, so equals stay in order of
  // arrival. The pruning relies on this descending order, since it cuts from the end.
  for (int16_t j = at; j > 0 && alternatives[j - 1].confidence < alternatives[j].confidence; --j) {
    kwCharAlternative t = alternatives[j - 1];
    alternatives[j - 1] = alternatives[j];
    alternatives[j] = t;
  }
  return kStatusOk;
}

void ConstructAlternative(void* element) { static_cast<kwCharAlternative*>(element)->confidence = 0; }

void DestroyAlternative(void* element) {
  auto* alternative = static_cast<kwCharAlternative*>(element);
  // The length doubles as the ownership mark, so it has to be read before the entry is started
  // again; Free therefore runs the destroy pass first.
  if (alternative->length != kBorrowedText) PoolFree(alternative->text);
  alternative->text = nullptr;
}

void ForEachElement(void* array, int32_t count, size_t elementSize, void (*callback)(void*)) {
  auto* at = static_cast<unsigned char*>(array);
  for (int32_t i = 0; i < count; ++i) callback(at + static_cast<size_t>(i) * elementSize);
}

void kwCharAlternatives::Free() {
  ForEachElement(alternatives, total, sizeof(kwCharAlternative), DestroyAlternative);
  ForEachElement(alternatives, total, sizeof(kwCharAlternative), ConstructAlternative);
  total = used = 0;
}

// ---- Candidates ----

kwWordResult* TakeWordResult(kwWordCandidate& candidate) {
  if (!candidate.result) return nullptr;
  // The first call gives away the object itself but leaves the pointer in the candidate, so the
  // builder's destructor, seeing the cleared flag, does not delete it. Later calls find the flag
  // cleared and make a copy in the same pool.
  if (candidate.ownsResult) {
    candidate.ownsResult = 0;
    return candidate.result;
  }
  kwWordResult* copy = kwWordResult::CloneFrom(*candidate.result, PoolOfBlock(candidate.result));
  // A copy that lost its text or position types would read as another word.
  if (TakeConstructionStatus() != kStatusOk) {
    delete copy;
    return nullptr;
  }
  return copy;
}

// Being noexcept, the allocation may return null, and the new expression then skips the
// constructor. The delete with a Pool argument is the counterpart the language pairs with this
// new.
void* kwWordBuilder::operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
void kwWordBuilder::operator delete(void* block) noexcept { PoolFree(block); }
void kwWordBuilder::operator delete(void* block, Pool*) noexcept { PoolFree(block); }

kwWordBuilder::kwWordBuilder(KW_WORD& word) : word_(&word) {
  Status st = Gather(word);
  if (st == kStatusOk) {
    // Phase 1: every alternative, pruned until the combinations are few enough.
    threshold_ = -100;
    bool tooAmbiguous = false;
    // The threshold climbs from -100 in steps of 10 up to 10, then in steps of 3 up to 70, with a
    // fresh count after each pruning. If there are still too many combinations at 70, each
    // character keeps just its best reading, which leaves a single combination for this phase.
    for (;;) {
      if (Combinations() <= kCombinationLimit) break;
      if (threshold_ < 1) {
        threshold_ = static_cast<int16_t>(threshold_ + 10);
      } else if (threshold_ >= 70) {
        for (int32_t i = 0; i < charCount_; ++i)
          if (chars_[i].used > 1) chars_[i].used = 1;
        tooAmbiguous = true;
        break;
      } else {
        threshold_ = static_cast<int16_t>(threshold_ + 3);
      }
      PruneTo(threshold_);
    }
    st = Enumerate(false);
    // Phase 2: the letter-free readings of a word too ambiguous for phase 1.
    if (st == kStatusOk && tooAmbiguous) {
      threshold_ = 50;
      for (int32_t i = 0; i < charCount_; ++i) {
        kwCharAlternatives& a = chars_[i];
        // Phase 2 starts again from all gathered readings, since the phase 1 pruning moved used
        // but left the alternatives in place. Its candidates join those of phase 1 in the same
        // list.
        a.used = a.total;
        while ((a.used > 0 && a.alternatives[a.used - 1].confidence < threshold_) ||
               (a.used > 1 && a.alternatives[a.used - 1].HasLetters()))
          --a.used;
      }
      for (;;) {
        if (LetterFreeCombinations() < kLetterFreeLimit) break;
        if (threshold_ >= 70) {
          for (int32_t i = 0; i < charCount_; ++i) {
            kwCharAlternatives& a = chars_[i];
            if (a.used <= 1) continue;
            for (int16_t k = 0; k < a.used; ++k)
              if (!a.alternatives[k].HasLetters()) {
                a.used = k;
                break;
              }
          }
          break;
        }
        threshold_ = static_cast<int16_t>(threshold_ + 3);
        PruneLetterFree(threshold_);
      }
      st = Enumerate(true);
    }
    // The raise has to wait for both phases: a candidate of another kind found in phase 2 forbids
    // it, and a best raised too early would distort the ranking of later ones.
    if (st == kStatusOk) RaiseRegularBest();
  }
  if (chars_) {
    // The alternatives own their texts, so these are freed before the array that holds them.
    // charObjects_ stays, because CharAt serves it until the destructor runs.
    for (int32_t i = 0; i < charCount_; ++i) chars_[i].Free();
    PoolFree(chars_);
    chars_ = nullptr;
  }
  PoolFree(steps_);
  steps_ = nullptr;
  if (st != kStatusOk) {
    // Nothing stored is valid after a failure.
    for (int16_t i = 0; i < candidateCount_; ++i) {
      if (candidates_[i].ownsResult) delete candidates_[i].result;
      candidates_[i].result = nullptr;
    }
    candidateCount_ = 0;
    ConstructionStatus() = st;
  }
}

kwWordBuilder::~kwWordBuilder() {
  for (int16_t i = 0; i < candidateCount_; ++i)
    if (candidates_[i].ownsResult) delete candidates_[i].result;
  PoolFree(charObjects_);
}

KW_CHAR* kwWordBuilder::CharAt(int32_t index) const {
  return index >= 0 && index < charCount_ && charObjects_ ? charObjects_[index] : nullptr;
}

Status kwWordBuilder::Gather(KW_WORD& word) {
  noMetrics_ = word.GetCapHeight() < 1 && word.GetXHeight() < 1 ? 1 : 0;
  Pool* pool = PoolOfBlock(this);
  int32_t n = 0;
  const kwBBOList& children = word.GetChildren();
  for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (x->object->GetType() == BBO_CHAR) ++n;
  if (n == 0) return kStatusOk;
  // Keeps the count within the int16_t of charCount_; children past this number are ignored.
  if (n > 32000) n = 32000;
  chars_ = static_cast<kwCharAlternatives*>(PoolAlloc(sizeof(kwCharAlternatives) * static_cast<size_t>(n), 0, pool));
  charObjects_ = static_cast<KW_CHAR**>(PoolAlloc(sizeof(KW_CHAR*) * static_cast<size_t>(n), 0, pool));
  steps_ = static_cast<BuildStep*>(PoolAlloc(sizeof(BuildStep) * static_cast<size_t>(n), 0, pool));
  if (!chars_ || !charObjects_ || !steps_) return kStatusNoMemory;
  // Pool memory comes without constructed objects, so the default member values have to be set by
  // placement new.
  for (int32_t i = 0; i < n; ++i) {
    ::new (&chars_[i]) kwCharAlternatives();
    ::new (&steps_[i]) BuildStep();
  }
  // Set only once all three arrays exist and are constructed. If an allocation fails, the count is
  // still 0 and the constructor's cleanup does not walk through raw memory.
  charCount_ = static_cast<int16_t>(n);
  int32_t i = 0;
  for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode() && i < n; x = x->forward[0]) {
    if (x->object->GetType() != BBO_CHAR) continue;
    auto* character = static_cast<KW_CHAR*>(x->object);
    charObjects_[i] = character;
    const int32_t entries = character->GetKSTable() ? character->GetKSTable()->GetCount() : 0;
    for (int32_t e = 0; e < entries; ++e) {
      auto* result = dynamic_cast<kwCharResult*>(character->GetKSEntry(e));
      // Entries of another result type are passed over. A character left with no reading at all
      // keeps used at 0 and becomes a placeholder in BuildFrom.
      if (!result) continue;
      if (Status s = chars_[i].Add(*result, pool); s != kStatusOk) return s;
    }
    chars_[i].used = chars_[i].total;
    ++i;
  }
  return kStatusOk;
}

// Stops multiplying once the product passes the limit, so it cannot overflow: at most 128 * 20 is
// reached. A result above 128 therefore means too many, not the true count. A character with no
// usable alternative counts as one choice, its placeholder.
int32_t kwWordBuilder::Combinations() const {
  int32_t p = 1;
  for (int32_t i = 0; i < charCount_ && p <= kCombinationLimit; ++i)
    if (chars_[i].used > 1) p *= chars_[i].used;
  return p;
}

void kwWordBuilder::PruneTo(int16_t threshold) {
  for (int32_t i = 0; i < charCount_; ++i) {
    kwCharAlternatives& a = chars_[i];
    for (;;) {
      const int16_t first = a.total > 0 ? a.alternatives[0].confidence : 0;
      // Drops the last alternative if it is below the threshold, but not if it ties with the best,
      // so this rule does not empty a character.
      if (a.used > 1 && a.alternatives[a.used - 1].confidence < threshold &&
          a.alternatives[a.used - 1].confidence < first) {
        --a.used;
        continue;
      }
      // When even the best is more than 20 below the threshold, the whole character is emptied and
      // becomes a placeholder. At threshold 40, confidences 30, 30, 10 lose only the 10; at 53 the
      // two 30s go as well, since 30 + 20 < 53.
      if (a.used > 0 && first + 20 < threshold) {
        --a.used;
        continue;
      }
      break;
    }
  }
}

int32_t kwWordBuilder::LetterFreeCombinations() const {
  int32_t p = 1;
  // As in Combinations, the early stop bounds the product, here to 64 * 20. A character with one
  // letter-free alternative or none does not multiply the count.
  for (int32_t i = 0; i < charCount_ && p < kLetterFreeLimit; ++i) {
    int32_t free = 0;
    for (int16_t k = 0; k < chars_[i].used; ++k)
      if (!chars_[i].alternatives[k].HasLetters()) ++free;
    if (free >= 2) p *= free;
  }
  return p;
}

void kwWordBuilder::PruneLetterFree(int16_t threshold) {
  for (int32_t i = 0; i < charCount_; ++i) {
    kwCharAlternatives& a = chars_[i];
    // Trims from the end alone: a lettered alternative goes even with high confidence, until the
    // last one is letter-free or just one remains. Lettered ones further forward stay and are
    // skipped by NextChoice. Unlike PruneTo, this can also drop the best when it is below the
    // threshold.
    while ((a.used > 0 && a.alternatives[a.used - 1].confidence < threshold) ||
           (a.used > 1 && a.alternatives[a.used - 1].HasLetters()))
      --a.used;
  }
}

int16_t kwWordBuilder::NextChoice(int32_t i, int16_t from, bool letterFree) const {
  const kwCharAlternatives& a = chars_[i];
  // A sole remaining alternative is accepted even with letters, so the character keeps its reading
  // in the letter-free pass. A returned index at or past used means there is no further choice.
  if (!letterFree || a.used == 1) return from;
  int16_t k = from;
  while (k < a.used && a.alternatives[k].HasLetters()) ++k;
  return k;
}

int16_t kwWordBuilder::FirstChoice(int32_t i, bool letterFree) const { return NextChoice(i, 0, letterFree); }

Status kwWordBuilder::Enumerate(bool letterFree) {
  if (charCount_ == 0) return kStatusOk;
  for (int32_t i = 0; i < charCount_; ++i) steps_[i].chosen = FirstChoice(i, letterFree);
  int32_t start = 0;
  for (;;) {
    if (Status s = BuildFrom(start, letterFree); s != kStatusOk) return s;
    int32_t i = charCount_ - 1;
    // Works like an odometer with the last character turning fastest. Characters with 2, 1 and 3
    // alternatives and no spans give 000, 001, 002, 100, 101, 102. A covered character is skipped,
    // because its choice has no part in the current text and varying it would build the same word
    // again.
    for (; i >= 0; --i) {
      if (steps_[i].covered) continue;
      int16_t next = NextChoice(i, static_cast<int16_t>(steps_[i].chosen + 1), letterFree);
      if (next < chars_[i].used) {
        steps_[i].chosen = next;
        break;
      }
    }
    if (i < 0) return kStatusOk;
    // Everything after the changed character goes back to its first choice, including characters
    // that were covered until now, as the new choice may no longer cover them.
    for (int32_t j = i + 1; j < charCount_; ++j) steps_[j].chosen = FirstChoice(j, letterFree);
    start = i;
  }
}

Status kwWordBuilder::BuildFrom(int32_t start, bool) {
  // The word so far: the state after the character before start.
  BuildStep state;
  // Resumes from the saved state of the previous character. The text before state.length is reused
  // as it stands in text_, so it must not have been altered since it was built.
  if (start > 0) state = steps_[start - 1];
  int32_t scoreSum = state.scoreSum;
  int32_t length = state.length;
  int32_t kind = state.kind;
  int16_t lower = state.lower, upper = state.upper, digit = state.digit, other = state.other,
          placeholder = state.placeholder;
  for (int32_t i = start; i < charCount_;) {
    kwCharAlternatives& a = chars_[i];
    const int16_t chosen = steps_[i].chosen;
    bool accepted = chosen < a.used && chosen < a.total;
    const kwCharAlternative* alt = accepted ? &a.alternatives[chosen] : nullptr;
    // A reading may not cover characters beyond the end of the word: at index 3 of 5 a span of 1
    // is fine, while a span of 2 gives 5 >= 5 and is refused.
    if (alt && i + alt->span >= charCount_) accepted = false;
    if (accepted && alt->positions) {
      for (int16_t k = 0; k < alt->length; ++k) {
        int32_t t = alt->positions[k];
        if (t == kPositionSuperscript || t == kPositionSubscript) {
          // Raised or lowered characters and small capitals exclude each other within one word.
          // The first of them fixes the kind, and a later reading that needs the other is refused
          // and replaced by the placeholder.
          if (kind == kWordSmallCaps) {
            accepted = false;
            break;
          }
          kind = kWordRaised;
        } else if (t == kPositionSmallCapital) {
          if (kind == kWordRaised) {
            accepted = false;
            break;
          }
          kind = kWordSmallCaps;
        }
      }
    }
    int32_t span = 0;
    if (accepted) {
      if (length + alt->length > kMaxWordText) return kStatusTextTooLong;
      for (int16_t k = 0; k < alt->length; ++k) {
        text_[length] = alt->text[k];
        positions_[length] = alt->positions ? alt->positions[k] : kPositionRegular;
        charOfPosition_[length] = static_cast<int16_t>(i);
        ++length;
        // The confidence is added once per text character, so a two-character reading weighs
        // twice, in line with the division by the text length at the end.
        scoreSum += alt->confidence;
      }
      lower = static_cast<int16_t>(lower + alt->lowerCount);
      upper = static_cast<int16_t>(upper + alt->upperCount);
      digit = static_cast<int16_t>(digit + alt->digitCount);
      other = static_cast<int16_t>(other + alt->otherCount);
      span = alt->span;
    } else {
      if (length + 1 > kMaxWordText) return kStatusTextTooLong;
      text_[length] = '~';
      positions_[length] = kPositionRegular;
      charOfPosition_[length] = static_cast<int16_t>(i);
      ++length;
      ++placeholder;
      // A placeholder costs the confidence of the best reading it displaces and also lengthens the
      // text. Characters scoring 80 and 60 beside a placeholder whose best was 30 give (80 + 60 -
      // 30) / 3 = 36.
      if (a.total > 0) scoreSum -= a.alternatives[0].confidence;
    }
    BuildStep& step = steps_[i];
    step.scoreSum = scoreSum;
    step.length = static_cast<int16_t>(length);
    step.lower = lower;
    step.upper = upper;
    step.digit = digit;
    step.other = other;
    step.placeholder = placeholder;
    step.covered = 0;
    step.kind = kind;
    // Covered characters receive the same state, so that BuildFrom can resume behind them and the
    // last entry holds the word's totals even when it is covered. Their own chosen index is kept,
    // and the covered flag makes Enumerate pass them by.
    for (int32_t k = 1; k <= span && i + k < charCount_; ++k) {
      int16_t keep = steps_[i + k].chosen;
      steps_[i + k] = step;
      steps_[i + k].chosen = keep;
      steps_[i + k].covered = 1;
    }
    i += 1 + span;
  }
  const BuildStep& last = steps_[charCount_ - 1];
  length_ = last.length;
  text_[length_] = 0;
  lowerCount_ = last.lower;
  upperCount_ = last.upper;
  digitCount_ = last.digit;
  otherCount_ = last.other;
  placeholderCount_ = last.placeholder;
  kind_ = last.kind;
  int32_t sum = last.scoreSum;
  // The text can be empty when the readings contribute only spans, hence the guard against
  // dividing by zero.
  int32_t s = sum / (length_ == 0 ? 1 : length_);
  score_ = static_cast<int16_t>(s < -32768 ? -32768 : (s > 32767 ? 32767 : s));
  return FinishCandidate();
}

Status kwWordBuilder::FinishCandidate() {
  textSaved_ = 0;
  MergeQuotePairs();
  ScoreWord();
  if (noMetrics_) CheckShapeHeights();
  Status st = kStatusOk;
  // A negative score drops the combination without an error; the enumeration simply goes on.
  if (score_ >= 0) st = StoreCandidate();
  // Has to come after StoreCandidate, which reads the changed text, and before the next BuildFrom,
  // which takes the unchanged front part of the text for granted.
  if (textSaved_) RestoreText();
  return st;
}

Status kwWordBuilder::StoreCandidate() {
  Pool* pool = PoolOfBlock(this);
  auto* result = new (pool) kwWordResult(RunningKS(), score_);
  if (!result) return kStatusNoMemory;
  if (result->SetString(text_) != kStatusOk) {
    delete result;
    return kStatusNoMemory;
  }
  result->SetNumChar(length_);
  result->SetKind(kind_);
  // Regular words carry no position types. A failure to store them fails the whole build, not just
  // this candidate.
  if ((kind_ == kWordRaised || kind_ == kWordSmallCaps) && length_ > 0 &&
      result->SetPositionTypes(positions_, length_) != kStatusOk) {
    delete result;
    return kStatusNoMemory;
  }
  if (candidateCount_ == kMaxWordCandidates) {
    kwWordCandidate& last = candidates_[kMaxWordCandidates - 1];
    // With a full list the last entry is the weakest. A newcomer that merely equals it is dropped;
    // a better one takes its place, and the old result is deleted here if the builder still owns
    // it.
    if (last.result->WeightedConfidence() >= score_) {
      delete result;
      return kStatusOk;
    }
    if (last.ownsResult) delete last.result;
    last.result = nullptr;
    --candidateCount_;
  }
  // Inserts behind equal scores, so the word built first stays ahead. With 90, 80, 80, 70 stored,
  // a new 80 goes to place 3.
  int32_t at = 0;
  while (at < candidateCount_ && candidates_[at].result->WeightedConfidence() >= score_) ++at;
  // Candidates move by plain copy, owning flag and pointer included. The slot left at the
  // insertion point still names a result that now belongs to its neighbour, so it is overwritten
  // without a delete.
  for (int32_t j = candidateCount_; j > at; --j) candidates_[j] = candidates_[j - 1];
  kwWordCandidate& c = candidates_[at];
  c.lowerCount = lowerCount_;
  c.upperCount = upperCount_;
  c.digitCount = digitCount_;
  c.otherCount = otherCount_;
  c.placeholderCount = placeholderCount_;
  // The slot may hold an earlier candidate's map, so positions beyond the text are set to 0.
  for (int32_t p = 0; p <= kMaxWordText; ++p) c.charOfPosition[p] = p < length_ ? charOfPosition_[p] : 0;
  // Numbers candidates in the order they were accepted, whatever their place in the list.
  // Displaced ones leave gaps.
  c.serial = storedSerials_++;
  c.ownsResult = 1;
  c.result = result;
  ++candidateCount_;
  return kStatusOk;
}

void kwWordBuilder::RaiseRegularBest() {
  if (candidateCount_ == 0) return;
  // One raised or small-capital candidate anywhere in the list is enough to cancel the raise. The
  // raise touches only the first entry and only upwards, so the list stays sorted.
  for (int16_t i = 0; i < candidateCount_; ++i)
    if (candidates_[i].result->GetKind() != kWordRegular) return;
  kwWordResult* best = candidates_[0].result;
  int32_t w = best->WeightedConfidence();
  if (w > 50) best->SetConfidence(RaisedRegularConfidence(w));
}

Status kwWordBuilder::GetCandidate(int32_t kind, int32_t index, kwWordCandidate** out) {
  if (out) *out = nullptr;
  if (index < 0) return kStatusNotApplicable;
  // The regular kind acts as a request for the plain ranking, so the candidate returned can be of
  // another kind. The pointer leads into the builder's own array and is valid only while the
  // builder exists.
  if (kind == kWordRegular) {
    if (index >= candidateCount_) return kStatusNotApplicable;
    if (out) *out = &candidates_[index];
    return kStatusOk;
  }
  int32_t seen = 0;
  for (int16_t i = 0; i < candidateCount_; ++i) {
    if (candidates_[i].result->GetKind() != kind) continue;
    // Counts matches only: with the kinds regular, raised, raised, asking for raised at index 1
    // gives the third candidate.
    if (seen++ == index) {
      if (out) *out = &candidates_[i];
      return kStatusOk;
    }
  }
  return kStatusNotApplicable;
}
