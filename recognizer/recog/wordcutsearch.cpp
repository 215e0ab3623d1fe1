// The word cutter's search over the lattice and its results.
#include "recognizer/recog/wordcutsearch.h"

#include <time.h>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charresult.h"
#include "recognizer/recog/wordcutlattice.h"

namespace {

struct WordCutClockState {
  uint32_t (*clock)() = nullptr;
};

void ResetWordCutClockState();

// The reset is registered once, on first use, through the comma expression that initializes the
// second static.
WordCutClockState& WordCutClockGlobals() {
  static WordCutClockState state;
  static bool registered = (RegisterStateReset(ResetWordCutClockState), true);
  (void)registered;
  return state;
}

void ResetWordCutClockState() { WordCutClockGlobals() = WordCutClockState(); }

// The 32-bit value wraps after about 49.7 days; Check takes an unsigned difference, which stays
// right across one wrap.
uint32_t MonotonicMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

// Strictly greater, so the stable sort leaves equal confidences in the order they were found.
bool MoreConfident(kwCharResult* a, kwCharResult* b) { return a->GetConfidence() > b->GetConfidence(); }

bool IsLower(uint8_t c) { return (c >= 'a' && c <= 'z') || c >= 0xdf; }

}  // namespace

void SetWordCutClock(uint32_t (*clock)()) { WordCutClockGlobals().clock = clock; }

uint32_t WordCutClockNow() {
  return WordCutClockGlobals().clock ? WordCutClockGlobals().clock() : MonotonicMilliseconds();
}

void kwCutTimeout::Reset() {
  countdown = kCallsBetweenReads;
  start = last = WordCutClockNow();
  timedOut = 0;
}

// Once timed out it stays so until Reset. The first 300 calls only count down and the 301st reads
// the clock, so a time-out can be noticed late. Exactly limit milliseconds still passes.
bool kwCutTimeout::Check() {
  if (timedOut) return true;
  if (countdown-- > 0) return false;
  countdown = kCallsBetweenReads;
  last = WordCutClockNow();
  if (last - start > static_cast<uint32_t>(limit)) timedOut = 1;
  return timedOut != 0;
}

// Frees only results not yet handed to a character; the characters and segment arrays are
// borrowed.
kwWordCutSearch::~kwWordCutSearch() {
  for (int16_t i = 0; i < resultCount_; ++i) delete results_[i];
  PoolFree(beginsAt_);
  PoolFree(endsAt_);
}

// Keeps the pointers to chars, segLeft and segRight, not copies, so they must stay valid until
// AttachResults is done. If two characters map to the same cut, the later one replaces the earlier
// in the map.
Status kwWordCutSearch::MapCharsToCuts(KW_CHAR* const* chars, int16_t count, const int16_t* lefts,
                                       const int16_t* rights, const int16_t* segLeft, const int16_t* segRight,
                                       int16_t last) {
  if (mapCapacity_ < last + 1) {
    PoolFree(beginsAt_);
    PoolFree(endsAt_);
    mapCapacity_ = 0;
    // Allocates twice the entries needed, so slightly longer words reuse the arrays: last = 10
    // gives 22 entries for 11 cuts.
    const size_t want = sizeof(int16_t) * static_cast<size_t>(2 * last + 2);
    beginsAt_ = static_cast<int16_t*>(PoolAlloc(want, 0, PoolGlobals().ksPool));
    endsAt_ = static_cast<int16_t*>(PoolAlloc(want, 0, PoolGlobals().ksPool));
    if (!beginsAt_ || !endsAt_) {
      PoolFree(beginsAt_);
      PoolFree(endsAt_);
      beginsAt_ = endsAt_ = nullptr;
      return kStatusNoMemory;
    }
    mapCapacity_ = static_cast<int16_t>(2 * last + 2);
  }
  for (int16_t c = 0; c <= last; ++c) beginsAt_[c] = endsAt_[c] = -1;
  chars_ = chars;
  last_ = last;
  segLeft_ = segLeft;
  segRight_ = segRight;
  for (int16_t i = 0; i < count; ++i) {
    int16_t first = 0, best = 32767;
    // Finds the cut nearest the left edge, the leftmost on a tie. A left edge at 41 matches a
    // segLeft of 40 exactly, and the first cut within one column ends the scan.
    for (int16_t c = 0; c <= last; ++c) {
      int32_t d = segLeft[c] + 1 - lefts[i];
      if (d < 0) d = -d;
      if (d < best) {
        best = static_cast<int16_t>(d);
        first = c;
      }
      if (d <= 1) break;
    }
    int16_t lastCut = last;
    best = 32767;
    // Runs from the right, so ties go to the rightmost cut.
    for (int16_t c = last; c >= 0; --c) {
      int32_t d = segRight[c] - rights[i];
      if (d < 0) d = -d;
      if (d < best) {
        best = static_cast<int16_t>(d);
        lastCut = c;
      }
      if (d <= 1) break;
    }
    beginsAt_[first] = i;
    endsAt_[lastCut] = i;
  }
  return kStatusOk;
}

