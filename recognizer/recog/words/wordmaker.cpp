/*
 * Turns the candidate readings of a word into rated results in the word's table. The best
 * candidate is tried against the previous line's hyphenated end and the speller, then its rivals
 * down to a confidence floor; what was accepted decides between four outcomes, the last of which
 * tries splits and corrections. Serials, hyphen flag and join mode carry over from word to word,
 * so line-end joins need the words in reading order. The state in w_ belongs to one word and is
 * saved and restored around each reading.
 */
#include "recognizer/recog/words/wordmaker.h"

#include <cstring>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/regionfind/bulletmark.h"
#include "recognizer/recog/core/speller.h"

namespace {

// A bad mode value and an object that is no word give the same status, so a caller cannot tell
// them apart by the code.
constexpr Status kStatusBadParameter = kStatusWrongObject;

kwWordResult* FirstWordResult(kwBBO* bbo) {
  return bbo ? dynamic_cast<kwWordResult*>(bbo->GetKSEntry(0)) : nullptr;
}

// A missing candidate or result reads as an empty text, so the length helper below gives 0 for it.
const char* CandidateText(const kwWordCandidate* c) { return c && c->result ? c->result->GetString().GetText() : ""; }
int32_t CandidateLength(const kwWordCandidate* c) { return static_cast<int32_t>(std::strlen(CandidateText(c))); }
// A lone "-" does not count: "co-" is the first half of a broken word, "-" is just a dash.
bool EndsWithHyphen(const char* t) {
  size_t n = std::strlen(t);
  return n > 1 && t[n - 1] == '-';
}
int32_t Conf(const kwWordResult* r) { return r ? r->GetConfidence() : 0; }
// Serial 0 (the first reading built) loses less.
int32_t Loss(const kwWordCandidate* c) { return c->serial == 0 ? 2 : 4; }
int32_t Min99(int32_t v) { return v > 99 ? 99 : v; }

// The last word among the children of bbo, depth first.
kwBBO* FindLastWord(kwBBO* bbo) {
  // Later finds overwrite earlier ones, so the last word in list order wins. The search does not
  // go down into a word once it has found one.
  kwBBO* found = nullptr;
  const kwBBOList& children = bbo->GetChildren();
  for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    if (x->object->GetType() == BBO_WORD)
      found = x->object;
    else if (kwBBO* w = FindLastWord(x->object))
      found = w;
  }
  return found;
}

}  // namespace

kwWordMakerKS::kwWordMakerKS(int32_t id) : kwKS(id) {}

Status kwWordMakerKS::SetParameter(int32_t id, int32_t value) {
  if (id != kWordMakerModeParameter) return kwKS::SetParameter(id, value);
  if (value != 1 && value != 2) return kStatusBadParameter;
  mode_ = value;
  return kStatusOk;
}

// A null list counts as an empty one. The first failure ends the run, and the words after it stay
// unread.
Status kwWordMakerKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (Status s = RunOnBBO(x->object); s != kStatusOk) return s;
  return kStatusOk;
}

Status kwWordMakerKS::RunOnBBO(kwBBO* bbo) {
  if (!bbo || bbo->GetType() != BBO_WORD) return kStatusWrongObject;
  auto* word = dynamic_cast<KW_WORD*>(bbo);
  if (!word) return kStatusWrongObject;
  // The serials move on only when another word comes, so reading the same word twice keeps its
  // predecessor. The hyphen flag the previous word left must be copied to joinMode_ before it is
  // cleared below.
  if (word->GetSerial() != curSerial_) {
    prevSerial_ = curSerial_;
    curSerial_ = word->GetSerial();
    joinMode_ = lineEndHyphen_;
  }
  lineEndHyphen_ = 0;
  prevResult_ = nullptr;
  return MakeWord(*word);
}

