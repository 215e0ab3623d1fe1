// Option value text: a tree of PostScript-like values parsed from text, edited and written back, without an interpreter.
#pragma once
#include <cstdint>
#include <string>

enum OptionKind : int32_t {
  kOptionInteger = 0,
  kOptionReal = 1,
  kOptionBoolean = 2,
  kOptionName = 3,    // written with a leading slash
  kOptionWord = 4,    // an executable name or any other bare token
  kOptionString = 5,  // between parentheses
  kOptionHex = 6,     // between angle brackets
  kOptionArray = 7,
  kOptionDict = 8,
};

// Results of the accessors and edits.
enum OptionResult : int32_t {
  kOptionOk = 0,
  kOptionDamaged = 7,
  kOptionNoMemory = 11,
  kOptionNotFound = 30,
  kOptionWrongKind = 31,
};

struct OptionArray;
struct OptionDict;

struct OptionValue {
  OptionKind kind;
  union {
    int32_t integer;
    float real;
    int32_t boolean;
    char* text;  // name (without slash), word, string, hex string
    OptionArray* array;
    OptionDict* dict;
  };
};

struct OptionArrayItem {
  OptionValue* value;
  OptionArrayItem* next;
};
struct OptionArray {
  int32_t count;
  OptionArrayItem* first;
};

struct OptionDictEntry {
  char* key;  // with its leading "/"
  OptionValue* value;
  OptionDictEntry* next;
};
struct OptionDict {
  int32_t count;
  OptionDictEntry* first;
};

// One value at *cursor (white space skipped first); the cursor moves past it.
// None at the end of the text or on a malformed token.
OptionValue* ParseOptionValue(const char** cursor);
void FreeOptionValue(OptionValue* value);
// Frees the first n values of a stack of values, stopping at the first empty slot.
void FreeOptionValues(OptionValue** stack, int32_t n);

// Array items by 1-based position; a negative one counts from the end.
int32_t GetArrayItem(const OptionArray* array, int32_t n, OptionValue** value);
int32_t GetArrayInt(const OptionArray* array, int32_t n, int32_t* value);
int32_t GetArrayBool(const OptionArray* array, int32_t n, int32_t* value);
int32_t GetArrayName(const OptionArray* array, int32_t n, const char** value);
int32_t GetArrayNumber(const OptionArray* array, int32_t n, float* value);

// Dictionary values by exact key text (slash included); the first entry wins.
int32_t GetDictValue(const OptionDict* dict, const char* key, OptionValue** value);
int32_t GetDictInt(const OptionDict* dict, const char* key, int32_t* value);
int32_t GetDictBool(const OptionDict* dict, const char* key, int32_t* value);
int32_t GetDictName(const OptionDict* dict, const char* key, const char** value);
int32_t GetDictArray(const OptionDict* dict, const char* key, OptionArray** value);
int32_t GetDictDict(const OptionDict* dict, const char* key, OptionDict** value);
int32_t GetDictNumber(const OptionDict* dict, const char* key, float* value);

// The kind of a single value.
int32_t GetWord(const OptionValue* value, const char** word);
int32_t GetArray(const OptionValue* value, OptionArray** array);
int32_t GetDict(const OptionValue* value, OptionDict** dict);

// A new real; none when memory runs out.
OptionValue* NewOptionReal(float value);

// Edits; value texts are parsed with ParseOptionValue.
// Inserts before item n; n <= 0 counts from the end, so 0 appends.
int32_t InsertArrayItemFromText(OptionArray* array, int32_t n, const char* text);
int32_t DeleteArrayItem(OptionArray* array, int32_t n);
int32_t AppendDictEntryFromText(OptionDict* dict, const char* key, const char* text);
int32_t DeleteDictEntry(OptionDict* dict, const char* key);
// Deletes the key's entry and, with text, appends it anew at the end.
int32_t ReplaceDictEntryFromText(OptionDict* dict, const char* key, const char* text);
// The same with a value made without text; the dictionary takes it (and frees it when the edit fails).
int32_t ReplaceDictEntry(OptionDict* dict, const char* key, OptionValue* value);
// Removes the entry only when its value is a dictionary without entries.
int32_t DeleteDictEntryIfEmpty(OptionDict* dict, const char* key);
// Byte order of the keys, dictionaries that are direct values sorted too.
void SortOptionDict(OptionDict* dict);

// The exact length WriteOptionValue gives for the same indent.
int32_t MeasureOptionValue(const OptionValue* value, int32_t indent);
// Writes the value at out (room for MeasureOptionValue characters) and answers the count.
int32_t WriteOptionValue(const OptionValue* value, char* out, int32_t indent);
// The written text as a string, for callers that need no buffer of their own.
std::string OptionValueText(const OptionValue* value);