// With case flag 12 a path may not mix plain lower-case letters with small capitals, whichever
// came first. Other characters, such as digits, do not conflict.
bool kwWordCutSearch::CaseRefused(uint8_t c, bool smallCapital) const {
  if (context_.caseFlag != 12) return false;
  for (int16_t i = 0; i < pathLength_; ++i) {
    if (IsLower(c) && !smallCapital && path_[i].smallCapital) return true;
    if (smallCapital && !IsLower(c)) {
      const int32_t earlier = ClassCharCode(path_[i].code);
      if (earlier > 0 && IsLower(static_cast<uint8_t>(earlier)) && !path_[i].smallCapital) return true;
    }
  }
  return false;
}

// Depth-first: each reading of a span starting at cut s is pushed on path_, followed further or
// emitted, then popped. A path stops at the first character end it lands on, but a longer span can
// jump over one: with ends at cuts 2 and 4, spans of 3 and 1 from cut 0 cover both characters. The
// caller limits maxSpan so that s + maxSpan stays within last_.
Status kwWordCutSearch::Search(int16_t s, int16_t maxSpan) {
  // Drops just this branch; returning a failure would end the whole search.
  if (depth_ >= kMaxDepth) return kStatusOk;
  ++depth_;
  Status status = kStatusOk;
  for (int16_t k = 1; k <= maxSpan && status == kStatusOk; ++k) {
    const int16_t b = static_cast<int16_t>(s + k);
    kwCutAlternatives& a = lattice_->At(k, b);
    // Blocking rules out the longer spans from s as well, while a not-needed or empty span is
    // merely skipped.
    if (a.count == kSpanBlocked) break;
    if (a.count <= 0) continue;
    const kwRect box(static_cast<int16_t>(context_.top + lattice_->Top(k, b)),
                     static_cast<int16_t>(context_.bottom - lattice_->Bottom(k, b)),
                     static_cast<int16_t>(segLeft_[s] + context_.leftOffset),
                     static_cast<int16_t>(segRight_[b] + context_.leftOffset));
    for (int16_t j = 0; j < a.count && status == kStatusOk; ++j) {
      // steps_ runs on across all start characters of one AttachResults call; the 3002nd reading
      // stops the search.
      if (timeout_->Check() || ++steps_ > kMaxSteps) {
        status = kStatusBadArgument;
        break;
      }
      const uint8_t c = CodeChar(a.codes[j]);
      const bool smallCapital = (a.codes[j] & kCodeSmallCapital) != 0;
      if (CaseRefused(c, smallCapital) || pathLength_ >= kMaxPath) continue;
      const bool fresh = (a.codes[j] & kCodeEarlier) == 0;
      // The sign carries freshness to Emit: a fresh 60 is stored as -60, an earlier 60 as 60.
      path_[pathLength_++] = Entry{CharToClassIndex(c), box,
                                   static_cast<int16_t>(fresh ? -a.confidences[j] : a.confidences[j]),
                                   static_cast<uint8_t>(smallCapital ? 1 : 0)};
      if (endsAt_[b] < 0) {
        // At the last cut without a character end the span limit is 0, so the path is dropped
        // without a result.
        status = Search(b, static_cast<int16_t>(last_ - b < 6 ? last_ - b : 6));
      } else {
        endChar_ = endsAt_[b];
        status = Emit();
      }
      --pathLength_;
    }
  }
  --depth_;
  return status;
}

