// Interim speller of the word recognizer: the blackboard opens one from the
// blackboard pool at the start of each page and closes it when the page's
// blackboard goes; it finds no word yet.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"

class kwSpeller {
 public:
  // For the job's language: -100.
  Status Open(int32_t languageId) {
    language_ = languageId;
    open_ = true;
    return kStatusOk;
  }
  void Close() { open_ = false; }
  bool IsOpen() const { return open_; }
  int32_t Language() const { return language_; }

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  int32_t language_ = 0;
  bool open_ = false;
};

// The language the speller opens for (the page driver sets the job's).
void SetSpellerLanguage(int32_t languageId);
