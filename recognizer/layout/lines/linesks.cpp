/*
 * Binds four knowledge source ids to maker functions, through which the factory creates each
 * object in the pool it passes in.
 */
#include "recognizer/layout/lines/linesks.h"

#include "recognizer/layout/lines/blobfinder.h"
#include "recognizer/layout/lines/blobretriever.h"
#include "recognizer/layout/lines/textlinefinder.h"
#include "recognizer/layout/lines/textlinemonospace.h"

namespace {

// The makers share one signature to fit the factory's slots; the int32_t argument is unnamed
// because none of them uses it.
kwKS* MakeBlobFinder(int32_t, Pool* pool) { return new (pool) kwBlobFinderKS(); }
kwKS* MakeBlobRetriever(int32_t, Pool* pool) { return new (pool) kwBlobRetrieverKS(); }
kwKS* MakeTextLineFinder(int32_t, Pool* pool) { return new (pool) kwTextLineFinderKS(); }
kwKS* MakeTextLineMonospace(int32_t, Pool* pool) { return new (pool) kwTextLineMonospaceKS(); }

}  // namespace

void RegisterLineKnowledgeSources() {
  RegisterKSMaker(kBlobFinderId, MakeBlobFinder);
  RegisterKSMaker(kBlobRetrieverId, MakeBlobRetriever);
  RegisterKSMaker(kTextLineFinderId, MakeTextLineFinder);
  RegisterKSMaker(kTextLineMonospaceId, MakeTextLineMonospace);
}
