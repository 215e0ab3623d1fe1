/*
 * Ties the ids of the font segregator and the font recognizer to functions that build them in the
 * pool the caller passes.
 */
#include "recognizer/recog/fonts/fontrecognizer.h"
#include "recognizer/recog/fonts/fontsegregator.h"

namespace {

kwKS* MakeFontSegregator(int32_t id, Pool* pool) { return new (pool) kwFontSegregatorKS(id); }
kwKS* MakeFontRecognizer(int32_t id, Pool* pool) { return new (pool) kwFontRecognizerKS(id); }

}  // namespace

void RegisterFontKnowledgeSources() {
  RegisterKSMaker(kFontSegregatorId, MakeFontSegregator);
  RegisterKSMaker(kFontRecognizerId, MakeFontRecognizer);
}
