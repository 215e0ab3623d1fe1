// WORD_CUTTER.
#include "recognizer/recog/wordcutter.h"

#include <cstring>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/image/monobitmap.h"
#include "recognizer/recog/supercharrec.h"
#include "recognizer/recog/wordcuttingview.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charresult.h"
#include "recognizer/recog/recogrequest.h"

// The range test also keeps 0 away from strchr, which would otherwise match the terminating zero
// of the table.
bool IsAnchorChar(int32_t code) {
  static const char kNever[] = "cCil1InrSstUuvV/()[]-_'`:,.";
  if (code <= 0 || code > 127) return false;
  return !std::strchr(kNever, static_cast<char>(code));
}

void TakeSegmentReadings(kwRecogRequest& request, kwCutAlternatives* out) {
  out->count = 0;
  // The loop ends as soon as the span is full, so results further down the request are not looked
  // at, whatever their confidence.
  for (kwCharResult* r = request.FirstResult(); r && out->count < kwCutAlternatives::kMax; r = request.NextResult()) {
    if (r->GetCount() != 1) continue;
    const int32_t c = ClassCharCode(r->GetShapes()[0]);
    if (c <= 0 || c > 255) continue;
    int16_t code = static_cast<int16_t>(c);
    if (const int32_t* types = r->GetPositionTypes()) {
      if (types[0] != 3) continue;
      code = static_cast<int16_t>(code | kCodeSmallCapital);
    }
    const int32_t confidence = r->WeightedConfidence();
    if (confidence <= 0) continue;
    // Clamped because the span stores 16 bits: a plain cast would turn 40000 into -25536.
    out->Take(code, static_cast<int16_t>(confidence > 32767 ? 32767 : confidence));
  }
}

namespace {

struct MergeReaderState {
  MergeDatabaseReader reader = nullptr;
};

void ResetMergeReaderState();

// The comma expression in the second static registers the reset once, on the first call. The reset
// function calls back into this one, hence its declaration ahead.
MergeReaderState& MergeReaderGlobals() {
  static MergeReaderState state;
  static bool registered = (RegisterStateReset(ResetMergeReaderState), true);
  (void)registered;
  return state;
}

void ResetMergeReaderState() { MergeReaderGlobals() = MergeReaderState(); }

}  // namespace

// The reader is called only while a cutter is being constructed, so it must be set before then;
// cutters that already exist keep their tables. Null unregisters it.
void SetMergeDatabaseReader(MergeDatabaseReader reader) { MergeReaderGlobals().reader = reader; }

kwWordCutterKS::kwWordCutterKS(int32_t id) : kwKS(id) {
  // A missing or unreadable database is no error: the tables stay zero.
  bool all = true;
  for (uint8_t*& block : mergeTables_) {
    block = static_cast<uint8_t*>(PoolAlloc(kMergeTableBytes, 0, PoolGlobals().ksPool));
    if (block) std::memset(block, 0, kMergeTableBytes);
    all = all && block;
  }
  // Runs only when all six tables were allocated, since the reader gets the whole array. Its
  // failure is kept in mergeStatus_ and does not fail the construction.
  if (all && MergeReaderGlobals().reader) mergeStatus_ = MergeReaderGlobals().reader(mergeTables_);
  super_ = dynamic_cast<kwSuperCharRecognizerKS*>(GetKS(kSuperCharRecognizerId));
  segmentBuffer_ = static_cast<uint8_t*>(PoolAlloc(kFirstSegmentBytes, 0, PoolGlobals().ksPool));
  segmentSize_ = segmentBuffer_ ? kFirstSegmentBytes : 0;
  segmentBitmap_ = new (PoolGlobals().ksPool) MonoBitmap();
  // Without what it reads segments with, the cutter cannot work: the factory is told so.
  if ((!super_ || !segmentBuffer_ || !segmentBitmap_ || !all) && ConstructionStatus() == kStatusOk)
    ConstructionStatus() = kStatusNoMemory;
  WordCuttingViewGlobals().currentCutter = this;
}

kwWordCutterKS::~kwWordCutterKS() {
  ReleaseWord();
  WordCuttingViewState& view = WordCuttingViewGlobals();
  // A cutter built later may have taken over the view, so only the current one clears the pointer
  // and closes it. The pointer is cleared first, so during Close it no longer names this object.
  if (view.currentCutter == this) {
    view.currentCutter = nullptr;
    if (view.view) view.view->Close();
  }
  delete segmentBitmap_;
  PoolFree(segmentBuffer_);
  for (uint8_t* block : mergeTables_) PoolFree(block);
}

void kwWordCutterKS::FreeChars() {
  PoolFree(chars_);
  PoolFree(flags_);
  chars_ = nullptr;
  flags_ = nullptr;
  charCount_ = 0;
}

Status kwWordCutterKS::SetParameter(int32_t parameterId, int32_t value) {
  if (parameterId != kWordCutTimeoutParameter) return kwKS::SetParameter(parameterId, value);
  timeout_.limit = value * 1000;
  return kStatusOk;
}

