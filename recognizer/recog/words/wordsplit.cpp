// WORD_MAKER's splits: a word cut into child words at gaps wider than the
// line's word spacing (less what a character pair's own white space
// explains), at case changes, where the speller's suggestion puts spaces,
// and at an inner hyphen, each part read again.
#include <cstring>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/words/wordmaker.h"

namespace {

// The most cuts one split can make. Spaces beyond that set no boundary, so the last part keeps the
// rest, and the arrays of parts hold one more than this.
constexpr int32_t kMaxParts = 128;

// Null when no text line stands above the word. The callers then fall back on the word's own
// height or on fixed values.
kwTextLine* LineOf(const KW_WORD& word) {
  return dynamic_cast<kwTextLine*>(FindAncestorOfType(&word, BBO_TEXT_LINE));
}

// The character children of a word in child order, at most max.
int32_t CharChildren(const kwBBO& word, KW_CHAR** out, int32_t max) {
  // Other children are passed over, so an index into out is the same character index that
  // charOfPosition holds.
  int32_t n = 0;
  const kwBBOList& children = word.GetChildren();
  for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode() && n < max; x = x->forward[0])
    if (x->object->GetType() == BBO_CHAR) out[n++] = static_cast<KW_CHAR*>(x->object);
  return n;
}

// The children of a word in child order (the list changes while they move).
int32_t AllChildren(const kwBBO& word, kwBBO** out, int32_t max) {
  // Callers work from this copy because AddChild and DetachAllChildren change the lists while the
  // children move.
  int32_t n = 0;
  const kwBBOList& children = word.GetChildren();
  for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode() && n < max; x = x->forward[0])
    out[n++] = x->object;
  return n;
}

// Grows r to the box around both. A side moves outward or stays, so the order of calls does not
// matter.
void Widen(kwRect& r, const kwRect& by) {
  if (by.top < r.top) r.top = by.top;
  if (by.left < r.left) r.left = by.left;
  if (by.bottom > r.bottom) r.bottom = by.bottom;
  if (by.right > r.right) r.right = by.right;
}

// The gap in pixels before text position p, or false when p starts no new character.
bool GapBefore(const kwWordCandidate& c, KW_CHAR** chars, int32_t charCount, int32_t p, int32_t* gap) {
  // One character may have given several letters: with charOfPosition {0, 0, 1}, position 1
  // belongs to the same character as position 0 and has no gap, while position 2 starts a new one.
  if (p < 1) return false;
  const int32_t a = c.charOfPosition[p - 1], b = c.charOfPosition[p];
  if (!(a < b) || b >= charCount || a < 0) return false;
  int32_t right = chars[a]->Position().right;
  // Characters between a and b gave no text but still take up room, so the gap starts at the
  // rightmost edge among them. Overlapping boxes give a negative gap.
  for (int32_t k = a + 1; k < b; ++k)
    if (chars[k]->Position().right > right) right = chars[k]->Position().right;
  *gap = chars[b]->Position().left - right;
  return true;
}

// A new word of the blackboard pool, boxed by its first child.
KW_WORD* NewPartWord(const kwRect& box, Pool* pool) {
  // The constructor cannot return a status, so its failure is fetched afterwards and the
  // half-built word deleted. Callers see null for either failure.
  auto* w = new (pool) KW_WORD(BBO_WORD, box);
  if (w && TakeConstructionStatus() != kStatusOk) {
    delete w;
    return nullptr;
  }
  return w;
}

// Every non-word descendant of bbo appended (words searched through), and
// the child list of a bbo that held such children emptied.
int32_t CollectNonWordChildren(kwBBO** list, int32_t count, int32_t max, kwBBO* bbo) {
  // Set when this bbo itself held something other than words. Its list is emptied after the walk,
  // which still needs the nodes, so that the part can then be deleted without its characters.
  bool had = false;
  const kwBBOList& children = bbo->GetChildren();
  for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    if (x->object->GetType() == BBO_WORD) {
      count = CollectNonWordChildren(list, count, max, x->object);
    } else {
      had = true;
      if (count < max) list[count++] = x->object;
    }
  }
  if (had) bbo->DetachAllChildren();
  return count;
}

}  // namespace

