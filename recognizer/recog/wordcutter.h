// WORD_CUTTER: re-segments a word whose characters were read badly. It keeps
// confident characters as anchors, reads the segments between cuts with the
// recognizers of a pass into its lattice, and turns the best sequences into
// multi-character results on the word's characters. Strategies do not run
// it directly (9019); the super word recognizer drives its attempts.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
#include "recognizer/recog/wordcutlattice.h"
#include "recognizer/recog/wordcutsearch.h"

class KW_CHAR;
class KW_WORD;
class kwRecogRequest;

constexpr int32_t kWordCutterId = 22;
constexpr int32_t kWordCutTimeoutParameter = 38;

// Character flags of the cutter.
constexpr uint8_t kCutConfident = 0x01;
constexpr uint8_t kCutAnchor = 0x02;
constexpr uint8_t kCutCuttable = 0x04;

// Whether a confident reading of the character may stand as an anchor: every
// code below 128 but the 27 of narrow or split-prone shapes "cCil1InrSstUuvV/()[]-_'`:,.".
bool IsAnchorChar(int32_t code);

// The readings of a segment request taken into a span: results of one
// candidate only, at most five, a character once with its best weighted
// confidence; a result with position types only as a small capital (first
// type 3, code bit 0x8000); confidence 0 never.
void TakeSegmentReadings(kwRecogRequest& request, kwCutAlternatives* out);

// Reads the segment between two cuts into the span's readings (the word
// image rendered between the cuts and read by the pass's recognizer).
class kwSegmentReader {
 public:
  virtual ~kwSegmentReader() = default;
  virtual Status ReadSegment(int16_t a, int16_t b, kwCutAlternatives* out) = 0;
};

// The cuts as the cutter reads them: extents, narrowest corridors, and the
// word's height and x-height.
struct kwCutGeometry {
  const int16_t* segLeft = nullptr;
  const int16_t* segRight = nullptr;
  const int16_t* corridor = nullptr;
  int16_t last = 0;
  int16_t height = 0;
  int16_t xHeight = 0;
};

// The reader of the merge database that the application registers (its
// data archive lives above this library): it fills the cutter's six byte
// tables. Unset, the tables stay zero; nothing depends on their values.
constexpr int32_t kMergeTableBytes = 184 * 184;
constexpr int32_t kMergeTableCount = 6;
using MergeDatabaseReader = Status (*)(uint8_t* const* blocks);
void SetMergeDatabaseReader(MergeDatabaseReader reader);

class kwWordCutterKS : public kwKS {
 public:
  static constexpr int16_t kMaxChars = 48;
  explicit kwWordCutterKS(int32_t id = kWordCutterId);
  ~kwWordCutterKS() override;
  Status RunOnBBO(kwBBO*) override { return kStatusWrongObject; }
  Status RunOnList(kwBBOList*) override { return kStatusWrongObject; }
  // 38 WORD_CUTTER_TIMEOUT: the limit in seconds.
  Status SetParameter(int32_t parameterId, int32_t value) override;

  // The word's characters and their flags: 9012 when there is nothing to cut
  // (more than 48 characters, none unsure, or more than 20 with more than
  // half of them unsure), 9011.
  Status MarkCharacters(KW_WORD& word);
  int16_t CharCount() const { return charCount_; }
  uint8_t CharFlags(int16_t i) const { return flags_[i]; }
  KW_CHAR* const* Chars() const { return chars_; }

  // One attempt of the recognizer index over the lattice as read: a later
  // attempt marks what earlier ones found, the readings are filtered and the
  // search's results attached under ksId. -100, 9012 (time-out, too many
  // steps), 9011.
  void StartAttempt(int16_t recognizerIndex);
  // The lattice of this attempt over the cuts (the characters mapped to them
  // before), every span read that may hold a new character. -100.
  Status BuildLattice(const kwCutGeometry& geometry, kwSegmentReader& reader);
  // Top and bottom margins of the span a to b from its unit segments'.
  void MergeSpanMargins(int16_t a, int16_t b, int16_t height);
  Status FinishAttempt(const kwWordCutSearch::Context& context, int16_t wordHeight, int32_t ksId);
  bool Changed() const { return search_.Changed(); }

  kwCutLattice& Lattice() { return lattice_; }
  kwWordCutSearch& Search() { return search_; }
  kwCutTimeout& Timeout() { return timeout_; }
  bool LaterAttempt() const { return laterAttempt_ != 0; }
  // What reading the merge database at construction gave (-100 without a reader).
  Status MergeDatabaseStatus() const { return mergeStatus_; }
  uint8_t* const* MergeTables() const { return mergeTables_; }

 private:
  void FreeChars();

  KW_CHAR** chars_ = nullptr;
  uint8_t* flags_ = nullptr;
  int16_t charCount_ = 0;
  int16_t recognizerIndex_ = 0;
  uint8_t laterAttempt_ = 0;
  kwCutLattice lattice_;
  kwWordCutSearch search_;
  kwCutTimeout timeout_;
  uint8_t* mergeTables_[kMergeTableCount] = {};
  Status mergeStatus_ = kStatusOk;
};
