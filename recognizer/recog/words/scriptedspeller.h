// A spelling library for tests whose words and alternates the test names.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recognizer/recog/core/speller.h"

// A speller whose words and alternates the test names: what the rules do
// with counts and orders of alternates does not hang on a real dictionary.
class ScriptedLibrary : public SpellLibrary {
 public:
  std::set<std::string> words;
  std::map<int, std::vector<std::string>> alternates;  // by lookup mode
  int32_t OpenMainDictionary(SpellMainHandle*, const char*, uint32_t) override { return 0; }
  int32_t SetOCRTable(SpellMainHandle*, const char*) override { return 0; }
  int32_t SetLeadingPunctuation(SpellMainHandle*, const char* s) override {
    leading_ = s;
    return 0;
  }
  int32_t SetTrailingPunctuation(SpellMainHandle*, const char* s) override {
    trailing_ = s;
    return 0;
  }
  int32_t OpenUserDictionary(SpellUserHandle*, const char*, uint32_t) override { return 0; }
  int32_t SetSpellerAccess(SpellMainHandle*, int32_t) override { return 0; }
  int32_t SetSpellerCharMap(SpellMainHandle*, const uint8_t*) override { return 0; }
  int32_t SpellWord(SpellMainHandle*, const char* w, SpellUserHandle*) override {
    std::string s = w;
    while (!s.empty() && leading_.find(s.front()) != std::string::npos) s.erase(0, 1);
    while (!s.empty() && trailing_.find(s.back()) != std::string::npos) s.pop_back();
    return words.count(s) ? 0 : 1;
  }
  int32_t GetFirstAlternate(SpellMainHandle*, const char*, SpellRequest* r, SpellUserHandle*) override {
    list_ = &alternates[static_cast<int>(r->requestWord & 0xFF)];
    next_ = 0;
    return Hand(r);
  }
  int32_t GetNextAlternate(SpellMainHandle*, const char*, SpellRequest* r, SpellUserHandle*) override {
    return Hand(r);
  }
  void CloseUserDictionary(SpellUserHandle*) override {}
  void CloseMainDictionary(SpellMainHandle*) override {}

 private:
  int32_t Hand(SpellRequest* r) {
    if (!list_ || next_ >= list_->size()) return 8;
    r->alternate = (*list_)[next_++].c_str();
    return kSpellFound;
  }
  std::string leading_, trailing_;
  std::vector<std::string>* list_ = nullptr;
  size_t next_ = 0;
};