// Works in passes: count the children, collect those that are characters, flag each by its own
// reading, then add anchors by neighbourhood. The arrays of the previous word are dropped first,
// so even a refused word leaves none of them behind.
Status kwWordCutterKS::MarkCharacters(KW_WORD& word) {
  FreeChars();
  int32_t n = 0;
  const kwBBOList& children = word.GetChildren();
  for (const kwBBOList::Node* c = children.FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0]) ++n;
  if (n > kMaxChars) return kStatusBadArgument;
  if (n == 0) return kStatusBadArgument;
  chars_ = static_cast<KW_CHAR**>(PoolAlloc(sizeof(KW_CHAR*) * static_cast<size_t>(n), 0, PoolGlobals().ksPool));
  flags_ = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(n), 0, PoolGlobals().ksPool));
  if (!chars_ || !flags_) {
    FreeChars();
    return kStatusNoMemory;
  }
  // The arrays are sized for all children, but only KW_CHAR objects are stored, so charCount_ may
  // be smaller than n.
  for (const kwBBOList::Node* c = children.FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0])
    if (auto* ch = dynamic_cast<KW_CHAR*>(c->object)) chars_[charCount_++] = ch;
  int16_t unsure = 0;
  for (int16_t i = 0; i < charCount_; ++i) {
    KW_CHAR& c = *chars_[i];
    uint8_t f = kCutCuttable;
    kwKSTableEntry* first = c.FirstKSEntry();
    if (c.IsSolved() && IsEntryConfident(first)) {
      f |= kCutConfident;
      auto* r = dynamic_cast<kwCharResult*>(first);
      if (r && r->GetCount() == 1) {
        const int32_t code = ClassCharCode(r->GetShapes()[0]);
        // A confident single reading makes the character uncuttable unless it is a bare vertical
        // stroke. The test code > 0 keeps 0 from matching the string's terminator. A confident
        // result of several characters skips this block and stays cuttable.
        if (!(code > 0 && std::strchr("l1I|", static_cast<char>(code)))) f = static_cast<uint8_t>(f & ~kCutCuttable);
        if (IsAnchorChar(code)) f |= kCutAnchor;
      }
    } else {
      ++unsure;
    }
    flags_[i] = f;
  }
  // Doubling avoids rounding: of 21 characters, 11 unsure give 22 > 21 and the word is refused,
  // while 10 give 20 and it is cut. Up to 20 characters, one unsure is enough to go on.
  if (unsure == 0 || (charCount_ > 20 && 2 * unsure > charCount_)) return kStatusBadArgument;
  // Needs a pass of its own because it looks at the next character's flags. It tests only
  // kCutConfident and sets only kCutAnchor, so an anchor made here does not cause further ones.
  // The word's ends count as confident neighbours.
  for (int16_t i = 0; i < charCount_; ++i) {
    const bool left = i == 0 || (flags_[i - 1] & kCutConfident);
    const bool right = i == charCount_ - 1 || (flags_[i + 1] & kCutConfident);
    if ((flags_[i] & kCutConfident) && left && right) flags_[i] |= kCutAnchor;
  }
  return kStatusOk;
}

// Index 0 empties the spans; any other index keeps their readings marked as earlier, which lets
// the search tell new sequences from ones already offered.
void kwWordCutterKS::StartAttempt(int16_t recognizerIndex) {
  recognizerIndex_ = recognizerIndex;
  laterAttempt_ = recognizerIndex != 0 ? 1 : 0;
  timeout_.Reset();
  if (laterAttempt_)
    lattice_.MarkEarlier();
  else
    lattice_.ClearCounts();
}

Status kwWordCutterKS::FinishAttempt(const kwWordCutSearch::Context& context, int16_t wordHeight, int32_t ksId) {
  // Filtering comes before the search, so readings it drops cannot take part in a sequence.
  lattice_.Filter(wordHeight, context.tallEnough);
  return search_.AttachResults(lattice_, context, timeout_, ksId);
}

// Takes the smallest top and bottom margin of the unit segments after a up to b, so tops of 4 and
// 7 give 4. The unit margins must have been set before; for a single segment the value is written
// back, capped at height.
void kwWordCutterKS::MergeSpanMargins(int16_t a, int16_t b, int16_t height) {
  int16_t top = height, bottom = height;
  for (int16_t e = b; e > a; --e) {
    if (lattice_.Top(1, e) < top) top = lattice_.Top(1, e);
    if (lattice_.Bottom(1, e) < bottom) bottom = lattice_.Bottom(1, e);
  }
  lattice_.Top(static_cast<int16_t>(b - a), b) = top;
  lattice_.Bottom(static_cast<int16_t>(b - a), b) = bottom;
}

