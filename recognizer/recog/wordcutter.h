// WORD_CUTTER: re-segments a word whose characters were read badly. It keeps
// confident characters as anchors, reads the segments between cuts with the
// recognizers of a pass into its lattice, and turns the best sequences into
// multi-character results on the word's characters. Strategies do not run
// it directly (9019); the super word recognizer drives its attempts.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/cuttingops.h"
#include "recognizer/recog/cutpointanalysis.h"
#include "recognizer/recog/wordcutlattice.h"
#include "recognizer/recog/wordcutsearch.h"

class KW_CHAR;
class KW_WORD;
class MonoBitmap;
class kwRecogRequest;
class kwSuperCharRecognizerKS;
struct kwRecognizerPass;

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

// Whether a character's reading may be cut: its single candidate's shape
// class is none of the quotes, comma, full stop and forms of l.
bool IsCuttableShape(int32_t shapeClass);

class kwWordCutterKS : public kwKS, public kwWordCuttingOps, private kwSegmentReader {
 public:
  static constexpr int16_t kMaxChars = 48;
  static constexpr int32_t kFirstSegmentBytes = 30000;
  // The super character recognizer from the factory, the two requests, the
  // segment buffer and its bitmap; 9011 in the construction status when one
  // of them cannot be had.
  explicit kwWordCutterKS(int32_t id = kWordCutterId);
  ~kwWordCutterKS() override;
  Status RunOnBBO(kwBBO*) override { return kStatusWrongObject; }
  Status RunOnList(kwBBOList*) override { return kStatusWrongObject; }
  // 38 WORD_CUTTER_TIMEOUT: the limit in seconds.
  Status SetParameter(int32_t parameterId, int32_t value) override;

  // What the super word recognizer drives. PrepareWord: the word request,
  // the characters' flags, the word's geometry and its cuts (-100, 9012
  // nothing to cut or a word the analysis refuses, 9011, -1 without a text
  // line). CutWord: one attempt with the pass's recognizer at the index (the
  // first attempt after PrepareWord is the first, whatever its index: the
  // pass's first recognizer may not be used on the word); changed tells whether a result was attached
  // (-100, or 9012 for the time-out or too many search steps). ReleaseWord:
  // the per-word data back (-100).
  Status PrepareWord(KW_WORD& word) override;
  Status CutWord(KW_WORD& word, kwRecognizerPass* pass, int16_t recognizerIndex, bool* changed) override;
  Status ReleaseWord() override;

  // The word box, slant, baseline and metrics into the cut-point record and
  // the cutter's word image: -100, 9012, 9011, -1.
  Status SetupGeometry(KW_WORD& word);
  // The characters' edges and protected interiors marked, the column runs,
  // outlines and cuts found, the lattice made to hold them: -100, 9012, 9011, 9020.
  Status BuildCuts(KW_WORD& word);
  // The segment from cut a to cut b drawn and read by the attempt's
  // recognizer: -100 (no readings for a segment without an image), 9012, 9011.
  Status RecognizeSegment(int16_t a, int16_t b, kwCutAlternatives* out);
  kwCutPointAnalysis& Analysis() { return analysis_; }
  const kwCutPointAnalysis& Analysis() const { return analysis_; }
  int16_t Last() const { return static_cast<int16_t>(analysis_.cutCount - 1); }
  // The segment buffer and its size.
  const uint8_t* SegmentBuffer() const { return segmentBuffer_; }
  int32_t SegmentBufferSize() const { return segmentSize_; }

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
  Status ReadSegment(int16_t a, int16_t b, kwCutAlternatives* out) override { return RecognizeSegment(a, b, out); }
  // The unit segments' margins and the cuts' extents.
  void ComputeSegmentMargins();
  // The first attempt's fitting of the cuts to the rows.
  void FitCuts();

  KW_CHAR** chars_ = nullptr;
  uint8_t* flags_ = nullptr;
  int16_t charCount_ = 0;
  int16_t recognizerIndex_ = 0;
  uint8_t laterAttempt_ = 0;
  // Whether the prepared word has had an attempt yet.
  bool attempted_ = false;
  kwCutLattice lattice_;
  kwWordCutSearch search_;
  kwCutTimeout timeout_;
  uint8_t* mergeTables_[kMergeTableCount] = {};
  Status mergeStatus_ = kStatusOk;

  kwCutPointAnalysis analysis_;
  kwSuperCharRecognizerKS* super_ = nullptr;
  kwCandidateList wordRequest_;
  kwCandidateList segmentRequest_;
  uint8_t* segmentBuffer_ = nullptr;
  int32_t segmentSize_ = 0;
  MonoBitmap* segmentBitmap_ = nullptr;
  MonoBitmap* wordImage_ = nullptr;
  uint8_t** rowTable_ = nullptr;
  int16_t* charLefts_ = nullptr;
  int16_t* charRights_ = nullptr;
  kwRecognizerPass* pass_ = nullptr;
};
