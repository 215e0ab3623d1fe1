// WORD_REC_RECORE.
#include "recognizer/recog/wordrecrecore.h"

#include <cstring>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/charrecrecore.h"
#include "recognizer/recog/classtable.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/core/charresult.h"

namespace {

// For these answers the word keeps the readings it has and the run goes on: BitmapStatus turns
// them into kStatusOk.
bool LeavesWordAlone(uint16_t code) {
  return code == kRecoreNoInk || code == kRecoreBadImage || code == kRecoreFailed;
}

// The status of an answer other than 0 to the bitmap calls.
Status BitmapStatus(uint16_t code) {
  if (LeavesWordAlone(code)) return kStatusOk;
  if (code == kRecoreNoMemory || code == kRecoreTooMany) return kStatusNoMemory;
  return kStatusResourceFailed;
}

// The status of an answer other than 0 to the reading itself (91: the engine's own out of memory).
Status ReadStatus(uint16_t code) {
  if (code == 91) return kStatusNoMemory;
  return BitmapStatus(code);
}

int16_t LevelOfCertainty(int16_t certainty) {
  if (certainty >= 3) return kConfidenceHigh;
  if (certainty == 2) return kConfidenceMedium;
  if (certainty == 1) return kConfidenceLow;
  return 0;
}

kwCharResult* BestResult(KW_CHAR* c) { return c ? dynamic_cast<kwCharResult*>(c->FirstKSEntry()) : nullptr; }

// A missing result gives -1, below kConfidenceLow, so RefineRun's confidence tests also keep null
// results from being dereferenced.
int32_t ResultConfidence(const kwCharResult* r) { return r ? r->WeightedConfidence() : -1; }

}  // namespace

KW_WordRecRecore::KW_WordRecRecore(int32_t id) : kwKS(id), engine_(OpenRecoreInstance(KSGlobals().language)) {}

KW_WordRecRecore::~KW_WordRecRecore() {
  FreeWordRows();
  if (engine_.open) engine_.calls->close(engine_.handle);
}

// Rows go before the table that holds their pointers, and each only if it came from the pool. With
// the fields cleared, a second call frees nothing.
void KW_WordRecRecore::FreeWordRows() {
  if (rowsAllocated_ && rowTable_)
    for (int16_t r = 0; r < rowCount_; ++r) PoolFree(rowTable_[r]);
  if (tableAllocated_) PoolFree(rowTable_);
  rowTable_ = nullptr;
  rowsAllocated_ = tableAllocated_ = 0;
  rowCount_ = 0;
  bytesPerRow_ = 0;
}

// Sets up a blank one-bit image, inline when small and from the pool otherwise. Width is rounded
// up to whole bytes, so 17 columns take 3, and there are four rows more than the box has. ReadWord
// takes kStatusLimit, the answer to an empty or oversized box, as nothing to read.
Status KW_WordRecRecore::MakeWordRows(const kwRect& box) {
  FreeWordRows();
  const int32_t width = box.right - box.left;
  const int32_t bytes = (width + 7) / 8;
  // As an unsigned 16-bit number a negative width lies far above any real row.
  if (static_cast<uint16_t>(bytes) > 65280 || width < 0) return kStatusLimit;
  const int32_t rows = box.bottom - box.top + 4;
  if (bytes == 0 || rows <= 4 || rows > 32767) return kStatusLimit;
  if (rows > kInlineRows) {
    rowTable_ = static_cast<uint8_t**>(PoolAlloc(sizeof(uint8_t*) * static_cast<size_t>(rows), 0, PoolGlobals().ksPool));
    if (!rowTable_) return kStatusNoMemory;
    std::memset(rowTable_, 0, sizeof(uint8_t*) * static_cast<size_t>(rows));
    tableAllocated_ = 1;
  } else {
    rowTable_ = inlineTable_;
  }
  rowCount_ = static_cast<int16_t>(rows);
  bytesPerRow_ = static_cast<int16_t>(bytes);
  if (bytes * rows <= kInlineBytes) {
    std::memset(inlineBuffer_, 0, static_cast<size_t>(bytes * rows));
    for (int32_t r = 0; r < rows; ++r) rowTable_[r] = inlineBuffer_ + r * bytes;
    return kStatusOk;
  }
  // Set before the first row so that the failure path below, with rowCount_ cut to the rows
  // obtained, frees exactly those and the table.
  rowsAllocated_ = 1;
  for (int32_t r = 0; r < rows; ++r) {
    rowTable_[r] = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(bytes), 0, PoolGlobals().ksPool));
    if (!rowTable_[r]) {
      rowCount_ = static_cast<int16_t>(r);
      FreeWordRows();
      return kStatusNoMemory;
    }
    std::memset(rowTable_[r], 0, static_cast<size_t>(bytes));
  }
  return kStatusOk;
}