// The result is in half pixels, as callers compare it with twice the gap. A line without a
// criterion of at least 1 gives way to half the word's height: a word 40 high gets 20, a gap of 10
// pixels.
int32_t kwWordMakerKS::WordSpacing(KW_WORD& word) {
  kwTextLine* line = LineOf(word);
  if (line && line->wordSpacingCriteria >= 1) return line->wordSpacingCriteria;
  return (word.Position().bottom - word.Position().top) / 2;
}

// Adds to allowance, in half pixels, the share of the gap that the shapes of the two letters
// account for. H is the word's full height and A its height above the baseline, so the amounts
// grow with the print. An f on the left in upright print with A = 30 adds 5. Without a line the
// italic value is 50, which counts as upright.
void kwWordMakerKS::PairGapCorrection(KW_WORD& word, int32_t* allowance, char left, char right) {
  const int32_t top = word.Position().top, bottom = word.Position().bottom;
  const int32_t H = bottom - top;
  const int32_t A = word.GetBaseline() - top;
  kwTextLine* line = LineOf(word);
  const int32_t I = line ? line->GetItalicValue() : 50;
  const bool italic = I >= 70;
  bool leftAdds = false, rightAdds = false;
  switch (left) {
    case '.':
      if (right == '.' || right == ',') {
        // This pair sets the allowance instead of adding to it, and skips the right-hand letter. A
        // pitch of 32 gives -8, so periods in a row need a gap 4 pixels wider before they are cut.
        const int32_t P = line ? line->pitch : A;
        *allowance = -(P / 4);
        return;
      }
      break;
    case 'f':
      *allowance += italic ? H / 6 + 2 : A / 6;
      leftAdds = true;
      break;
    case 'g':
      *allowance += H / 12;
      leftAdds = true;
      break;
    case 'r': case 't': case 'w':
      *allowance += A / 8;
      leftAdds = true;
      break;
    case 'y':
      *allowance += H / 8;
      leftAdds = true;
      break;
    default:
      break;
  }
  switch (right) {
    case 'A': case 'W':
      *allowance += A / 8 + 1;
      rightAdds = true;
      break;
    case 'B': case 'D': case 'E': case 'F': case 'H': case 'K': case 'L': case 'M': case 'N': case 'P': case 'R':
      // These capitals add to the gap in italic print alone; upright they leave the allowance as
      // it is.
      if (italic) {
        *allowance += A / 8;
        rightAdds = true;
      }
      break;
    case 'f':
      *allowance += italic ? H / 4 : A / 8;
      rightAdds = true;
      break;
    case 'j': case 'y':
      *allowance += H / 8 + 1;
      rightAdds = true;
      break;
    case 'p':
      *allowance += italic ? H / 6 : H / 12;
      rightAdds = true;
      break;
    case 'r': case 't': case 'w':
      *allowance += A / 16;
      rightAdds = true;
      break;
    default:
      break;
  }
  // top - bottom is negative, so this takes a twelfth of the height off when both letters added
  // something. For r before t with A = 32 and H = 40 it gives 4 + 2 - 3 = 3.
  if (leftAdds && rightAdds) *allowance += (top - bottom) / 12;
}