Status kwWordMakerKS::MakeWord(KW_WORD& word) {
  // A split reads its parts with this knowledge source again: the outer
  // word's state comes back afterwards.
  WordState outer = w_;
  w_ = WordState();
  word.FlushKSTable(1);
  Status st = kStatusOk;
  w_.builder = new (PoolOfBlock(&word)) kwWordBuilder(word);
  if (!w_.builder) {
    w_ = outer;
    return RecordError(kStatusNoMemory);
  }
  // A constructor cannot return a status, so the builder's is fetched here, before any candidate
  // is asked of it.
  st = TakeConstructionStatus();
  if (st == kStatusOk) st = ChooseResults(word);
  // These three statuses mean that the word could not be read, not that the run failed, so they
  // are replaced by a placeholder result. Other failures go to the caller as they are.
  if (st == kStatusNotApplicable || st == kStatusWrongObject || st == kStatusTextTooLong) {
    // No reading: one "~" per child at confidence 1.
    const int32_t n = word.GetChildren().Count();
    // A word of four children gets "~~~~". The text stops at 255 characters to leave room for the
    // terminator, and a word without children gets an empty text.
    char text[kWordTextChars];
    int32_t k = 0;
    for (; k < n && k < kWordTextChars - 1; ++k) text[k] = '~';
    text[k] = 0;
    auto* r = new (PoolOfBlock(&word)) kwWordResult(RunningKS(), 1);
    if (!r || r->SetString(text) != kStatusOk) {
      delete r;
      st = RecordError(kStatusNoMemory);
    } else {
      st = word.AddKSEntry(r);
    }
  }
  // The builder goes before the outer state comes back; the other way round, the outer word's
  // builder would be deleted while still in use.
  delete w_.builder;
  w_ = outer;
  return st;
}

// The word is found among its siblings by serial. A following sibling that is not a word also ends
// the line; a word without a parent is never the last.
bool kwWordMakerKS::IsLastWordOfLine(KW_WORD& word) {
  kwBBO* parent = word.GetParent();
  if (!parent) return false;
  const kwBBOList& children = parent->GetChildren();
  for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    if (x->object->GetSerial() != word.GetSerial()) continue;
    const kwBBOList::Node* next = x->forward[0];
    return next == kwBBOList::EndNode() || next->object->GetType() != BBO_WORD;
  }
  return false;
}

// The flag is only ever set here, so one result with a hyphen is enough even if later results of
// the word have none. RunOnBBO clears it for the next word.
void kwWordMakerKS::MarkLineEndHyphen(KW_WORD& word, kwWordResult* result) {
  if (result && EndsWithHyphen(result->GetString().GetText()) && IsLastWordOfLine(word)) lineEndHyphen_ = 1;
}

// A null result stands for a failed take or allocation in the caller, which lets callers pass the
// outcome of TakeResult straight in.
Status kwWordMakerKS::Add(KW_WORD& word, kwWordResult* result, bool markHyphen) {
  if (!result) return RecordError(kStatusNoMemory);
  if (markHyphen) MarkLineEndHyphen(word, result);
  return word.AddKSEntry(result);
}

Status kwWordMakerKS::AddAlternate(KW_WORD& word, const char* text, int32_t confidence) {
  auto* r = new (PoolOfBlock(&word)) kwWordResult(RunningKS(), confidence);
  if (!r) return RecordError(kStatusNoMemory);
  if (r->SetString(text) != kStatusOk) {
    delete r;
    return RecordError(kStatusNoMemory);
  }
  r->SetKind(kWordRegular);
  r->SetWordSpells(kSpellsAlternate);
  return word.AddKSEntry(r);
}

// Climbs from the word towards the root and stops at the first level where an earlier sibling
// holds a word. For the first word of a line, that is normally the last word of the line before.
void kwWordMakerKS::FindPreviousWord(KW_WORD& word) {
  joinMode_ = 0;
  prevResult_ = nullptr;
  kwBBO* node = &word;
  kwBBO* candidate = nullptr;
  while (node->GetParent() && !candidate) {
    kwBBO* parent = node->GetParent();
    const kwBBOList& children = parent->GetChildren();
    for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
      // Stopping at the node itself keeps the words after it, and the word being read, out of the
      // search.
      if (x->object->GetSerial() == node->GetSerial()) break;
      if (kwBBO* w = FindLastWord(x->object)) candidate = w;
    }
    node = parent;
  }
  // The join needs the neighbour in the tree to be the word that was read just before this one.
  // Otherwise joinMode_ stays 0 and no join is tried.
  if (!candidate || candidate->GetSerial() != prevSerial_) return;
  kwWordResult* r = FirstWordResult(candidate);
  if (!r) return;
  const char* t = r->GetString().GetText();
  prevLength_ = static_cast<int16_t>(std::strlen(t));
  if (prevLength_ > 1 && t[prevLength_ - 1] == '-') {
    prevResult_ = r;
    joinMode_ = 1;
    prevConfidence_ = static_cast<int16_t>(r->WeightedConfidence());
  }
}

