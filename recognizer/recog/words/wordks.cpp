// The word knowledge sources in the factory's maker slots.
#include "recognizer/framework/ks.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/words/repeatwords.h"
#include "recognizer/recog/words/wordmaker.h"
#include "recognizer/recog/words/wordmakerfast.h"
#include "recognizer/recog/words/wordmerger.h"
#include "recognizer/recog/words/wordseparator.h"

namespace {

// The memory comes from the pool the caller names, and the id goes on to the constructor, so one
// maker can serve under whatever id it is called with.
kwKS* MakeWordMaker(int32_t id, Pool* pool) { return new (pool) kwWordMakerKS(id); }
kwKS* MakeWordMakerFast(int32_t id, Pool* pool) { return new (pool) kwWordMakerFastKS(id); }
kwKS* MakeWordSeparator(int32_t id, Pool* pool) { return new (pool) kwWordSeparatorKS(id); }
kwKS* MakeRepeatWords(int32_t id, Pool* pool) { return new (pool) kwRepeatWordsKS(id); }
kwKS* MakeWordMerger(int32_t id, Pool* pool) { return new (pool) kwWordMergerKS(id); }

}  // namespace

// Each id constant is paired with the maker of the class it belongs to. A pair mixed up here would
// still compile, since the makers share one signature, and the wrong knowledge source would then
// be built.
void RegisterWordKnowledgeSources() {
  RegisterKSMaker(kWordMakerKSId, MakeWordMaker);
  RegisterKSMaker(kWordMakerFastKSId, MakeWordMakerFast);
  RegisterKSMaker(kWordSeparatorKSId, MakeWordSeparator);
  RegisterKSMaker(kRepeatWordsKSId, MakeRepeatWords);
  RegisterKSMaker(kWordMergerKSId, MakeWordMerger);
}