// Marks the text positions to cut, writes the text with spaces there and leaves the cutting to
// SplitWordAtSpaces. w_.best must be set. With no position to cut it returns before the word or
// the candidate has been touched.
Status kwWordMakerKS::SplitAtGaps(KW_WORD& word, bool caseChanges) {
  kwWordCandidate* best = w_.best;
  const char* text = best->result->GetString().GetText();
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  KW_CHAR* chars[kWordTextChars];
  const int32_t charCount = CharChildren(word, chars, kWordTextChars);
  const int32_t S = WordSpacing(word);
  // A gap alone must be a quarter wider than the line's spacing, while a case change backs up a
  // gap of just that spacing. With S = 20 that means 13 pixels against 10, before any allowance.
  const int32_t T = caseChanges ? S : 5 * S / 4;
  char work[kWordTextChars];
  int32_t w = 0, inserted = 0, from = 1, p = 0;
  bool cut[kWordTextChars] = {};
  for (int32_t ci = 1; ci < charCount; ++ci) {
    // Finds the first text position that came from character ci. The search starts after the last
    // one found, and a character that gave no text is passed over without moving it.
    for (p = from; p < length && best->charOfPosition[p] != ci; ++p) {
    }
    if (p >= length) continue;
    from = p + 1;
    int32_t g = 0;
    if (!GapBefore(*best, chars, charCount, p, &g)) continue;
    // A capital after a character that is not one, and not at the end of the text: abCd may be cut
    // before C, abC may not.
    if (caseChanges && !(p < length - 1 && IsUpperChar(text[p]) && !IsUpperChar(text[p - 1]))) continue;
    int32_t allowance = 0;
    PairGapCorrection(word, &allowance, text[p - 1], text[p]);
    // The gap is doubled to match the half pixels of T and the allowance. The text including its
    // new spaces stays within 255 characters.
    if (allowance + 2 * g >= T && length + inserted < 255) {
      cut[p] = true;
      ++inserted;
    }
  }
  if (inserted == 0) return kStatusNotApplicable;
  for (int32_t i = 0; i < length && w < kWordTextChars - 1; ++i) {
    // The space goes in if there is room left for the letter after it and the closing zero.
    if (cut[i] && w < kWordTextChars - 2) work[w++] = ' ';
    work[w++] = text[i];
  }
  work[w] = 0;
  // work is finished by now, as text was read from this very result. From here on the result
  // belongs to this method until it is passed on, hence the delete on failure.
  kwWordResult* r = best->TakeResult();
  if (!r) return RecordError(kStatusNoMemory);
  if (r->SetString(work) != kStatusOk) {
    delete r;
    return RecordError(kStatusNoMemory);
  }
  return SplitWordAtSpaces(word, best, r);
}

Status kwWordMakerKS::SplitAtWideGaps(KW_WORD& word) { return SplitAtGaps(word, false); }

Status kwWordMakerKS::SplitAtCaseChanges(KW_WORD& word) { return SplitAtGaps(word, true); }

// Takes the places of the spaces from the suggestion but the letters from the recognizer: "of the"
// over a recognized "ofthc" gives "of thc". A space counts if the image has a gap at that point
// that reaches the line's spacing, less the pair's allowance.
Status kwWordMakerKS::ApplySuggestionSpaces(KW_WORD& word) {
  kwWordCandidate* c = w_.suggestionCandidate;
  if (!c || !w_.suggestionResult) return kStatusNotApplicable;
  const char* recognized = w_.suggestionResult->GetString().GetText();
  const int32_t n = static_cast<int32_t>(std::strlen(recognized));
  KW_CHAR* chars[kWordTextChars];
  const int32_t charCount = CharChildren(word, chars, kWordTextChars);
  const int32_t S = WordSpacing(word);
  char out[kWordTextChars];
  int32_t o = 0, j = 0, kept = 0;
  for (const char* s = w_.suggestion; *s && o < kWordTextChars - 1; ++s) {
    if (*s == ' ') {
      int32_t g = 0;
      // j counts the suggestion's letters so far, which makes it the text position behind the
      // space. Spaces before the first or after the last recognized letter are dropped.
      if (j > 0 && j < n && GapBefore(*c, chars, charCount, j, &g)) {
        int32_t allowance = 0;
        PairGapCorrection(word, &allowance, recognized[j - 1], recognized[j]);
        if (allowance + 2 * g >= S && (o == 0 || out[o - 1] != ' ')) {
          out[o++] = ' ';
          ++kept;
        }
      }
      continue;
    }
    // The recognized character stands where the suggestion has one.
    if (j < n) out[o++] = recognized[j];
    // Counts on even past the end of the recognized text, so that later spaces of a longer
    // suggestion fail the test on j.
    ++j;
  }
  // A suggestion shorter than the recognized text must not cost it its last letters.
  for (; j < n && o < kWordTextChars - 1; ++j) out[o++] = recognized[j];
  out[o] = 0;
  kwWordResult* r = c->TakeResult();
  if (!r) return RecordError(kStatusNoMemory);
  if (r->SetString(out) != kStatusOk) {
    delete r;
    return RecordError(kStatusNoMemory);
  }
  // The split takes over the result. Without a space that held, the text becomes one more reading
  // of the undivided word.
  if (kept > 0) return SplitWordAtSpaces(word, c, r);
  MarkLineEndHyphen(word, r);
  r->UpdateConfidence();
  r->SetConfidence(r->GetConfidence());
  return word.AddKSEntry(r);
}