// True means that the word is finished and *status holds the outcome, which may be a failure;
// false leaves the candidate untouched for the other checks.
bool kwWordMakerKS::JoinedSpelling(KW_WORD& word, kwWordCandidate* candidate, Status* status) {
  if (joinMode_ != 1 || !prevResult_ || !candidate) return false;
  const int32_t len = CandidateLength(candidate);
  // Keeps the joined text and its terminator within the 256 characters of w_.work.
  if (prevLength_ + len >= 255) return false;
  const char* prev = prevResult_->GetString().GetText();
  size_t n = std::strlen(prev);
  if (n == 0) return false;
  // The hyphen is dropped and the terminator copied along: "recog-" and "nition" give 5 characters
  // plus 7 bytes, "recognition".
  std::memcpy(w_.work, prev, n - 1);
  std::memcpy(w_.work + n - 1, CandidateText(candidate), static_cast<size_t>(len) + 1);
  if (!TheBlackboard().IsWordSpelled(w_.work)) return false;
  // The speller has confirmed both halves together, so the earlier word's result is raised as
  // well, although that word was finished before.
  prevResult_->SetWordSpells(kSpellsAccepted);
  prevResult_->SetConfidence(99);
  kwWordResult* r = candidate->TakeResult();
  if (!r) {
    *status = RecordError(kStatusNoMemory);
    return true;
  }
  r->SetWordSpells(kSpellsAccepted);
  r->SetConfidence(99);
  *status = Add(word, r, false);
  return true;
}

int32_t kwWordMakerKS::SpellCheckLetters(kwWordCandidate* c, const char* text, int32_t) {
  const int32_t language = GetSpellerLanguage();
  if (c->upperCount == 1 && c->lowerCount == 0) {
    if (language == 0 || language == 1) return std::strpbrk(text, "AI") ? 1 : 0;
    if (language == 3) return std::strpbrk(text, "AY") ? 1 : 0;
    return 0;
  }
  if (c->lowerCount == 1 && c->upperCount == 0) {
    if (language == 0 || language == 1) return std::strchr(text, 'a') ? 1 : 0;
    if (language == 3) return std::strpbrk(text, "ay") ? 1 : 0;
    return 0;
  }
  kwBlackboard& bb = TheBlackboard();
  if (bb.IsWordSpelled(text)) return 1;
  const char* alt = nullptr;
  // One suggestion is kept per word. The best candidate is checked first, so its suggestion takes
  // precedence over those of the alternatives. The length test keeps the copy within the buffer.
  if (!w_.suggestionCandidate && bb.GetFirstAlternate(2, text, &alt) && alt &&
      std::strlen(alt) < static_cast<size_t>(kWordTextChars)) {
    std::strcpy(w_.suggestion, alt);
    w_.suggestionCandidate = c;
    w_.suggestionResult = c->result;
    c->result->SetWordSpells(kSpellsSuggested);
    return 2;
  }
  return 0;
}

