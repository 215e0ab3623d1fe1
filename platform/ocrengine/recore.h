// RECORE, the outside character and word reader, over libtesseract's LSTM
// engine (a character segmented as one, a word zone as a line of one
// word): one named call per entry point of the engine's calling sequence,
// engine instances by a 16-bit handle, a 1-bit bitmap handed over by rows
// (most significant bit first, 1 ink), and the answer records the callers
// read. Statuses are 16-bit, 0 success.
#pragma once
#include <cstdint>

// Statuses of the engine.
constexpr uint16_t kRecoreOk = 0;
constexpr uint16_t kRecoreNoInk = 15004;       // nothing to read in the bitmap
constexpr uint16_t kRecoreBadImage = 15005;    // a bitmap of no size or too large
constexpr uint16_t kRecoreNoMemory = 15010;
constexpr uint16_t kRecoreTooMany = 15011;     // no free engine instance
constexpr uint16_t kRecoreFailed = 15012;      // the engine failed, or a bad handle

// Language bits of the language mask.
constexpr int32_t kRecoreEnglish = 1;
constexpr int32_t kRecoreGerman = 2;
constexpr int32_t kRecoreFrench = 4;
constexpr int32_t kRecoreSpanish = 8;
constexpr int32_t kRecoreItalian = 16;
constexpr int32_t kRecoreSwedish = 32;
constexpr int32_t kRecoreDutch = 128;

// One character position of an answer's text that the engine doubts or can
// read otherwise: its two next different readings.
struct RecoreAlternative {
  uint16_t position;
  uint8_t certainty;      // 3 sure (symbol confidence 90 or more), 2 (70), 1 (50), 0
  uint8_t first;          // cp1252
  uint8_t firstPresent;
  uint8_t second;
  uint8_t secondPresent;
};

// Where a character of the text lies and how sure the engine is of it.
struct RecoreCharRecord {
  int16_t certainty;  // 0 none, 1 low, 2 medium, 3 high
  int16_t left;       // bitmap columns, inclusive
  int16_t right;
};

// A run of the text's characters (a word in the word mode).
struct RecoreSegment {
  int16_t right;
  int16_t firstChar;
  int16_t charCount;
};

// One answer of the engine, owned by it until released.
struct RecoreAnswer {
  const char* text;  // cp1252, textLength characters
  RecoreCharRecord* chars;
  RecoreAlternative* alternatives;
  RecoreSegment* segments;
  int16_t textLength;
  int16_t segmentCount;
  uint16_t alternativeCount;
};

// A new engine instance: its handle in *handle.
uint16_t RecoreOpen(uint16_t* handle);
// The engine's own mode word (1: the LSTM reader).
uint16_t RecoreSetEngineMode(uint16_t handle, int16_t mode);
// The languages to read: the first installed of the mask's languages, else English.
uint16_t RecoreSetLanguages(uint16_t handle, int32_t mask);
// How many readings the engine weighs per position (at least 1).
uint16_t RecoreSetChoiceCount(uint16_t handle, int16_t count);
// 1: each bitmap is one character (until a zone is set).
uint16_t RecoreSetCharMode(uint16_t handle, int16_t singleChar);
uint16_t RecoreSetResolution(uint16_t handle, int16_t dpi);
// The bitmap's rows (copied).
uint16_t RecoreSetRows(uint16_t handle, uint8_t* const* rows, int16_t rowCount, uint16_t bytesPerRow);
// Its size: width in pixels (whole bytes), rows.
uint16_t RecoreSetImageSize(uint16_t handle, int16_t width, int16_t rows);
// A zone of the bitmap {left, top, right, bottom} read as one word (kind 1).
uint16_t RecoreSetZone(uint16_t handle, const int16_t* zone, int16_t kind);
// Set-up words of the word mode (zone number and value); kept, not used.
uint16_t RecoreSetZoneOption(uint16_t handle, int16_t zone, int16_t value);
uint16_t RecoreSetZoneChoices(uint16_t handle, int16_t zone, int16_t value);
// Reads the bitmap.
uint16_t RecoreRecognize(uint16_t handle);
// The answers of the last reading (0 or 1 of them).
uint16_t RecoreGetAnswers(uint16_t handle, int16_t* count, RecoreAnswer** answers);
uint16_t RecoreReleaseAnswers(uint16_t handle, int16_t count, RecoreAnswer* answers);
uint16_t RecoreClose(uint16_t handle);

// The cp1252 code of a Unicode code point; -1 for none.
int32_t RecoreCp1252(uint32_t codePoint);

// The calls above as one table, for callers that may be handed a scripted
// engine in its place.
struct RecoreCalls {
  uint16_t (*open)(uint16_t* handle);
  uint16_t (*setEngineMode)(uint16_t handle, int16_t mode);
  uint16_t (*setLanguages)(uint16_t handle, int32_t mask);
  uint16_t (*setChoiceCount)(uint16_t handle, int16_t count);
  uint16_t (*setCharMode)(uint16_t handle, int16_t singleChar);
  uint16_t (*setResolution)(uint16_t handle, int16_t dpi);
  uint16_t (*setRows)(uint16_t handle, uint8_t* const* rows, int16_t rowCount, uint16_t bytesPerRow);
  uint16_t (*setImageSize)(uint16_t handle, int16_t width, int16_t rows);
  uint16_t (*setZone)(uint16_t handle, const int16_t* zone, int16_t kind);
  uint16_t (*setZoneOption)(uint16_t handle, int16_t zone, int16_t value);
  uint16_t (*setZoneChoices)(uint16_t handle, int16_t zone, int16_t value);
  uint16_t (*recognize)(uint16_t handle);
  uint16_t (*getAnswers)(uint16_t handle, int16_t* count, RecoreAnswer** answers);
  uint16_t (*releaseAnswers)(uint16_t handle, int16_t count, RecoreAnswer* answers);
  uint16_t (*close)(uint16_t handle);
};
// The table of the real engine.
const RecoreCalls& RecoreEngineCalls();