// Hands the word's children out to new part words, puts these under the word and reads each one.
// The word's own entry is the result with the spaces, marked kWordSplit.
Status kwWordMakerKS::SplitWordAtSpaces(KW_WORD& word, kwWordCandidate* candidate, kwWordResult* result) {
  Pool* pool = PoolOfBlock(&word);
  // The segment boundaries: the character index where each next part begins.
  int32_t bounds[kMaxParts];
  int32_t segments = 0, q = 0;
  for (const char* s = result->GetString().GetText(); *s; ++s) {
    if (*s == ' ') {
      // q counts letters without spaces, so at a space it is the position of the next letter. For
      // "ab cd" with one character to a letter the space comes at q = 2 and the boundary is
      // character 2. A leading space sets none.
      if (segments < kMaxParts && q > 0 && q <= kMaxWordText) bounds[segments++] = candidate->charOfPosition[q];
    } else {
      ++q;
    }
  }
  kwBBO* children[kWordTextChars * 2];
  const int32_t childCount = AllChildren(word, children, kWordTextChars * 2);
  KW_WORD* parts[kMaxParts + 1];
  int32_t partCount = 0, segment = 0, passed = 0;
  KW_WORD* current = nullptr;
  Status st = kStatusOk;
  for (int32_t i = 0; i < childCount && st == kStatusOk; ++i) {
    kwBBO* child = children[i];
    // A part is started by its first child, so a boundary at the very end leaves no empty part
    // behind.
    if (!current) {
      current = NewPartWord(child->Position(), pool);
      if (!current) {
        st = RecordError(kStatusNoMemory);
        break;
      }
    }
    if (!TheBlackboard().AddChild(child, current)) {
      st = RecordError(kStatusNoMemory);
      break;
    }
    Widen(current->Position(), child->Position());
    // Children that are not characters go along with the current part but do not count, since the
    // boundaries are character indexes.
    if (child->GetType() != BBO_CHAR) continue;
    ++passed;
    // With a boundary of 2 the part closes once characters 0 and 1 are in it. Boundaries that
    // repeat, as when two spaces stand together, are passed over in one go.
    if (segment < segments && passed >= bounds[segment]) {
      parts[partCount++] = current;
      current = nullptr;
      while (segment < segments && passed >= bounds[segment]) ++segment;
    }
  }
  if (current) parts[partCount++] = current;
  // The children already hang under their parts, so the word's list can be emptied and filled with
  // the parts.
  word.DetachAllChildren();
  for (int32_t i = 0; i < partCount; ++i)
    if (!TheBlackboard().AddChild(parts[i], &word) && st == kStatusOk) st = RecordError(kStatusNoMemory);
  result->SetKind(kWordSplit);
  MarkLineEndHyphen(word, result);
  result->SetConfidence(result->GetConfidence());
  if (Status s = word.AddKSEntry(result); s != kStatusOk && st == kStatusOk) st = s;
  // Set before the parts are read, because RunOnBBO below runs on this same object. The candidate
  // comes from w_ of that object too and is not used past this point.
  mode_ = 2;
  if (st != kStatusOk) return st;
  // Each part read again; a part split once more hands its parts up.
  kwBBO* hoisted[kWordTextChars];
  int32_t hoistedCount = 0;
  KW_WORD* emptied[kMaxParts + 1];
  int32_t emptiedCount = 0;
  for (int32_t i = 0; i < partCount; ++i) {
    if (Status s = RunOnBBO(parts[i]); s != kStatusOk) return s;
    kwWordResult* first = dynamic_cast<kwWordResult*>(parts[i]->GetKSEntry(0));
    // A part that was cut again carries a result of kind kWordSplit first. Its own parts move up
    // beside their siblings, which keeps the words one level deep: A and B, with B cut into C and
    // D, end as A, C and D.
    if (!first || first->GetKind() != kWordSplit) continue;
    hoistedCount += AllChildren(*parts[i], hoisted + hoistedCount, kWordTextChars - hoistedCount);
    parts[i]->DetachAllChildren();
    emptied[emptiedCount++] = parts[i];
  }
  for (int32_t i = 0; i < hoistedCount; ++i)
    if (!TheBlackboard().AddChild(hoisted[i], &word)) return RecordError(kStatusNoMemory);
  // By now these words have given up their children, so deleting them takes no characters along.
  for (int32_t i = 0; i < emptiedCount; ++i) TheBlackboard().DeleteChild(emptied[i], &word);
  return kStatusOk;
}

