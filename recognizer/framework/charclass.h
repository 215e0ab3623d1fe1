// Character classes: the built-in table of 319 shape classes,
// the map of character codes to class indices, the class descriptor that
// recognizers copy rows into, the tests on descriptors and class indices,
// and the class-table object as blackboard resource 0. The rows and the map
// are made by the build from recognizer/data/charclasses.tsv.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class kwBBResource;

// Flags of a class row.
constexpr uint16_t kClassUpper = 1;
constexpr uint16_t kClassLower = 2;
constexpr uint16_t kClassPunct = 4;
constexpr uint16_t kClassDigit = 8;

constexpr int32_t kClassRowCount = 319;
// Class indices 319 to 403 stand for codes without rows.
constexpr int32_t kClassIndexCount = 404;

// One row of the table, fields in the Part's order.
struct kwClassRow {
  uint8_t code;      // cp1252
  int32_t sizeA;
  int32_t sizeB;
  int16_t variant;   // bits 0-3 subclasses; 16/32 and 64/128 opposite marks
  uint16_t flags;
  int32_t classNumber;  // row index + 1
};

// The row of an index 0 to 318; null for any other.
const kwClassRow* GetClassRow(int32_t index);
// The class index of a code (taken as an unsigned byte), or -1.
int32_t CharToClassIndex(int32_t code);
// The character of a class index with a row; -1 for any other index.
int32_t ClassIndexToChar(int32_t index);
// The character of any class index 0 to 403: its row's, or for an index
// without a row the code that maps to it; -1 for an index outside.
int32_t ClassCharCode(int32_t index);

class kwCharClass {
 public:
  // Index -1, everything else 0.
  void Init();
  // Row index's character, A, B, variant word and flags, and the index (not checked: 0 to 318); -100.
  Status SetClass(int32_t index);
  Status SetFromIndex(int32_t index) { return SetClass(index); }
  void Destroy() {}

  bool IsDigit() const { return (flags & kClassDigit) != 0; }
  bool IsAlnum() const { return (flags & (kClassUpper | kClassLower | kClassDigit)) != 0; }
  bool IsNotPunct() const { return (flags & kClassPunct) == 0; }
  // False for punctuation and the variants of I, O, j and l.
  bool IsUnambiguous() const;
  // The two may stand for the same character.
  bool Compare(const kwCharClass& other) const;
  bool Conflicts(const kwCharClass& other) const { return !Compare(other); }

  int32_t index = -1;
  uint8_t character = 0;
  int32_t sizeA = 0;
  int32_t sizeB = 0;
  int16_t variant = 0;
  uint16_t flags = 0;
};

bool IsUpperClass(const kwCharClass& c);
bool IsUpperClass2(const kwCharClass& c);
bool IsLowerClass(const kwCharClass& c);
bool IsPunctClass(const kwCharClass& c);

// Either index negative: whether the two are equal; else whether their rows hold the same character.
bool SameCharClasses(int32_t a, int32_t b);
// False for a negative index; else whether the row holds the code.
bool ClassIsChar(int32_t code, int32_t index);

// Makes sure that blackboard resource 0 is the class-table object (from utilPool): -100, 9011, or
// the constructor's or the registration's status.
Status EnsureBuiltinTableResource();
// The character recognizer's maker of the class-table object (from utilPool,
// null without memory). A process without the recognizer (the framework's,
// the driver's and the layout's own tests) gets an empty resource 0 (kwEmptyClassTable).
using CharClassTableMaker = kwBBResource* (*)();
void SetCharClassTableMaker(CharClassTableMaker maker);