// Answers 5 for a number, 1 for an accepted text, 2 for a stored suggestion and 0 for no support.
// A text without letters gets 0 without asking the speller.
int32_t kwWordMakerKS::SpellCheckCandidate(kwWordCandidate* c) {
  kwWordResult* r = c->result;
  if (!r) return 0;
  if (r->GetKind() == kWordNumeric) return 5;
  if (c->lowerCount + c->upperCount == 0) return 0;
  const char* text = r->GetString().GetText();
  int32_t answer = 0;
  if (c->digitCount == 0) {
    answer = SpellCheckLetters(c, text, 0);
  } else if (TheBlackboard().CheckWord(text)) {
    answer = 1;
  } else {
    // Digits only at the end: the word without them.
    int32_t n = static_cast<int32_t>(std::strlen(text)), trailing = 0;
    while (trailing < n && text[n - 1 - trailing] >= '0' && text[n - 1 - trailing] <= '9') ++trailing;
    // The digits at the end must be all the digits there are. "Win95" has 2 of 2 at the end and is
    // checked as "Win"; "A4b2" has 1 of 2 there and is not stripped.
    if (trailing == c->digitCount && trailing < n) {
      char stripped[kWordTextChars];
      int32_t keep = n - trailing < kWordTextChars - 1 ? n - trailing : kWordTextChars - 1;
      std::memcpy(stripped, text, static_cast<size_t>(keep));
      stripped[keep] = 0;
      const int16_t saved = c->digitCount;
      c->digitCount = 0;
      answer = SpellCheckLetters(c, stripped, 0) == 1 ? 1 : 0;
      c->digitCount = saved;
    }
  }
  // A number is not marked as accepted, which is why ChooseFromAlternatives also tests the kind.
  if (answer == 1) r->SetWordSpells(kSpellsAccepted);
  return answer;
}

// After true the result no longer belongs to the caller, whatever the status; after false the
// caller still has to add or delete it.
bool kwWordMakerKS::TryBullet(KW_WORD& word, kwWordResult* result, bool markHyphen, Status* status) {
  Status st = AcceptBulletResult(word, result);
  if (st == kStatusNotApplicable) return false;
  if (st != kStatusOk) {
    delete result;
    *status = st;
  } else {
    *status = Add(word, result, markHyphen);
  }
  return true;
}

kwWordResult* kwWordMakerKS::TakeSuggestion() {
  if (!w_.suggestionCandidate) return nullptr;
  kwWordResult* r = w_.suggestionCandidate->TakeResult();
  if (r) {
    // The confidence is brought up to date before the loss comes off, so that the loss applies to
    // the current value.
    r->UpdateConfidence();
    r->SetConfidence(r->GetConfidence() - Loss(w_.suggestionCandidate));
  }
  return r;
}

// Null entries are skipped, so callers can list results they may not have. The status returned is
// that of the first failed add.
Status kwWordMakerKS::AddInOrder(KW_WORD& word, std::initializer_list<kwWordResult*> results) {
  Status st = kStatusOk;
  for (kwWordResult* r : results) {
    if (!r) continue;
    // What cannot be added any more is not left without an owner.
    if (st != kStatusOk) {
      delete r;
      continue;
    }
    st = Add(word, r, true);
  }
  return st;
}

Status kwWordMakerKS::ChooseResults(KW_WORD& word) {
  Status st = w_.builder->GetCandidate(kWordRegular, 0, &w_.best);
  if (st != kStatusOk) return st;
  kwWordCandidate* best = w_.best;
  w_.bestResult = best->result;
  const int32_t len = CandidateLength(best);
  // Very long texts are stored as read, with no spelling check, split or correction.
  if (len > 48) return Add(word, best->TakeResult(), false);
  // joinMode_ is so far only a hint from the previous word; FindPreviousWord confirms it or sets
  // it back to 0.
  if (joinMode_ == 1) {
    FindPreviousWord(word);
    if (JoinedSpelling(word, best, &st)) return st;
  }
  const char* text = CandidateText(best);
  // A confident first half of a broken word is stored without a spelling check, since the speller
  // would judge only a fragment. The flag lets the next word try the join.
  if (Conf(w_.bestResult) > 87 && EndsWithHyphen(text) && IsLastWordOfLine(word)) {
    lineEndHyphen_ = 1;
    kwWordResult* r = best->TakeResult();
    if (!r) return RecordError(kStatusNoMemory);
    int32_t c = r->GetConfidence();
    // Moves the confidence a quarter of the way towards 78: 94 becomes 94 - 4 = 90.
    r->SetConfidence(c + (78 - c) / 4);
    return Add(word, r, false);
  }
  w_.suggestionCandidate = nullptr;
  w_.suggestionResult = nullptr;
  w_.suggestion[0] = 0;
  const int32_t g = SpellCheckCandidate(best);
  w_.bestResult->UpdateConfidence();
  if (Conf(w_.bestResult) > 98 && best->serial == 0) {
    kwWordResult* r = best->TakeResult();
    if (!r) return RecordError(kStatusNoMemory);
    r->SetConfidence(r->GetConfidence());
    return Add(word, r, true);
  }
  return ChooseFromAlternatives(word, g);
}

