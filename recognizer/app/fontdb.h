// The font database: the faces the server recognizes and reproduces, read
// once per process from the data folder's FontDBName + ".fdb" (setting
// "FontDBName" of group "FontTable", default "font_tt").
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"

constexpr uint16_t kFontDBVersion = 2;
constexpr int32_t kFontDBHeaderSize = 8;
constexpr int32_t kFontDBEntrySize = 452;
constexpr int32_t kFontDBHeadSize = 76;
constexpr int32_t kFontDBFaceSize = 60;
constexpr int32_t kFontDBFirstCode = 33;
constexpr int32_t kFontDBCodes = 94;  // codes 33 to 126
constexpr int32_t kFontDBNameSize = 61;

// Face flags.
constexpr uint32_t kFaceSymbol = 0x1;
constexpr uint32_t kFaceSerif = 0x2;
constexpr uint32_t kFaceItalic = 0x40;

// An entry's head as stored.
struct FontDBHead {
  char face[kFontDBFaceSize];  // zero-terminated
  int16_t style;               // 0 regular, 1 bold, 2 italic, 3 bold italic
  uint32_t flags;
  int16_t referenceSize;       // the stem width
  int16_t firstMeasure;        // cap height
  int16_t secondMeasure;       // x-height
  int16_t value4;              // ascender
  int16_t value5;
};

// Height and width of one character, thousandths of the em.
struct FontDBPair {
  int16_t height;
  int16_t width;
};

class FontDBEntry {
 public:
  FontDBEntry* next = nullptr;
  int16_t id = 0;
  uint8_t loaded = 1;
  float firstRatio = 0.0f;   // reference size / first measure
  float secondRatio = 0.0f;  // reference size / second measure
  FontDBPair* chars = nullptr;  // owned, kFontDBCodes pairs
  FontDBHead head{};

  const char* GetName() const { return head.face; }
  bool GetFlag0() const { return (head.flags & 1) != 0; }
  // The next entry when it has the same face and style 1 or 3, else none.
  FontDBEntry* NextBoldVariant() const;

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
};

struct FontDatabaseState {
  FontDBEntry* first = nullptr;
  FontDBEntry* last = nullptr;
  int16_t count = 0;
  int16_t defaultId = 0;
  int16_t defaultPointSize = 0;
  char dbName[kFontDBNameSize] = {};
  bool nameRead = false;
};
FontDatabaseState& FontDatabaseGlobals();
// Frees the list and forgets the name (ResetRecognizerState does it too).
void ResetFontDatabaseState();

// Loads the database when the list is empty.
Status LoadFontDatabase();
// Reads the database of that file into the empty list (LoadFontDatabase's
// reading, for tools): the file's status when it cannot be opened or read,
// 9014 for another version or counts the file does not hold, 9011 out of memory.
Status ReadFontDatabase(const char* path);
// The default entry's face, empty without that entry.
const char* GetDefaultFontFace();
FontDBEntry* FindFontDatabaseEntry(int16_t id);
Status FreeFontDatabase();
// The face that stands for one the server names but does not have
// ("Wingdings" is D050000L); any other face is itself.
const char* InstalledFaceOf(const char* face);
// 9023 naming the first face of the database, or "Wingdings", that is not
// installed ("Wingdings" through the face that stands for it).
Status CheckFontDatabaseFaces();
// The style line of the word dump: writes nothing.
void DumpFontStyle(void* stream, int16_t style, const char* label, int32_t indent);
