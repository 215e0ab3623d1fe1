// WORD_REC_RECORE: a whole word read again by the outside engine RECORE in
// its one-word mode. The word's ink goes over as a packed 1-bit bitmap (two
// white rows above and below); when the engine gives one reading, its
// characters are lined up with the word's CHAR children by their x
// positions and every combination of their class alternatives becomes one
// result on the CHAR that starts the run (-2 for each further CHAR box the
// run covers).
#pragma once
#include <cstdint>

#include "platform/ocrengine/recore.h"
#include "recognizer/framework/ks.h"
#include "recognizer/recog/charrecrecore.h"

class KW_CHAR;
class KW_WORD;
class kwCharClassTable;
class kwCharResult;
class kwCharImage;
class kwRect;

constexpr int32_t kWordRecRecoreId = 24;

class KW_WordRecRecore : public kwKS {
 public:
  static constexpr int16_t kInlineRows = 128;
  static constexpr int32_t kInlineBytes = 16384;
  // Codes of one run's result at most (engine characters and covered boxes).
  static constexpr int16_t kMaxCodes = 64;
  // Results one run expands to at most: a long run of doubtful characters
  // would otherwise multiply out beyond any bound.
  static constexpr int16_t kMaxCombinations = 20;

  // Opens the engine instance in the calls SetRecoreCalls chose: 9022 in the
  // construction status when it cannot be opened, 9019 for a language above 7.
  explicit KW_WordRecRecore(int32_t id = kWordRecRecoreId);
  ~KW_WordRecRecore() override;
  const char* GetClassName() const override { return "KW_WordRecRecore"; }
  // One WORD read again (9019 for another object or one outside a text region).
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;

  // The white bitmap of a word box: -100, 9011; 9020 for a box whose right
  // edge lies left of its left edge.
  Status MakeWordRows(const kwRect& box);
  void FreeWordRows();
  // The engine's one reading lined up with the word's CHAR children. -100, 9011.
  Status AlignReading(KW_WORD& word, const RecoreAnswer& reading);

  bool IsOpen() const { return engine_.open; }
  int16_t BytesPerRow() const { return bytesPerRow_; }
  int16_t RowCount() const { return rowCount_; }
  bool RowsAllocated() const { return rowsAllocated_ != 0; }
  bool TableAllocated() const { return tableAllocated_ != 0; }
  uint8_t* const* RowTable() const { return rowTable_; }
  bool CaseFlag() const { return caseFlag_ != 0; }

 private:
  Status ReadWord(KW_WORD& word);
  void DrawRows(const kwCharImage& image, const kwRect& box);
  // Whether the result's reading matches the run's engine characters from position k.
  bool Fits(const kwCharResult* result, int32_t k) const;
  // The start CHAR's run from the segment's engine characters first on; -100, 9011.
  Status RefineRun(KW_WORD& word);
  Status Combine(int16_t p);
  int32_t EngineLeft(int32_t j) const;
  int32_t EngineRight(int32_t j) const;

  RecoreInstance engine_;
  int16_t resolution_ = -1;

  int16_t origin_ = 0;
  int16_t bytesPerRow_ = 0;
  int16_t rowCount_ = 0;
  uint8_t** rowTable_ = nullptr;
  uint8_t* inlineTable_[kInlineRows] = {};
  uint8_t inlineBuffer_[kInlineBytes] = {};
  uint8_t rowsAllocated_ = 0;
  uint8_t tableAllocated_ = 0;

  // The alignment of one reading.
  const RecoreAnswer* reading_ = nullptr;
  uint8_t caseFlag_ = 0;
  int32_t first_ = 0;
  KW_CHAR** chars_ = nullptr;
  int32_t charCount_ = 0;
  int32_t start_ = 0;
  int32_t matched_ = 0;
  int32_t extra_ = 0;
  int32_t consumed_ = 0;
  int16_t runConfidence_ = 0;
  int16_t combinations_ = 0;
  int32_t codes_[kMaxCodes] = {};
};
