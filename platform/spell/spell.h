// The spelling library of the recognizer: a main dictionary named by a
// ".ndx" file, a user word list, word lookup after the punctuation around a
// word is set aside, and alternates of a word by lookup mode. Words and
// alternates are 8-bit text in code page 1252; the lookup converts them
// through the character map to code page 850 and then to the dictionary's
// own encoding. Every call answers 0 for success, except that the alternate
// calls answer 15 when they found one.
#pragma once
#include <cstdint>

// The open main dictionary: the library's own state.
struct SpellMainHandle {
  void* state = nullptr;
};

// The user dictionary: a head, five words the caller clears after the open,
// and the library's word list.
struct SpellUserHandle {
  uint8_t head[20] = {};
  uint32_t words[5] = {};
  void* state = nullptr;
};

// An alternate request. The request word carries 3 in bits 8-15 and the
// lookup mode in bits 0-7: 148 single substitutions of the OCR table that
// spell, in the table's order; 1 every "^" filled from the dictionary's TRY
// letters; 2 the dictionary's suggestions. At most three come back in mode 1.
struct SpellRequest {
  uint8_t head[8] = {};
  char* buffer = nullptr;             // the caller's alternate buffer, kSpellBufferChars long
  const char* alternate = nullptr;    // set by the library: the alternate found
  int32_t code = 0;                   // 8
  uint32_t requestWord = 0;
};

constexpr int32_t kSpellFound = 15;
constexpr int32_t kSpellBufferChars = 32;
constexpr uint32_t kSpellOpenFlags = 0x2A400;
// Lookup after setting the punctuation sets aside; 512 also takes numbers
// (digits with ".,:/-", or with an ordinal suffix).
constexpr int32_t kSpellAccessWords = 768;
constexpr int32_t kSpellAccessNumbers = 512;

class SpellLibrary {
 public:
  virtual ~SpellLibrary() = default;
  // path: the ".ndx" file, whose first line names the dictionary pair
  // NAME.aff and NAME.dic: beside the file, else among the installed ones.
  virtual int32_t OpenMainDictionary(SpellMainHandle* main, const char* path, uint32_t flags) = 0;
  // Pairs "seen=meant", each NUL-terminated, the list ended by an empty one.
  virtual int32_t SetOCRTable(SpellMainHandle* main, const char* table) = 0;
  virtual int32_t SetLeadingPunctuation(SpellMainHandle* main, const char* set) = 0;
  virtual int32_t SetTrailingPunctuation(SpellMainHandle* main, const char* set) = 0;
  // A missing word list opens empty.
  virtual int32_t OpenUserDictionary(SpellUserHandle* user, const char* path, uint32_t flags) = 0;
  virtual int32_t SetSpellerAccess(SpellMainHandle* main, int32_t access) = 0;
  virtual int32_t SetSpellerCharMap(SpellMainHandle* main, const uint8_t* map) = 0;
  // 0 when the word is in either dictionary.
  virtual int32_t SpellWord(SpellMainHandle* main, const char* word, SpellUserHandle* user) = 0;
  virtual int32_t GetFirstAlternate(SpellMainHandle* main, const char* word, SpellRequest* request,
                                    SpellUserHandle* user) = 0;
  virtual int32_t GetNextAlternate(SpellMainHandle* main, const char* word, SpellRequest* request,
                                   SpellUserHandle* user) = 0;
  virtual void CloseUserDictionary(SpellUserHandle* user) = 0;
  virtual void CloseMainDictionary(SpellMainHandle* main) = 0;
};

// The library over libhunspell (one per process).
SpellLibrary& HunspellLibrary();
