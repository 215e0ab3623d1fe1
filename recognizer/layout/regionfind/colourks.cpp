/*
 * Gives the factory one maker function for each of the two colour knowledge sources; a maker
 * ignores its first argument and builds its object in the given pool.
 */
#include "recognizer/layout/regionfind/colourks.h"

#include "recognizer/layout/regionfind/colorrecognizer.h"
#include "recognizer/layout/regionfind/composeimage.h"

namespace {

kwKS* MakeColorRecognizer(int32_t, Pool* pool) { return new (pool) kwColorRecognizerKS(); }
kwKS* MakeComposeImage(int32_t, Pool* pool) { return new (pool) kwComposeImageKS(); }

}  // namespace

void RegisterColourKnowledgeSources() {
  RegisterKSMaker(kColorRecognizerId, MakeColorRecognizer);
  RegisterKSMaker(kComposeImageId, MakeComposeImage);
}