// For each start cut s the span is widened one segment at a time and read unless a rule below
// excludes it. The next start is s + 1, or the end of a sure character, which skips the starts
// inside it.
Status kwWordCutterKS::BuildLattice(const kwCutGeometry& g, kwSegmentReader& reader) {
  const int16_t n = g.last;
  // Limit for a tiny segment, such as a speck: an x-height of 20 gives 6, and both width and
  // height must be below it.
  const int16_t small = static_cast<int16_t>(g.xHeight / 4 + 1);
  auto anchorAt = [this](int16_t c) { return c >= 0 && c < charCount_ && (flags_[c] & kCutAnchor); };
  auto best = [](const kwCutAlternatives& a) {
    int16_t j = 0;
    for (int16_t i = 1; i < a.count; ++i)
      if (a.confidences[i] > a.confidences[j]) j = i;
    return j;
  };
  int16_t s = 0;
  while (s < n) {
    if (anchorAt(search_.BeginsAt(s))) {
      ++s;
      continue;
    }
    int16_t next = static_cast<int16_t>(s + 1);
    for (int16_t k = 1; k <= kwCutLattice::kMaxSpan && s + k <= n; ++k) {
      const int16_t b = static_cast<int16_t>(s + k);
      // Any wider span from s would take in the anchor as well, so the widening stops here.
      if (anchorAt(search_.EndsAt(b))) break;
      // This span is exactly an existing character, which has been read already; wider ones from s
      // are still tried.
      if (search_.BeginsAt(s) >= 0 && search_.BeginsAt(s) == search_.EndsAt(b)) continue;
      MergeSpanMargins(s, b, g.height);
      const int32_t width = g.segRight[b] - g.segLeft[s];
      const int32_t height = g.height - lattice_.Top(k, b) - lattice_.Bottom(k, b);
      // Wide spans must be tall in proportion: with an x-height of 20, a width below 50 passes at
      // once, while 60 columns need more than 30 rows of ink.
      if (width <= 0 || height <= 0 || !(2 * width < 5 * g.xHeight || width < 2 * height)) continue;
      kwCutAlternatives& span = lattice_.At(k, b);
      // Reached when the widening went on past tiny segments after a sure character and now meets
      // the span blocked below.
      if (span.count == kSpanBlocked || span.count == kSpanNotNeeded) break;
      // Readings still here come from an earlier attempt. A sure anchor character above 90 moves
      // the scan past it, above 70 the span is not read again, and at 70 or less this attempt's
      // recognizer gets a try.
      if (span.count > 0) {
        const int16_t j = best(span);
        if (IsAnchorChar(CodeChar(span.codes[j])) && span.confidences[j] > 90) {
          next = b;
          break;
        }
        if (span.confidences[j] > 70) continue;
      }
      // A copy, because span refers to the lattice entry that is emptied and refilled next; Merge
      // then brings the old readings back in, even when nothing new was read.
      const kwCutAlternatives old = span;
      span.count = 0;
      // A span over a real gap between cuts is not one character.
      int16_t widest = 0;
      // Only cuts strictly inside the span count, so a single segment is never refused here. With
      // an x-height of 20 the limit is 5: a corridor of 6 leaves the span unread.
      for (int16_t c = static_cast<int16_t>(s + 1); c < b; ++c)
        if (g.corridor && g.corridor[c] > widest) widest = g.corridor[c];
      if (widest <= (g.xHeight + 3) / 4 && reader.ReadSegment(s, b, &span) != kStatusOk) span.count = 0;
      kwCutLattice::Merge(old, &span);
      if (span.count <= 0) continue;
      const int16_t j = best(span);
      // Only a reading new in this attempt and above 90 restricts the scan; exactly 90 does not.
      if ((span.codes[j] & kCodeEarlier) || !IsAnchorChar(CodeChar(span.codes[j])) || span.confidences[j] <= 90) continue;
      // A sure new character: what it leaves unread from s need not be read,
      // and nothing from s reaches past the next real segment.
      bool passedTiny = false;
      // Skips tiny segments after b and blocks the span from s to the end of the first real one.
      // With a sure m over cuts 0 to 2 and a normal third segment, the span 0 to 3 is blocked.
      for (int16_t e = static_cast<int16_t>(b + 1); e <= n && e - s <= kwCutLattice::kMaxSpan; ++e) {
        const int32_t w = g.segRight[e] - g.segLeft[e - 1];
        const int32_t h = g.height - lattice_.Top(1, e) - lattice_.Bottom(1, e);
        if (w < small && h < small) {
          passedTiny = true;
          continue;
        }
        lattice_.At(static_cast<int16_t>(e - s), e).count = kSpanBlocked;
        break;
      }
      // Only empty shorter spans are marked; those with readings keep them for the search.
      for (int16_t shorter = 1; shorter < k; ++shorter)
        if (lattice_.At(shorter, static_cast<int16_t>(s + shorter)).count == 0)
          lattice_.At(shorter, static_cast<int16_t>(s + shorter)).count = kSpanNotNeeded;
      // After a tiny segment the scan stays at s, so that spans joining it to the character are
      // still read; otherwise it jumps to b.
      if (!passedTiny) {
        next = b;
        break;
      }
    }
    s = next;
  }
  return kStatusOk;
}
