#include "recognizer/layout/lines/linesks.h"

#include "recognizer/layout/lines/blobfinder.h"
#include "recognizer/layout/lines/textlinefinder.h"

namespace {

kwKS* MakeBlobFinder(int32_t, Pool* pool) { return new (pool) kwBlobFinderKS(); }
kwKS* MakeTextLineFinder(int32_t, Pool* pool) { return new (pool) kwTextLineFinderKS(); }

}  // namespace

void RegisterLineKnowledgeSources() {
  RegisterKSMaker(kBlobFinderId, MakeBlobFinder);
  RegisterKSMaker(kTextLineFinderId, MakeTextLineFinder);
}