Status kwWordMakerKS::ChooseFromAlternatives(KW_WORD& word, int32_t g) {
  kwWordCandidate* best = w_.best;
  const int32_t len = CandidateLength(best);
  // Alternatives may lie further below the best reading when that has no support. With a weighted
  // confidence of 80, g 0 and 9 characters, the floor is 80 - 24 - 2 - 2 = 52.
  int32_t floor = w_.bestResult->WeightedConfidence() - (g == 0 ? 24 : 12);
  if (len > 4) floor -= 2;
  if (len > 8) floor -= 2;
  kwWordCandidate* first = nullptr;
  kwWordCandidate* second = nullptr;
  for (int32_t k = 1;; ++k) {
    kwWordCandidate* alt = nullptr;
    Status st = w_.builder->GetCandidate(kWordRegular, k, &alt);
    if (st == kStatusNotApplicable) break;
    if (st != kStatusOk) return st;
    // The first alternative below the floor ends the search; those after it are not looked at.
    if (alt->result->WeightedConfidence() < floor) break;
    if (JoinedSpelling(word, alt, &st)) return st;
    const int32_t m = SpellCheckCandidate(alt);
    alt->result->UpdateConfidence();
    if (m == 5) {
      if (!first) {
        // A number goes ahead of a spelled reading found earlier, which moves to second place. Two
        // supported alternatives end the search. An answer of 2 fills neither place, but its
        // suggestion waits in w_.
        first = alt;
      } else if (first->result->GetKind() != kWordNumeric) {
        second = first;
        first = alt;
        break;
      } else {
        second = alt;
        break;
      }
    } else if (m == 1) {
      // A nearly certain accepted reading with serial 0 becomes the word's single result, and
      // anything gathered so far is dropped.
      if (Conf(alt->result) > 98 && alt->serial == 0) {
        kwWordResult* r = alt->TakeResult();
        if (!r) return RecordError(kStatusNoMemory);
        r->SetConfidence(r->GetConfidence());
        return Add(word, r, true);
      }
      if (!first) {
        first = alt;
      } else {
        second = alt;
        break;
      }
    }
  }
  const bool accepted = w_.bestResult->GetWordSpellsValue() == kSpellsAccepted ||
                        w_.bestResult->GetKind() == kWordNumeric;
  if (accepted) {
    // Case A: the best reading stands.
    kwWordResult* b = best->TakeResult();
    if (!b) return RecordError(kStatusNoMemory);
    Status st = kStatusOk;
    // The bullet test comes before the other results are taken, so the early return leaves none of
    // them without an owner.
    if (b->GetConfidence() < 30 && TryBullet(word, b, true, &st)) return st;
    int32_t a = 3;
    kwWordResult *f = nullptr, *s = nullptr, *sg = nullptr;
    if (first) {
      a = -1;
      f = first->TakeResult();
      if (f) f->SetConfidence(f->GetConfidence() - Loss(first));
    }
    if (second) {
      s = second->TakeResult();
      if (s) s->SetConfidence(s->GetConfidence() - Loss(second));
    }
    sg = TakeSuggestion();
    // Without a supported rival the best reading gains: 90 with serial 0 becomes 90 + 3 + 2 = 95.
    // With a rival it becomes 90 - 1 + 2 = 91.
    b->SetConfidence(Min99(b->GetConfidence() + a + (best->serial == 0 ? 2 : -2)));
    return AddInOrder(word, {b, f, s, sg});
  }
  if (first) {
    // Case B: an alternative reading is accepted.
    kwWordResult* f = first->TakeResult();
    if (!f) return RecordError(kStatusNoMemory);
    Status st = kStatusOk;
    if (f->GetConfidence() < 30 && TryBullet(word, f, true, &st)) return st;
    kwWordResult *s = nullptr, *bb = nullptr;
    kwWordResult* sg = TakeSuggestion();
    const int32_t fz = first->serial == 0 ? 1 : 0;
    int32_t b = 0;
    if (second) {
      s = second->TakeResult();
      if (s) s->SetConfidence(Min99(s->GetConfidence() + 2 * fz + (second->serial == 0 ? 2 : 0) - 4));
      b = fz ? 0 : -2;
    } else {
      b = fz ? 1 : -1;
    }
    // The suggestion's result has already been taken above, so best must not be taken again when
    // it is the same candidate.
    if (best->serial == 0 && best != w_.suggestionCandidate) {
      bb = best->TakeResult();
      if (bb) {
        bb->SetConfidence(bb->GetConfidence() - 2);
        // The unsupported best reading must end below the accepted one. Take best at 90, now 88, f
        // at 84 and b at -1: c is 2, best drops to 86 and b to -2, and as 86 is still not below
        // 82, best becomes 81 while f ends at 82.
        if (bb->GetConfidence() >= f->GetConfidence() + b) {
          int32_t c = (bb->GetConfidence() - 78) / 4;
          if (c < 3) c = 2;
          bb->SetConfidence(bb->GetConfidence() - c);
          if (s) s->SetConfidence(s->GetConfidence() - c / 2);
          b -= c / 2;
          if (bb->GetConfidence() >= f->GetConfidence() + b) bb->SetConfidence(f->GetConfidence() + b - 1);
        }
      }
    }
    f->SetConfidence(Min99(f->GetConfidence() + b));
    return AddInOrder(word, {f, s, sg, bb});
  }
  if (w_.suggestionCandidate) {
    // Case C: only the speller's suggestion.
    w_.suggestionResult->UpdateConfidence();
    if (w_.suggestionCandidate->serial != 0)
      w_.suggestionResult->SetCurrentConfidence(w_.suggestionResult->GetConfidence() - 2);
    kwWordCandidate* suggested = w_.suggestionCandidate;
    Status st = ApplySuggestionSpaces(word);
    if (st != kStatusOk) return st;
    kwWordResult* firstEntry = FirstWordResult(&word);
    // The best reading is added as a further result unless the word was split or best is the
    // suggested candidate itself.
    if ((!firstEntry || firstEntry->GetKind() != kWordSplit) && best != suggested) {
      kwWordResult* bb = best->TakeResult();
      if (!bb) return RecordError(kStatusNoMemory);
      bb->SetConfidence(bb->GetConfidence() - Loss(best));
      return Add(word, bb, true);
    }
    return kStatusOk;
  }
  return NothingAccepted(word);
}

