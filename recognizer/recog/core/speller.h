// The speller of the word recognizers: the job language's main dictionary
// and the user's custom dictionary through the spelling library, with the
// recognizer's OCR confusion table, punctuation sets and character map. The
// blackboard owns at most one, opened for every page and closed with the
// page's blackboard; the word knowledge sources ask it through the
// blackboard, which answers "no" when there is none.
#pragma once
#include <cstdint>

#include "platform/spell/spell.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"

class kwSpeller {
 public:
  kwSpeller() = default;
  ~kwSpeller() { Close(); }
  kwSpeller(const kwSpeller&) = delete;
  kwSpeller& operator=(const kwSpeller&) = delete;
  // For the job's language: -100; 9019 for a language without a dictionary
  // word or a step of the library that fails; 9011 without memory.
  Status Open(int32_t languageId);
  // Both dictionaries closed and the blocks freed.
  void Close();
  // 0 when the word is accepted; else the library's answer, or 8 for a word
  // of a comma and a second character that is no letter or digit.
  int32_t SpellWord(const char* word);
  // 0 when accepted with numbers taken as words; 1 when the user dictionary did not open.
  int32_t CheckWord(const char* word);
  // 0 with the alternate in *out (valid until the next request), else 8.
  // Mode 0 asks for the OCR table's substitutions (148).
  int32_t GetFirstAlternate(int32_t mode, const char* word, const char** out);
  int32_t GetNextAlternate(const char* word, const char** out);
  // The user dictionary opened.
  bool IsOpen() const { return openFlag_ != 0; }
  // The request word of the last alternate request.
  uint32_t RequestWord() const { return request_ ? request_->requestWord : 0; }

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  int16_t openFlag_ = 0;
  char alternateBuffer_[kSpellBufferChars] = {};
  SpellMainHandle* main_ = nullptr;
  SpellRequest* request_ = nullptr;
  SpellUserHandle user_;
  bool mainOpen_ = false;
  bool userOpen_ = false;
};

// The dictionary word of a job language ("ukeng", "useng", ...), or null.
const char* SpellerLanguageWord(int32_t languageId);
// The language the speller opens for (the page driver sets the job's).
void SetSpellerLanguage(int32_t languageId);
int32_t GetSpellerLanguage();
// The spelling library the speller calls (hunspell's unless a test sets
// another; null restores it). Reset with the recognizer's state.
void SetSpellLibrary(SpellLibrary* library);
