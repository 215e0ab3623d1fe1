// The blackboard's speller: opened per page from the blackboard pool.
#include "recognizer/standins/speller.h"

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/recstate.h"

namespace {

int32_t& Language() {
  static int32_t language = 1;
  return language;
}

// The speller lives in the blackboard pool: it goes before the pools do.
void ResetSpeller() {
  TheBlackboard().CloseSpeller();
  Language() = 1;
}

}  // namespace

void SetSpellerLanguage(int32_t languageId) { Language() = languageId; }

Status kwBlackboard::OpenSpeller() {
  static bool registered = (RegisterStateReset(ResetSpeller), true);
  (void)registered;
  CloseSpeller();
  kwSpeller* speller = new (PoolGlobals().bbPool) kwSpeller();
  if (!speller) return kStatusNoMemory;
  speller_ = speller;
  return speller->Open(Language());
}

void kwBlackboard::CloseSpeller() {
  kwSpeller* speller = static_cast<kwSpeller*>(speller_);
  if (!speller) return;
  speller->Close();
  delete speller;
  speller_ = nullptr;
}