void KW_WordRecRecore::DrawRows(const kwCharImage& image, const kwRect& box) {
  DrawRunRows(image, box.top, origin_, rowTable_, rowCount_, bytesPerRow_ * 8);
}

// Without an open engine or a class table the word is left unread, which counts as success. The
// row image is freed whatever ReadWord returns.
Status KW_WordRecRecore::RunOnBBO(kwBBO* object) {
  auto* word = object && object->GetType() == BBO_WORD ? dynamic_cast<KW_WORD*>(object) : nullptr;
  if (!word) return kStatusWrongObject;
  if (!engine_.open || !engine_.classTable) return kStatusOk;
  // A negative resolution is not yet known. It is taken from the first word's text region and kept
  // for all later words; 300 stands in when the region has no bitmap or resolution.
  if (resolution_ < 0) {
    auto* region = dynamic_cast<kwRegion*>(FindAncestorOfType(word, BBO_TEXT_REGION));
    if (!region) return kStatusWrongObject;
    const int32_t dpi = region->GetBitmap() ? BGetXRes(region->GetBitmap()) : 0;
    resolution_ = static_cast<int16_t>(dpi > 0 ? dpi : 300);
  }
  engine_.calls->setResolution(engine_.handle, resolution_);
  const Status s = ReadWord(*word);
  FreeWordRows();
  return s;
}

// Draws the word, has the engine read it as one zone, and aligns the answer if there is exactly
// one. The engine is given the row pointers themselves, and the rows stay allocated until RunOnBBO
// has the status.
Status KW_WordRecRecore::ReadWord(KW_WORD& word) {
  const kwRect box = word.Position();
  origin_ = box.left;
  Status s = MakeWordRows(box);
  if (s == kStatusLimit) return kStatusOk;
  if (s != kStatusOk) return s;
  kwImageMaker& maker = TheImageMaker();
  kwMakerImage* image = maker.MakeBBOImage(word, true);
  if (!image) return kStatusNoMemory;
  DrawRows(*image, box);
  maker.ReleaseImage(image);

  uint16_t code = engine_.calls->setRows(engine_.handle, rowTable_, rowCount_, static_cast<uint16_t>(bytesPerRow_));
  if (code == kRecoreOk) code = engine_.calls->setImageSize(engine_.handle, static_cast<int16_t>(bytesPerRow_ * 8), rowCount_);
  if (code != kRecoreOk) return BitmapStatus(code);
  const int16_t zone[4] = {0, 0, static_cast<int16_t>(bytesPerRow_ * 8 - 1), static_cast<int16_t>(rowCount_ - 1)};
  if (engine_.calls->setZone(engine_.handle, zone, 1) != kRecoreOk || engine_.calls->setZoneOption(engine_.handle, 0, 2) != kRecoreOk ||
      engine_.calls->setZoneChoices(engine_.handle, 0, 10) != kRecoreOk)
    return kStatusResourceFailed;
  if (code = engine_.calls->recognize(engine_.handle); code != kRecoreOk) return ReadStatus(code);
  int16_t count = 0;
  RecoreAnswer* answers = nullptr;
  if (engine_.calls->getAnswers(engine_.handle, &count, &answers) != kRecoreOk) return kStatusResourceFailed;
  s = kStatusOk;
  if (count == 1 && answers) s = AlignReading(word, answers[0]);
  // Released only after AlignReading, which reads text and boxes in place through reading_.
  engine_.calls->releaseAnswers(engine_.handle, count, answers);
  return s;
}