// Cuts the word in two behind its first inner hyphen and has both parts read, but then joins the
// readings and puts the characters back. Unlike a split at spaces, the word ends up whole, with
// one more result.
Status kwWordMakerKS::SplitAtHyphen(KW_WORD& word) {
  kwWordCandidate* best = w_.best;
  const char* text = best->result->GetString().GetText();
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  if (length < 3) return kStatusNotApplicable;
  int32_t at = -1;
  // The first and last positions are left out, so both sides have text. The hyphen and the letter
  // after it must come from different characters, as the cut can only fall between two of them.
  for (int32_t i = 1; i < length - 1; ++i)
    if (text[i] == '-' && best->charOfPosition[i] != best->charOfPosition[i + 1]) {
      at = i;
      break;
    }
  if (at < 0) return kStatusNotApplicable;
  // The number of characters in the first part, hyphen included: "re-do" with one character to a
  // letter gives 3, so "re-" and "do".
  const int32_t N = best->charOfPosition[at + 1];
  Pool* pool = PoolOfBlock(&word);
  kwBBO* children[kWordTextChars * 2];
  const int32_t childCount = AllChildren(word, children, kWordTextChars * 2);
  kwBBO* aside[kWordTextChars * 2];
  int32_t asideCount = 0, charsPassed = 0;
  KW_WORD* parts[2] = {nullptr, nullptr};
  Status st = kStatusOk;
  for (int32_t i = 0; i < childCount; ++i) {
    kwBBO* child = children[i];
    if (child->GetType() != BBO_CHAR) {
      // These take no part in the reading and wait here until the characters are back under the
      // word.
      aside[asideCount++] = child;
      continue;
    }
    const int32_t which = charsPassed < N ? 0 : 1;
    ++charsPassed;
    if (!parts[which]) {
      parts[which] = NewPartWord(child->Position(), pool);
      if (!parts[which]) {
        st = RecordError(kStatusNoMemory);
        break;
      }
    }
    if (!TheBlackboard().AddChild(child, parts[which])) {
      st = RecordError(kStatusNoMemory);
      break;
    }
    Widen(parts[which]->Position(), child->Position());
  }
  if (st != kStatusOk || !parts[0] || !parts[1]) {
    // Nothing was cut: the word keeps its children.
    delete parts[0];
    delete parts[1];
    return st != kStatusOk ? st : kStatusNotApplicable;
  }
  // The word's list is emptied only after both parts exist, so the way out above finds it as it
  // was.
  word.DetachAllChildren();
  TheBlackboard().AddChild(parts[0], &word);
  TheBlackboard().AddChild(parts[1], &word);
  mode_ = 2;
  for (KW_WORD* part : parts)
    if (Status s = RunOnBBO(part); s != kStatusOk) return s;
  // One reading of the parts together.
  kwWordResult* readings[2];
  for (int32_t k = 0; k < 2; ++k) {
    readings[k] = dynamic_cast<kwWordResult*>(parts[k]->GetKSEntry(0));
    if (!readings[k] || readings[k]->GetString().IsEmpty()) return RecordError(kStatusWrongObject);
  }
  char joined[kWordTextChars * 2];
  // Text, confidence, kind and position types are all taken over before the parts are deleted,
  // because the readings belong to the parts.
  std::strcpy(joined, readings[0]->GetString().GetText());
  std::strncat(joined, readings[1]->GetString().GetText(), kWordTextChars - 1);
  joined[kWordTextChars - 1] = 0;
  // The plain mean, whatever the length of the parts: 90 and 71 give 80.
  const int32_t confidence = (readings[0]->WeightedConfidence() + readings[1]->WeightedConfidence()) / 2;
  int32_t kind = readings[0]->GetKind();
  const int32_t k2 = readings[1]->GetKind();
  // Raised on either side wins. Otherwise the order of the parts counts: small capitals followed
  // by another kind give raised, while the reverse gives regular. Two equal kinds stay as they
  // are.
  if (kind == kWordRaised || k2 == kWordRaised)
    kind = kWordRaised;
  else if (kind == kWordSmallCaps && k2 != kWordSmallCaps)
    kind = kWordRaised;
  else if (k2 != kind)
    kind = kWordRegular;
  // The first part must spell. The second may be a number instead, so a word with a number behind
  // its hyphen is still accepted.
  uint8_t spells = readings[0]->GetWordSpells() && (readings[1]->GetWordSpells() || k2 == kWordNumeric)
                       ? kSpellsAccepted
                       : kSpellsNot;
  // kind is numeric here only if both parts are, since a mixed pair has become raised or regular
  // above.
  if (kind == kWordNumeric) spells = kSpellsNot;
  int32_t types[kWordTextChars] = {};
  bool anyTypes = false;
  int32_t t = 0;
  for (kwWordResult* r : readings) {
    const int32_t n = static_cast<int32_t>(std::strlen(r->GetString().GetText()));
    const int32_t* have = r->GetPositionTypes();
    if (have) anyTypes = true;
    // t runs on across both parts, so the types line up with the joined text. A part without types
    // of its own fills its places with kPositionRegular.
    for (int32_t i = 0; i < n && t < kWordTextChars; ++i, ++t)
      types[t] = have && i < r->GetPositionTypeCount() ? have[i] : kPositionRegular;
  }
  // The characters come back under the word; the parts go.
  kwBBO* back[kWordTextChars * 2];
  int32_t backCount = 0;
  // A part may itself have been cut into words while it was read, so the characters are gathered
  // from whatever depth they are at.
  for (KW_WORD* part : parts) backCount = CollectNonWordChildren(back, backCount, kWordTextChars * 2, part);
  for (KW_WORD* part : parts) TheBlackboard().DeleteChild(part, &word);
  for (int32_t i = 0; i < backCount; ++i) TheBlackboard().AddChild(back[i], &word);
  for (int32_t i = 0; i < asideCount; ++i) TheBlackboard().AddChild(aside[i], &word);
  auto* r = new (pool) kwWordResult(RunningKS(), confidence);
  if (!r) return RecordError(kStatusNoMemory);
  if (r->SetString(joined) != kStatusOk) {
    delete r;
    return RecordError(kStatusNoMemory);
  }
  r->SetKind(kind);
  r->SetWordSpells(spells);
  // Types are stored if at least one part had them. On failure the result still belongs to this
  // method and is deleted.
  if (anyTypes && r->SetPositionTypes(types, static_cast<int16_t>(t)) != kStatusOk) {
    delete r;
    return RecordError(kStatusNoMemory);
  }
  return word.AddKSEntry(r);
}