// Turns the current path into one result, unless it holds no fresh reading. The confidence is the
// mean of the magnitudes, rounded down: -60 and 80 give 70.
Status kwWordCutSearch::Emit() {
  bool fresh = false;
  int32_t sum = 0;
  for (int16_t i = 0; i < pathLength_; ++i) {
    fresh = fresh || path_[i].confidence < 0;
    sum += path_[i].confidence < 0 ? -path_[i].confidence : path_[i].confidence;
  }
  if (!fresh || pathLength_ == 0) return kStatusOk;
  const int16_t confidence = static_cast<int16_t>(sum / pathLength_);
  const int16_t readings = pathLength_;
  // Added after the mean is taken, so the fillers do not lower it. A path from character 2 to
  // character 4 gets two of them.
  for (int16_t c = startChar_; c < endChar_ && pathLength_ < kMaxPath; ++c)
    path_[pathLength_++] = Entry{-2, kwRect(1, 1, 1, 1), 0, 0};
  int32_t codes[kMaxPath], types[kMaxPath];
  kwRect boxes[kMaxPath];
  bool smallCapitals = false;
  for (int16_t i = 0; i < pathLength_; ++i) {
    codes[i] = path_[i].code;
    boxes[i] = path_[i].box;
    types[i] = path_[i].smallCapital ? 3 : 0;
    smallCapitals = smallCapitals || path_[i].smallCapital;
  }
  const int16_t n = pathLength_;
  // Drops the fillers again before any return, since Search pops exactly one entry afterwards.
  pathLength_ = readings;
  auto* result = new (PoolGlobals().ksPool) kwCharResult(ksId_, confidence);
  if (!result) return kStatusNoMemory;
  Status s = result->SetCandidates(codes, boxes, n);
  if (s == kStatusOk && smallCapitals) s = result->SetPositionTypes(types);
  if (s != kStatusOk) {
    delete result;
    return s;
  }
  // Makes room when all 100 slots are taken: the 50 most confident results stay and the rest are
  // deleted.
  if (resultCount_ > kMaxResults - 1) {
    StableMergeSort(results_, resultCount_, MoreConfident);
    for (int16_t i = 50; i < resultCount_; ++i) delete results_[i];
    resultCount_ = 50;
  }
  for (int16_t i = 0; i < resultCount_; ++i)
    if (results_[i]->HasSameCandidates(*result)) {
      // The same candidates can be reached by different paths; one result is kept, with the higher
      // confidence.
      if (result->GetConfidence() > results_[i]->GetConfidence()) results_[i]->SetConfidence(result->GetConfidence());
      delete result;
      return kStatusOk;
    }
  results_[resultCount_++] = result;
  return kStatusOk;
}

// MapCharsToCuts must have succeeded first. The time-out is not restarted here, so its limit
// counts from the caller's last Reset.
Status kwWordCutSearch::AttachResults(kwCutLattice& lattice, const Context& context, kwCutTimeout& timeout,
                                      int32_t ksId) {
  lattice_ = &lattice;
  context_ = context;
  timeout_ = &timeout;
  ksId_ = ksId;
  steps_ = 0;
  changed_ = 0;
  for (int16_t s = 0; s < last_; ++s) {
    const int16_t c = beginsAt_[s];
    if (c < 0) continue;
    startChar_ = c;
    depth_ = 0;
    pathLength_ = 0;
    const Status status = Search(s, static_cast<int16_t>(last_ - s < 6 ? last_ - s : 6));
    // A failed search is not returned yet, so that the results found before it stopped still reach
    // the character.
    if (resultCount_ > 2) StableMergeSort(results_, resultCount_, MoreConfident);
    KW_CHAR* character = chars_[c];
    for (int16_t i = 0; i < resultCount_; ++i) {
      // Puts kBBOEntryAdded back as it was before AddKSEntry; other flag changes stay.
      const uint8_t added = character->Flags() & kBBOEntryAdded;
      if (character->AddKSEntry(results_[i]) == kStatusOk) {
        changed_ = 1;
      } else {
        // An accepted result belongs to the character; a refused one is still ours to free.
        delete results_[i];
      }
      character->SetFlags(static_cast<uint8_t>((character->Flags() & ~kBBOEntryAdded) | added));
    }
    // Forgets the handed-over pointers, which the destructor would otherwise delete again.
    resultCount_ = 0;
    // Ends the attempt for the characters further right too; Changed can be true even then.
    if (status != kStatusOk) {
      pathLength_ = 0;
      return status;
    }
  }
  return kStatusOk;
}