Status KW_WordRecRecore::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = RunOnBBO(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

// Engine characters lie in the word image's columns, inclusive; CHAR boxes
// in page columns with the right edge exclusive. Both compare as the latter.
int32_t KW_WordRecRecore::EngineLeft(int32_t j) const { return reading_->chars[j].left + origin_; }
int32_t KW_WordRecRecore::EngineRight(int32_t j) const { return reading_->chars[j].right + 1 + origin_; }

// Tells whether the result's shapes could be the engine's characters from offset k of the run:
// each must match a single code the class table lists for its character. Depends on first_ and
// matched_, so the answer changes as the run is trimmed.
bool KW_WordRecRecore::Fits(const kwCharResult* result, int32_t k) const {
  if (!result || result->GetCount() <= 0 || k < 0 || k + result->GetCount() > matched_) return false;
  for (int16_t j = 0; j < result->GetCount(); ++j) {
    const int32_t cls = RecoreClassOfChar(static_cast<uint8_t>(reading_->text[first_ + k + j]), caseFlag_ != 0);
    if (cls < 0) return false;
    const kwCharClassEntry& entry = engine_.classTable->GetEntry(cls);
    bool found = false;
    for (int16_t a = 0; a < entry.GetCount() && !found; ++a) {
      const kwNumberTuple& t = entry.GetCodes()[a];
      found = t.GetCount() == 1 && RecoreSameShape(t.values[0], result->GetShapes()[j]);
    }
    if (!found) return false;
  }
  return true;
}

// Shortens a run of several CHARs where their own confident results agree with the engine's text.
// Tried in order: the first CHAR fits the run's start, two neighbours fit in sequence further on,
// the last CHAR fits the run's end. What is cut off is left to the next pass in AlignReading,
// which calls this with extra_ at least 1.
Status KW_WordRecRecore::RefineRun(KW_WORD& word) {
  const kwRect startBox = chars_[start_]->Position();
  int32_t d = word.GetBaseline() - word.Position().top;
  if (d < 17) d = 16;
  const kwCharResult* prev = nullptr;
  bool prevSure = false;
  for (int32_t i = consumed_; i <= consumed_ + extra_ && i < charCount_; ++i) {
    const kwCharResult* r = BestResult(chars_[i]);
    const bool sure = ResultConfidence(r) >= kConfidenceLow;
    if (i == start_) {
      if (sure && Fits(r, 0)) {
        matched_ = r->GetCount();
        extra_ = 0;
        return kStatusOk;
      }
    } else if (sure && prevSure) {
      const int32_t w = chars_[i]->Position().right - startBox.left;
      // Estimates how many characters can stand left of the pair from the width in units of the
      // height above the baseline: w 50 and d 20 try k from 2 up to 6, or less if matched_ ends
      // sooner.
      const int32_t from = w / d > 1 ? w / d : 1;
      const int32_t to = matched_ < 3 * w / d ? matched_ : 3 * w / d;
      for (int32_t k = from; k < to; ++k) {
        if (!Fits(prev, k) || !Fits(r, k + prev->GetCount())) continue;
        matched_ = k;
        // The run ends before the pair: with consumed_ 4 and i 7, CHARs 4 and 5 stay and extra_ is
        // 1. If the pair starts with the first CHAR, extra_ comes to -1; the run then keeps that
        // CHAR alone with k + 1 characters.
        extra_ = i - consumed_ - 2;
        if (extra_ < 0) {
          matched_ = k - extra_;
          extra_ = 0;
        }
        return kStatusOk;
      }
    }
    prev = r;
    prevSure = sure;
  }
  const int32_t last = consumed_ + extra_ < charCount_ ? consumed_ + extra_ : charCount_ - 1;
  const kwCharResult* r = BestResult(chars_[last]);
  if (ResultConfidence(r) >= kConfidenceLow && matched_ >= r->GetCount() && Fits(r, matched_ - r->GetCount())) {
    matched_ -= r->GetCount();
    extra_ -= 1;
  }
  return kStatusOk;
}

// Tries every single code of each character in turn and recurses, so each full path adds one
// result to the first CHAR: characters with 2 and 3 codes give 6, up to kMaxCombinations. A '~' or
// a character without a class ends every path, leaving no result. The caller must ensure that
// matched_ + extra_ fits kMaxCodes.
Status KW_WordRecRecore::Combine(int16_t p) {
  if (combinations_ >= kMaxCombinations) return kStatusOk;
  if (p >= matched_) {
    // One -2 follows for each further CHAR in the run, so 2 characters over 3 CHARs give two codes
    // and two fillers.
    for (int32_t k = matched_; k < matched_ + extra_; ++k) codes_[k] = -2;
    ++combinations_;
    auto* r = new (PoolGlobals().ksPool) kwCharResult(id_, runConfidence_);
    if (!r) return kStatusOk;
    Status s = r->SetCandidates(codes_, nullptr, static_cast<int16_t>(matched_ + extra_));
    if (s == kStatusOk) s = chars_[start_]->AddKSEntry(r);
    // The result belongs to the CHAR only once AddKSEntry has succeeded; until then it is freed
    // here.
    if (s != kStatusOk) delete r;
    return s;
  }
  const uint8_t code = static_cast<uint8_t>(reading_->text[first_ + p]);
  if (code == '~') return kStatusOk;
  const int32_t cls = RecoreClassOfChar(code, caseFlag_ != 0);
  if (cls < 0) return kStatusOk;
  const kwCharClassEntry& entry = engine_.classTable->GetEntry(cls);
  for (int16_t a = 0; a < entry.GetCount(); ++a) {
    const kwNumberTuple& t = entry.GetCodes()[a];
    if (t.GetCount() != 1) continue;
    codes_[p] = t.values[0];
    if (Status s = Combine(static_cast<int16_t>(p + 1)); s != kStatusOk) return s;
  }
  return kStatusOk;
}

// Splits the engine's text and the word's CHARs into runs covering the same stretch and adds each
// run's text to its first CHAR. A run has matched_ characters from first_ on and the CHARs start_
// to start_ + extra_. Each pass consumes at least one CHAR, so the loop ends.
Status KW_WordRecRecore::AlignReading(KW_WORD& word, const RecoreAnswer& reading) {
  if (!engine_.classTable || !reading.text || !reading.chars || reading.textLength <= 0) return kStatusOk;
  reading_ = &reading;
  caseFlag_ = 0;
  for (int16_t j = 0; j < reading.textLength; ++j)
    if (reading.chars[j].certainty >= 3 && IsCaseMarkedChar(static_cast<uint8_t>(reading.text[j]))) caseFlag_ = 1;

  const int32_t n = word.CountChildrenOfType(BBO_CHAR);
  if (n <= 0) return kStatusOk;
  chars_ = static_cast<KW_CHAR**>(PoolAlloc(sizeof(KW_CHAR*) * static_cast<size_t>(n), 0, PoolGlobals().ksPool));
  if (!chars_) return kStatusNoMemory;
  charCount_ = 0;
  const kwBBOList& children = word.GetChildren();
  for (const kwBBOList::Node* c = children.FirstNode(); c != kwBBOList::EndNode() && charCount_ < n; c = c->forward[0])
    if (c->object->GetType() == BBO_CHAR)
      if (auto* ch = dynamic_cast<KW_CHAR*>(c->object)) chars_[charCount_++] = ch;

  Status status = kStatusOk;
  consumed_ = 0;
  for (int16_t g = 0; g < reading.segmentCount && reading.segments && status == kStatusOk; ++g) {
    const RecoreSegment& segment = reading.segments[g];
    // A segment that names characters outside the reading is passed over.
    if (segment.firstChar < 0 || segment.charCount < 0 || segment.firstChar + segment.charCount > reading.textLength)
      continue;
    const int32_t segmentRight = segment.right + 1 + origin_;
    first_ = segment.firstChar;
    int32_t remaining = segment.charCount;
    while (remaining > 0) {
      while (consumed_ < charCount_ && chars_[consumed_]->Position().right <= EngineLeft(first_)) ++consumed_;
      if (consumed_ >= charCount_) break;
      start_ = consumed_;
      extra_ = 0;
      for (int32_t i = start_ + 1; i < charCount_; ++i) {
        const kwRect b = chars_[i]->Position();
        if ((b.left + b.right) / 2 > segmentRight) break;
        ++extra_;
      }
      // Without a common edge below, all that remains of the segment goes into one run.
      matched_ = remaining;
      bool ended = false;
      for (int32_t j = 0; j < remaining && !ended; ++j) {
        int32_t smallestLeft = 32767;
        for (int32_t i = consumed_; i <= consumed_ + extra_ && !ended; ++i) {
          const kwRect b = chars_[i]->Position();
          if (b.left < smallestLeft) smallestLeft = b.left;
          // Either a later CHAR starts exactly where character j does, and the run stops before
          // both, or a CHAR ends exactly where j does, and the run includes both. With start_ 3, i
          // 5 and j 2 the first gives CHARs 3 and 4 with 2 characters, the second CHARs 3 to 5
          // with 3.
          if (b.left == EngineLeft(first_ + j) && b.right >= EngineRight(first_ + j) && i != start_) {
            matched_ = j;
            extra_ = i - consumed_ - 1;
            ended = true;
          } else if (b.right == EngineRight(first_ + j) && smallestLeft <= EngineLeft(first_ + j)) {
            matched_ = j + 1;
            extra_ = i - consumed_;
            ended = true;
          }
        }
      }
      if (extra_ >= 1) RefineRun(word);
      KW_CHAR* start = chars_[start_];
      if (matched_ <= 0) {
        // No character is left for the first CHAR: it gets the code -3 with low confidence and is
        // consumed alone, while the characters wait for the next CHAR.
        matched_ = extra_ = 0;
        status = start->AddSingleCandidateResult(id_, -3, kConfidenceLow);
      } else if (extra_ + matched_ <= kMaxCodes) {
        int32_t sum = 0;
        for (int32_t j = 0; j < matched_; ++j) sum += LevelOfCertainty(reading.chars[first_ + j].certainty);
        runConfidence_ = static_cast<int16_t>(sum / matched_);
        combinations_ = 0;
        status = Combine(0);
      }
      if (status == kStatusOk) status = start->RescoreEntries();
      if (status == kStatusOk) status = start->MergeEqualResults();
      if (status != kStatusOk) break;
      consumed_ += extra_ + 1;
      first_ += matched_;
      remaining -= matched_;
    }
  }
  // Reached with every status, so the array is freed, and reading_ does not outlive the answers
  // ReadWord releases.
  PoolFree(chars_);
  chars_ = nullptr;
  charCount_ = 0;
  reading_ = nullptr;
  return status;
}
