// CHAR_REC_RECORE: characters read by the outside engine RECORE. One engine
// instance per knowledge source; each character goes over as a packed 1-bit
// bitmap with two blank rows above and below at the page's resolution; the
// engine's short text, with up to two other readings per position, becomes
// every combination of the positions' readings, each one result of the
// same confidence, the characters mapped to shape classes through two
// character tables and the built-in class table.
#pragma once
#include <cstdint>

#include "platform/ocrengine/recore.h"
#include "recognizer/framework/ks.h"
#include "recognizer/recog/requestrecognizer.h"

class KW_CHAR;
class kwCharClassTable;
class kwCharImage;
class kwRect;

constexpr int32_t kCharRecRecoreId = 30;

// An engine instance opened and set up for single characters (a zone set
// later reads a word): the calls, its handle, whether it is open, the
// language mask and the built-in class table. 9022 in the construction
// status when it cannot be opened, 9019 for a language above 7.
struct RecoreInstance {
  const RecoreCalls* calls = nullptr;
  uint16_t handle = 0;
  bool open = false;
  int32_t languageMask = 1;
  const kwCharClassTable* classTable = nullptr;
};
RecoreInstance OpenRecoreInstance(int32_t language);
// The image's ink into 1-bit rows, most significant bit first: image row r at
// row r - top + 2 (two white rows above and below), columns from left on.
void DrawRunRows(const kwCharImage& image, int32_t top, int32_t left, uint8_t* const* rows, int32_t rowCount,
                 int32_t width);

// The engine calls every RECORE knowledge source made from now on uses (null: the real engine).
void SetRecoreCalls(const RecoreCalls* calls);
// The calls chosen: the scripted ones, else the real engine's.
const RecoreCalls& CurrentRecoreCalls();

class KW_CharRecRecore : public kwCharRecKS, public kwRequestRecognizer {
 public:
  static constexpr int16_t kMaxText = 64;
  // Readings one answer expands to at most.
  static constexpr int16_t kMaxReadings = 20;
  static constexpr int16_t kInlineRows = 128;
  static constexpr int32_t kInlineBytes = 16384;

  // Opens and sets up the engine instance: 9022 in the construction status
  // when it cannot be opened, 9019 for a language above 7.
  explicit KW_CharRecRecore(int32_t id = kCharRecRecoreId);
  // Closes the engine instance.
  ~KW_CharRecRecore() override;
  const char* GetClassName() const override { return "KW_CharRecRecore"; }
  // A CHAR read (9019 for another object or one outside a text region).
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;
  Status Recognize(kwBBO* object) override { return RunOnBBO(object); }
  Status RecognizeRequest(kwCandidateList& request) override;

  // The bitmap for a box: rows and bytes per row, cleared. -100, 9011.
  Status MakeRowBuffers(const kwRect& box);
  // The image's ink into the rows (image row r at bitmap row r + 2).
  void FillRows(const kwCharImage& image, const kwRect& box);
  // The text, its case and the results' confidence from the engine's answer.
  void TakeAnswer(const RecoreAnswer& answer);
  // Every reading from text position p on, into the character or the request.
  Status ExpandReadings(int16_t p, KW_CHAR* character, kwCandidateList* request);

  bool IsOpen() const { return open_; }
  int32_t GetLanguageMask() const { return languageMask_; }
  int16_t GetResultConfidence() const { return resultConfidence_; }

 private:
  // The engine run over the bitmap of the image and box at the dpi.
  Status ReadImage(const kwCharImage& image, const kwRect& box, int16_t dpi, KW_CHAR* character,
                   kwCandidateList* request);
  Status AddReading(KW_CHAR* character, kwCandidateList* request);
  void FreeRows();
  // The recognizer class of a text character by the table in force.
  int32_t ClassOfChar(uint8_t code) const;

  const RecoreCalls* calls_ = nullptr;
  uint16_t engineHandle_ = 0;
  bool open_ = false;
  int32_t languageMask_ = 1;
  int16_t resolution_ = -1;
  int16_t resultConfidence_ = 0;
  const kwCharClassTable* classTable_ = nullptr;
  const RecoreAnswer* answer_ = nullptr;
  const char* text_ = nullptr;
  int16_t textLength_ = 0;
  uint8_t caseMarked_ = 0;
  int16_t readingCount_ = 0;
  int32_t readingCodes_[kMaxText + 1] = {};
  int16_t rowCount_ = 0;
  uint16_t bytesPerRow_ = 0;
  uint8_t** rowTable_ = nullptr;
  uint8_t* inlineRows_[kInlineRows] = {};
  uint8_t* rowStore_ = nullptr;
  uint8_t rowBlock_[kInlineBytes] = {};
  uint8_t rowsAllocated_ = 0;
  uint8_t tableAllocated_ = 0;
};

// Two shape classes of the same shape: the same character in compatible variants.
bool RecoreSameShape(int32_t a, int32_t b);
// Whether the character's shape shows its case.
bool IsCaseMarkedChar(uint8_t code);
// The recognizer class of a character by table A (case-marked texts) or B; -1 for none.
int32_t RecoreClassOfChar(uint8_t code, bool caseMarked);