// Case D: no reading is supported by the speller or as a number.
Status kwWordMakerKS::NothingAccepted(KW_WORD& word) {
  // Mode 1 ends here with an OK status and no result added, so neither splits nor corrections are
  // tried.
  if (mode_ == 1) return kStatusOk;
  kwWordCandidate* best = w_.best;
  kwWordResult* br = w_.bestResult;
  if (best->serial != 0) br->SetCurrentConfidence(br->GetConfidence() - 4);
  Status st = kStatusOk;
  // The splits run in a fixed order: wide gaps, case changes, hyphen. Not applicable passes the
  // word on to the next test; any other status, success included, ends the work.
  if (br->WeightedConfidence() >= 60 && best->digitCount == 0) {
    st = SplitAtWideGaps(word);
    if (st != kStatusNotApplicable) return st;
  }
  if (br->GetKind() == kWordMixedCase) {
    st = SplitAtCaseChanges(word);
    if (st != kStatusNotApplicable) return st;
  }
  if (br->WeightedConfidence() >= 60) {
    st = SplitAtHyphen(word);
    if (st != kStatusNotApplicable) return st;
  }
  if (br->GetKind() == kWordNumeric && br->GetConfidence() >= 50) {
    kwWordResult* r = best->TakeResult();
    if (!r) return RecordError(kStatusNoMemory);
    r->SetConfidence(r->GetConfidence());
    return Add(word, r, false);
  }
  // From here on b belongs to this method, so each way out has to add it or delete it.
  kwWordResult* b = best->TakeResult();
  if (!b) return RecordError(kStatusNoMemory);
  b->SetConfidence(b->GetConfidence());
  char text[kWordTextChars];
  std::strncpy(text, b->GetString().GetText(), kWordTextChars - 1);
  text[kWordTextChars - 1] = 0;
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  std::strcpy(w_.work, text);
  // When wildcard alternates apply, they take the place of the reading with placeholders, which is
  // deleted instead of added.
  if (best->placeholderCount > 0) {
    st = AddWildcardAlternates(word, best);
    if (st != kStatusNotApplicable) {
      delete b;
      return st;
    }
  } else if (n > 1) {
    const bool numeric = b->GetKind() == kWordNumeric;
    // Longer words need more confidence to skip the speller's corrections: 4 characters need 96,
    // 12 need 98. A 'c' in the text rules this way out unless the word is numeric.
    if ((b->GetConfidence() - n / 4 >= 95 && !std::strchr(text, 'c')) || numeric) {
      FixDigitLetterConfusions(text);
      b->SetString(text);
    } else {
      const int32_t letters = best->lowerCount + best->upperCount;
      // Confusions are tried from three letters and suggestions from four. When either applies,
      // the alternates are already in the table and the reading itself follows them.
      if (letters > 2) {
        st = AddConfusionAlternates(word, best);
        if (st != kStatusNotApplicable) {
          if (st != kStatusOk) {
            delete b;
            return st;
          }
          return Add(word, b, false);
        }
      }
      if (letters > 3) {
        st = AddSuggestionAlternates(word, best);
        if (st != kStatusNotApplicable) {
          if (st != kStatusOk) {
            delete b;
            return st;
          }
          return Add(word, b, false);
        }
      }
    }
  } else {
    FixDigitLetterConfusions(text);
    b->SetString(text);
  }
  if (TryBullet(word, b, false, &st)) return st;
  std::strncpy(text, b->GetString().GetText(), kWordTextChars - 1);
  text[kWordTextChars - 1] = 0;
  const int32_t tn = static_cast<int32_t>(std::strlen(text));
  if (b->GetKind() == kWordRaised || b->GetKind() == kWordSmallCaps) {
    int32_t types[kWordTextChars] = {};
    const int32_t* have = b->GetPositionTypes();
    // Characters beyond the stored position types keep type 0.
    for (int32_t i = 0; i < tn && have && i < b->GetPositionTypeCount(); ++i) types[i] = have[i];
    if (b->GetKind() == kWordRaised) {
      if (tn > 2) FixDigitLetterConfusions(text);
      if (NormalizeRaisedChars(text, types)) b->SetKind(kWordRegular);
    } else {
      if (NormalizeSmallCaps(text, types)) b->SetKind(kWordRegular);
      if (TheBlackboard().IsWordSpelled(text)) b->SetWordSpells(kSpellsAccepted);
    }
    // The normalizers may have changed the text, the types and the kind, so the kind is held
    // across SetString and the types are set again for the new length.
    const int32_t kind = b->GetKind();
    b->SetString(text);
    b->SetKind(kind);
    const int16_t count = static_cast<int16_t>(std::strlen(text));
    if (b->SetPositionTypes(types, count) != kStatusOk) {
      delete b;
      return RecordError(kStatusNoMemory);
    }
  }
  const char* t = b->GetString().GetText();
  // A lone period or comma is raised to 98, and other readings that get this far are held to that
  // limit.
  if ((t[0] == '.' || t[0] == ',') && t[1] == 0)
    b->SetConfidence(98);
  else if (b->WeightedConfidence() > 98)
    b->SetConfidence(98);
  // Counted last, because the corrections above may have changed the length of the text.
  b->SetNumChar(static_cast<int16_t>(std::strlen(t)));
  return Add(word, b, false);
}
